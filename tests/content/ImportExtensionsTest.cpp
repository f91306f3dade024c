// lumenvale-import over what today's exporters write: compressed geometry and textures,
// texture transforms, several scenes, strips, fans, lines and points, and the one-line
// refusals of what it cannot take or read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RunCommand.h"
#include "ScratchDir.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Inputs are read from here; what the tests themselves write goes under the fixture's `dir`, so
// the samples stay as they are from one test to the next.
const fs::path SAMPLES = LUMENVALE_SAMPLES_DIR;

using ImportExtensions = ScratchDir;

// A hang in a decoder fails the test (status 124) instead of stalling the suite.
CommandResult runImport(const fs::path& in, const fs::path& out)
{
    // `timeout` hands on the importer's own status when it ends within 120 seconds, so the checks
    // for 0 and 1 are checks of the importer. Standard error is folded into the output because
    // tests count its lines and compare its text.
    return runCommand({"timeout", "120", LUMENVALE_IMPORT, in.string(), out.string()}, StandardError::InOutput);
}

// A failed report yields an empty object instead of parsing whatever was printed. The caller's
// first `at` on it then throws, which ends that test as a failure, after the status check here has
// already recorded the cause.
json inspect(const fs::path& file)
{
    const CommandResult report = runCommand({LUMENVALE_SCENE_REPORT, file.string()});
    EXPECT_EQ(report.status, 0);
    return report.status == 0 ? json::parse(report.output) : json::object();
}

// Records a failure without stopping the caller, so the comparisons after it still run and show
// what else differs. The validator's output becomes the failure message.
void expectValid(const fs::path& file)
{
    const CommandResult report =
        runCommand({"node", LUMENVALE_VALIDATE_SCRIPT, file.string()}, StandardError::InOutput);
    EXPECT_EQ(report.status, 0) << report.output;
}

// A compressed copy written by glTF-Transform's own writers (tools/import/compress.mjs).
void compress(const std::string& kind, const fs::path& in, const fs::path& out)
{
    // A fatal assertion in a helper leaves only the helper: the calling test runs on after a
    // failed copy. Callers therefore check the copy, or the status of its import, before they rely
    // on it.
    const CommandResult run =
        runCommand({"node", LUMENVALE_COMPRESS_SCRIPT, kind, in.string(), out.string()}, StandardError::InOutput);
    ASSERT_EQ(run.status, 0) << run.output;
}

// Binary mode and stream-buffer iterators keep every byte, white space included. A file that
// cannot be opened gives an empty string and no error, so callers that need content check its size
// or search it first.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts newline characters, not pieces of text: "a\nb" counts as 1. Expecting exactly one line
// therefore also demands that the line is ended.
size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// The primitives the file's own meshes became: the importer's sky sphere left out.
std::vector<json> ownPrimitives(const json& scene)
{
    // Keeps the report's order, so position p means the same mesh part in two imports of the same
    // model. Positions in the result are not report indices, though: with the sky at index 0, the
    // first entry here is primitive 1.
    std::vector<json> own;
    for (size_t i = 0; i < scene.at("primitives").size(); ++i)
        if (int(i) != scene.at("skyPrimitiveIndex").get<int>()) own.push_back(scene.at("primitives")[i]);
    return own;
}

size_t ownInstances(const json& scene)
{
    // An instance belongs to the sky when it draws the sky's primitive; each comparison adds 0 or
    // 1 to the count.
    size_t count = 0;
    for (const json& instance : scene.at("instances"))
        count += instance.at("primitiveIndex").get<int>() != scene.at("skyPrimitiveIndex").get<int>();
    return count;
}

// `kind` is passed to the compression script and also selects the extension the copy must mention.
// `sample` is relative to SAMPLES. `copy` is a file name in `dir` from which both output names are
// built, so it has to differ from row to row.
struct CompressedCase {
    const char* kind;
    const char* sample;
    const char* copy;
};

