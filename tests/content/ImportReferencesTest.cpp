// lumenvale-import reads a file's buffers and images only from the file's own folder or below
// it: a downloaded glTF must not copy the user's other files into the .glb it writes.
#include <gtest/gtest.h>

#include "RunCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

namespace {

namespace fs = std::filesystem;

const fs::path SMALL_PNG = fs::path(LUMENVALE_SAMPLES_DIR) / "AnimatedCube" / "AnimatedCube_MetallicRoughness.png";

// Positions (0,0,0), (1,0,0), (0,1,0) as 36 bytes, in base64 and as raw bytes.
const char* TRIANGLE_BASE64 = "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";
std::string triangleBytes()
{
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(positions), sizeof positions);
}

// A one-triangle .gltf whose buffer, or whose base colour image, is named by `uri`.
std::string sceneNaming(const std::string& kind, const std::string& uri)
{
    const std::string bufferUri =
        kind == "buffer" ? uri : std::string("data:application/octet-stream;base64,") + TRIANGLE_BASE64;
    std::string json =
        "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": [0]}],"
        " \"nodes\": [{\"mesh\": 0}],"
        " \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"material\": 0}]}],"
        " \"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 3, \"type\": \"VEC3\","
        " \"min\": [0, 0, 0], \"max\": [1, 1, 0]}], \"bufferViews\": [{\"buffer\": 0, \"byteLength\": 36}],"
        " \"buffers\": [{\"byteLength\": 36, \"uri\": \"" +
        bufferUri + "\"}]";
    if (kind == "image") {
        json += ", \"images\": [{\"uri\": \"" + uri +
                "\"}], \"textures\": [{\"source\": 0}],"
                " \"materials\": [{\"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0}}}]";
    } else {
        json += ", \"materials\": [{}]";
    }
    return json + "}";
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct ReferenceCase {
    const char* name;
    std::string uri; // "$SECRET" stands for the planted file's absolute path
    bool imports;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class ImportReference : public ::testing::TestWithParam<std::tuple<std::string, ReferenceCase>> {
protected:
    // root/secret.* is planted outside root/in/, which holds the file and its own resources.
    void SetUp() override
    {
        root = fs::path(LUMENVALE_SCRATCH_DIR) / ("references-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "in" / "textures");
        fs::create_directories(root / "in" / "geometry");
        const bool buffer = std::get<0>(GetParam()) == "buffer";
        secret = buffer ? std::string("LUMENVALE-PLANTED-SECRET-0123456789") + char(0) : readFile(SMALL_PNG);
        std::ofstream(root / "secret", std::ios::binary) << secret;
        fs::copy_file(SMALL_PNG, root / "in" / "textures" / "a.png");
        std::ofstream(root / "in" / "geometry" / "a.png", std::ios::binary) << triangleBytes();
        fs::create_symlink(root / "secret", root / "in" / "link.png");
        fs::create_symlink(root, root / "in" / "up");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    std::string secret;
};

TEST_P(ImportReference, IsReadOnlyInsideTheFilesFolder)
{
    const auto& [kind, c] = GetParam();
    std::string uri = c.uri;
    if (const size_t at = uri.find("$SECRET"); at != std::string::npos) uri.replace(at, 7, (root / "secret").string());
    // Buffer cases resolve "a.png" under geometry/, where the triangle's bytes sit.
    if (kind == "buffer" && uri.rfind("textures", 0) == 0) uri.replace(0, 8, "geometry");
    const fs::path in = root / "in" / "scene.gltf", out = root / "out.glb";
    std::ofstream(in) << sceneNaming(kind, uri);

    const CommandResult run =
        runCommand(quoted(LUMENVALE_IMPORT) + " " + quoted(in.string()) + " " + quoted(out.string()) + " 2>&1");
    if (c.imports) {
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(fs::exists(out));
        return;
    }
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "lumenvale-import: " + in.string() + ": " + kind + " 0 names \"" + uri +
                              "\", outside the file's folder\n");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out.string() + ".partial"));
    // The planted bytes sit in the planted file and nowhere else under the scratch folder.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink() && entry.path() != root / "secret" && kind == "buffer") {
            EXPECT_EQ(readFile(entry.path()).find("PLANTED-SECRET"), std::string::npos) << entry.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    BuffersAndImages, ImportReference,
    ::testing::Combine(::testing::Values("buffer", "image"),
                       ::testing::Values(ReferenceCase{"ParentEscape", "../secret", false},
                                         ReferenceCase{"AbsolutePath", "$SECRET", false},
                                         ReferenceCase{"FileUri", "file://$SECRET", false},
                                         ReferenceCase{"NetworkUri", "https://example.com/secret", false},
                                         ReferenceCase{"PercentEncodedEscape", "%2e%2e/secret", false},
                                         ReferenceCase{"SymlinkToOutsideFile", "link.png", false},
                                         ReferenceCase{"SymlinkToOutsideFolder", "up/secret", false},
                                         ReferenceCase{"SubfolderFile", "textures/a.png", true})),
    [](const auto& param) { return std::get<0>(param.param) + std::get<1>(param.param).name; });

