// lumenvale-import over the shared sample files, and the glTF-Validator over its results
// and the showcase scene.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <tiny_gltf.h>

#include "RunCommand.h"
#include "ScratchDir.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const fs::path SAMPLES = LUMENVALE_SAMPLES_DIR;

// Collects the samples as sorted paths relative to SAMPLES; each becomes one test parameter, and
// the test joins it back onto SAMPLES before importing.
std::vector<std::string> sampleFiles()
{
    std::vector<std::string> files;
    // A recursive_directory_iterator throws when its folder is missing, so the check turns absent
    // samples into an empty list instead.
    if (!fs::is_directory(SAMPLES)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(SAMPLES)) {
        const std::string ext = entry.path().extension().string();
        // The comparison is case-sensitive and looks at the last extension alone, so "MODEL.GLB"
        // would be passed over.
        if (entry.is_regular_file() && (ext == ".glb" || ext == ".gltf"))
            files.push_back(fs::relative(entry.path(), SAMPLES).string());
    }
    // Directory iteration has no specified order; sorting keeps the order of the tests the same
    // from one machine to the next.
    std::sort(files.begin(), files.end());
    return files;
}

// Standard error is merged into the output so that a failed expectation can print what the script
// complained about. Callers judge the file by the exit status.
CommandResult validate(const fs::path& file)
{
    return runCommand({"node", LUMENVALE_VALIDATE_SCRIPT, file.string()}, StandardError::InOutput);
}

// The fixture and its `dir` come from ScratchDir, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second ::testing::Test base.
class ImportedSample : public ScratchDir, public ::testing::WithParamInterface<std::string> {};

