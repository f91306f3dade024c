/*
 * Loads a glTF or GLB seed into parsed JSON plus raw bytes, gives edits access to both, and writes
 * the result out, malformed if the edits made it so. readSeed keeps a GLB's binary chunk in bin
 * and the neighbours of a text seed in files; bufferBytes hides that difference from the other
 * methods. Nothing reaches the disk before write, which serializes the JSON, splices in the
 * verbatim texts, and runs editJson before the container is built and editFile after it.
 */
#include "Variant.h"

#include <bit>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// storeWord only overwrites existing bytes, so the string grows by four first.
void appendWord(std::string& bytes, uint32_t value)
{
    bytes.append(4, '\0');
    storeWord(bytes, bytes.size() - 4, value);
}

// 5125, 5126 and unknown types all count as four bytes, so an invalid type set by an edit does not
// throw here.
size_t componentBytes(int componentType)
{
    switch (componentType) {
    case 5120:
    case 5121:
        return 1;
    case 5122:
    case 5123:
        return 2;
    default:
        return 4;
    }
}

// SCALAR and unknown names both give 1.
size_t componentCount(const std::string& type)
{
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4" || type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    if (type == "MAT4") return 16;
    return 1;
}

std::string mimeExtension(const std::string& mimeType) { return mimeType == "image/jpeg" ? ".jpg" : ".png"; }

} // namespace

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    // Stream buffer iterators copy each byte, whereas formatted ones would skip whitespace.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

uint32_t wordAt(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended over the higher ones.
    // at throws when fewer than four bytes remain.
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(static_cast<uint8_t>(bytes.at(offset + i))) << (8 * i);
    return value;
}

void storeWord(std::string& bytes, size_t offset, uint32_t value) { storeComponent(bytes, offset, 5125, value); }

// Writes the low bytes first and drops those that do not fit: 300 stored as 5121 becomes 44.
void storeComponent(std::string& bytes, size_t offset, int componentType, uint32_t value)
{
    for (size_t i = 0; i < componentBytes(componentType); ++i)
        bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
}

std::string littleEndian(const std::vector<uint32_t>& values)
{
    std::string bytes;
    for (uint32_t v : values)
        appendWord(bytes, v);
    return bytes;
}

std::string littleEndian(const std::vector<float>& values)
{
    std::string bytes;
    for (float v : values)
        appendWord(bytes, std::bit_cast<uint32_t>(v));
    return bytes;
}

void storeFloat(std::string& bytes, size_t offset, float value)
{
    storeWord(bytes, offset, std::bit_cast<uint32_t>(value));
}

std::string glbContainer(std::string json, std::string bin)
{
    // Chunks must be multiples of four long. JSON is padded with spaces, which parsers ignore, and
    // the lengths below include the padding.
    while (json.size() % 4)
        json += ' ';
    while (bin.size() % 4)
        bin += '\0';
    std::string out;
    appendWord(out, 0x46546C67); // "glTF"
    appendWord(out, 2);
    // 5 bytes of JSON and 3 of binary are padded to 8 and 4, so the total is 12 + 8 + 8 + 8 + 4 =
    // 40.
    appendWord(out, static_cast<uint32_t>(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
    appendWord(out, static_cast<uint32_t>(json.size()));
    appendWord(out, 0x4E4F534A); // "JSON"
    out += json;
    if (!bin.empty()) {
        appendWord(out, static_cast<uint32_t>(bin.size()));
        appendWord(out, 0x004E4942); // "BIN"
        out += bin;
    }
    return out;
}

Variant readSeed(const fs::path& file)
{
    Variant v;
    v.name = file.filename().string();
    const std::string bytes = readBytes(file);
    if (v.binary()) {
        // The 12-byte file header is followed by the JSON chunk's length, its type and, from byte
        // 20, its text.
        const uint32_t jsonLength = wordAt(bytes, 12);
        v.json = nlohmann::json::parse(bytes.substr(20, jsonLength));
        const size_t binChunk = 20 + size_t(jsonLength);
        // A GLB without a second chunk leaves bin empty.
        if (binChunk + 8 <= bytes.size()) v.bin = bytes.substr(binChunk + 8, wordAt(bytes, binChunk));
        return v;
    }
    v.json = nlohmann::json::parse(bytes);
    const fs::path folder = file.parent_path();
    // Takes in everything below the seed's folder, keyed by relative path with forward slashes, so
    // that a uri finds its file only if it is spelled the same.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path() != file)
            v.files[fs::relative(entry.path(), folder).generic_string()] = readBytes(entry.path());
    }
    return v;
}

nlohmann::json Variant::verbatim(std::string text)
{
    // The running number keeps tokens distinct. For 1e999 the JSON holds "@verbatim-0@" until
    // write replaces it, quotes included.
    std::string token = "@verbatim-" + std::to_string(verbatims.size()) + "@";
    verbatims.emplace_back(token, std::move(text));
    return token;
}

// Returns the stored bytes themselves, so changes to them end up in the written file. Only buffer
// 0 of a GLB may lack a uri.
std::string& Variant::bufferBytes(size_t buffer)
{
    const nlohmann::json& entry = json.at("buffers").at(buffer);
    if (entry.contains("uri")) return files.at(entry.at("uri").get<std::string>());
    if (!binary() || buffer != 0)
        throw std::out_of_range(name + ": buffer " + std::to_string(buffer) + " has no bytes");
    return bin;
}

size_t Variant::appendView(const std::string& bytes)
{
    std::string& data = bufferBytes(0);
    // Aligns the new view to four bytes: after 10 bytes of data it starts at 12.
    while (data.size() % 4)
        data += '\0';
    const size_t offset = data.size();
    data += bytes;
    json["buffers"][0]["byteLength"] = data.size();
    // This can move the existing views, so a reference to one must not be held across the call.
    json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes.size()}});
    return json["bufferViews"].size() - 1;
}