// Each copy imports to what its original imports to, within the writers' quantisation: the
// same triangles, instances and textures, and bounds within 1/1024 of the mesh's extent.
TEST_F(ImportExtensions, CompressedCopiesImportLikeTheirOriginals)
{
    const CompressedCase cases[] = {
        {"draco", "DamagedHelmet.glb", "helmet-draco.glb"},
        {"meshopt", "DamagedHelmet.glb", "helmet-meshopt.glb"},
        {"draco", "Duck-Quantized/Duck.gltf", "duck-draco.gltf"},
        {"webp", "AnimatedCube/AnimatedCube.gltf", "cube-webp.gltf"},
        {"ktx2", "AnimatedCube/AnimatedCube.gltf", "cube-ktx2.gltf"},
    };
    for (const CompressedCase& c : cases) {
        SCOPED_TRACE(c.copy);
        // The suffixes are appended, not swapped: helmet-draco.glb is imported to
        // helmet-draco.glb.glb. Replacing the extension would give a .glb copy and its import the
        // same path, and the importer would be writing over its own input.
        const fs::path copy = dir / c.copy, fromOriginal = dir / (std::string(c.copy) + ".original.glb"),
                       fromCopy = dir / (std::string(c.copy) + ".glb");
        compress(c.kind, SAMPLES / c.sample, copy);
        const std::string bytes = readFile(copy);
        const std::string kind = c.kind;
        // The last branch takes whatever is left, so a new kind needs its own branch here or it is
        // looked up as KTX2.
        const std::string extension = kind == "draco"     ? "KHR_draco_mesh_compression"
                                      : kind == "meshopt" ? "EXT_meshopt_compression"
                                      : kind == "webp"    ? "EXT_texture_webp"
                                                          : "KHR_texture_basisu";
        // Guards against an empty pass: an uncompressed copy would match its original without any
        // decoder having run. Searching the raw bytes works for .gltf and .glb alike, since the
        // JSON is plain text in both.
        ASSERT_NE(bytes.find(extension), std::string::npos) << "the copy is not compressed";

        // The original goes through the same importer, so whatever the importer does to every file
        // appears on both sides and only the effect of the compression is left to compare.
        const CommandResult original = runImport(SAMPLES / c.sample, fromOriginal);
        ASSERT_EQ(original.status, 0) << original.output;
        const CommandResult imported = runImport(copy, fromCopy);
        ASSERT_EQ(imported.status, 0) << imported.output;
        expectValid(fromCopy);

        const json expected = inspect(fromOriginal), actual = inspect(fromCopy);
        EXPECT_TRUE(actual.at("warnings").empty()) << actual.at("warnings").dump();
        // Both counts include the importer's own sky, so it cancels out here; the primitives below
        // are compared without it.
        EXPECT_EQ(actual.at("instances").size(), expected.at("instances").size());
        const std::vector<json> want = ownPrimitives(expected), got = ownPrimitives(actual);
        ASSERT_EQ(got.size(), want.size());
        for (size_t p = 0; p < want.size(); ++p) {
            // The index count must match exactly, because merging vertices changes what the
            // indices point at and not how many there are. The vertex count gets one percent: 20
            // either way for a primitive of 2000.
            EXPECT_EQ(got[p].at("indexCount"), want[p].at("indexCount")) << "primitive " << p;
            // Draco merges vertices that quantise alike.
            EXPECT_NEAR(got[p].at("vertexCount").get<double>(), want[p].at("vertexCount").get<double>(),
                        0.01 * want[p].at("vertexCount").get<double>());
            for (int axis = 0; axis < 3; ++axis) {
                // The tolerance follows each axis on its own: an extent of 2 allows about 0.00195.
                // On a flat axis the extent is 0 and only the 1e-6 remains, which absorbs
                // rounding.
                const double extent =
                    want[p].at("boundsMax")[axis].get<double>() - want[p].at("boundsMin")[axis].get<double>();
                for (const char* bound : {"boundsMin", "boundsMax"})
                    EXPECT_NEAR(got[p].at(bound)[axis].get<double>(), want[p].at(bound)[axis].get<double>(),
                                extent / 1024 + 1e-6)
                        << bound << " axis " << axis;
            }
        }
        // Textures are paired by position, so their order counts too, and the size assertion keeps
        // the index within both lists. Only dimensions are compared, as the encoders may alter
        // pixels; KTX2 base colour has its pixels compared in a test of its own.
        for (const char* textures : {"baseColorTextures", "metallicRoughnessTextures", "normalTextures"}) {
            ASSERT_EQ(actual.at(textures).size(), expected.at(textures).size()) << textures;
            for (size_t t = 0; t < expected.at(textures).size(); ++t) {
                EXPECT_EQ(actual.at(textures)[t].at("width"), expected.at(textures)[t].at("width"));
                EXPECT_EQ(actual.at(textures)[t].at("height"), expected.at(textures)[t].at("height"));
            }
        }
    }
}

// A .glb the importer wrote: its JSON chunk, and where its binary chunk starts.
struct Glb {
    std::string bytes;
    json document;
    // Offset into `bytes` of the binary chunk's first data byte, past the chunk's header. Buffer
    // view offsets count from here, not from the start of the file.
    size_t bin = 0;
};

Glb readGlb(const fs::path& file)
{
    Glb glb{readFile(file), {}, 0};
    // A .glb opens with a 12-byte header, then the JSON chunk's length and type, 4 bytes each, so
    // the JSON text starts at 20. Another 8-byte chunk header follows it: with 1000 bytes of JSON
    // the binary data starts at 1028. The length is copied as stored, which needs a little-endian
    // host. Call this only on the output of an import that succeeded.
    uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, glb.bytes.data() + 12, 4);
    glb.document = json::parse(glb.bytes.substr(20, jsonLength));
    glb.bin = 20 + jsonLength + 8;
    return glb;
}

