/*
 * Decides which files a glTF document may name, and reads them only under that rule. A reference
 * is checked in two places. findReferenceOutside parses the JSON and sends each buffer and image
 * URI through decoding and a folder test, and the callbacks from folderBoundFiles repeat the
 * folder test on the path the library asks for. Both end in isInsideFolder, which compares
 * resolved paths. refuseJsonTooDeep and glbJsonChunk work on raw text and bytes, so they need no
 * parser.
 */
#include "FileReferences.h"

#include <cstring>

#include "SceneError.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Gives -1 for a character that is not a hex digit, so the caller can tell it from the digit 0.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<std::string> decodeLikeTheLibrary(std::string_view uri)
{
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '+') {
            out += ' ';
        } else if (uri[i] == '%' && uri.size() > i + 2) {
            // "%2e" gives 2 and 14, so 2 * 16 + 14 = 46, a dot. "%2e%2e/x" is therefore seen as
            // "../x" by the folder test. The decoded text is not decoded again: "%252e" becomes
            // "%2e".
            const int high = hexValue(uri[i + 1]);
            const int low = hexValue(uri[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

namespace {

// RFC 3986: a scheme is a letter followed by letters, digits, '+', '-' or '.', then ':'.
// A relative reference cannot have a ':' in its first segment, so this also catches "C:".
bool hasScheme(std::string_view uri)
{
    // Only the place of the colon matters: "a/b:c" has its slash first and passes as a path, while
    // "a:b/c" counts as having a scheme.
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0 || uri.find('/') < colon) {
        return false;
    }
    return true;
}

std::optional<OutsideReference> firstOutside(const nlohmann::json& document, const char* kind, const fs::path& folder)
{
    // The string_view makes this compare the text of `kind`, not two pointers.
    const auto list = document.find(kind == std::string_view("buffer") ? "buffers" : "images");
    if (list == document.end() || !list->is_array()) {
        return std::nullopt;
    }
    for (size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& element = (*list)[i];
        if (!element.is_object()) {
            // Skipped elements still count in `i`, so the reported index is the position in the
            // file's own array.
            continue;
        }
        const auto uri = element.find("uri");
        if (uri == element.end() || !uri->is_string()) {
            continue;
        }
        const std::string& text = uri->get_ref<const std::string&>();
        if (!isDataUri(text) && !isReadableReference(folder, text)) {
            return OutsideReference{kind, i, text};
        }
    }
    return std::nullopt;
}

// Little-endian whatever the host's byte order, and with no alignment needed. The caller must make
// sure that four bytes are there.
uint32_t readWord(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

const fs::path& folderOf(void* userData) { return *static_cast<const fs::path*>(userData); }

bool existsInside(const std::string& path, void* userData)
{
    std::error_code ignored;
    return isInsideFolder(folderOf(userData), path) && fs::is_regular_file(path, ignored);
}

bool readInside(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* userData)
{
    // Checked again here, so a read does not depend on the library having called FileExists first.
    if (!existsInside(path, userData)) {
        if (err != nullptr) {
            *err += "not a file inside the scene's folder: " + path + "\n";
        }
        return false;
    }
    return tinygltf::ReadWholeFile(out, err, path, nullptr);
}

} // namespace

bool isDataUri(std::string_view uri) { return uri.substr(0, 5) == "data:"; }

bool isInsideFolder(const fs::path& folder, const fs::path& file)
{
    std::error_code error;
    const fs::path root = fs::weakly_canonical(folder.empty() ? fs::path(".") : folder, error);
    if (error) {
        return false;
    }
    const fs::path target = fs::weakly_canonical(file, error);
    if (error) {
        return false;
    }
    // Compared by whole path components: "/a/bc" relative to "/a/b" is "../bc", so a folder that
    // merely shares a text prefix is outside. The folder itself gives "." and is refused too.
    const fs::path relative = target.lexically_relative(root);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

bool isReadableReference(const fs::path& folder, std::string_view uri)
{
    if (uri.empty() || hasScheme(uri)) {
        return false;
    }
    const std::optional<std::string> path = decodeLikeTheLibrary(uri);
    // Tested after decoding, since "%2F" can yield a leading slash and "%00" a NUL. An absolute
    // path would replace `folder` in the join below.
    if (!path || path->empty() || path->find('\0') != std::string::npos || path->front() == '/' ||
        path->front() == '\\') {
        return false;
    }
    return isInsideFolder(folder, (folder.empty() ? fs::path(".") : folder) / *path);
}

std::optional<OutsideReference> findReferenceOutside(std::string_view json, const fs::path& folder)
{
    // The last argument turns exceptions off: bad JSON gives a discarded value, which is not an
    // object.
    const nlohmann::json document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    if (auto buffer = firstOutside(document, "buffer", folder)) {
        return buffer;
    }
    return firstOutside(document, "image", folder);
}

void refuseJsonTooDeep(std::string_view json)
{
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so the quote in \" does not end the string and
                // brackets after it are still text.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH) {
                throwInvalidScene("its JSON is nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for depth > 0 keeps a stray closing bracket from wrapping the unsigned
            // counter.
            --depth;
        }
    }
}

std::string_view glbJsonChunk(const uint8_t* bytes, size_t size)
{
    // Header: magic, version, length; then the first chunk's length and type ("JSON").
    constexpr size_t HEADER = 20;
    if (bytes == nullptr || size < HEADER || std::memcmp(bytes, "glTF", 4) != 0 || readWord(bytes + 16) != 0x4E4F534A) {
        return {};
    }
    const size_t length = readWord(bytes + 12);
    // Subtracting from `size`, already known to be at least HEADER, cannot wrap. In a file of 110
    // bytes a chunk may claim at most 90.
    if (length > size - HEADER) {
        return {};
    }
    return {reinterpret_cast<const char*>(bytes + HEADER), length};
}

tinygltf::FsCallbacks folderBoundFiles(const fs::path* folder)
{
    tinygltf::FsCallbacks callbacks{};
    callbacks.FileExists = existsInside;
    callbacks.ExpandFilePath = [](const std::string& path, void*) { return path; };
    callbacks.ReadWholeFile = readInside;
    callbacks.WriteWholeFile = [](std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
        if (err != nullptr) {
            *err += "writing is not allowed while loading\n";
        }
        return false;
    };
    // The cast only fits the pointer into a void*; folderOf reads it back as const.
    callbacks.user_data = const_cast<fs::path*>(folder);
    return callbacks;
}