std::string Variant::imageBytes(size_t image)
{
    const nlohmann::json& entry = json.at("images").at(image);
    if (entry.contains("uri")) return files.at(entry.at("uri").get<std::string>());
    const nlohmann::json& view = json.at("bufferViews").at(entry.at("bufferView").get<size_t>());
    return bufferBytes(view.at("buffer").get<size_t>())
        .substr(view.value("byteOffset", size_t(0)), view.at("byteLength").get<size_t>());
}

void Variant::replaceImage(size_t image, const std::string& bytes, const std::string& mimeType)
{
    nlohmann::json& entry = json.at("images").at(image);
    if (entry.contains("uri") && mimeType.empty()) {
        files.at(entry.at("uri").get<std::string>()) = bytes;
        return;
    }
    if (entry.contains("uri")) {
        const std::string uri = "replaced" + std::to_string(image) + mimeExtension(mimeType);
        files[uri] = bytes;
        entry["uri"] = uri;
    } else {
        // The old bytes stay in the buffer, because removing them would shift the offsets of other
        // views.
        entry["bufferView"] = appendView(bytes);
    }
    if (!mimeType.empty()) entry["mimeType"] = mimeType;
}

size_t Variant::elementOffset(size_t accessor, size_t index)
{
    const nlohmann::json& entry = json.at("accessors").at(accessor);
    const nlohmann::json& view = json.at("bufferViews").at(entry.at("bufferView").get<size_t>());
    size_t stride = view.value("byteStride", size_t(0));
    // No stride means tightly packed: a VEC3 of floats takes 12 bytes, so element 2 starts 24
    // bytes after the first.
    if (stride == 0)
        stride =
            componentCount(entry.at("type").get<std::string>()) * componentBytes(entry.at("componentType").get<int>());
    return view.value("byteOffset", size_t(0)) + entry.value("byteOffset", size_t(0)) + index * stride;
}

fs::path Variant::write(const fs::path& folder) const
{
    fs::create_directories(folder);
    for (const auto& [uri, bytes] : files) {
        const fs::path file = folder / uri;
        fs::create_directories(file.parent_path());
        writeBytes(file, bytes);
    }
    std::string text = json.dump();
    for (const auto& [token, replacement] : verbatims) {
        const std::string quoted = '"' + token + '"';
        // The search resumes behind the inserted text, so that text is not scanned again for the
        // same token.
        for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + replacement.size()))
            text.replace(at, quoted.size(), replacement);
    }
    // Runs before the container is built, so a GLB's lengths match the edited text; only editFile
    // can make them disagree.
    if (editJson) editJson(text);
    std::string file = binary() ? glbContainer(text, bin) : text;
    if (editFile) editFile(file);
    const fs::path main = folder / name;
    writeBytes(main, file);
    return main;
}