// The float elements of one of its accessors.
std::vector<float> readAccessor(const Glb& glb, int index)
{
    const json& accessor = glb.document.at("accessors")[index];
    const json& view = glb.document.at("bufferViews")[accessor.at("bufferView").get<int>()];
    // The component type is not looked at, so the accessor must hold floats. Any type other than
    // VEC2 and VEC3 is read as four components.
    const int components = accessor.at("type") == "VEC2" ? 2 : accessor.at("type") == "VEC3" ? 3 : 4;
    // A view without a stride is tightly packed, which makes the step the element's own size: 12
    // bytes for a VEC3.
    const size_t stride = view.value("byteStride", components * 4);
    const size_t start = glb.bin + view.value("byteOffset", 0) + accessor.value("byteOffset", 0);
    std::vector<float> values(accessor.at("count").get<size_t>() * components);
    // Elements are copied one at a time because attributes may be interleaved. With positions and
    // one UV set sharing a stride of 20, position 2 starts 40 bytes in, and the 8 bytes after each
    // position belong to the UVs.
    for (size_t i = 0; i < accessor.at("count").get<size_t>(); ++i)
        std::memcpy(&values[i * components], glb.bytes.data() + start + i * stride, components * 4);
    return values;
}

// RGB(A) pixels of a PNG, as 8-bit RGBA.
std::vector<uint8_t> rgbaPixels(const std::string& png)
{
    int width = 0, height = 0, channels = 0;
    // The final 4 forces four channels whatever the PNG stores, so pictures with and without alpha
    // give vectors of the same size for the same dimensions. `channels` receives the file's own
    // count and is not needed afterwards.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), int(png.size()), &width,
                                          &height, &channels, 4);
    EXPECT_NE(data, nullptr);
    // The expectation above does not stop the function, so a failed decode has to leave before the
    // null pointer is used. Callers notice the empty result through their size checks.
    if (!data) return {};
    std::vector<uint8_t> pixels(data, data + size_t(width) * height * 4);
    stbi_image_free(data);
    return pixels;
}

// The image a .glb the importer wrote gives its first material's base colour.
std::string baseColourImage(const fs::path& file)
{
    // Follows the chain of references from material 0: base colour texture, its image source, that
    // image's buffer view, and finally the bytes. Each step uses `at`, so an image that is not
    // embedded in the file throws and ends the test.
    const Glb glb = readGlb(file);
    const json& document = glb.document;
    const json& texture =
        document.at("textures")
            [document.at("materials")[0].at("pbrMetallicRoughness").at("baseColorTexture").at("index").get<int>()];
    const json& view =
        document.at("bufferViews")[document.at("images")[texture.at("source").get<int>()].at("bufferView").get<int>()];
    return glb.bytes.substr(glb.bin + view.value("byteOffset", size_t(0)), view.at("byteLength").get<size_t>());
}

// The viewer reads base colour as sRGB: a KTX2 base colour tagged linear is converted, one
// tagged sRGB is kept, and either way the picture is the original's within Basis' error.
TEST_F(ImportExtensions, KTX2BaseColourArrivesInSRGB)
{
    const std::vector<uint8_t> original = rgbaPixels(readFile(SAMPLES / "AnimatedCube/AnimatedCube_BaseColor.png"));
    ASSERT_FALSE(original.empty());
    for (const char* kind : {"ktx2", "ktx2-linear"}) {
        SCOPED_TRACE(kind);
        const fs::path copy = dir / (std::string(kind) + ".gltf"), out = dir / (std::string(kind) + ".glb");
        compress(kind, SAMPLES / "AnimatedCube/AnimatedCube.gltf", copy);
        const CommandResult import = runImport(copy, out);
        ASSERT_EQ(import.status, 0) << import.output;
        expectValid(out);
        const std::vector<uint8_t> imported = rgbaPixels(baseColourImage(out));
        // Equal sizes are asserted first because the loop below indexes both pictures with one
        // counter.
        ASSERT_EQ(imported.size(), original.size());
        const bool linear = std::string(kind) == "ktx2-linear";
        double error = 0;
        size_t count = 0;
        for (size_t i = 0; i < original.size(); ++i) {
            // Every fourth byte is alpha, which is not colour and gets no display encoding;
            // counting it would also dilute the mean.
            if (i % 4 == 3) continue;
            // Stored linear, the file's values are taken as linear light and encoded for display.
            const double x = original[i] / 255.0;
            // The sRGB encoding curve. A stored 128 is x = 0.502, which encodes to about 188, so
            // an import that ignored the linear tag would be some 60 off in the mid-greys, far
            // over the limit. Of the 8-bit values only 0 falls on the straight segment, since
            // 1/255 is already about 0.0039.
            const double expected =
                linear ? 255 * (x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055) : original[i];
            error += std::abs(imported[i] - expected);
            ++count;
        }
        // This is a mean over all colour channels, so single texels may differ by more than 4, as
        // block compression makes them do at edges.
        EXPECT_LT(error / double(count), 4.0) << "mean error per channel";
    }
}

