// Files that must be refused with a clear message instead of being read out of bounds.
#include <cctype>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GltfFixtures.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Builds the smallest model the refusal cases share: one material with a texture, one triangle
// mesh on node 0 and one animation of that node. The expected messages name elements by the
// numbers given out here. POSITION, NORMAL, TEXCOORD_0 and TANGENT are accessors 0 to 3, the
// animation output is accessor 6, and the next accessor added becomes 7. Adding something here, or
// changing the order, shifts those numbers and breaks the messages in the table.
GltfBuilder validScene()
{
    // The builder is returned by value, so a test can damage its own scene without affecting the
    // next one.
    GltfBuilder b;
    int material = b.addMaterial();
    // The new texture is the sole one, number 0, which is why the cases can use texture 6 or
    // sampler 2 as references that cannot exist.
    b.model.materials[0].pbrMetallicRoughness.baseColorTexture.index = b.addTexture(b.addImage(2, 2));
    int node = b.addNode(b.addTriangleMesh(material));
    // Two keyframes at times 0 and 1 need two VEC3 outputs, hence six floats. The keyframe cases
    // count against this: an output cut to one element is reported as 1 values for 2 keyframes.
    b.addAnimation(node, "translation", {0, 1}, {0, 0, 0, 1, 0, 0});
    return b;
}

// This is the baseline for the refusals below: an empty error string means the load succeeded. If
// the undamaged scene were refused, a failing case would say nothing about its own damage.
TEST(SceneHostile, ValidFixtureLoads) { EXPECT_EQ(loadError(validScene().model), ""); }

// Input that cannot be parsed has to end in the load failure that names the file, whatever the
// parser's own words are. Just the start of the message is compared for that reason.
TEST(SceneHostile, UnreadableBytesAreAParseFailure)
{
    // The valid file is kept whole so that the truncated inputs are cut from bytes that would
    // otherwise load.
    std::vector<uint8_t> whole = validScene().glb();
    // The inputs run from no bytes at all to 64 bytes of 0xff. The cut at 20 bytes leaves the
    // 12-byte file header and the 8-byte header of the JSON chunk, so the announced JSON has no
    // text behind it.
    const std::vector<uint8_t> inputs[] = {
        {},
        std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)), // truncated
        std::vector<uint8_t>(whole.begin(), whole.begin() + 20),
        {'{', '"', 'a', 's', 's', 'e', 't', '"', '}'}, // text glTF
        std::vector<uint8_t>(64, 0xff),
    };
    // The inputs have no names, so a failure is labelled with the byte count, which tells them
    // apart.
    for (const auto& bytes : inputs) {
        EXPECT_THAT(loadErrorFromBytes(bytes), StartsWith("Failed to load scene file: fixture.glb"))
            << bytes.size() << " bytes";
    }
}

