// A scene file's buffers and images may name only what sits in its own folder or below it.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include "FileReferences.h"
#include "GltfFixtures.h"
#include "UriCases.h"

namespace {

namespace fs = std::filesystem;

// Scenes are written to disk with one extra buffer or image that names a URI, then loaded to see
// whether the reference is followed. A valid picture is planted both inside and outside the
// scene's folder, so a read from the wrong place would succeed and be noticed. Depending on the
// case, the load must show that picture or throw with the exact message. The remaining tests cover
// the path rule by itself, data URIs, the working directory and the reader of the GLB's JSON
// chunk.
std::vector<uint8_t> pngBytes()
{
    const uint8_t pixels[] = {200, 10, 10, 255, 10, 200, 10, 255, 10, 10, 200, 255, 9, 9, 9, 255};
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, 2, 2, 4, pixels, 8);
    return out;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    // The stream does not create missing folders, hence the call before it. Being a temporary, it
    // closes at the end of this statement, so the file is complete before a load opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Reads a 32-bit value stored low byte first, as GLB headers are. The caller must make sure that
// four bytes exist from `at`.
uint32_t word(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// A loadable scene whose JSON gains one more buffer or image, named by `uri`, holding the
// picture its material's base colour shows (a buffer holds it through a buffer view).
std::vector<uint8_t> sceneNaming(const std::string& kind, const std::string& uri, size_t byteLength)
{
    GltfBuilder b;
    b.addNode(b.addTriangleMesh(b.addMaterial()));
    const std::vector<uint8_t> glb = b.glb();
    const size_t jsonLength = word(glb, 12);
    // A GLB opens with a 12-byte header and an 8-byte chunk header, so the JSON length sits at
    // byte 12 and the text starts at byte 20.
    nlohmann::json json = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + long(jsonLength));
    if (kind == "buffer") {
        json["buffers"].push_back({{"uri", uri}, {"byteLength", byteLength}});
        json["bufferViews"].push_back({{"buffer", json["buffers"].size() - 1}, {"byteLength", byteLength}});
        json["images"].push_back({{"bufferView", json["bufferViews"].size() - 1}, {"mimeType", "image/png"}});
    } else {
        json["images"].push_back({{"uri", uri}});
    }
    json["textures"].push_back({{"source", json["images"].size() - 1}});
    json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", json["textures"].size() - 1}};
    std::string text = json.dump();
    // GLB chunks must be a multiple of four bytes long, and the JSON chunk is filled up with
    // spaces.
    while (text.size() % 4 != 0) {
        text += ' ';
    }
    std::vector<uint8_t> out(glb.begin(), glb.begin() + 12);
    const auto put = [&out](uint32_t v, size_t at) {
        for (size_t i = 0; i < 4; ++i) {
            out[at + i] = uint8_t(v >> (8 * i));
        }
    };
    // Makes room for the JSON chunk's header before put writes the length at 12 and the type at
    // 16.
    out.resize(20);
    put(uint32_t(text.size()), 12);
    put(0x4E4F534A, 16);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), glb.begin() + 20 + long(jsonLength), glb.end()); // the BIN chunk as it was
    // The total is known only once both chunks are in place; it replaces the old length copied
    // with the first 12 bytes.
    put(uint32_t(out.size()), 8);
    return out;
}

// The scene shows the planted picture: 2 pixels wide, the first one's red 200.
void expectThePicture(const Scene& scene)
{
    ASSERT_EQ(scene.textures.size(), 1u);
    EXPECT_EQ(scene.textures[0].image.width, 2u);
    EXPECT_EQ(scene.textures[0].image.pixels.at(0), 200);
}

std::string base64(const std::vector<uint8_t>& bytes)
{
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make four digits. Missing bytes count as zero and their digits become '=':
        // the single byte 77 gives the digits 19 and 16, so "TQ==".
        const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

class SceneReference : public ::testing::TestWithParam<std::tuple<std::string, UriCase>> {
protected:
    // The same picture sits inside the scene's folder and, planted, outside it.
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        layout = buildUriLayout(fs::path(::testing::TempDir()) / ("references-" + std::to_string(::getpid())),
                                std::string(secret.begin(), secret.end()));
        writeFile(layout.outside, secret);
    }
    void TearDown() override { fs::remove_all(layout.root); }

    const std::vector<uint8_t> secret = pngBytes();
    UriLayout layout;
};