// Damaged data for each decoder ends in one line naming the file and the step, in time.
TEST_F(ImportExtensions, DamagedCompressedDataEndsInOneLine)
{
    compress("draco", SAMPLES / "Duck-Quantized/Duck.gltf", dir / "duck.gltf");
    compress("webp", SAMPLES / "AnimatedCube/AnimatedCube.gltf", dir / "cube.gltf");
    compress("ktx2", SAMPLES / "AnimatedCube/AnimatedCube.gltf", dir / "cube-ktx2.gltf");
    // The damage goes into the resource files beside the .gltf, not into the JSON, so the importer
    // reads a sound document and fails only when it decodes.
    const fs::path dracoBin = dir / "Duck.bin", webpImage = dir / "AnimatedCube_MetallicRoughness.webp",
                   ktx2Image = dir / "AnimatedCube_BaseColor.ktx2";
    // Both are read before the loop, because the cases overwrite these very files.
    const std::string draco = readFile(dracoBin), ktx2 = readFile(ktx2Image);
    // The sizes make the cuts below real ones: a 2000-byte prefix of a shorter file would be the
    // whole, undamaged file. They also catch a copy that was never written.
    ASSERT_GT(draco.size(), 1000u);
    ASSERT_GT(ktx2.size(), 2000u);
    // Changes every third byte from 64 on and leaves the beginning intact. Each byte touched does
    // change: b * 37 + 11 equals b modulo 256 only if 36b + 11 is a multiple of 256, and that sum
    // is odd.
    std::string scrambled = draco;
    for (size_t i = 64; i < scrambled.size(); i += 3)
        scrambled[i] = char(scrambled[i] * 37 + 11);

    // `file` is what gets imported, `damaged` the resource it refers to, which is replaced by
    // `content`. `step` is the name the error message must give the decoder.
    struct Case {
        const char* name;
        fs::path file, damaged;
        std::string content;
        const char* step;
    };
    // Rows sharing a resource need no restoring in between, since each one writes the complete
    // content. The WebP header is built with an explicit length of 16 because it contains zero
    // bytes; without the length the string would end at the first of them.
    const Case cases[] = {
        {"truncated Draco buffer", dir / "duck.gltf", dracoBin, draco.substr(0, draco.size() / 2), "Draco"},
        {"scrambled Draco data", dir / "duck.gltf", dracoBin, scrambled, "Draco"},
        {"corrupt WebP", dir / "cube.gltf", webpImage,
         std::string("RIFF\x40\x00\x00\x00WEBPVP8L", 16) + std::string(48, '\x5a'), "WebP"},
        {"truncated KTX2", dir / "cube-ktx2.gltf", ktx2Image, ktx2.substr(0, 2000), "KTX2"},
        {"not KTX2 at all", dir / "cube-ktx2.gltf", ktx2Image, "junk", "KTX2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before the importer starts.
        std::ofstream(c.damaged, std::ios::binary) << c.content;
        const fs::path out = dir / "out.glb";
        const CommandResult run = runImport(c.file, out);
        // Exactly 1, not merely non-zero: a decoder that hangs would come back as 124 from
        // `timeout`.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(lineCount(run.output), 1u) << run.output;
        // `rfind` with position 0 can match only at the start, which makes this a prefix test. The
        // rest of the line, the decoder's own reason, is left open.
        EXPECT_EQ(run.output.rfind("lumenvale-import: " + c.file.string() + ": cannot decode its " + c.step, 0), 0u)
            << run.output;
        // Traces of a script engine's stack or exception names would mean that a decoder's failure
        // came through raw instead of being reworded.
        for (const char* internal : {"    at ", "TypeError", "RuntimeError", "Aborted", "["})
            EXPECT_EQ(run.output.find(internal), std::string::npos) << run.output;
        // All cases share this output path, so the check also establishes that no earlier case
        // left a file for the next one.
        EXPECT_FALSE(fs::exists(out));
    }
}

// One buffer as a data URI holding the given floats and 16-bit indices, in that order.
struct Fixture {
    // Collects a glTF document and its binary data side by side. The helpers append an accessor
    // and return its index, which the test puts into its meshes or animations; `write` comes last,
    // as it is what turns `bytes` into the document's buffer.
    json gltf = {{"asset", {{"version", "2.0"}}}};
    std::string bytes;

    // Gives each accessor a buffer view of its own. `accessor` is taken by value because the
    // view's index is added to it here; the caller supplies type, count and bounds.
    int add(const void* data, size_t size, json accessor)
    {
        // Floats must start on a multiple of 4. Three 16-bit indices take 6 bytes, so the next
        // data is moved to offset 8. The offset is recorded after the padding and before the
        // append; the other way round it would point at the wrong bytes.
        while (bytes.size() % 4)
            bytes.push_back('\0');
        gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bytes.size()}, {"byteLength", size}});
        bytes.append(static_cast<const char*>(data), size);
        accessor["bufferView"] = gltf["bufferViews"].size() - 1;
        gltf["accessors"].push_back(accessor);
        return int(gltf["accessors"].size()) - 1;
    }
    int positions(const std::vector<float>& xyz)
    {
        // glTF requires min and max on position accessors, and a validator or reader may rely on
        // them. `i % 3` picks the axis: (0, 3, 0) and (1, 3, 0) give a minimum of (0, 3, 0) and a
        // maximum of (1, 3, 0).
        json min = {1e30, 1e30, 1e30}, max = {-1e30, -1e30, -1e30};
        for (size_t i = 0; i < xyz.size(); ++i) {
            min[i % 3] = std::min(min[i % 3].get<double>(), double(xyz[i]));
            max[i % 3] = std::max(max[i % 3].get<double>(), double(xyz[i]));
        }
        return add(xyz.data(), xyz.size() * 4,
                   {{"componentType", 5126}, {"count", xyz.size() / 3}, {"type", "VEC3"}, {"min", min}, {"max", max}});
    }
    int texcoords(const std::vector<float>& uv)
    {
        return add(uv.data(), uv.size() * 4, {{"componentType", 5126}, {"count", uv.size() / 2}, {"type", "VEC2"}});
    }
    int indices(const std::vector<uint16_t>& values)
    {
        return add(values.data(), values.size() * 2,
                   {{"componentType", 5123}, {"count", values.size()}, {"type", "SCALAR"}});
    }
    void write(const fs::path& file)
    {
        static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string encoded;
        for (size_t i = 0; i < bytes.size(); i += 3) {
            // Packs three bytes into 24 bits, with zeros for those past the end. The cast to
            // unsigned comes first, since a negative `char` would spread its sign over the higher
            // bits. A single last byte 0x4D becomes "TQ==": digits 19 and 16, then two padding
            // signs.
            const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 |
                               (i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) << 8 : 0) |
                               (i + 2 < bytes.size() ? uint8_t(bytes[i + 2]) : 0);
            encoded += digits[n >> 18 & 63];
            encoded += digits[n >> 12 & 63];
            encoded += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
            encoded += i + 2 < bytes.size() ? digits[n & 63] : '=';
        }
        // `byteLength` counts the raw bytes, not the longer base64 text. The entry is assigned and
        // not appended, so writing again replaces the buffer.
        gltf["buffers"] = {{{"byteLength", bytes.size()}, {"uri", "data:application/octet-stream;base64," + encoded}}};
        std::ofstream(file) << gltf.dump(1);
    }
};

