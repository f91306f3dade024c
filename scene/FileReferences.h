#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "TinyGltf.h"

// Where the buffers and images of a glTF file may point. A file downloaded from anywhere must
// not pull other files of the user's into a scene or into a file written from it, so a URI is
// accepted only when it is a data: URI, or a relative path that, percent-decoded, normalised
// and with symbolic links followed, stays inside the folder of the file that names it.

// One buffer or image whose URI points outside its file's folder.
struct OutsideReference {
    const char* kind = "buffer"; // "buffer" or "image"
    size_t index = 0;
    std::string uri; // as written in the file
};

bool isDataUri(std::string_view uri);

// The path a relative URI names, decoded as the glTF library decodes it ('+' as a space, a
// stray '%' kept), except that an escape with a non-hex digit gives nothing instead of a zero.
std::optional<std::string> decodeLikeTheLibrary(std::string_view uri);

// Whether `file` lies in `folder` or below it once both are resolved through symbolic links.
// A path that does not exist is judged by its existing ancestors and its normalised rest.
bool isInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& file);

// Whether a non-data URI, named by a file in `folder`, may be read. The URI is decoded as the
// glTF library decodes it, so the check sees the path that would be opened.
bool isReadableReference(const std::filesystem::path& folder, std::string_view uri);

// The first buffer or image of a glTF JSON document that names something outside `folder`.
// Text that is not a JSON object has no references to check (the parser reports it later).
std::optional<OutsideReference> findReferenceOutside(std::string_view json, const std::filesystem::path& folder);

// JSON nested deeper than this is refused before any parser sees it: the glTF library reads
// extras recursively, and a few kilobytes of brackets would exhaust its stack.
constexpr size_t MAX_JSON_DEPTH = 512;

// Throws "Invalid scene file: its JSON is nested more than ..." when `json` opens more than
// MAX_JSON_DEPTH arrays and objects inside one another.
void refuseJsonTooDeep(std::string_view json);

// The JSON chunk of binary glTF bytes; empty when the header or the chunk does not fit.
std::string_view glbJsonChunk(const uint8_t* bytes, size_t size);

// File access for the glTF library that reads only regular files inside `*folder` (which
// must outlive the loader) and expands nothing in a path. Writing is refused.
tinygltf::FsCallbacks folderBoundFiles(const std::filesystem::path* folder);