// A binary glTF from its JSON and its binary chunk, each padded to four bytes.
std::vector<uint8_t> glbFrom(std::string json, std::vector<uint8_t> bin)
{
    // Spaces are harmless after the closing brace of a JSON text, so the padding does not change
    // what is parsed. It has to happen before the lengths are written, because the header counts
    // the padded size: 21 characters become 24.
    while (json.size() % 4)
        json += ' ';
    // The binary chunk is padded with zeros instead of spaces. An empty one stays empty and is
    // still written, as a chunk of length 0.
    while (bin.size() % 4)
        bin.push_back(0);
    std::vector<uint8_t> out;
    // Writes the lowest byte first, as binary glTF requires, whatever the byte order of the
    // machine. The value 0x46546C67 comes out as 67 6C 54 46, which reads as "glTF".
    auto word = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    word(0x46546C67); // "glTF"
    word(2);
    // The total covers the 12-byte file header and both chunks with their 8-byte headers. For 24
    // bytes of JSON and 16 of data it is 12 + 8 + 24 + 8 + 16 = 68.
    word(uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    // A chunk gives its length first and its type second; the binary chunk below follows the same
    // order.
    word(uint32_t(json.size()));
    word(0x4E4F534A); // "JSON"
    out.insert(out.end(), json.begin(), json.end());
    word(uint32_t(bin.size()));
    word(0x004E4942); // "BIN"
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

// The library would hand the image decoder a view that runs past its buffer's end.
TEST(SceneHostile, ImageViewPastItsBufferIsRefusedBeforeDecoding)
{
    // The view starts inside the 16-byte buffer at 8 but would end at 100008, so a check of the
    // offset alone would let it through.
    const std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":16}],)"
                             R"("bufferViews":[{"buffer":0,"byteOffset":8,"byteLength":100000}],)"
                             R"("images":[{"bufferView":0,"mimeType":"image/png"}]})";
    // There are exactly 16 bytes here, equal to the declared byteLength. The buffer itself is
    // therefore consistent, glbFrom adds no padding, and the view is the one thing wrong.
    std::vector<uint8_t> bin = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // The refusal is wrapped in the load failure for the file, so both prefixes appear. That
    // differs from the table cases, whose messages mostly start at "Invalid scene file".
    EXPECT_THAT(
        loadErrorFromBytes(glbFrom(json, bin)),
        StartsWith(
            "Failed to load scene file: fixture.glb: Invalid scene file: image 0 reads past the end of buffer 0"));
}

// The library reads extras recursively: brackets enough to exhaust its stack are refused first,
// while a deep but reasonable nesting still loads.
TEST(SceneHostile, JsonNestedTooDeepIsRefusedBeforeParsing)
{
    // Makes an otherwise minimal document whose extras are arrays nested to the given depth. The
    // brackets balance, so depth is the sole thing that varies between the two loads.
    const auto withExtras = [](size_t depth) {
        return R"({"asset":{"version":"2.0"},"extras":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The message begins with "Invalid scene file" and has no load-failure prefix. The single data
    // byte is there to give glbFrom a binary chunk; it is padded to four.
    EXPECT_THAT(loadErrorFromBytes(glbFrom(withExtras(100000), {0})),
                StartsWith("Invalid scene file: its JSON is nested more than 512 levels deep"));
    // 400 arrays inside the outer object make 401 levels, below the limit of 512. The test asks
    // just that the nesting is not blamed, so some other complaint about this nearly empty file
    // would still pass.
    EXPECT_THAT(loadErrorFromBytes(glbFrom(withExtras(400), {0})), Not(HasSubstr("nested")));
}

// Uses the loader directly instead of the fixture helpers, because the path given by the caller
// must come back in the message.
TEST(SceneHostile, MissingFileIsAParseFailureNamingThePath)
{
    try {
        SceneLoader().load("/nonexistent/scene.glb");
        // Reached if load returns normally. FAIL ends the test there, so a missing exception
        // cannot pass unnoticed.
        FAIL() << "loaded a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), StartsWith("Failed to load scene file: /nonexistent/scene.glb"));
    }
}

// One way to damage the valid scene and the exact refusal it must cause. The cases are listed in
// hostileCases, run by the parameterised test below and named by the generator at the end of the
// suite.
struct HostileCase {
    // Becomes part of the test's name, with characters other than letters and digits replaced, so
    // it must stay unique after that replacement.
    const char* name;
    // Changes the builder in place. It runs on a fresh validScene, so it may count on the element
    // numbers that function gives out.
    std::function<void(GltfBuilder&)> spoil;
    // Compared in full, not as a prefix, so the element numbers and values in it are part of what
    // is tested.
    const char* message;
};

// GoogleTest finds this overload through the namespace of HostileCase and prints the name. Without
// it the parameter would be shown as raw bytes, since std::function has no printed form.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Needs no set-up of its own: it exists to carry the HostileCase parameter to the test.
class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, IsRefusedNamingTheElement)
{
    // Built anew for each case, so the damage done by one case cannot leak into another.
    GltfBuilder b = validScene();
    GetParam().spoil(b);
    EXPECT_EQ(loadError(b.model), GetParam().message);
}

// Mesh 0 and primitive 0 are the triangle that validScene adds, which is why the messages say
// "mesh 0 primitive 0".
tinygltf::Primitive& primitive(GltfBuilder& b) { return b.model.meshes[0].primitives[0]; }
// Follows the primitive's attribute to its accessor. The name must be one the primitive has: the
// map's subscript inserts 0 for an unknown name, and the caller would then damage POSITION's
// accessor. The reference points into the model's vector, so do not hold it across a call that
// adds an accessor.
tinygltf::Accessor& accessorOf(GltfBuilder& b, const char* attribute)
{
    return b.model.accessors[size_t(primitive(b).attributes[attribute])];
}

// Replaces the whole extension of that name on material 0, so two keys of one extension have to be
// passed in a single object, not in two calls.
void setExtension(GltfBuilder& b, const char* extension, tinygltf::Value value)
{
    b.model.materials[0].extensions[extension] = std::move(value);
}

// Variants "a" and "b", and primitive 0 mapped as given.
void mapVariants(GltfBuilder& b, tinygltf::Value::Array mappings)
{
    // The file declares two variants, so 0 and 1 are the valid numbers for a mapping and 2 is the
    // first invalid one.
    b.model.extensions["KHR_materials_variants"] = object(
        {{"variants", tinygltf::Value(tinygltf::Value::Array{object({{"name", tinygltf::Value(std::string("a"))}}),
                                                             object({{"name", tinygltf::Value(std::string("b"))}})})}});
    // The mappings sit on the primitive while the names sit on the file. The loader has to check
    // one against the other, and the cases break either side.
    primitive(b).extensions["KHR_materials_variants"] = object({{"mappings", tinygltf::Value(std::move(mappings))}});
}

// Builds one entry of a primitive's mappings: the material to use when one of the listed variants
// is chosen. Neither argument is checked, so a case can pass numbers that do not exist.
tinygltf::Value mapping(int material, std::vector<int> variants)
{
    tinygltf::Value::Array list;
    for (int v : variants)
        list.emplace_back(v);
    return object({{"material", tinygltf::Value(material)}, {"variants", tinygltf::Value(list)}});
}

// Each entry damages one thing and expects the element to be named. Some figures are easier to
// follow when worked out. Three VEC3 floats take 36 bytes, but with a stride of 16 the last one
// ends at 2 * 16 + 12 = 44, past its view. A cubic spline stores an in-tangent, a value and an
// out-tangent per keyframe, so 2 keyframes need 6 values and the 2 present are refused.
const HostileCase hostileCases[] = {
    {"ior between 0 and 1",
     [](GltfBuilder& b) {
         // 0.5 falls in the gap between the two accepted forms, the special value 0 and real
         // indices from 1 up.
         setExtension(b, "KHR_materials_ior", object({{"ior", tinygltf::Value(0.5)}}));
     },
     "Invalid scene file: material 0 KHR_materials_ior ior is 0.5, which is neither 0 nor at least 1"},
    {"negative ior",
     [](GltfBuilder& b) {
         // This is written as an integer, not a real number, so the check has to cover both kinds
         // of JSON number.
         setExtension(b, "KHR_materials_ior", object({{"ior", tinygltf::Value(-1)}}));
     },
     "Invalid scene file: material 0 KHR_materials_ior ior is -1, which is neither 0 nor at least 1"},
    {"attenuation distance of 0",
     [](GltfBuilder& b) {
         // Zero is refused here although it is accepted for ior: the distance must be strictly
         // positive.
         setExtension(b, "KHR_materials_volume", object({{"attenuationDistance", tinygltf::Value(0.0)}}));
     },
     "Invalid scene file: material 0 KHR_materials_volume attenuationDistance is 0, which is not positive"},
    {"negative attenuation distance",
     [](GltfBuilder& b) {
         setExtension(b, "KHR_materials_volume", object({{"attenuationDistance", tinygltf::Value(-2.5)}}));
     },
     "Invalid scene file: material 0 KHR_materials_volume attenuationDistance is -2.5, which is not positive"},
    {"variant mapping to a missing material",
     [](GltfBuilder& b) {
         // The first mapping is valid, so the message must count on to mapping 1. Material 5 is
         // out of range because the scene has one material.
         mapVariants(b, {mapping(0, {0}), mapping(5, {1})});
     },
     "Invalid scene file: mesh 0 primitive 0 KHR_materials_variants mapping 1 refers to material 5, which does not "
     "exist"},
    {"variant mapping without a material",
     [](GltfBuilder& b) {
         // The mapping lists a variant but gives no material. The absent number is reported as -1,
         // which takes the same path as a number out of range.
         mapVariants(b, {object({{"variants", tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(0)})}})});
     },
     "Invalid scene file: mesh 0 primitive 0 KHR_materials_variants mapping 0 refers to material -1, which does not "
     "exist"},
    {"variant mapping to a missing variant",
     [](GltfBuilder& b) {
         // Variant 0 is valid and comes first, so the loader has to look beyond the first number
         // in the list.
         mapVariants(b, {mapping(0, {0, 2})});
     },
     "Invalid scene file: mesh 0 primitive 0 KHR_materials_variants mapping 0 refers to variant 2, which does not "
     "exist"},
    {"variant mapping in a file without variants",
     [](GltfBuilder& b) {
         mapVariants(b, {mapping(0, {0})});
         // Must follow mapVariants, which writes the file's list of variants. Clearing it leaves
         // the primitive's mapping pointing into an empty list, where even variant 0 does not
         // exist.
         b.model.extensions.clear();
     },
     "Invalid scene file: mesh 0 primitive 0 KHR_materials_variants mapping 0 refers to variant 0, which does not "
     "exist"},
    {"node mesh", [](GltfBuilder& b) { b.model.nodes[0].mesh = 5; },
     "Invalid scene file: node 0 refers to mesh 5, which does not exist"},
    {"node camera", [](GltfBuilder& b) { b.model.nodes[0].camera = 2; },
     "Invalid scene file: node 0 refers to camera 2, which does not exist"},
    {"node light", [](GltfBuilder& b) { b.attachLight(0, 3); },
     "Invalid scene file: node 0 refers to light 3, which does not exist"},
    {"node child", [](GltfBuilder& b) { b.addChild(0, 9); },
     "Invalid scene file: node 0 has child 9, which does not exist"},
    {"primitive material", [](GltfBuilder& b) { primitive(b).material = 4; },
     "Invalid scene file: mesh 0 primitive 0 refers to material 4, which does not exist"},
    {"primitive indices", [](GltfBuilder& b) { primitive(b).indices = 77; },
     "Failed to load scene file: fixture.glb: primitive indices accessor out of bounds"},
    {"attribute accessor", [](GltfBuilder& b) { primitive(b).attributes["TANGENT"] = 50; },
     "Invalid scene file: mesh 0 primitive 0 attribute TANGENT refers to accessor 50, which does not exist"},
    {"material texture", [](GltfBuilder& b) { b.model.materials[0].emissiveTexture.index = 6; },
     "Invalid scene file: material 0 refers to texture 6, which does not exist"},
    {"texture image", [](GltfBuilder& b) { b.model.textures[0].source = 3; },
     "Invalid scene file: texture 0 refers to image 3, which does not exist"},
    {"channel sampler", [](GltfBuilder& b) { b.model.animations[0].channels[0].sampler = 1; },
     "Invalid scene file: animation 0 channel 0 refers to sampler 1, which does not exist"},
    {"accessor past its view", [](GltfBuilder& b) { accessorOf(b, "POSITION").count = 4; },
     "Invalid scene file: accessor 0 reads past the end of buffer view 0"},
    {"accessor offset past its view", [](GltfBuilder& b) { accessorOf(b, "NORMAL").byteOffset = 4; },
     "Invalid scene file: accessor 1 reads past the end of buffer view 1"},
    {"view past its buffer", [](GltfBuilder& b) { b.model.bufferViews[2].byteLength += 4096; },
     "Invalid scene file: buffer view 2 reads past the end of buffer 0"},
    {"view of a missing buffer", [](GltfBuilder& b) { b.model.bufferViews[3].buffer = 3; },
     "Invalid scene file: buffer view 3 refers to buffer 3, which does not exist"},
    {"accessor of a missing view", [](GltfBuilder& b) { accessorOf(b, "POSITION").bufferView = 40; },
     "Invalid scene file: accessor 0 refers to buffer view 40, which does not exist"},
    {"index past the vertex count",
     [](GltfBuilder& b) {
         // The triangle has vertices 0 to 2. The bad value 3 is last, at position 2, so the
         // message gives the position first and the value second.
         std::vector<uint16_t> indices = {0, 1, 3};
         // The new accessor is well formed in type and size, so it passes the accessor checks and
         // is refused for its contents.
         primitive(b).indices = b.addAccessor(indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR);
     },
     "Invalid scene file: mesh 0 primitive 0 index 2 is 3, not below its vertex count 3"},
    {"short normal accessor", [](GltfBuilder& b) { accessorOf(b, "NORMAL").count = 2; },
     "Invalid scene file: mesh 0 primitive 0 attribute NORMAL (accessor 1) holds 2 elements, POSITION 3"},
    {"attribute of the wrong type", [](GltfBuilder& b) { accessorOf(b, "TEXCOORD_0").type = TINYGLTF_TYPE_VEC3; },
     "Invalid scene file: mesh 0 primitive 0 attribute TEXCOORD_0 (accessor 2) is VEC3, not VEC2"},
    {"stride pushes the last element past its view", [](GltfBuilder& b) { b.model.bufferViews[0].byteStride = 16; },
     "Invalid scene file: accessor 0 reads past the end of buffer view 0"},
    {"child cycle",
     [](GltfBuilder& b) {
         // The scene already holds node 0, so these become nodes 1 and 2. Linking them both ways
         // forms a loop that node 0 does not touch, so a walk that started from node 0 alone would
         // miss it.
         int a = b.addNode();
         int c = b.addNode();
         b.addChild(a, c);
         b.addChild(c, a);
     },
     "Invalid scene file: node 1 is its own ancestor (a child cycle)"},
    {"node its own child", [](GltfBuilder& b) { b.addChild(b.addNode(), 1); },
     "Invalid scene file: node 1 is its own ancestor (a child cycle)"},
    {"child with two parents",
     [](GltfBuilder& b) {
         // Node 1 is listed under node 0 and under the new node 2. There is no loop here, so this
         // needs a check apart from the one for cycles.
         int shared = b.addNode();
         b.addChild(0, shared);
         b.addChild(b.addNode(), shared);
     },
     "Invalid scene file: node 1 is a child of more than one node"},
    {"sampler past its data behind a skipped channel",
     [](GltfBuilder& b) {
         // Points the channel at a node that does not exist. No complaint about node 99 is
         // expected; the accessor behind the channel must still be checked.
         b.model.animations[0].channels[0].target_node = 99;
         // Two elements are stored and 1000 are claimed, so the output would be read far beyond
         // its view.
         b.model.accessors[size_t(b.model.animations[0].samplers[0].output)].count = 1000;
     },
     "Invalid scene file: accessor 6 reads past the end of buffer view 6"},
    {"sampler output shorter than its keyframes",
     [](GltfBuilder& b) { b.model.accessors[size_t(b.model.animations[0].samplers[0].output)].count = 1; },
     "Invalid scene file: animation 0 channel 0 output accessor 6 holds 1 values for 2 keyframes"},
    {"cubic spline output without tangents",
     [](GltfBuilder& b) { b.model.animations[0].samplers[0].interpolation = "CUBICSPLINE"; },
     "Invalid scene file: animation 0 channel 0 output accessor 6 holds 2 values for 2 keyframes"},
    {"rotation from a VEC3 output", [](GltfBuilder& b) { b.model.animations[0].channels[0].target_path = "rotation"; },
     "Invalid scene file: animation 0 channel 0 needs accessor 6 to be VEC4, not VEC3"},
    {"sparse index past the count",
     [](GltfBuilder& b) {
         // A single replacement aimed at element 5 of an accessor with 3 elements. Index and value
         // have the right sizes, so the out-of-range target is the sole fault.
         std::vector<uint8_t> index = {5};
         std::vector<float> value = {1, 2, 3};
         tinygltf::Accessor& a = accessorOf(b, "POSITION");
         a.sparse.isSparse = true;
         a.sparse.count = 1;
         a.sparse.indices.bufferView = b.addView(index.data(), 1);
         a.sparse.indices.byteOffset = 0;
         a.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
         // Twelve bytes hold one VEC3 of floats, which matches the sparse count of 1.
         a.sparse.values.bufferView = b.addView(value.data(), 12);
         a.sparse.values.byteOffset = 0;
     },
     "Invalid scene file: accessor 0 has sparse index 5, past its 3 elements"},
    {"default scene",
     [](GltfBuilder& b) {
         // With one scene present, number 0 is the valid default. The message also states the
         // count, so it depends on this being the single scene.
         b.addScene("only");
         b.model.defaultScene = 2;
     },
     "Invalid scene file: its default scene 2 does not exist (the file has 1 scene)"},
    {"scene root",
     [](GltfBuilder& b) {
         // Scene 0 is left empty and the fault is put in scene 1, so the check has to go beyond
         // the first scene.
         b.model.scenes.resize(2);
         // Node 0 exists and comes first; node 7 does not and must be the one reported.
         b.model.scenes[1].nodes = {0, 7};
     },
     "Invalid scene file: scene 1 lists node 7, which does not exist"},
    {"primitive mode", [](GltfBuilder& b) { primitive(b).mode = 7; },
     "Invalid scene file: mesh 0 primitive 0 has mode 7, which does not exist"},
    {"strip index past the vertex count",
     [](GltfBuilder& b) {
         // Four indices make a strip of two triangles. The first triangle is valid, and the fault
         // is in the last index, which the second triangle uses.
         std::vector<uint16_t> indices = {0, 1, 2, 3};
         primitive(b).indices = b.addAccessor(indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR);
         // Switches to strips so that the index check is shown to hold for a mode other than
         // separate triangles.
         primitive(b).mode = TINYGLTF_MODE_TRIANGLE_STRIP;
     },
     "Invalid scene file: mesh 0 primitive 0 index 3 is 3, not below its vertex count 3"},
    {"COLOR_0 of signed bytes",
     [](GltfBuilder& b) {
         // Twelve bytes are three VEC4 colours, one per vertex, and they are marked as normalised.
         // Count, shape and flag are therefore right and the signed component type is what is
         // refused.
         std::vector<int8_t> colors(12, 100);
         primitive(b).attributes["COLOR_0"] =
             b.addAccessor(colors, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC4, true);
     },
     "Invalid scene file: mesh 0 primitive 0 attribute COLOR_0 (accessor 7) is VEC4 of normalised BYTE, not VEC3 or "
     "VEC4 of FLOAT or normalised UNSIGNED_BYTE or UNSIGNED_SHORT"},
    {"COLOR_0 of scalars",
     [](GltfBuilder& b) {
         // Three floats give one element per vertex, so the count is right and the scalar shape is
         // the fault.
         primitive(b).attributes["COLOR_0"] = b.addFloats({1, 1, 1}, TINYGLTF_TYPE_SCALAR);
     },
     "Invalid scene file: mesh 0 primitive 0 attribute COLOR_0 (accessor 7) is SCALAR of FLOAT, not VEC3 or VEC4 of "
     "FLOAT or normalised UNSIGNED_BYTE or UNSIGNED_SHORT"},
    {"COLOR_0 of unnormalised bytes",
     [](GltfBuilder& b) {
         // The same data size as the signed case with an accepted component type, but the
         // normalised argument is left out. The message then lacks the word "normalised" for the
         // type found.
         std::vector<uint8_t> colors(12, 100);
         primitive(b).attributes["COLOR_0"] =
             b.addAccessor(colors, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4);
     },
     "Invalid scene file: mesh 0 primitive 0 attribute COLOR_0 (accessor 7) is VEC4 of UNSIGNED_BYTE, not VEC3 or "
     "VEC4 of FLOAT or normalised UNSIGNED_BYTE or UNSIGNED_SHORT"},
    {"COLOR_0 shorter than POSITION",
     [](GltfBuilder& b) {
         // Six floats read as VEC3 make two colours for three vertices.
         primitive(b).attributes["COLOR_0"] = b.addFloats({1, 1, 1, 1, 1, 1}, TINYGLTF_TYPE_VEC3);
     },
     "Invalid scene file: mesh 0 primitive 0 attribute COLOR_0 (accessor 7) holds 2 elements, POSITION 3"},
    {"texCoord naming a set the primitive lacks",
     [](GltfBuilder& b) { b.model.materials[0].pbrMetallicRoughness.baseColorTexture.texCoord = 1; },
     "Invalid scene file: mesh 0 primitive 0 has no TEXCOORD_1, which material 0 reads"},
    {"texture transform naming a set the primitive lacks",
     [](GltfBuilder& b) {
         // The transform can name a texture coordinate set of its own, which replaces the one in
         // the texture slot. The slot still says set 0, so a check of the slot alone would miss
         // this.
         b.model.materials[0].pbrMetallicRoughness.baseColorTexture.extensions["KHR_texture_transform"] =
             object({{"texCoord", tinygltf::Value(1)}});
     },
     "Invalid scene file: mesh 0 primitive 0 has no TEXCOORD_1, which material 0 reads"},
    {"unknown wrap mode",
     [](GltfBuilder& b) { b.model.textures[0].sampler = b.addSampler(TINYGLTF_TEXTURE_WRAP_REPEAT, 1234); },
     "Invalid scene file: sampler 0 has wrapT 1234, which is not a wrap mode"},
    {"unknown minification filter",
     [](GltfBuilder& b) {
         // Both wrap modes are valid, so the filter set on the next line is the one fault. The
         // scene had no sampler, which makes this number 0.
         b.model.textures[0].sampler = b.addSampler(TINYGLTF_TEXTURE_WRAP_REPEAT, TINYGLTF_TEXTURE_WRAP_REPEAT);
         b.model.samplers[0].minFilter = 9999;
     },
     "Invalid scene file: sampler 0 has minFilter 9999, which is not a minification filter"},
    {"magnification filter with mipmaps",
     [](GltfBuilder& b) {
         b.model.textures[0].sampler = b.addSampler(TINYGLTF_TEXTURE_WRAP_REPEAT, TINYGLTF_TEXTURE_WRAP_REPEAT);
         // This constant is 9987, the number in the message. It is valid for minification, but
         // magnification has no mipmap levels to choose from.
         b.model.samplers[0].magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
     },
     "Invalid scene file: sampler 0 has magFilter 9987, which is not a magnification filter"},
    {"texture sampler", [](GltfBuilder& b) { b.model.textures[0].sampler = 2; },
     "Invalid scene file: texture 0 refers to sampler 2, which does not exist"},
    {"huge accessor without data",
     [](GltfBuilder& b) {
         tinygltf::Accessor& a = accessorOf(b, "TANGENT");
         // Without a buffer view there are no stored bytes to measure the count against, so the
         // view checks cannot catch it and a separate limit must.
         a.bufferView = -1;
         // The shift is done on a size_t because a plain int cannot be shifted by 40. The result
         // is 1099511627776, far above the limit of 1048576 elements.
         a.count = size_t{1} << 40;
     },
     "Invalid scene file: accessor 3 has no buffer view and 1099511627776 elements, more than 1048576"},
};

