#pragma once

#include <filesystem>
#include <string>

// A file dropped on the window, made viewable by the importer as the viewer's own files are.
struct DroppedImport {
    std::filesystem::path scene; // the converted .glb, when it worked
    std::string error;           // one line naming the program that refused it, when it did not
};

// Whether the viewer takes a dropped file of this name: .gltf or .glb, in any case.
bool isSceneFileName(const std::filesystem::path& file);

// Runs `importer` (lumenvale-import) on `file`, writing `output`. Blocks until it ends: a
// conversion takes seconds, and the frame cannot go on without its result anyway.
DroppedImport importDroppedFile(const std::filesystem::path& file, const std::filesystem::path& importer,
                                const std::filesystem::path& output);