// Each stage feeds the next: the import writes out.glb, the validator checks it, and the scene
// report loads it and describes it as JSON.
TEST_P(ImportedSample, ValidatesAndLoadsInFull)
{
    const fs::path out = dir / "out.glb";
    const CommandResult import =
        runCommand({LUMENVALE_IMPORT, (SAMPLES / GetParam()).string(), out.string()}, StandardError::InOutput);
    ASSERT_EQ(import.status, 0) << import.output;

    const CommandResult report = validate(out);
    EXPECT_EQ(report.status, 0) << report.output;

    // The report poses the scene at four times, the first being the reference for the others.
    // Standard error is not requested here, because the output has to parse as JSON.
    const CommandResult loaded = runCommand(
        {LUMENVALE_SCENE_REPORT, out.string(), "--time", "0", "--time", "0.7", "--time", "1.9", "--time", "3.3"});
    ASSERT_EQ(loaded.status, 0);
    const nlohmann::json scene = nlohmann::json::parse(loaded.output);
    EXPECT_TRUE(scene.at("warnings").empty()) << scene.at("warnings").dump();
    ASSERT_FALSE(scene.at("primitives").empty());
    // Whatever the file animates reaches the renderer: moving instances are flagged.
    const nlohmann::json& frames = scene.at("frames");
    // Instance i has the same index in the scene's list and in every frame. The check runs one
    // way: an instance that moves must be flagged, but a flagged one that looks still at these
    // four times passes.
    for (size_t i = 0; i < scene.at("instances").size(); ++i) {
        bool moves = false;
        // Matrices are compared exactly, with no tolerance, so the smallest difference from frame
        // 0 counts as movement.
        for (size_t f = 1; f < frames.size(); ++f)
            moves |= frames[f].at("instances")[i].at("model") != frames[0].at("instances")[i].at("model");
        if (moves) {
            EXPECT_NE(scene.at("instances")[i].at("animated").get<int>(), 0) << "instance " << i;
        }
    }
    for (const auto& primitive : scene.at("primitives"))
        EXPECT_GT(primitive.at("indexCount").get<int>(), 0);
    EXPECT_GE(scene.at("skyPrimitiveIndex").get<int>(), 0);
    EXPECT_GE(scene.at("skyTextureIndex").get<int>(), 0);
    EXPECT_GT(scene.at("camera").at("zfar").get<double>(), 0.0);
    // The tolerance leaves room for a value held in 32 bits: near 1.7777778 such rounding is below
    // 1e-7.
    EXPECT_NEAR(scene.at("camera").at("aspectRatio").get<double>(), 16.0 / 9.0, 1e-6) << "the window's shape";
    EXPECT_GT(scene.at("sunIntensity").get<double>(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Samples, ImportedSample, ::testing::ValuesIn(sampleFiles()),
                         [](const ::testing::TestParamInfo<std::string>& sample) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "Two Words-1.glb" becomes "Two_Words_1". Folder and
                             // extension are dropped, so stems must stay distinct after the
                             // replacement, or GoogleTest rejects the duplicate name.
                             std::string name = fs::path(sample.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
// Without this, GoogleTest reports a parameterized suite with no values as a failure, which is
// what an empty sampleFiles() would produce.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ImportedSample);

TEST(Validator, ShowcaseSceneHasNoErrors)
{
    const CommandResult report = validate(LUMENVALE_SCENE_FILE);
    EXPECT_EQ(report.status, 0) << report.output;
    // The leading space matters: it keeps "10 errors" from matching as "0 errors".
    EXPECT_NE(report.output.find(" 0 errors"), std::string::npos) << report.output;
}

using ImportGeometry = ScratchDir;

// Positions (0,0,0), (1,0,0), (0,1,0), and the same with the first coordinate NaN, in base64.
const std::string TRIANGLE_POSITIONS = "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";
const std::string NAN_TRIANGLE_POSITIONS = "AADAfwAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";
// (0,0,0), (3e38,0,0), (0,3e38,0): finite, but no frame around them fits 32-bit floats.
const std::string HUGE_TRIANGLE_POSITIONS = "AAAAAAAAAAAAAAAA5rFhfwAAAAAAAAAAAAAAAOaxYX8AAAAA";

// One triangle with nothing but positions, as a data URI; node is the JSON of its node.
std::string triangleFile(bool doubleSided, const std::string& positions = TRIANGLE_POSITIONS,
                         const std::string& bounds = "\"min\": [0, 0, 0], \"max\": [1, 1, 0]",
                         const std::string& node = "{\"mesh\": 0}")
{
    // `positions` must decode to 36 bytes: 3 vertices of 3 floats of 4 bytes. `bounds` and `node`
    // are pasted in as raw JSON, so `bounds` carries no comma at either end. The primitive has no
    // indices.
    return std::string("{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": [0]}],") +
           " \"nodes\": [" + node + "], \"materials\": [{\"doubleSided\": " + (doubleSided ? "true" : "false") + "}]," +
           " \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"material\": 0}]}]," +
           " \"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 3, \"type\": \"VEC3\", " + bounds +
           "}], \"bufferViews\": [{\"buffer\": 0, \"byteLength\": 36}]," +
           " \"buffers\": [{\"byteLength\": 36, \"uri\": \"data:application/octet-stream;base64," + positions + "\"}]}";
}

CommandResult runImport(const fs::path& in, const fs::path& out)
{
    return runCommand({LUMENVALE_IMPORT, in.string(), out.string()}, StandardError::InOutput);
}

// A bare triangle gains normals, texture coordinates, tangents and indices, and nothing else:
// the viewer draws a double-sided one's back face itself.
TEST_F(ImportGeometry, CompletesABareTriangleWhateverItsSidedness)
{
    for (const bool doubleSided : {false, true}) {
        SCOPED_TRACE(doubleSided ? "double-sided" : "single-sided");
        const fs::path in = dir / "triangle.gltf", out = dir / "triangle.glb";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the importer opens it.
        std::ofstream(in) << triangleFile(doubleSided);
        const CommandResult import = runImport(in, out);
        ASSERT_EQ(import.status, 0) << import.output;
        const CommandResult report = runCommand({LUMENVALE_SCENE_REPORT, out.string()});
        ASSERT_EQ(report.status, 0);
        const nlohmann::json scene = nlohmann::json::parse(report.output);
        EXPECT_TRUE(scene.at("warnings").empty()) << scene.at("warnings").dump();
        const nlohmann::json& triangle = scene.at("primitives").at(0);
        // Both passes expect the same counts: geometry added for the back face would give 6
        // indices instead of 3.
        EXPECT_EQ(triangle.at("indexCount").get<int>(), 3);
        EXPECT_EQ(triangle.at("vertexCount").get<int>(), 3);
    }
}

// The orbit the importer adds starts on +Z, in front of a board that faces +Z, so the
// picture at time 0 sees it face-on; a quarter turn later it is on -X, and its animation is
// marked as a camera path, so the viewer plays it beside whichever animation is chosen.
TEST_F(ImportGeometry, TheAddedOrbitStartsInFrontAndIsACameraPath)
{
    const fs::path in = dir / "board.gltf", out = dir / "board.glb";
    std::ofstream(in) << triangleFile(false);
    const CommandResult import = runImport(in, out);
    ASSERT_EQ(import.status, 0) << import.output;

    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, out.string())) << error;
    ASSERT_EQ(model.animations.size(), 1u);
    const tinygltf::Value& extras = model.animations[0].extras;
    ASSERT_TRUE(extras.Has("cameraPath"));
    EXPECT_TRUE(extras.Get("cameraPath").IsBool() && extras.Get("cameraPath").Get<bool>());

    const CommandResult report = runCommand({LUMENVALE_SCENE_REPORT, out.string(), "--time", "0", "--time", "10"});
    ASSERT_EQ(report.status, 0) << report.output;
    const nlohmann::json frames = nlohmann::json::parse(report.output).at("frames");
    const double centre[3] = {0.5, 0.5, 0.0}; // the triangle's box
    struct Expected {
        int axis;    // 0: x, 2: z
        double sign; // where the eye stands from the centre, and where it looks from
    };
    const Expected expected[] = {{2, 1.0}, {0, -1.0}}; // 0 s: +Z; 10 s, a quarter of the 40 s turn: -X
    for (size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(f == 0 ? "time 0" : "time 10");
        const std::vector<double> m = frames.at(f).at("camera").at("transform").get<std::vector<double>>();
        const double eye[3] = {m[12] - centre[0], m[13] - centre[1], m[14] - centre[2]};
        const double distance = std::hypot(eye[0], eye[2]);
        const int other = 2 - expected[f].axis;
        EXPECT_NEAR(eye[expected[f].axis], expected[f].sign * distance, 1e-3 * distance);
        EXPECT_NEAR(eye[other], 0.0, 1e-3 * distance);
        EXPECT_GT(eye[1], 0.0) << "from above, at its height";
        // The camera's own +Z, opposite its view, points back out along the same axis.
        EXPECT_GT(m[8 + expected[f].axis] * expected[f].sign, 0.9);
    }
}

using ImportFailure = ScratchDir;

// Unreadable input ends with a message and status 1, and no output file appears.
TEST_F(ImportFailure, RefusesUnreadableFilesWithoutWritingOutput)
{
    // The cases fail at different depths: text that is not glTF, JSON without its closing brace,
    // well-formed JSON whose missing.bin is never written, and an input that does not exist.
    const std::pair<const char*, const char*> cases[] = {
        {"garbage.glb", "this is not a glTF file"},
        {"broken.gltf",
         "{\"asset\": {\"version\": \"2.0\"}, \"buffers\": [{\"uri\": \"missing.bin\", \"byteLength\": 12}]"},
        {"dangling.gltf",
         "{\"asset\": {\"version\": \"2.0\"}, \"buffers\": [{\"uri\": \"missing.bin\", \"byteLength\": 12}],"
         " \"bufferViews\": [{\"buffer\": 0, \"byteLength\": 12}],"
         " \"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 1, \"type\": \"VEC3\"}],"
         " \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}]}"},
        {"absent.glb", nullptr},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        const fs::path in = dir / name, out = dir / (std::string(name) + ".out.glb");
        // Null content skips the write, which is how absent.glb stays absent.
        if (content) std::ofstream(in) << content;
        const CommandResult run = runImport(in, out);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("lumenvale-import:"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out));
        // A refused import must not leave its ".partial" file beside the output either.
        EXPECT_FALSE(fs::exists(out.string() + ".partial"));
    }
}