// Numbers the library's writer leaves out or cannot write, edited into the JSON: the fixture
// writes 0.375 where the number goes. A number beyond a float gives no usable transform or
// cut-off; one beyond a double is already refused by the JSON parser.
TEST(SceneHostile, NumbersTheLoaderCannotUseAreRefused)
{
    // One bad number, given in two steps: place puts 0.375 into a model that can be written, then
    // number replaces it in the JSON text.
    struct NumberCase {
        const char* name;
        std::function<void(GltfBuilder&)> place;
        const char* number;
        const char* message;
    };
    // Returns a function that puts one key into the base colour texture's transform. Key and value
    // are captured by copy, because the returned function runs after this call has ended.
    const auto transformWith = [](const char* key, tinygltf::Value value) {
        return [key, value](GltfBuilder& b) {
            b.model.materials[0].pbrMetallicRoughness.baseColorTexture.extensions["KHR_texture_transform"] =
                object({{key, value}});
        };
    };
    // Attaches the light to node 0 and passes 0.375 as its range, giving the text edit something
    // to find.
    const auto lightWithRange = [](GltfBuilder& b) { b.attachLight(0, b.addLight("spot", 1, 0.375)); };
    // 0.375 is 3/8, which binary floating point holds exactly, so it is written with the same five
    // characters the loop searches for.
    const tinygltf::Value marker(0.375);
    // The marker is the second element, so a check that stopped at the first would not find the
    // bad number.
    const tinygltf::Value pair(tinygltf::Value::Array{tinygltf::Value(1.0), marker});
    const tinygltf::Value triple(tinygltf::Value::Array{tinygltf::Value(1.0), marker, tinygltf::Value(1.0)});
    const auto extensionWith = [](const char* extension, const char* key, tinygltf::Value value) {
        return [extension, key, value](GltfBuilder& b) {
            b.model.materials[0].extensions[extension] = object({{key, value}});
        };
    };
    // Shared by the rotation, offset and scale cases: the message names the texture slot but not
    // the key.
    const char* const transformMessage =
        "Invalid scene file: material 0 baseColorTexture has a KHR_texture_transform number that is not finite";
    // 1e39 fits in a double but exceeds the largest float, about 3.4e38, so it parses and is
    // refused afterwards. 1e400 exceeds the largest double, about 1.8e308, so it fails in the
    // parser and carries the load-failure prefix.
    const NumberCase cases[] = {
        {"rotation", transformWith("rotation", marker), "1e39", transformMessage},
        {"offset", transformWith("offset", pair), "-1e39", transformMessage},
        {"scale", transformWith("scale", pair), "1e39", transformMessage},
        {"negative light range", lightWithRange, "-0.5",
         "Invalid scene file: light 0 has range -0.5, which is negative"},
        {"light range", lightWithRange, "1e39", "Invalid scene file: light 0 has a range that is not a finite number"},
        {"extension factor", extensionWith("KHR_materials_clearcoat", "clearcoatFactor", marker), "1e39",
         "Invalid scene file: material 0 KHR_materials_clearcoat clearcoatFactor is not a finite number"},
        {"extension colour", extensionWith("KHR_materials_sheen", "sheenColorFactor", triple), "-1e39",
         "Invalid scene file: material 0 KHR_materials_sheen sheenColorFactor is not a finite number"},
        {"attenuation distance", extensionWith("KHR_materials_volume", "attenuationDistance", marker), "1e39",
         "Invalid scene file: material 0 KHR_materials_volume attenuationDistance is not a finite number"},
        {"clearcoat normal scale",
         extensionWith("KHR_materials_clearcoat", "clearcoatNormalTexture",
                       object({{"index", tinygltf::Value(0)}, {"scale", marker}})),
         "1e39",
         "Invalid scene file: material 0 KHR_materials_clearcoat clearcoatNormalTexture.scale is not a finite number"},
        {"extension texture transform",
         extensionWith("KHR_materials_transmission", "transmissionTexture",
                       object({{"index", tinygltf::Value(0)},
                               {"extensions", object({{"KHR_texture_transform", object({{"rotation", marker}})}})}})),
         "1e39",
         "Invalid scene file: material 0 transmissionTexture has a KHR_texture_transform number that is not finite"},
        {"beyond a double", transformWith("rotation", marker), "1e400",
         "Failed to load scene file: fixture.glb: [json.exception.out_of_range.406] number overflow parsing '1e400'"},
    };
    for (const NumberCase& c : cases) {
        GltfBuilder b = validScene();
        c.place(b);
        const std::vector<uint8_t> glb = b.glb();
        // Reads the length of the JSON chunk, lowest byte first, from bytes 12 to 14. The fourth
        // byte is left out, which holds as long as the JSON is shorter than 16 MiB.
        const size_t jsonLength = size_t(glb[12]) | size_t(glb[13]) << 8 | size_t(glb[14]) << 16;
        // The JSON text starts at byte 20, after the 12-byte file header and the 8-byte chunk
        // header.
        std::string json(glb.begin() + 20, glb.begin() + 20 + long(jsonLength));
        // Takes the first match, so the fixture must not write 0.375 anywhere earlier in the text.
        const size_t at = json.find("0.375");
        // Stops if the writer dropped the marker. Otherwise replace would throw for a position
        // past the end, and the cause would be hard to see.
        ASSERT_NE(at, std::string::npos) << c.name;
        // The number put in may be shorter than the five characters removed, so the old header no
        // longer fits and glbFrom has to compute the lengths again.
        json.replace(at, 5, c.number);
        // Skips the JSON and the 8-byte header of the binary chunk, since glbFrom writes a new
        // one.
        const std::vector<uint8_t> bin(glb.begin() + 20 + long(jsonLength) + 8, glb.end());
        EXPECT_EQ(loadErrorFromBytes(glbFrom(json, bin)), c.message) << c.name;
    }
}