// A 1x1 white PNG.
const char* PIXEL_PNG =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR4nGP4DwQACfsD/fteaysAAAAASUVORK5CYII=";

// The UVs equal the positions' x and y. The pass-through test depends on this to work out each
// vertex's expected UV from its position, so change the two together.
const std::vector<float> QUAD = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const std::vector<float> QUAD_UV = {0, 0, 1, 0, 1, 1, 0, 1};

// The viewer applies texture transforms and reads the second UV set itself, so both pass
// through untouched: each reference keeps its own transform and set, without a warning.
TEST_F(ImportExtensions, TextureTransformsAndTheSecondSetPassThrough)
{
    // Every field differs from its default, so a value that was dropped or reset shows up. Only
    // the base colour reference carries the transform; the normal map has none and the occlusion
    // map just selects set 1, which reveals a transform spread to its neighbours.
    const json transform = {
        {"KHR_texture_transform", {{"offset", {0.25, -0.5}}, {"scale", {2, 3}}, {"rotation", 0.3}, {"texCoord", 1}}}};
    const std::vector<float> secondUv = {0.5f, 0.5f, 1, 0.5f, 1, 1, 0.5f, 1};
    Fixture f;
    const int position = f.positions(QUAD), uv = f.texcoords(QUAD_UV), uv1 = f.texcoords(secondUv),
              index = f.indices({0, 1, 2, 0, 2, 3});
    const json material = {{"name", "quad"},
                           {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}, {"extensions", transform}}}}},
                           {"normalTexture", {{"index", 0}}},
                           {"occlusionTexture", {{"index", 0}, {"texCoord", 1}}}};
    f.gltf.update({{"extensionsUsed", {"KHR_texture_transform"}},
                   {"scene", 0},
                   {"scenes", {{{"nodes", {0}}}}},
                   {"nodes", {{{"mesh", 0}}}},
                   {"meshes",
                    {{{"primitives",
                       {{{"attributes", {{"POSITION", position}, {"TEXCOORD_0", uv}, {"TEXCOORD_1", uv1}}},
                         {"indices", index},
                         {"material", 0}}}}}}},
                   {"materials", {material}},
                   {"textures", {{{"source", 0}}}},
                   {"images", {{{"uri", PIXEL_PNG}}}}});
    const fs::path in = dir / "quad.gltf", out = dir / "quad.glb";
    f.write(in);
    const CommandResult import = runImport(in, out);
    ASSERT_EQ(import.status, 0) << import.output;
    expectValid(out);
    EXPECT_EQ(lineCount(import.output), 1u) << "the summary alone:\n" << import.output;

    const Glb glb = readGlb(out);
    const json& document = glb.document;
    const json& quad = document.at("materials").at(0);
    ASSERT_EQ(quad.value("name", ""), "quad");
    // Compares the whole extension object, numbers by value, so 2 and 2.0 are equal but a rounded
    // 0.3 is not.
    EXPECT_EQ(quad.at("pbrMetallicRoughness").at("baseColorTexture").at("extensions"), transform);
    EXPECT_FALSE(quad.at("normalTexture").contains("extensions"));
    EXPECT_EQ(quad.at("occlusionTexture").value("texCoord", 0), 1);

    // The import may reorder vertices, so the UVs are checked against the position stored at the
    // same index and not against the order in the source arrays.
    const json& attributes = document.at("meshes").at(0).at("primitives").at(0).at("attributes");
    const std::vector<float> xyz = readAccessor(glb, attributes.at("POSITION"));
    const std::vector<float> st = readAccessor(glb, attributes.at("TEXCOORD_0"));
    const std::vector<float> st1 = readAccessor(glb, attributes.at("TEXCOORD_1"));
    ASSERT_EQ(st.size() / 2, xyz.size() / 3);
    ASSERT_EQ(st1.size(), st.size());
    for (size_t v = 0; v < st.size() / 2; ++v) {
        // The quad's first set equals its positions' x and y; the second is that halved, plus a half.
        EXPECT_FLOAT_EQ(st[2 * v], xyz[3 * v]) << "vertex " << v;
        EXPECT_FLOAT_EQ(st[2 * v + 1], xyz[3 * v + 1]) << "vertex " << v;
        EXPECT_FLOAT_EQ(st1[2 * v], 0.5f + 0.5f * xyz[3 * v]) << "vertex " << v;
        EXPECT_FLOAT_EQ(st1[2 * v + 1], 0.5f + 0.5f * xyz[3 * v + 1]) << "vertex " << v;
    }
}

