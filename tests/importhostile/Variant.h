#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The paths one import is given, as passed on its command line.
struct ImportPaths {
    std::string input;
    std::string output;
};

// A sample file taken apart so that a case can damage any layer of it: the JSON, the binary
// chunk, the files beside it, the bytes of the written file and the file system around it.
// Raw JSON rather than the glTF builder: a builder cannot hold a model that is not one.
struct Variant {
    std::string name; // of the main file: "SimpleMeshes.gltf", "CesiumMan.glb"
    nlohmann::json json;
    std::string bin;                          // a .glb's binary chunk
    std::map<std::string, std::string> files; // the files beside it, by their URI
    // Edits of the written JSON text, and then of the whole main file.
    std::function<void(std::string&)> editJson;
    std::function<void(std::string&)> editFile;
    // What bytes cannot say: FIFOs, links, folders; may point the paths elsewhere.
    std::function<void(const std::filesystem::path& folder, ImportPaths&)> arrange;

    bool binary() const { return name.ends_with(".glb"); }

    // A placeholder for JSON text the JSON library will not write (1e999, a lone surrogate,
    // bytes that are not UTF-8); the text replaces it verbatim when the file is written.
    nlohmann::json verbatim(std::string text);

    // The bytes of a buffer: a .glb's own binary chunk or the file its URI names.
    std::string& bufferBytes(size_t buffer);
    // Appends bytes to buffer 0 as a view of their own, and returns the view's index.
    size_t appendView(const std::string& bytes);
    // The bytes of an image, from its file or its view.
    std::string imageBytes(size_t image);
    // Gives an image other bytes, through its file or through a new view.
    void replaceImage(size_t image, const std::string& bytes, const std::string& mimeType);
    // Where an accessor's element `index` starts in its buffer's bytes.
    size_t elementOffset(size_t accessor, size_t index);

    // Writes the main file (returned) and its files into `folder`.
    std::filesystem::path write(const std::filesystem::path& folder) const;

private:
    std::vector<std::pair<std::string, std::string>> verbatims;
};

// A sample read from the corpus: a .gltf with every file of its folder, or a .glb's chunks.
Variant readSeed(const std::filesystem::path& file);

// Binary glTF from JSON text and a binary chunk, each padded to four bytes.
std::string glbContainer(std::string json, std::string bin);

std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);

// Little-endian scalars, as glTF stores them.
std::string littleEndian(const std::vector<uint32_t>& values);
std::string littleEndian(const std::vector<float>& values);
uint32_t wordAt(const std::string& bytes, size_t offset);
void storeWord(std::string& bytes, size_t offset, uint32_t value);
void storeFloat(std::string& bytes, size_t offset, float value);
// One component of the given glTF component type (5121 a byte, 5123 two, 5125 four).
void storeComponent(std::string& bytes, size_t offset, int componentType, uint32_t value);
