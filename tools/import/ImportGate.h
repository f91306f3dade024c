#pragma once

#include "TinyGltf.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The importer's checks on a file from outside, before anything converts it: what the viewer
// would refuse is refused here with the viewer's own reason, and nothing that a few bytes of
// JSON can declare (counts, pixels, file kinds) reaches a step that would allocate or loop on
// it. Every check throws std::runtime_error with a plain reason, without the file's name.

// Budgets for what the conversion allocates from declarations alone.
constexpr uint64_t MAX_UNBACKED_ACCESSOR_BYTES = uint64_t{256} << 20; // zeros and sparse bases
constexpr uint64_t MAX_IMAGE_PIXELS = uint64_t{8192} * 8192;
constexpr uint64_t MAX_TOTAL_IMAGE_PIXELS = uint64_t{4} * 8192 * 8192;

// A glTF file as read: the bytes and its JSON (the first chunk of a .glb).
struct InputFile {
    std::vector<uint8_t> bytes;
    std::string_view json;
    bool binary = false;
};

// Reads `path`, which must be a regular file (a FIFO, device or folder is refused unopened).
InputFile readInputFile(const std::filesystem::path& path);

// Every buffer and image URI of `json` (a parsed JSON document is not needed by the caller)
// must stay in `folder` and name a regular file there; a missing one is named as written.
// Also: counts and lists that drive allocations or loops, within budgets and free of the
// repetitions that glTF forbids (a node listed twice in a scene, a child of two parents).
struct Declarations {
    // Draco or meshopt geometry: the viewer cannot read such a file before conversion, so its
    // content is judged on the decoded file instead.
    bool compressedGeometry = false;
};
Declarations checkDeclarations(std::string_view json, const std::filesystem::path& folder);

// Parses the file as the viewer's loader would, reading resources only inside `folder`.
// Images are checked against the pixel budgets from their headers before any decoding;
// WebP and KTX2 images, which the conversion turns into PNG, stand in as one pixel.
tinygltf::Model parseChecked(const InputFile& file, const std::filesystem::path& folder);

// Runs the viewer's loader over the model (references, types, counts, skins, morph targets,
// animation shapes, cameras, budgets) and discards what it builds. Throws with the
// loader's reason.
void checkViewable(tinygltf::Model model);

// The reason in an exception's text for a one-line report: the first line, with the
// loader's "Invalid scene file: " prefix and any parser or library wording taken away.
std::string plainReason(std::string_view text);
