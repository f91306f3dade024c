// lumenvale-import reads a file's buffers and images only from the file's own folder or below
// it: a downloaded glTF must not copy the user's other files into the .glb it writes.
#include <gtest/gtest.h>

#include "RunCommand.h"
#include "UriCases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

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

class ImportReference : public ::testing::TestWithParam<std::tuple<std::string, UriCase>> {
protected:
    // The secret is planted outside the file's folder; the files inside hold what the kind reads.
    void SetUp() override
    {
        root = fs::path(LUMENVALE_SCRATCH_DIR) / ("references-" + std::to_string(::getpid()));
        const bool buffer = std::get<0>(GetParam()) == "buffer";
        layout = buildUriLayout(root, buffer ? triangleBytes() : readFile(SMALL_PNG));
        secret = buffer ? std::string("LUMENVALE-PLANTED-SECRET-0123456789") + char(0) : readFile(SMALL_PNG);
        std::ofstream(layout.outside, std::ios::binary) << secret;
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    UriLayout layout;
    std::string secret;
};

TEST_P(ImportReference, IsReadOnlyInsideTheFilesFolder)
{
    const auto& [kind, c] = GetParam();
    const std::string uri = layout.spelledOut(c.uri);
    const fs::path in = layout.folder / "scene.gltf", out = root / "out.glb";
    std::ofstream(in) << sceneNaming(kind, uri);

    const CommandResult run = runCommand({LUMENVALE_IMPORT, in.string(), out.string()}, StandardError::InOutput);
    if (c.readable) {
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
        if (entry.is_regular_file() && !entry.is_symlink() && entry.path() != layout.outside && kind == "buffer") {
            EXPECT_EQ(readFile(entry.path()).find("PLANTED-SECRET"), std::string::npos) << entry.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BuffersAndImages, ImportReference,
                         ::testing::Combine(::testing::Values("buffer", "image"), ::testing::ValuesIn(uriCases())),
                         [](const auto& param) { return std::get<0>(param.param) + std::get<1>(param.param).name; });

// The importer checks references before the geometry step runs, so the step's own guard (it
// reads through glTF-Transform, which would follow a URI anywhere) is run directly here. The
// file outside is a FIFO: a read of it would block until the timeout.
TEST(ImportReferenceGeometryStep, RefusesEveryReferenceOutsideBeforeReadingIt)
{
    const UriLayout layout = buildUriLayout(
        fs::path(LUMENVALE_SCRATCH_DIR) / ("geometry-step-" + std::to_string(::getpid())), triangleBytes());
    const fs::path root = layout.root, folder = layout.folder, outside = layout.outside;
    ASSERT_EQ(mkfifo(outside.c_str(), 0600), 0);
    const fs::path script = fs::path(LUMENVALE_VALIDATE_SCRIPT).parent_path() / "prepare.mjs";

    std::vector<std::pair<std::string, bool>> cases;
    for (const UriCase& row : uriCases())
        cases.emplace_back(layout.spelledOut(row.uri), row.readable);
    for (const std::string kind : {"buffer", "image"}) {
        for (const auto& [uri, read] : cases) {
            SCOPED_TRACE(kind + " " + uri);
            const bool imageRead = read && kind == "image"; // the inside file holds geometry, not a picture
            const fs::path in = folder / "model.gltf";
            std::ofstream(in) << sceneNaming(kind, uri);
            const CommandResult run =
                runCommand({"timeout", "60", "node", script.string(), in.string(), (root / "out.glb").string()},
                           StandardError::InOutput);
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
    const CommandResult run = runCommand({LUMENVALE_IMPORT, (dir / "scene.gltf").string(), (dir / "out.glb").string()},
                                         StandardError::InOutput);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(dir / "out.glb"));
    fs::remove_all(dir);
}

} // namespace