// Every texture slot an extension adds is checked as the core ones are.
TEST(SceneHostile, ExtensionTextureSlotsOutOfRangeAreRefused)
{
    const std::pair<const char*, const char*> slots[] = {
        {"KHR_materials_specular", "specularTexture"},
        {"KHR_materials_specular", "specularColorTexture"},
        {"KHR_materials_clearcoat", "clearcoatTexture"},
        {"KHR_materials_clearcoat", "clearcoatRoughnessTexture"},
        {"KHR_materials_clearcoat", "clearcoatNormalTexture"},
        {"KHR_materials_sheen", "sheenColorTexture"},
        {"KHR_materials_sheen", "sheenRoughnessTexture"},
        {"KHR_materials_transmission", "transmissionTexture"},
        {"KHR_materials_volume", "thicknessTexture"},
        {"KHR_materials_iridescence", "iridescenceTexture"},
        {"KHR_materials_iridescence", "iridescenceThicknessTexture"},
        {"KHR_materials_anisotropy", "anisotropyTexture"},
        {"KHR_materials_diffuse_transmission", "diffuseTransmissionTexture"},
        {"KHR_materials_diffuse_transmission", "diffuseTransmissionColorTexture"},
    };
    for (const auto& [extension, key] : slots) {
        GltfBuilder b = validScene();
        // Texture 6 does not exist in a scene with one texture. The message gives the material and
        // the number but not the slot, so the key is added as the label.
        setExtension(b, extension, object({{key, object({{"index", tinygltf::Value(6)}})}}));
        EXPECT_EQ(loadError(b.model), "Invalid scene file: material 0 refers to texture 6, which does not exist")
            << key;
        // The same slot with texture 0 must load. This shows that the refusal above came from the
        // number and not from the presence of the extension.
        b.model.materials[0].extensions[extension] = object({{key, object({{"index", tinygltf::Value(0)}})}});
        EXPECT_EQ(loadError(b.model), "") << key;
    }
}

// Runs the table through the parameterised test and turns each case's name into a test name.
INSTANTIATE_TEST_SUITE_P(Cases, HostileFile, ::testing::ValuesIn(hostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& caseInfo) {
                             std::string name;
                             for (const char* c = caseInfo.param.name; *c != '\0'; ++c) {
                                 // GoogleTest accepts just letters, digits and underscores here,
                                 // so "ior between 0 and 1" becomes ior_between_0_and_1. The cast
                                 // matters because isalnum is undefined for negative values, which
                                 // a plain char can hold.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

} // namespace