// Bounds far beyond the data are only declarations and the data decide; NaN or infinity in
// anything read ends in one plain line naming the file, not an engine error or stack trace.
TEST_F(ImportFailure, ImportsExtremeFiniteNumbersAndRefusesNonFiniteOnesInOneLine)
{
    struct Case {
        const char* name;
        std::string content;
        const char* refusal; // nullptr: imports
    };
    // 3e38 fits a 32-bit float, whose limit is about 3.4e38, but the huge triangle's long side is
    // about 4.2e38 and does not. 1e999 is beyond even a double, so it is read as infinity.
    const Case cases[] = {
        {"extreme-bounds.gltf",
         triangleFile(false, TRIANGLE_POSITIONS, "\"min\": [-1e30, -1e30, -1e30], \"max\": [1e30, 1e30, 1e30]"),
         nullptr},
        {"nan-position.gltf", triangleFile(false, NAN_TRIANGLE_POSITIONS), "POSITION holds NaN"},
        {"huge-positions.gltf",
         triangleFile(false, HUGE_TRIANGLE_POSITIONS, "\"min\": [0, 0, 0], \"max\": [3e38, 3e38, 0]"),
         "too large to frame"},
        {"nan-double-sided.gltf", triangleFile(true, NAN_TRIANGLE_POSITIONS), "POSITION holds NaN"},
        {"infinite-translation.gltf",
         triangleFile(false, TRIANGLE_POSITIONS, "\"min\": [0, 0, 0], \"max\": [1, 1, 0]",
                      "{\"mesh\": 0, \"translation\": [0, 1e999, 0]}"),
         "nodes[0].translation[1] is infinite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / c.name, out = dir / (std::string(c.name) + ".glb");
        std::ofstream(in) << c.content;
        const CommandResult import = runImport(in, out);
        if (!c.refusal) {
            ASSERT_EQ(import.status, 0) << import.output;
            const CommandResult report = validate(out); // also holds the written bounds to the data
            EXPECT_EQ(report.status, 0) << report.output;
            continue;
        }
        EXPECT_EQ(import.status, 1) << import.output;
        EXPECT_FALSE(fs::exists(out));
        // These are traces of a JavaScript or WebAssembly failure; "    at " is how Node begins a
        // stack frame.
        for (const char* internal : {"Maximum call stack", "    at ", "RangeError", "unreachable"})
            EXPECT_EQ(import.output.find(internal), std::string::npos) << import.output;
        // With position 0, rfind can match only at the start, so this requires the output to begin
        // with the program and file names. Together with the single newline counted next, it holds
        // the refusal to one line.
        EXPECT_EQ(import.output.rfind("lumenvale-import: " + in.string() + ": ", 0), 0u) << import.output;
        EXPECT_EQ(std::count(import.output.begin(), import.output.end(), '\n'), 1) << import.output;
        EXPECT_NE(import.output.find(c.refusal), std::string::npos) << import.output;
    }
}

} // namespace
