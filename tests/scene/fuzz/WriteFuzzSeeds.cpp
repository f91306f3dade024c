// Writes small .glb files that exercise every path of the loader into the directory given,
// as the starting corpus for the fuzzer.
#include <fstream>
#include <iostream>

#include "GltfBuilder.h"

namespace {

// Builds five glTF models and saves each as a .glb file in the directory named on the command
// line. Each builder function assembles one model around a group of features and returns it by
// value; main passes it to the writing function, which serializes it and stores the bytes under
// the given name. The builders share no state, so their order is free. The directory must already
// exist, since opening an output stream does not create one, and a file of the same name is
// replaced.
void write(const std::string& dir, const std::string& name, const GltfBuilder& b)
{
    std::vector<uint8_t> bytes = b.glb();
    // Binary mode keeps bytes that happen to equal a newline from being translated on platforms
    // that do so.
    std::ofstream out(dir + "/" + name + ".glb", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Puts the features that fit together in one file: textures, extras, a node hierarchy, three kinds
// of light, a camera and an animation for each of the three interpolation modes.
GltfBuilder everything()
{
    GltfBuilder b;
    int material = b.addMaterial("BLEND");
    int texture = b.addTexture(b.addImage(4, 4));
    b.model.materials[0].pbrMetallicRoughness.baseColorTexture.index = texture;
    b.model.materials[0].emissiveTexture.index = texture;
    b.model.materials[0].extras = object({{"reflective", tinygltf::Value(false)}});
    int mesh = b.addTriangleMesh(material);
    // Gives the mesh a second primitive, a quad-like pair of triangles sharing the edge between
    // vertices 1 and 2.
    b.addPrimitive(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {0, 1, 2, 2, 1, 3}, material);
    int root = b.addNode(mesh, "__SkySphere__");
    int child = b.addNode(mesh);
    b.addChild(root, child);
    // Quaternions are stored x, y, z, w, so this is a quarter turn about the y axis.
    b.model.nodes[size_t(child)].rotation = {0, 0.7071068, 0, 0.7071068};
    b.model.nodes[size_t(child)].extras = object({{"animated", tinygltf::Value(1)}});
    int lamp = b.addNode();
    b.attachLight(lamp, b.addLight("point", 100));
    int spot = b.addNode();
    b.attachLight(spot, b.addLight("spot", 10, 5));
    b.attachLight(b.addNode(), b.addLight("directional", 50000));
    int camera = b.addNode();
    b.model.nodes[size_t(camera)].camera = b.addPerspectiveCamera(0.8, 0, 0.1, 0);
    // glTF matrices are column-major: the last four numbers are the translation (0, 1, 5), which
    // here comes from a matrix and not from separate transform fields.
    b.model.nodes[size_t(camera)].matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 5, 1};
    // Three keys of four values each: identity, a half turn about y, identity again.
    b.addAnimation(child, "rotation", {0, 1, 2}, {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1});
    // A cubic spline stores an in-tangent, a value and an out-tangent per key, so 2 keys of 3
    // components need 18 numbers. Key 0 has value (0,0,0) and out-tangent (0,0,5); key 1 has value
    // (1,0,0).
    b.addAnimation(camera, "translation", {0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0},
                   "CUBICSPLINE");
    // The first key lies at 0.5, so sampling at time 0 falls before the track begins.
    b.addAnimation(lamp, "scale", {0.5f, 3}, {1, 1, 1, 2, 2, 2}, "STEP");
    return b;
}

GltfBuilder quantizedSparseUnindexed()
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    auto& primitive = b.model.meshes[0].primitives[0];
    // Four shorts per vertex: three components and one of padding, which matches the 8-byte stride
    // below and keeps each normal 4-byte aligned. As normalized shorts 32767 reads as 1, so the
    // first two normals are (0,0,1) and the third has zero length.
    std::vector<int16_t> normals = {0, 0, 32767, 0, 0, 0, 32767, 0, 0, 0, 0, 0};
    int view = b.addView(normals.data(), normals.size() * 2, 8);
    primitive.attributes["NORMAL"] =
        b.addAccessorOnView(view, 3, TINYGLTF_COMPONENT_TYPE_SHORT, TINYGLTF_TYPE_VEC3, true);
    primitive.indices = -1;
    std::vector<uint16_t> sparseIndex = {1};
    std::vector<float> sparseValue = {5, 5, 5};
    // Refers into the accessor vector, so add new accessors before this point; a later one could
    // reallocate the vector and leave the reference dangling.
    tinygltf::Accessor& position = b.model.accessors[size_t(primitive.attributes["POSITION"])];
    position.sparse.isSparse = true;
    // One element is overridden: index 1 takes the value (5,5,5) in place of the second vertex's
    // stored position. The counts and view sizes must agree, here 2 bytes of index and 12 bytes of
    // value.
    position.sparse.count = 1;
    position.sparse.indices.bufferView = b.addView(sparseIndex.data(), 2);
    position.sparse.indices.byteOffset = 0;
    position.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    position.sparse.values.bufferView = b.addView(sparseValue.data(), 12);
    position.sparse.values.byteOffset = 0;
    b.addNode(mesh);
    return b;
}

// A mesh on a two-joint skin with a second influence set, two morph targets with default
// weights, and joint and weights animations.
GltfBuilder skinnedAndMorphed()
{
    GltfBuilder b;
    int mesh = b.addMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    auto& primitive = b.model.meshes[0].primitives[0];
    // Four joint slots for each of four vertices. Vertex 0 is split between joints 0 and 1 with
    // weights 32768 and 32767, which add up to 65535, or 1 once normalized; vertex 2 names joint 1
    // but has no weight at all.
    primitive.attributes["JOINTS_0"] =
        b.addAccessor(std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4);
    primitive.attributes["WEIGHTS_0"] =
        b.addAccessor(std::vector<uint16_t>{32768, 32767, 0, 0, 65535, 0, 0, 0, 0, 0, 0, 0, 65535, 0, 0, 0},
                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, true);
    // The second set reuses the first set's accessors, so each influence is listed twice.
    primitive.attributes["JOINTS_1"] = primitive.attributes["JOINTS_0"];
    primitive.attributes["WEIGHTS_1"] = primitive.attributes["WEIGHTS_0"];
    // Each target holds one three-component delta per vertex, hence 12 floats. The first target
    // changes positions and normals, the second only tangents, so the two do not cover the same
    // attributes.
    primitive.targets.push_back({{"POSITION", b.addFloats(std::vector<float>(12, 0.5f), TINYGLTF_TYPE_VEC3)},
                                 {"NORMAL", b.addFloats(std::vector<float>(12, 0.1f), TINYGLTF_TYPE_VEC3)}});
    primitive.targets.push_back({{"TANGENT", b.addFloats(std::vector<float>(12, 0.2f), TINYGLTF_TYPE_VEC3)}});
    // One default weight per target, so the length must follow the number of targets.
    b.model.meshes[0].weights = {0.5, 0.25};
    int skinned = b.addNode(mesh);
    int shoulder = b.addNode();
    int elbow = b.addNode();
    b.addChild(shoulder, elbow);
    // Two column-major matrices, one per joint in the order of skin.joints: the identity, then a
    // shift of -1 in y.
    std::vector<float> inverseBinds = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,
                                       1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
    tinygltf::Skin skin;
    skin.joints = {shoulder, elbow};
    skin.inverseBindMatrices = b.addAccessorOnView(b.addView(inverseBinds.data(), inverseBinds.size() * 4), 2,
                                                   TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4);
    b.model.skins.push_back(skin);
    b.model.nodes[size_t(skinned)].skin = 0;
    b.addAnimation(elbow, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f});
    tinygltf::AnimationSampler sampler;
    sampler.input = b.addFloats({0, 1}, TINYGLTF_TYPE_SCALAR);
    // Weight tracks store one value per target at each key, so 2 keys and 2 targets need 4
    // numbers: the weights go from (0, 1) to (1, 0).
    sampler.output = b.addFloats({0, 1, 1, 0}, TINYGLTF_TYPE_SCALAR);
    sampler.interpolation = "LINEAR";
    tinygltf::AnimationChannel channel;
    // Counts within this animation's own samplers, so 0 is the one pushed below.
    channel.sampler = 0;
    channel.target_node = skinned;
    channel.target_path = "weights";
    tinygltf::Animation morph;
    morph.samplers.push_back(sampler);
    morph.channels.push_back(channel);
    b.addAnimation(morph);
    return b;
}

} // namespace