// The importer checks references before the geometry step runs, so the step's own guard (it
// reads through glTF-Transform, which would follow a URI anywhere) is run directly here. The
// file outside is a FIFO: a read of it would block until the timeout.
TEST(ImportReferenceGeometryStep, RefusesEveryReferenceOutsideBeforeReadingIt)
{
    const fs::path root = fs::path(LUMENVALE_SCRATCH_DIR) / ("geometry-step-" + std::to_string(::getpid()));
    const fs::path folder = root / "model", outside = root / "outside.bin";
    fs::remove_all(root);
    fs::create_directories(folder / "sub");
    ASSERT_EQ(mkfifo(outside.c_str(), 0600), 0);
    std::ofstream(folder / "sub" / "inside.bin", std::ios::binary) << triangleBytes();
    fs::create_symlink("sub/inside.bin", folder / "inside-link.bin");
    fs::create_symlink("../outside.bin", folder / "outside-link.bin");
    fs::create_symlink("..", folder / "up");
    const fs::path script = fs::path(LUMENVALE_VALIDATE_SCRIPT).parent_path() / "prepare.mjs";

    const std::pair<std::string, bool> cases[] = {
        {"sub/inside.bin", true},
        {"sub/../sub/insid%65.bin", true},
        {"inside-link.bin", true},
        {"../outside.bin", false},
        {outside.string(), false},
        {"file://" + outside.string(), false},
        {"http://127.0.0.1:9/outside.bin", false},
        {"sub/%2E%2E/%2e%2e/outside.bin", false},
        {"outside-link.bin", false},
        {"up/outside.bin", false},
        {"up/absent/absent.bin", false},
        {"inside%E0%A4%A.bin", false},
        {"sub/inside.bin%00", false},
    };
    for (const std::string kind : {"buffer", "image"}) {
        for (const auto& [uri, read] : cases) {
            SCOPED_TRACE(kind + " " + uri);
            const bool imageRead = read && kind == "image"; // the inside file holds geometry, not a picture
            const fs::path in = folder / "model.gltf";
            std::ofstream(in) << sceneNaming(kind, uri);
            const CommandResult run =
                runCommand("timeout 60 node " + quoted(script.string()) + " " + quoted(in.string()) + " " +
                           quoted((root / "out.glb").string()) + " 2>&1");
            if (read) {
                if (!imageRead) {
                    EXPECT_EQ(run.status, 0) << run.output;
                }
                EXPECT_EQ(run.output.find("outside the file's folder"), std::string::npos) << run.output;
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.output,
                          in.string() + ": " + kind + " 0 names \"" + uri + "\", outside the file's folder\n");
            }
        }
    }
    fs::remove_all(root);
}

// data: URIs carry their bytes inside the file and still import.
TEST(ImportReferenceData, DataUrisStillImport)
{
    const fs::path dir = fs::path(LUMENVALE_SCRATCH_DIR) / "data-uri";
    fs::create_directories(dir);
    std::ofstream(dir / "scene.gltf") << sceneNaming("buffer", std::string("data:application/octet-stream;base64,") +
                                                                   TRIANGLE_BASE64);
    const CommandResult run = runCommand(quoted(LUMENVALE_IMPORT) + " " + quoted((dir / "scene.gltf").string()) + " " +
                                         quoted((dir / "out.glb").string()) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(dir / "out.glb"));
    fs::remove_all(dir);
}

} // namespace
