// Hostile glTF JSON: shapes, references, accessors, sparse data, node graphs, numbers and
// text the importer must accept or refuse in one line, never crash, hang or balloon on.
#include <gtest/gtest.h>

#include "HostileEdits.h"

namespace {

using namespace seed;

// A sparse substitution on POSITION, its indices and values in views of their own.
void sparsePositions(Variant& v, uint64_t count, const std::vector<uint32_t>& indices, int indexType = 5125)
{
    // The indices are stored as 32-bit integers whatever indexType says, so passing 5126 changes
    // only the label and not the bytes. count is also independent of indices.size(): a count of
    // 2147483648 with {0} declares 2^31 substitutions over views that hold one index and three
    // floats.
    const size_t indexView = v.appendView(littleEndian(indices));
    const size_t valueView = v.appendView(littleEndian(std::vector<float>(indices.size() * 3, 0.5f)));
    // Assigning the whole object replaces any sparse block the seed already had, so a case that
    // bends one of its fields has to do so after this call.
    accessorOf(v, "POSITION")["sparse"] = {
        {"count", count},
        {"indices", {{"bufferView", indexView}, {"componentType", indexType}}},
        {"values", {{"bufferView", valueView}}},
    };
}

// Moves the last key of the first sampler to `seconds`, in the data and in its bounds.
void lastKeyAt(Variant& v, float seconds)
{
    need(!v.json.contains("cameras")); // an animation without a camera to follow it once crashed
    // This is an accessor index, kept because elementOffset() takes the index while the bounds are
    // edited through the accessor itself.
    const size_t input = sampler(v).at("input").get<size_t>();
    json& times = v.json.at("accessors").at(input);
    // storeFloat() writes a float, so key times in any other component type are passed over rather
    // than overwritten with bytes of the wrong width.
    need(times.at("componentType") == 5126);
    std::string& bytes = v.bufferBytes(viewOf(v, times).at("buffer").get<size_t>());
    storeFloat(bytes, v.elementOffset(input, times.at("count").get<size_t>() - 1), seconds);
    // Without this the file would contradict itself, and a refusal could be about the stale bound
    // instead of the extreme time.
    times["max"] = {seconds};
}

// The joint index of the first vertex points past the skin's joints, and the bounds agree.
void jointPastTheSkin(Variant& v)
{
    const size_t joints = attributeAccessor(v, "JOINTS_0");
    json& accessor = v.json.at("accessors").at(joints);
    const int type = accessor.at("componentType").get<int>();
    // Only unsigned bytes and unsigned shorts are accepted here, the two types glTF allows for
    // joint indices. The same type tells storeComponent() how to write the value.
    need(type == 5121 || type == 5123);
    // Valid indices end at size - 1, so a skin of 2 joints gets index 42. An unsigned byte can
    // hold the result for skins of up to 215 joints.
    const uint32_t index = static_cast<uint32_t>(skin(v).at("joints").size()) + 40;
    storeComponent(v.bufferBytes(viewOf(v, accessor).at("buffer").get<size_t>()), v.elementOffset(joints, 0), type,
                   index);
    // Only the first component of the first vertex was changed, so only the first entry of max has
    // to follow it.
    if (accessor.contains("max")) accessor["max"][0] = index;
}

// Appends count nodes, all drawing mesh 0, and makes them the only children of node 0, replacing
// any it had. Node 0 loses its own mesh and becomes a plain group. The seed needs a node 0 and a
// mesh 0 for the result to be a valid file, which the case using this expects to be accepted.
void addChildren(Variant& v, size_t count)
{
    json& nodes = v.json.at("nodes");
    // Read before the array grows, so the new nodes are first to first + count - 1. With 2 nodes
    // in the seed and a count of 5000, the children are 2 to 5001.
    const size_t first = nodes.size();
    json children = json::array();
    for (size_t i = 0; i < count; ++i) {
        // The children form a grid 100 wide. i / 100 is an integer division made before the
        // conversion, so child 250 sits at (50, 2, 0) and not at a height of 2.5.
        nodes.push_back({{"mesh", 0}, {"translation", {double(i % 100), double(i / 100), 0.0}}});
        children.push_back(first + i);
    }
    nodes.at(0).erase("mesh");
    nodes.at(0)["children"] = children;
}

// Damage that a parsed document cannot express, such as text cut in half, is done by an editJson
// hook on the text. Where a key is removed, erase() returns how many went, so need() passes by a
// seed that never had it. Cases without a verdict may end either way, as long as the run is no
// defect.
const std::vector<HostileCase> shapeCases = {
    {"truncated JSON", simpleMeshes, [](Variant& v) { v.editJson = [](std::string& t) { t.resize(t.size() / 2); }; },
     Verdict::Refuse},
    {"top level an array", simpleMeshes, [](Variant& v) { v.editJson = [](std::string& t) { t = "[" + t + "]"; }; },
     Verdict::Refuse},
    {"nodes an object", simpleMeshes,
     [](Variant& v) {
         // The right side copies node 0 before the assignment replaces the array it lives in.
         v.json["nodes"] = {{"0", node(v, 0)}};
     }},
    {"empty node in the scene", simpleMeshes,
     [](Variant& v) {
         // The node has to be appended first, because the scene then refers to it by the new last
         // index.
         v.json.at("nodes").push_back(json::object());
         sceneNodes(v).push_back(v.json.at("nodes").size() - 1);
     }},
    {"no asset", simpleMeshes, [](Variant& v) { need(v.json.erase("asset") == 1); }},
    {"primitive without attributes", simpleMeshes, [](Variant& v) { need(primitive(v).erase("attributes") == 1); }},
    {"sampler without input", animatedCube, [](Variant& v) { need(sampler(v).erase("input") == 1); }},
    {"count a string", simpleMeshes, [](Variant& v) { accessorOf(v, "POSITION")["count"] = "3"; }},
    // Recursive JSON readers run out of stack long before this.
    {"extras nested 100000 deep", simpleMeshes,
     [](Variant& v) { v.json["extras"] = v.verbatim(std::string(100000, '[') + std::string(100000, ']')); }},
};

// The indices are constants picked to lie outside small seeds. On a larger seed some could be
// valid, which is one reason to leave these verdicts open when adding a case.
const std::vector<HostileCase> referenceCases = {
    {"node mesh out of range", simpleMeshes, [](Variant& v) { node(v, 0)["mesh"] = 7; }},
    {"negative accessor index", simpleMeshes, [](Variant& v) { primitive(v).at("attributes")["POSITION"] = -1; }},
    {"texture source past the images", animatedCube, [](Variant& v) { v.json.at("textures").at(0)["source"] = 9; }},
    {"skin joint out of range", simpleSkin, [](Variant& v) { skin(v).at("joints").back() = 420; }},
    {"channel sampler out of range", animatedCube, [](Variant& v) { channelOf(v, "rotation")["sampler"] = 5; }},
    {"scene names a missing node", simpleMeshes, [](Variant& v) { sceneNodes(v).push_back(99); }},
    {"view of a missing buffer", simpleMeshes, [](Variant& v) { v.json.at("bufferViews").at(0)["buffer"] = 3; }},
    {"default scene out of range", simpleMeshes, [](Variant& v) { v.json["scene"] = 4; }},
    {"channel target node out of range", animatedCube,
     [](Variant& v) { channelOf(v, "rotation").at("target")["node"] = 120; }},
};

const std::vector<HostileCase> accessorCases = {
    {"count 0", simpleMeshes, [](Variant& v) { accessorOf(v, "POSITION")["count"] = 0; }},
    // Five hundred bytes that once asked for over 6 GB.
    {"count 10^8 without a view", triangle,
     [](Variant& v) {
         // glTF reads an accessor with no view as zeros, so no buffer length contradicts the
         // count. At three floats an element, 10^8 positions come to 1.2 GB. byteOffset goes too,
         // as it has no meaning without a view.
         json& position = accessorOf(v, "POSITION");
         position.erase("bufferView");
         position.erase("byteOffset");
         position["count"] = 100000000;
     }},
    {"byteOffset past its view", simpleMeshes, [](Variant& v) { accessorOf(v, "POSITION")["byteOffset"] = 4096; }},
    {"componentType 5130", simpleMeshes, [](Variant& v) { accessorOf(v, "POSITION")["componentType"] = 5130; }},
    {"type MAT9", simpleMeshes, [](Variant& v) { accessorOf(v, "POSITION")["type"] = "MAT9"; }},
    {"SCALAR NORMAL", simpleMeshes, [](Variant& v) { accessorOf(v, "NORMAL")["type"] = "SCALAR"; }},
    {"byteStride shorter than an element", simpleMeshes,
     [](Variant& v) { viewOf(v, accessorOf(v, "POSITION"))["byteStride"] = 4; }},
    {"joint index past the skin's joints", simpleSkin, jointPastTheSkin},
    {"inverse binds fewer than the joints", simpleSkin,
     [](Variant& v) { v.json.at("accessors").at(skin(v).at("inverseBindMatrices").get<size_t>())["count"] = 1; }},
    {"skin without joints", simpleSkin, [](Variant& v) { skin(v).at("joints") = json::array(); }},
};

// The cases are written for a POSITION accessor of 3 elements, whose valid sparse indices are 0 to
// 2.
const std::vector<HostileCase> sparseCases = {
    {"sparse count 2^31 on 3 elements", simpleMeshes, [](Variant& v) { sparsePositions(v, 2147483648u, {0}); }},
    {"sparse index past the count", simpleMeshes, [](Variant& v) { sparsePositions(v, 1, {7}); }},
    {"sparse count above the accessor's", simpleMeshes,
     [](Variant& v) {
         // All five indices and values are really present, so the views are long enough and the
         // fault lies in the count of 5 and in indices 3 and 4.
         sparsePositions(v, 5, {0, 1, 2, 3, 4});
     }},
    {"sparse values view out of range", simpleMeshes,
     [](Variant& v) {
         // Builds a consistent substitution first and then redirects its values alone, so the
         // index half stays valid.
         sparsePositions(v, 1, {1});
         accessorOf(v, "POSITION")["sparse"]["values"]["bufferView"] = 99;
     }},
    {"sparse indices as floats", simpleMeshes, [](Variant& v) { sparsePositions(v, 1, {1}, 5126); }},
};

// A walk that follows children without remembering where it has been would never finish on a
// cycle, and would visit a shared node once per path to it.
const std::vector<HostileCase> graphCases = {
    {"child cycle", simpleMeshes,
     [](Variant& v) {
         node(v, 0)["children"] = json::array({1});
         node(v, 1)["children"] = json::array({0});
     }},
    {"node its own child", simpleMeshes, [](Variant& v) { node(v, 0)["children"] = json::array({0}); }},
    {"node with two parents", simpleMeshes,
     [](Variant& v) {
         // Node 0 and the appended node both claim node 1, and both are made scene roots so that
         // each parent is reached. In a seed of 2 nodes the new one is 2 and the scene becomes [0,
         // 2].
         node(v, 0)["children"] = json::array({1});
         v.json.at("nodes").push_back({{"children", json::array({1})}});
         sceneNodes(v) = json::array({0, v.json.at("nodes").size() - 1});
     }},
    {"root that is also a child", simpleMeshes, [](Variant& v) { node(v, 0)["children"] = json::array({1}); }},
    {"scene names node 0 a million times", simpleMeshes,
     [](Variant& v) { sceneNodes(v) = std::vector<int>(1000000, 0); }},
    {"5000 children on one node", simpleMeshes, [](Variant& v) { addChildren(v, 5000); }, Verdict::Accept},
};

const std::vector<HostileCase> numberCases = {
    {"1e39 in a translation", simpleMeshes,
     [](Variant& v) {
         // 1e39 is an ordinary double but lies past the largest float, about 3.4e38, so the
         // trouble starts only when it is narrowed.
         node(v, 0)["translation"] = {1e39, 0, 0};
     }},
    {"1e999 in a translation", simpleMeshes,
     [](Variant& v) {
         // 1e999 is too large even for a double, so it cannot be held as a json number and is put
         // in as literal text.
         node(v, 0)["translation"] = {v.verbatim("1e999"), 0, 0};
     }},
    {"matrix of zeros", simpleMeshes, [](Variant& v) { node(v, 0)["matrix"] = std::vector<double>(16, 0.0); }},
    {"last key at 1e8 s", animatedCube, [](Variant& v) { lastKeyAt(v, 1e8f); }},
    {"last key at 1e9 s", animatedCube, [](Variant& v) { lastKeyAt(v, 1e9f); }},
    {"last key at 1e30 s", animatedCube, [](Variant& v) { lastKeyAt(v, 1e30f); }},
    {"last key at 3e38 s", animatedCube, [](Variant& v) { lastKeyAt(v, 3e38f); }},
    {"key times running backwards", animatedCube,
     [](Variant& v) {
         // Only the first key moves, to 50 s, so time runs backwards wherever the second key is
         // earlier than that. The declared bounds are left as they were.
         const size_t input = sampler(v).at("input").get<size_t>();
         need(v.json.at("accessors").at(input).at("componentType") == 5126);
         storeFloat(v.bufferBytes(viewOf(v, v.json.at("accessors").at(input)).at("buffer").get<size_t>()),
                    v.elementOffset(input, 0), 50.0f);
     }},
    {"camera yfov 0", cameras, [](Variant& v) { v.json.at("cameras").at(0).at("perspective")["yfov"] = 0; }},
    {"camera znear negative", cameras, [](Variant& v) { v.json.at("cameras").at(0).at("perspective")["znear"] = -1; }},
    {"node weights without morph targets", simpleMeshes,
     [](Variant& v) {
         // With morph targets present the weights could be legitimate, and the case would test
         // nothing.
         need(!primitive(v).contains("targets"));
         node(v, 0)["weights"] = {0.5, 0.5};
     }},
    {"output shorter than its input", animatedCube,
     [](Variant& v) {
         // One value fewer than there are keys: code that pairs them by position would look for
         // the last key's value one element past the end.
         const json& keys = v.json.at("accessors").at(sampler(v).at("input").get<size_t>());
         v.json.at("accessors").at(sampler(v).at("output").get<size_t>())["count"] = keys.at("count").get<size_t>() - 1;
     }},
    {"rotation output as VEC3", animatedCube,
     [](Variant& v) {
         // A rotation is a quaternion of four components, so declaring three leaves each key one
         // short. The lookup goes from channel to sampler to output because the sampler names the
         // accessor.
         const json& channel = channelOf(v, "rotation");
         v.json.at("accessors").at(samplerOf(v, channel).at("output").get<size_t>())["type"] = "VEC3";
     }},
};

// Returns a reference into v.json, so assigning through it edits the variant. Each step uses at(),
// so a seed without a textured first material throws and is passed by.
json& baseColorTexture(Variant& v)
{
    return v.json.at("materials").at(0).at("pbrMetallicRoughness").at("baseColorTexture");
}

// Vertex colours, UV sets, samplers, texture transforms and light ranges the viewer cannot use.
const std::vector<HostileCase> coreCases = {
    {"COLOR_0 of scalars", animatedCube,
     [](Variant& v) { primitive(v).at("attributes")["COLOR_0"] = primitive(v).at("indices"); }, Verdict::Refuse},
    {"COLOR_0 shorter than POSITION", animatedCube,
     [](Variant& v) {
         // A copy and not a reference: the push_back below may move the accessors, and NORMAL
         // itself must stay intact. The bounds are dropped because they described the full set of
         // elements, not the 2 kept here.
         json colours = accessorOf(v, "NORMAL");
         colours["count"] = 2;
         colours.erase("min");
         colours.erase("max");
         v.json.at("accessors").push_back(colours);
         primitive(v).at("attributes")["COLOR_0"] = v.json.at("accessors").size() - 1;
     },
     Verdict::Refuse},
    {"texCoord naming a set the primitive lacks", animatedCube,
     [](Variant& v) {
         // A seed that has a second UV set would make texCoord 1 valid, and the expected refusal
         // would be wrong.
         need(!primitive(v).at("attributes").contains("TEXCOORD_1"));
         baseColorTexture(v)["texCoord"] = 1;
     },
     Verdict::Refuse},
    {"wrapS 1234", animatedCube, [](Variant& v) { v.json.at("samplers").at(0)["wrapS"] = 1234; }, Verdict::Refuse},
    {"minFilter 9999", animatedCube, [](Variant& v) { v.json.at("samplers").at(0)["minFilter"] = 9999; },
     Verdict::Refuse},
    {"texture transform rotation 1e39", animatedCube,
     [](Variant& v) {
         // Passing false leaves the extension out of extensionsRequired, so a refusal has to come
         // from the number and not from a required extension.
         declareExtension(v, "KHR_texture_transform", false);
         baseColorTexture(v)["extensions"]["KHR_texture_transform"] = {{"rotation", 1e39}};
     },
     Verdict::Refuse},
    {"light range -1", simpleMeshes,
     [](Variant& v) {
         // Node 0 is given the light as well, so the bad range belongs to a light the scene uses.
         declareExtension(v, "KHR_lights_punctual", false);
         v.json["extensions"]["KHR_lights_punctual"] = {{"lights", {{{"type", "point"}, {"range", -1}}}}};
         node(v, 0)["extensions"]["KHR_lights_punctual"] = {{"light", 0}};
     },
     Verdict::Refuse},
};

// Declares the extension as used and returns its entry on the first material, creating it if
// absent. The caller fills it by assigning keys, which turns a new null entry into an object.
json& materialExtension(Variant& v, const std::string& name)
{
    declareExtension(v, name, false);
    return v.json.at("materials").at(0)["extensions"][name];
}

// Variants "a" and "b" for the file, and the first primitive mapped as given.
void mapVariants(Variant& v, json mappings)
{
    // The file gets exactly two variants, so 0 and 1 are the valid indices in a mapping. Brace
    // depth matters in these literals: a list whose elements are all pairs starting with a string
    // becomes an object, and other lists become arrays.
    declareExtension(v, "KHR_materials_variants", false);
    v.json["extensions"]["KHR_materials_variants"] = {{"variants", {{{"name", "a"}}, {{"name", "b"}}}}};
    primitive(v)["extensions"]["KHR_materials_variants"] = {{"mappings", std::move(mappings)}};
}

// The KHR_materials extensions' numbers and references the viewer cannot use.
const std::vector<HostileCase> materialExtensionCases = {
    {"ior 0.5", animatedCube, [](Variant& v) { materialExtension(v, "KHR_materials_ior")["ior"] = 0.5; },
     Verdict::Refuse},
    {"ior 0", animatedCube, [](Variant& v) { materialExtension(v, "KHR_materials_ior")["ior"] = 0; }, Verdict::Accept},
    {"attenuation distance 0", animatedCube,
     [](Variant& v) {
         // Transmission is only declared as used; the material itself receives nothing but the
         // volume entry.
         declareExtension(v, "KHR_materials_transmission", false);
         materialExtension(v, "KHR_materials_volume")["attenuationDistance"] = 0;
     },
     Verdict::Refuse},
    {"clearcoat factor 1e39", animatedCube,
     [](Variant& v) { materialExtension(v, "KHR_materials_clearcoat")["clearcoatFactor"] = 1e39; }, Verdict::Refuse},
    {"sheen colour texture past the textures", animatedCube,
     [](Variant& v) {
         materialExtension(v, "KHR_materials_sheen")["sheenColorTexture"] = {{"index", 9}};
     },
     Verdict::Refuse},
    {"variant mapping to a missing material", animatedCube,
     [](Variant& v) {
         // Variant 0 exists, so the missing material is the only thing wrong.
         mapVariants(v, {{{"material", 7}, {"variants", {0}}}});
     },
     Verdict::Refuse},
    {"variant mapping to a missing variant", animatedCube,
     [](Variant& v) {
         // The valid 0 comes before the 5, so a check that looked only at the first entry would
         // miss it.
         mapVariants(v, {{{"material", 0}, {"variants", {0, 5}}}});
     },
     Verdict::Refuse},
    {"variant mapping to material and variant that exist", animatedCube,
     [](Variant& v) {
         // The counterpart to the two refusals above. Variant 1 is the last valid index, so a
         // bounds check that is off by one would refuse this file and fail the case.
         mapVariants(v, {{{"material", 0}, {"variants", {1}}}});
     },
     Verdict::Accept},
};

// Malformed names are supplied as literal text, since the json library by default throws when
// asked to write a string that is not UTF-8.
const std::vector<HostileCase> textCases = {
    {"lone surrogate in a name", simpleMeshes, [](Variant& v) { node(v, 0)["name"] = v.verbatim(R"("\ud800")"); }},
    {"byte order mark", simpleMeshes, [](Variant& v) { v.editJson = [](std::string& t) { t = "\xEF\xBB\xBF" + t; }; }},
    {"bytes that are not UTF-8 in a name", simpleMeshes,
     [](Variant& v) { node(v, 0)["name"] = v.verbatim("\"bad \xff\xfe\xc0\xaf name\""); }},
    {"name of 1 MB", simpleMeshes, [](Variant& v) { node(v, 0)["name"] = std::string(1 << 20, 'n'); }},
    {"NUL in a name", simpleMeshes, [](Variant& v) { node(v, 0)["name"] = v.verbatim(R"("a\u0000b")"); }},
    // A refusal that quotes the name must still be one line.
    {"line break in the name of a refused mesh", simpleMeshes,
     [](Variant& v) {
         // The second half imitates the start of a real message. If the name were quoted raw,
         // standard error would hold two lines and the run would be judged badly formed.
         v.json.at("meshes").at(0)["name"] = "first line\nlumenvale-import: second line";
         // Removing POSITION is meant to provoke the refusal that might quote the name.
         need(primitive(v).at("attributes").erase("POSITION") == 1);
     }},
};

// A table runs only if a test here hands it to runKind(), so a new table needs its own line. The
// string is the label the kind is reported under.
TEST(ImportHostile, JsonShape) { runKind("JSON shape", shapeCases); }
TEST(ImportHostile, References) { runKind("references", referenceCases); }
TEST(ImportHostile, Accessors) { runKind("accessors", accessorCases); }
TEST(ImportHostile, Sparse) { runKind("sparse", sparseCases); }
TEST(ImportHostile, Graph) { runKind("graph", graphCases); }
TEST(ImportHostile, Numbers) { runKind("numbers", numberCases); }
TEST(ImportHostile, Text) { runKind("text", textCases); }
TEST(ImportHostile, CoreGltf) { runKind("core glTF", coreCases); }
TEST(ImportHostile, MaterialExtensions) { runKind("material extensions", materialExtensionCases); }

} // namespace