// Vertex colours and a second UV set, read by a double-sided, unlit material through a
// filtered sampler, a texture transform and both UV sets.
GltfBuilder coloursAndTextureReferences()
{
    GltfBuilder b;
    const int image = b.addImage(4, 4);
    const int plain = b.addTexture(image);
    const int filtered = b.addTexture(image);
    // Only this texture gets a sampler; the other one shares the image but names none, so both
    // ways of referring to an image occur.
    b.model.textures[size_t(filtered)].sampler =
        b.addSampler(TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
    b.model.samplers[0].magFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
    b.model.samplers[0].minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST;
    tinygltf::Material& m = b.model.materials[size_t(b.addMaterial("MASK"))];
    m.doubleSided = true;
    // The extension has no properties: its presence alone makes the material unlit, so an empty
    // object is enough.
    m.extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object{});
    m.pbrMetallicRoughness.baseColorTexture.index = filtered;
    // The texCoord inside the transform takes precedence over the one in the texture reference,
    // which stays at its default of 0. The rotation is in radians.
    m.pbrMetallicRoughness.baseColorTexture.extensions["KHR_texture_transform"] =
        object({{"offset", tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(0.5), tinygltf::Value(1.0)})},
                {"rotation", tinygltf::Value(0.25)},
                {"texCoord", tinygltf::Value(1)}});
    m.occlusionTexture.index = plain;
    m.occlusionTexture.texCoord = 1;
    const int mesh = b.addTriangleMesh(0);
    auto& primitive = b.model.meshes[size_t(mesh)].primitives[0];
    // Red, green and blue, one colour per vertex, without alpha.
    primitive.attributes["COLOR_0"] = b.addAccessor(std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255},
                                                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC3, true);
    // Normalized shorts, so 65535 reads as 1 and the corners are (0,0), (1,0) and (0,1).
    primitive.attributes["TEXCOORD_1"] =
        b.addAccessor(std::vector<uint16_t>{0, 0, 65535, 0, 0, 65535}, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                      TINYGLTF_TYPE_VEC2, true);
    b.addNode(mesh);
    return b;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: lumenvale_scene_fuzz_seeds DIR\n";
        return 2;
    }
    std::string dir = argv[1];
    write(dir, "everything", everything());
    write(dir, "quantized-sparse-unindexed", quantizedSparseUnindexed());
    write(dir, "skinned-and-morphed", skinnedAndMorphed());
    write(dir, "colours-and-texture-references", coloursAndTextureReferences());
    // The smallest seed: one triangle on one node, leaving the fuzzer a short file to mutate.
    GltfBuilder plain;
    plain.addNode(plain.addTriangleMesh());
    write(dir, "triangle", plain);
    return 0;
}
