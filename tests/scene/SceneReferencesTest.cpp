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

namespace {

namespace fs = std::filesystem;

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
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

uint32_t word(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// A loadable scene whose JSON gains one more buffer or image, named by `uri`.
std::vector<uint8_t> sceneNaming(const std::string& kind, const std::string& uri, size_t byteLength)
{
    GltfBuilder b;
    b.addNode(b.addTriangleMesh(b.addMaterial()));
    const std::vector<uint8_t> glb = b.glb();
    const size_t jsonLength = word(glb, 12);
    nlohmann::json json = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + long(jsonLength));
    if (kind == "buffer") {
        json["buffers"].push_back({{"uri", uri}, {"byteLength", byteLength}});
    } else {
        json["images"].push_back({{"uri", uri}});
    }
    std::string text = json.dump();
    while (text.size() % 4 != 0) {
        text += ' ';
    }
    std::vector<uint8_t> out(glb.begin(), glb.begin() + 12);
    const auto put = [&out](uint32_t v, size_t at) {
        for (size_t i = 0; i < 4; ++i) {
            out[at + i] = uint8_t(v >> (8 * i));
        }
    };
    out.resize(20);
    put(uint32_t(text.size()), 12);
    put(0x4E4F534A, 16);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), glb.begin() + 20 + long(jsonLength), glb.end()); // the BIN chunk as it was
    put(uint32_t(out.size()), 8);
    return out;
}

struct ReferenceCase {
    const char* name;
    std::string uri; // "$SECRET" stands for the planted file's absolute path
    bool loads;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class SceneReference : public ::testing::TestWithParam<std::tuple<std::string, ReferenceCase>> {
protected:
    // root/secret.png is planted outside root/scene/, which holds the scene and its own files.
    void SetUp() override
    {
        root = fs::path(::testing::TempDir()) / ("references-" + std::to_string(::getpid()));
        fs::remove_all(root);
        writeFile(root / "secret.png", secret);
        writeFile(root / "scene" / "textures" / "a.png", secret);
        fs::create_symlink(root / "secret.png", root / "scene" / "link.png");
        fs::create_symlink(root, root / "scene" / "up");
    }
    void TearDown() override { fs::remove_all(root); }

    const std::vector<uint8_t> secret = pngBytes();
    fs::path root;
};

TEST_P(SceneReference, IsReadOnlyInsideTheScenesFolder)
{
    const auto& [kind, c] = GetParam();
    std::string uri = c.uri;
    if (const size_t at = uri.find("$SECRET"); at != std::string::npos) {
        uri.replace(at, 7, (root / "secret.png").string());
    }
    const fs::path scene = root / "scene" / "scene.glb";
    writeFile(scene, sceneNaming(kind, uri, secret.size()));
    try {
        std::unique_ptr<Scene> loaded = SceneLoader().load(scene.string());
        EXPECT_TRUE(c.loads) << "read " << uri;
        ASSERT_EQ(loaded->primitives.size(), 1u);
        const auto& model = loaded->gltfModel;
        if (kind == "buffer") {
            EXPECT_EQ(model.buffers.back().data, secret);
        } else {
            EXPECT_EQ(model.images.back().width, 2);
            EXPECT_EQ(model.images.back().image.at(0), 200); // the first pixel's red
        }
    } catch (const std::runtime_error& e) {
        EXPECT_FALSE(c.loads) << e.what();
        EXPECT_EQ(std::string(e.what()), "Invalid scene file: " + kind + (kind == "buffer" ? " 1" : " 0") +
                                             " names \"" + uri + "\", outside the scene's folder");
    }
}

INSTANTIATE_TEST_SUITE_P(
    BuffersAndImages, SceneReference,
    ::testing::Combine(::testing::Values("buffer", "image"),
                       ::testing::Values(ReferenceCase{"ParentEscape", "../secret.png", false},
                                         ReferenceCase{"AbsolutePath", "$SECRET", false},
                                         ReferenceCase{"FileUri", "file://$SECRET", false},
                                         ReferenceCase{"OtherScheme", "https://example.com/secret.png", false},
                                         ReferenceCase{"PercentEncodedEscape", "%2e%2e/secret.png", false},
                                         ReferenceCase{"PercentEncodedSlash", "%2F..%2Fsecret.png", false},
                                         ReferenceCase{"EscapeThroughMissingFolder", "none/../../secret.png", false},
                                         ReferenceCase{"SymlinkToOutsideFile", "link.png", false},
                                         ReferenceCase{"SymlinkToOutsideFolder", "up/secret.png", false},
                                         ReferenceCase{"SubfolderFile", "textures/a.png", true},
                                         ReferenceCase{"EncodedSubfolderFile", "textures%2Fa.png", true},
                                         ReferenceCase{"WanderingInside", "textures/../textures/./a.png", true})),
    [](const auto& param) { return std::get<0>(param.param) + std::get<1>(param.param).name; });

TEST(SceneReferenceData, DataUrisStillLoad)
{
    const std::string zeros = "data:application/octet-stream;base64,AAAAAAAAAAAAAAAA"; // 12 zero bytes
    const fs::path scene = fs::path(::testing::TempDir()) / "data-uri-scene.glb";
    writeFile(scene, sceneNaming("buffer", zeros, 12));
    std::unique_ptr<Scene> loaded = SceneLoader().load(scene.string());
    EXPECT_EQ(loaded->gltfModel.buffers.back().data, std::vector<unsigned char>(12, 0));
    fs::remove(scene);
}

// The library falls back to the working directory for a file missing beside the scene; that
// second place is outside the scene's folder too.
TEST(SceneReferenceData, MissingFileIsNotLookedForInTheWorkingDirectory)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "cwd-fallback";
    writeFile(folder / "scene" / "scene.glb", sceneNaming("buffer", "only-in-cwd.bin", 4));
    writeFile(folder / "only-in-cwd.bin", {1, 2, 3, 4});
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    EXPECT_THROW(SceneLoader().load("scene/scene.glb"), std::runtime_error);
    fs::current_path(before);
    fs::remove_all(folder);
}

TEST(SceneReferenceData, GlbJsonChunkNeedsAWholeHeaderAndChunk)
{
    const std::vector<uint8_t> glb = sceneNaming("image", "a.png", 0);
    EXPECT_FALSE(glbJsonChunk(glb.data(), glb.size()).empty());
    EXPECT_TRUE(glbJsonChunk(glb.data(), 19).empty());
    EXPECT_TRUE(glbJsonChunk(glb.data(), 20 + word(glb, 12) - 1).empty());
    EXPECT_TRUE(glbJsonChunk(nullptr, 0).empty());
}

} // namespace