TEST_P(SceneReference, IsReadOnlyInsideTheScenesFolder)
{
    const auto& [kind, c] = GetParam();
    const std::string uri = layout.spelledOut(c.uri);
    const fs::path scene = layout.folder / "scene.glb";
    writeFile(scene, sceneNaming(kind, uri, secret.size()));
    // The row's `readable` decides how the load must end. Each branch fails when the wrong kind of
    // row reaches it, so neither a wrong read nor a wrong refusal can pass.
    try {
        std::unique_ptr<Scene> loaded = SceneLoader().load(scene.string());
        EXPECT_TRUE(c.readable) << "read " << uri;
        ASSERT_EQ(loaded->primitives.size(), 1u);
        expectThePicture(*loaded);
    } catch (const std::runtime_error& e) {
        EXPECT_FALSE(c.readable) << e.what();
        // The BIN chunk is already buffer 0, so the added buffer is number 1; the scene had no
        // images, so the added image is number 0.
        EXPECT_EQ(std::string(e.what()), "Invalid scene file: " + kind + (kind == "buffer" ? " 1" : " 0") +
                                             " names \"" + uri + "\", outside the scene's folder");
    }
}

INSTANTIATE_TEST_SUITE_P(BuffersAndImages, SceneReference,
                         ::testing::Combine(::testing::Values("buffer", "image"), ::testing::ValuesIn(uriCases())),
                         [](const auto& param) { return std::get<0>(param.param) + std::get<1>(param.param).name; });

// The rule itself gives every row the table's verdict, as the geometry step's rule must.
TEST(SceneReferenceRule, AgreesWithEveryRowOfTheTable)
{
    const UriLayout layout =
        buildUriLayout(fs::path(::testing::TempDir()) / ("reference-rule-" + std::to_string(::getpid())), "inside");
    // The outside file really exists, so a refusal cannot be put down to a missing file.
    writeFile(layout.outside, {'s', 'e', 'c', 'r', 'e', 't'});
    const std::vector<UriCase> rows = uriCases();
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(rows.empty());
    for (const UriCase& row : rows) {
        const std::string uri = layout.spelledOut(row.uri);
        EXPECT_EQ(isReadableReference(layout.folder, uri), row.readable) << row.name << ": " << uri;
    }
    fs::remove_all(layout.root);
}

TEST(SceneReferenceData, DataUrisStillLoad)
{
    const std::vector<uint8_t> picture = pngBytes();
    const fs::path scene = fs::path(::testing::TempDir()) / "data-uri-scene.glb";
    writeFile(scene, sceneNaming("buffer", "data:application/octet-stream;base64," + base64(picture), picture.size()));
    std::unique_ptr<Scene> loaded = SceneLoader().load(scene.string());
    expectThePicture(*loaded);
    fs::remove(scene);
}

// The library falls back to the working directory for a file missing beside the scene; that
// second place is outside the scene's folder too.
TEST(SceneReferenceData, MissingFileIsNotLookedForInTheWorkingDirectory)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "cwd-fallback";
    // The declared length matches the four bytes planted in the working directory, so a fallback
    // read would find a file of the right size.
    writeFile(folder / "scene" / "scene.glb", sceneNaming("buffer", "only-in-cwd.bin", 4));
    writeFile(folder / "only-in-cwd.bin", {1, 2, 3, 4});
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    // EXPECT rather than ASSERT lets the test carry on after a failure and restore the working
    // directory, which the whole process shares.
    EXPECT_THROW(SceneLoader().load("scene/scene.glb"), std::runtime_error);
    fs::current_path(before);
    fs::remove_all(folder);
}

TEST(SceneReferenceData, GlbJsonChunkNeedsAWholeHeaderAndChunk)
{
    const std::vector<uint8_t> glb = sceneNaming("image", "a.png", 0);
    EXPECT_FALSE(glbJsonChunk(glb.data(), glb.size()).empty());
    // One byte short of the 20 that the two headers take; the next check stops one byte before the
    // end of the JSON.
    EXPECT_TRUE(glbJsonChunk(glb.data(), 19).empty());
    EXPECT_TRUE(glbJsonChunk(glb.data(), 20 + word(glb, 12) - 1).empty());
    EXPECT_TRUE(glbJsonChunk(nullptr, 0).empty());
}

} // namespace