// Variants pass through the import, and the viewer reads each one's materials.
TEST_F(ImportExtensions, MaterialVariantsPassThroughAndAreListed)
{
    const fs::path out = dir / "shoe.glb";
    const CommandResult import = runImport(SAMPLES / "MaterialsVariantsShoe" / "MaterialsVariantsShoe.gltf", out);
    ASSERT_EQ(import.status, 0) << import.output;
    const json scene = inspect(out);
    ASSERT_TRUE(scene.contains("variants"));
    const json& variants = scene.at("variants");
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants[0].at("name"), "midnight");
    EXPECT_EQ(variants[1].at("name"), "beach");
    EXPECT_EQ(variants[2].at("name"), "street");
    // Midnight is the shoe's own material; beach and street each give it another, not the same one.
    EXPECT_TRUE(variants[0].at("primitives").empty());
    std::vector<int> others;
    // Starts at 1 because variant 0 maps nothing. For the others the mapped material is compared
    // with the one the primitive has by itself, so a mapping back to the default would fail.
    for (size_t v = 1; v < 3; ++v) {
        const json& mapped = variants[v].at("primitives");
        ASSERT_EQ(mapped.size(), 1u) << variants[v];
        const int primitive = mapped[0].at("primitiveIndex").get<int>();
        const int material = mapped[0].at("materialIndex").get<int>();
        EXPECT_NE(material, scene.at("primitives").at(primitive).at("materialIndex").get<int>());
        EXPECT_EQ(variants[v].at("materials"), json::array({material}));
        others.push_back(material);
    }
    EXPECT_NE(others[0], others[1]);
}

// Specular-glossiness materials, which the viewer does not read, arrive as metal-rough ones,
// the specular-glossiness extension gone, required or not.
TEST_F(ImportExtensions, SpecularGlossinessBecomesMetalRough)
{
    for (const bool required : {false, true}) {
        SCOPED_TRACE(required ? "required" : "used");
        Fixture f;
        const int position = f.positions(QUAD), uv = f.texcoords(QUAD_UV), index = f.indices({0, 1, 2, 0, 2, 3});
        // One material has factors only and the other textures only, so the conversion of numbers
        // and that of images are tested apart. 0.5, 0.25 and 0.125 are exact in binary, which
        // permits the plain comparison of the base colour below.
        const json plain = {{"KHR_materials_pbrSpecularGlossiness",
                             {{"diffuseFactor", {0.5, 0.25, 0.125, 1.0}},
                              {"specularFactor", {0.2, 0.3, 0.4}},
                              {"glossinessFactor", 0.75}}}};
        const json textured = {{"KHR_materials_pbrSpecularGlossiness",
                                {{"diffuseTexture", {{"index", 0}}}, {"specularGlossinessTexture", {{"index", 0}}}}}};
        const json primitive = {{"attributes", {{"POSITION", position}, {"TEXCOORD_0", uv}}}, {"indices", index}};
        json first = primitive, second = primitive;
        first["material"] = 0;
        second["material"] = 1;
        f.gltf.update({{"extensionsUsed", {"KHR_materials_pbrSpecularGlossiness"}},
                       {"scene", 0},
                       {"scenes", {{{"nodes", {0, 1}}}}},
                       {"nodes", {{{"mesh", 0}}, {{"mesh", 1}, {"translation", {2, 0, 0}}}}},
                       {"meshes", {{{"primitives", {first}}}, {{"primitives", {second}}}}},
                       {"materials",
                        {{{"name", "plain"}, {"extensions", plain}}, {{"name", "textured"}, {"extensions", textured}}}},
                       {"textures", {{{"source", 0}}}},
                       {"images", {{{"uri", PIXEL_PNG}}}}});
        if (required) f.gltf["extensionsRequired"] = {"KHR_materials_pbrSpecularGlossiness"};
        const fs::path in = dir / "specgloss.gltf", out = dir / "specgloss.glb";
        f.write(in);
        const CommandResult import = runImport(in, out);
        ASSERT_EQ(import.status, 0) << import.output;
        expectValid(out);

        const json document = readGlb(out).document;
        for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
            // A list the importer dropped altogether counts as empty, which is as good as one
            // without the name.
            const json names = document.value(list, json::array());
            EXPECT_EQ(std::count(names.begin(), names.end(), "KHR_materials_pbrSpecularGlossiness"), 0) << list;
        }
        const json scene = inspect(out);
        // Materials are found by name in the document, then read at the same index in the report,
        // which relies on the report keeping the file's order. The pointers lead into `scene` and
        // hold only as long as it does.
        const json* plainMaterial = nullptr;
        const json* texturedMaterial = nullptr;
        const json& materials = document.at("materials");
        for (size_t m = 0; m < materials.size(); ++m) {
            if (materials[m].value("name", "") == "plain") plainMaterial = &scene.at("materials").at(m);
            if (materials[m].value("name", "") == "textured") texturedMaterial = &scene.at("materials").at(m);
        }
        ASSERT_NE(plainMaterial, nullptr);
        ASSERT_NE(texturedMaterial, nullptr);
        EXPECT_EQ(plainMaterial->at("baseColorFactor"), json::array({0.5, 0.25, 0.125, 1.0}));
        EXPECT_EQ(plainMaterial->at("metallicFactor"), 0.0);
        // Roughness is one minus glossiness: 1 - 0.75 = 0.25.
        EXPECT_FLOAT_EQ(plainMaterial->at("roughnessFactor").get<float>(), 0.25f);
        const json& specular = plainMaterial->at("extensions").at("KHR_materials_specular");
        EXPECT_FLOAT_EQ(specular.at("specularColorFactor")[0].get<float>(), 0.2f);
        EXPECT_FLOAT_EQ(specular.at("specularColorFactor")[2].get<float>(), 0.4f);
        EXPECT_TRUE(plainMaterial->at("extensions").contains("KHR_materials_ior"));
        // The combined map splits into a specular one and a metal-rough one.
        EXPECT_GE(texturedMaterial->at("baseColorTexture").get<int>(), 0);
        EXPECT_GE(texturedMaterial->at("metallicRoughnessTexture").get<int>(), 0);
        EXPECT_GE(texturedMaterial->at("specularColorTexture").get<int>(), 0);
    }
}

// Two scenes, one a triangle far out at x = 100 with its own animation; which is kept.
Fixture twoScenes(const json& sceneKey, bool withScenes)
{
    // Node 0 stands at x = 100, node 1 at the origin and node 2 at x = 2. Scene 0 holds node 0,
    // scene 1 the other two. A single animation moves nodes 0 and 1 through one shared sampler, so
    // keeping either scene means cutting one channel out of an animation that stays.
    Fixture f;
    const int position = f.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    const float times[] = {0, 1}, moves[] = {0, 0, 0, 0, 1, 0};
    const int input = f.add(times, sizeof times,
                            {{"componentType", 5126}, {"count", 2}, {"type", "SCALAR"}, {"min", {0}}, {"max", {1}}});
    const int output = f.add(moves, sizeof moves, {{"componentType", 5126}, {"count", 2}, {"type", "VEC3"}});
    f.gltf.update(
        {{"nodes",
          {{{"mesh", 0}, {"translation", {100, 0, 0}}}, {{"mesh", 0}}, {{"mesh", 0}, {"translation", {2, 0, 0}}}}},
         {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", position}}}}}}}}},
         {"animations",
          {{{"samplers", {{{"input", input}, {"output", output}}}},
            {"channels",
             {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
              {{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}}}}}}}});
    if (withScenes) f.gltf["scenes"] = {{{"nodes", {0}}}, {{"nodes", {1, 2}}}};
    // A null key leaves `scene` out of the file, which is not the same as naming scene 0. The
    // number is not checked here, so that a test can name a scene that does not exist.
    if (!sceneKey.is_null()) f.gltf["scene"] = sceneKey;
    return f;
}

TEST_F(ImportExtensions, OnlyTheDefaultScenesNodesAreKept)
{
    struct Case {
        const char* name;
        json sceneKey;
        bool withScenes;
        size_t instances, animated;
    };
    // Scene 1 keeps nodes 1 and 2, of which only node 1 is animated: 2 and 1. Scene 0 keeps the
    // animated node 0: 1 and 1. Without scenes all three nodes stay, two of them animated.
    const Case cases[] = {
        {"scene 1", 1, true, 2, 1},
        {"no scene named: scene 0", nullptr, true, 1, 1},
        {"no scenes at all: every node", nullptr, false, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / "scenes.gltf", out = dir / "scenes.glb";
        twoScenes(c.sceneKey, c.withScenes).write(in);
        const CommandResult import = runImport(in, out);
        ASSERT_EQ(import.status, 0) << import.output;
        expectValid(out);
        const json scene = inspect(out);
        EXPECT_EQ(ownInstances(scene), c.instances);
        size_t animated = 0, farOut = 0;
        for (const json& instance : scene.at("instances")) {
            animated += instance.at("animated").get<int>() != 0;
            // Element 12 of a column-major matrix is the x translation, which tells node 0 from
            // the others.
            farOut += std::abs(instance.at("model")[12].get<double>() - 100) < 1e-3;
        }
        EXPECT_EQ(animated, c.animated);
        EXPECT_EQ(farOut, c.sceneKey == 1 ? 0u : 1u) << "the far triangle belongs to scene 0 only";
    }

    const fs::path in = dir / "missing-scene.gltf", out = dir / "missing-scene.glb";
    twoScenes(5, true).write(in);
    const CommandResult import = runImport(in, out);
    EXPECT_EQ(import.status, 1);
    EXPECT_EQ(import.output,
              "lumenvale-import: " + in.string() + ": its default scene 5 does not exist (the file has 2 scenes)\n");
    EXPECT_FALSE(fs::exists(out));
}

// A strip of two triangles and a fan of three become six triangles' worth of list; a line and
// a point are left out, named in one warning.
TEST_F(ImportExtensions, StripsAndFansBecomeTrianglesLinesAndPointsAreLeftOut)
{
    Fixture f;
    // Without indices, n vertices make n - 2 triangles in a strip or a fan: 4 give 2 here, and the
    // fan's 5 give 3. The index counts expected below are three times that.
    const int strip = f.positions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    const int fan = f.positions({5, 0, 0, 6, 0, 0, 6, 1, 0, 5, 1, 0, 4, 1, 0});
    const int line = f.positions({0, 3, 0, 1, 3, 0});
    const int point = f.positions({0, 5, 0});
    json primitives = json::array();
    for (const auto& [accessor, mode] : {std::pair{strip, 5}, {fan, 6}, {line, 1}, {point, 0}})
        primitives.push_back({{"attributes", {{"POSITION", accessor}}}, {"mode", mode}});
    f.gltf.update({{"scene", 0},
                   {"scenes", {{{"nodes", {0}}}}},
                   {"nodes", {{{"mesh", 0}}}},
                   {"meshes", {{{"name", "mixed"}, {"primitives", primitives}}}}});
    const fs::path in = dir / "modes.gltf", out = dir / "modes.glb";
    f.write(in);
    const CommandResult import = runImport(in, out);
    ASSERT_EQ(import.status, 0) << import.output;
    EXPECT_EQ(lineCount(import.output), 2u) << "one warning, then the summary:\n" << import.output;
    const std::string first = import.output.substr(0, import.output.find('\n'));
    // The warning starts with the file's path alone, whereas an error line puts the program's name
    // before it.
    EXPECT_EQ(first.rfind(in.string() + ": ", 0), 0u) << first;
    for (const char* named : {"mesh \"mixed\" lines", "mesh \"mixed\" points"})
        EXPECT_NE(first.find(named), std::string::npos) << first;
    expectValid(out);

    const json scene = inspect(out);
    const std::vector<json> own = ownPrimitives(scene);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].at("indexCount").get<int>(), 2 * 3);
    EXPECT_EQ(own[1].at("indexCount").get<int>(), 3 * 3);
    // These bounds come straight from the fan's five vertices, x from 4 to 6 and y from 0 to 1,
    // and show that the second primitive is the fan with all its corners in use.
    EXPECT_EQ(own[1].at("boundsMin"), json({4, 0, 0}));
    EXPECT_EQ(own[1].at("boundsMax"), json({6, 1, 0}));
}

// A file that requires what the importer cannot read is refused in exactly one line, before
// anything is written: an output that was there stays as it was.
TEST_F(ImportExtensions, RefusesRequiredExtensionsItCannotHandle)
{
    // The file only declares the extension and its geometry is plain, so the refusal has to come
    // from the required list and not from a failed decode.
    for (const char* extension : {"EXT_made_up_compression", "EXT_texture_avif"}) {
        SCOPED_TRACE(extension);
        Fixture f;
        const int position = f.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
        f.gltf.update({{"extensionsUsed", {extension}},
                       {"extensionsRequired", {extension}},
                       {"nodes", {{{"mesh", 0}}}},
                       {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", position}}}}}}}}}});
        const fs::path in = dir / "requires.gltf", absent = dir / "absent.glb", present = dir / "present.glb";
        f.write(in);
        const CommandResult run = runImport(in, absent);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output,
                  "lumenvale-import: " + in.string() + " requires " + extension + ", which is not supported\n");
        EXPECT_FALSE(fs::exists(absent));

        // The second run checks the other half of the rule: an importer that opened its output
        // before checking the input would leave this file empty.
        std::ofstream(present) << "earlier";
        EXPECT_EQ(runImport(in, present).status, 1);
        std::ifstream kept(present);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "earlier");
    }
}

// A buffer or image the file names but that is not there is named as the file names it.
TEST_F(ImportExtensions, NamesAMissingBufferOrImage)
{
    struct Case {
        const char* name;
        json resources;
        const char* uri;
    };
    // The image lies in a subfolder, so a message that shortened the path to its file name or
    // expanded it to a full one would not match.
    const Case cases[] = {
        {"buffer", {{"buffers", {{{"uri", "geometry.bin"}, {"byteLength", 36}}}}}, "geometry.bin"},
        {"image",
         {{"images", {{{"uri", "textures/albedo.png"}}}}, {"textures", {{{"source", 0}}}}},
         "textures/albedo.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json gltf = {{"asset", {{"version", "2.0"}}}};
        gltf.update(c.resources);
        const fs::path in = dir / "missing.gltf", out = dir / "missing.glb";
        std::ofstream(in) << gltf.dump();
        const CommandResult run = runImport(in, out);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "lumenvale-import: " + in.string() + ": cannot read " + c.uri + ": no such file\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
