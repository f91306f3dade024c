/*
 * Builds a glTF model in memory piece by piece and writes it as a GLB. Geometry, key frames and
 * PNG data are appended to buffer 0 and described by views and accessors. Calls that add something
 * return its index, which later calls use to refer to it, so a thing has to be added before
 * whatever points at it. Indices are not range-checked. Writing first gives parentless nodes a
 * place in the default scene, then serialises a copy and repairs the JSON text that comes out.
 */
#include "GltfBuilder.h"

#include "FileReferences.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace {

// The writer turns an object with no members (a node `{}`, a sampler of defaults) into null,
// which readers refuse; in the file's top-level lists it is written back as {}.
std::string withEmptyObjects(const std::string& glb)
{
    // The JSON text therefore starts at byte 20 of the file.
    constexpr size_t HEADER = 12, CHUNK_HEADER = 8;
    const std::string_view chunk = glbJsonChunk(reinterpret_cast<const uint8_t*>(glb.data()), glb.size());
    // Kept because the rest of the file starts right after the old text, whatever length the new
    // one has.
    const size_t jsonLength = chunk.size();
    nlohmann::json document = nlohmann::json::parse(chunk);
    bool changed = false;
    for (auto& [key, list] : document.items()) {
        if (!list.is_array()) continue;
        for (nlohmann::json& element : list) {
            // These two lists hold extension names, so an empty object would be wrong in them.
            if (element.is_null() && key != "extensionsUsed" && key != "extensionsRequired") {
                element = nlohmann::json::object();
                changed = true;
            }
        }
    }
    // Without a repair the writer's bytes are returned untouched, not reformatted by a second
    // dump.
    if (!changed) return glb;
    std::string json = document.dump();
    // Chunks must end on a multiple of 4 bytes: 13 becomes (13 + 3) & ~3 = 16. JSON is padded with
    // spaces, which parsers skip.
    json.resize((json.size() + 3) & ~size_t{3}, ' ');
    // The binary chunk with its own header, copied as it is; empty if the file has none.
    const std::string rest = glb.substr(HEADER + CHUNK_HEADER + jsonLength);
    // Appends the lowest byte first, as GLB requires on any machine: 0x4E4F534A comes out as 4A 53
    // 4F 4E, the letters J, S, O, N.
    const auto put = [](std::string& out, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    // The magic and the version stay; the total length after them is written anew because the JSON
    // has grown.
    std::string out = glb.substr(0, 8);
    put(out, static_cast<uint32_t>(HEADER + CHUNK_HEADER + json.size() + rest.size()));
    put(out, static_cast<uint32_t>(json.size()));
    put(out, 0x4E4F534A); // "JSON"
    return out + json + rest;
}

// Returns the index of the new item, which is how glTF objects refer to each other.
template <typename T>
int appended(std::vector<T>& list, T item)
{
    list.push_back(std::move(item));
    return static_cast<int>(list.size() - 1);
}

} // namespace

GltfBuilder::GltfBuilder()
{
    model.asset.version = "2.0";
    // addView and writeGlb use buffer 0 without checking, so both constructors make sure it
    // exists.
    model.buffers.emplace_back();
}

// Continues a loaded model. New data goes behind the bytes buffer 0 already holds, so existing
// views stay valid.
GltfBuilder::GltfBuilder(tinygltf::Model existing) : model(std::move(existing))
{
    if (model.buffers.empty()) model.buffers.emplace_back();
    // A buffer with a URI has its bytes outside the GLB, where appended data would not belong.
    if (!model.buffers[0].uri.empty()) throw std::runtime_error("the first buffer is not embedded");
    ensureDefaultScene();
}

// Afterwards defaultScene is a valid index, which writeGlb relies on. It is negative when a model
// names no default.
void GltfBuilder::ensureDefaultScene()
{
    if (model.scenes.empty()) model.scenes.emplace_back();
    if (model.defaultScene < 0 || static_cast<size_t>(model.defaultScene) >= model.scenes.size())
        model.defaultScene = 0;
}

size_t GltfBuilder::componentCount(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    // Scalars end up here. Matrix types are not told apart from them, so pass only scalars and
    // vectors.
    default:
        return 1;
    }
}

// The bytes are copied, so the caller may free them afterwards. They must not lie in this buffer
// itself, since growing it can move them.
int GltfBuilder::addView(const void* bytes, size_t size, size_t byteStride, int target)
{
    std::vector<unsigned char>& data = model.buffers[0].data;
    // Has to happen before byteOffset is taken: with 10 bytes stored, two zeros are added and the
    // view starts at 12.
    data.resize((data.size() + 3) & ~static_cast<size_t>(3), 0); // accessors need 4-byte alignment
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = size;
    view.byteStride = byteStride;
    view.target = target;
    const auto* first = static_cast<const unsigned char*>(bytes);
    data.insert(data.end(), first, first + size);
    return appended(model.bufferViews, view);
}

// Lets several accessors share one view, for instance interleaved attributes that differ in
// byteOffset. Nothing checks that count elements fit in the view.
int GltfBuilder::addAccessorOnView(int view, size_t count, int componentType, int type, bool normalized,
                                   size_t byteOffset)
{
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.byteOffset = byteOffset;
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = count;
    accessor.normalized = normalized;
    return appended(model.accessors, accessor);
}

// Also records the smallest and largest value of each component. The values {1, 5, 0, 3, 2, 0} as
// VEC3 give the minimum (1, 2, 0) and the maximum (3, 5, 0). Pass at least one full element, since
// otherwise the bounds keep their starting extremes.
int GltfBuilder::addBoundedFloats(const std::vector<float>& values, int type, int target)
{
    const int index = addFloats(values, type, target);
    const size_t components = componentCount(type);
    std::vector<double> lo(components, std::numeric_limits<double>::max());
    // lowest() is the most negative double; min() would be the smallest positive one and hide
    // negative maxima.
    std::vector<double> hi(components, std::numeric_limits<double>::lowest());
    for (size_t i = 0; i < values.size(); ++i) {
        // The values lie element after element, so the remainder picks the component: value 4 of a
        // VEC3 list is the y of the second element.
        lo[i % components] = std::min(lo[i % components], static_cast<double>(values[i]));
        hi[i % components] = std::max(hi[i % components], static_cast<double>(values[i]));
    }
    model.accessors[static_cast<size_t>(index)].minValues = std::move(lo);
    model.accessors[static_cast<size_t>(index)].maxValues = std::move(hi);
    return index;
}

// Only the positions vary. Every vertex gets the normal +Z, texture coordinate (0, 0) and tangent
// +X with handedness 1, so all attributes have the same count. Indices are 16 bits wide, which
// limits what one primitive can address.
int GltfBuilder::addPrimitive(int mesh, const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices,
                              int material)
{
    std::vector<float> pos, nrm, uv, tan;
    for (const Vec3& p : positions) {
        pos.insert(pos.end(), {p.x, p.y, p.z});
        nrm.insert(nrm.end(), {0, 0, 1});
        uv.insert(uv.end(), {0, 0});
        tan.insert(tan.end(), {1, 0, 0, 1});
    }
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = addFloats(pos, TINYGLTF_TYPE_VEC3);
    primitive.attributes["NORMAL"] = addFloats(nrm, TINYGLTF_TYPE_VEC3);
    primitive.attributes["TEXCOORD_0"] = addFloats(uv, TINYGLTF_TYPE_VEC2);
    primitive.attributes["TANGENT"] = addFloats(tan, TINYGLTF_TYPE_VEC4);
    primitive.indices = addAccessor(indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR);
    primitive.material = material;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    // This index counts within the mesh, not within the model.
    return appended(model.meshes[static_cast<size_t>(mesh)].primitives, primitive);
}

int GltfBuilder::addMesh(const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices, int material)
{
    // The empty mesh goes in first because addPrimitive finds it by its index.
    const int mesh = addMesh(tinygltf::Mesh());
    addPrimitive(mesh, positions, indices, material);
    return mesh;
}

int GltfBuilder::addMesh(const tinygltf::Mesh& mesh) { return appended(model.meshes, mesh); }

// The copied primitives keep their accessor indices, so both meshes share one set of vertex data
// and differ only in name and material.
int GltfBuilder::addMeshVariant(const std::string& name, int mesh, int material)
{
    // A copy, not a reference: appending to the same list below may move its elements.
    tinygltf::Mesh variant = model.meshes[static_cast<size_t>(mesh)];
    variant.name = name;
    for (tinygltf::Primitive& primitive : variant.primitives)
        primitive.material = material;
    return appended(model.meshes, variant);
}

int GltfBuilder::addNode(const tinygltf::Node& node) { return appended(model.nodes, node); }

// An empty name is replaced by one made from the node's index, such as node3 for the fourth node.
int GltfBuilder::addNode(int mesh, const std::string& name)
{
    tinygltf::Node node;
    node.mesh = mesh;
    // The writer turns a node with no members into null, which readers refuse.
    node.name = name.empty() ? "node" + std::to_string(model.nodes.size()) : name;
    return addNode(node);
}

// Being listed as a child also keeps the node from becoming a root of the default scene in
// writeGlb.
void GltfBuilder::addChild(int parent, int child)
{
    model.nodes[static_cast<size_t>(parent)].children.push_back(child);
}

int GltfBuilder::addScene(const std::string& name)
{
    tinygltf::Scene scene;
    scene.name = name;
    return appended(model.scenes, scene);
}

int GltfBuilder::addMaterial(const tinygltf::Material& material) { return appended(model.materials, material); }

int GltfBuilder::addMaterial(const std::string& alphaMode)
{
    tinygltf::Material material;
    material.alphaMode = alphaMode;
    return addMaterial(material);
}

int GltfBuilder::addSampler(int wrapS, int wrapT)
{
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    sampler.wrapS = wrapS;
    sampler.wrapT = wrapT;
    return appended(model.samplers, sampler);
}

int GltfBuilder::addImage(int width, int height)
{
    tinygltf::Image image;
    image.width = width;
    image.height = height;
    image.component = 4;
    image.bits = 8;
    image.pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image.mimeType = "image/png";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red holds the column and green the row, so a pixel shows where it came from; both
            // wrap around after 255.
            image.image.insert(image.image.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255});
        }
    }
    return appended(model.images, image);
}

int GltfBuilder::addTexture(int image)
{
    tinygltf::Texture texture;
    texture.source = image;
    texture.name = "texture" + std::to_string(model.textures.size()); // never an empty object
    return appended(model.textures, texture);
}

// The PNG stays encoded and goes into the buffer as a view, whereas addImage hands raw pixels to
// the writer to encode.
int GltfBuilder::addPngTexture(const std::string& name, const std::vector<uint8_t>& png, int sampler)
{
    tinygltf::Image image;
    image.name = name;
    image.mimeType = "image/png";
    image.bufferView = addView(png.data(), png.size());
    tinygltf::Texture texture;
    texture.name = name;
    // The image is stored first, so that the texture can take its index.
    texture.source = appended(model.images, image);
    texture.sampler = sampler;
    return appended(model.textures, texture);
}

int GltfBuilder::addCamera(const tinygltf::Camera& camera) { return appended(model.cameras, camera); }

int GltfBuilder::addPerspectiveCamera(double yfov, double aspect, double znear, double zfar)
{
    tinygltf::Camera camera;
    camera.type = "perspective";
    camera.perspective.yfov = yfov;
    camera.perspective.aspectRatio = aspect;
    camera.perspective.znear = znear;
    camera.perspective.zfar = zfar;
    return addCamera(camera);
}

// The writer declares KHR_lights_punctual itself whenever the model has lights.
int GltfBuilder::addLight(const tinygltf::Light& light) { return appended(model.lights, light); }

int GltfBuilder::addLight(const std::string& type, double intensity, double range)
{
    tinygltf::Light light;
    light.type = type;
    light.intensity = intensity;
    light.range = range;
    return addLight(light);
}

// The leading :: selects the free function; without it the name would find this member.
void GltfBuilder::attachLight(int node, int light) { ::attachLight(model.nodes[static_cast<size_t>(node)], light); }

// Works on an animation that is not in the model yet; the caller adds channels first and hands it
// to addAnimation at the end. Several channels can share one times accessor.
void GltfBuilder::addChannel(tinygltf::Animation& animation, int node, const std::string& path, int timesAccessor,
                             const std::vector<float>& values, const std::string& interpolation)
{
    tinygltf::AnimationSampler sampler;
    sampler.input = timesAccessor;
    // Rotations are quaternions with four components; every other path is written with three, as
    // translation and scale need.
    sampler.output = addFloats(values, path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
    sampler.interpolation = interpolation;
    tinygltf::AnimationChannel channel;
    // Samplers belong to their animation, so this index is valid only within it.
    channel.sampler = appended(animation.samplers, sampler);
    channel.target_node = node;
    channel.target_path = path;
    animation.channels.push_back(channel);
}

int GltfBuilder::addAnimation(tinygltf::Animation animation)
{
    return appended(model.animations, std::move(animation));
}

int GltfBuilder::addAnimation(int node, const std::string& path, const std::vector<float>& times,
                              const std::vector<float>& values, const std::string& interpolation)
{
    tinygltf::Animation animation;
    addChannel(animation, node, path, addFloats(times, TINYGLTF_TYPE_SCALAR), values, interpolation);
    return addAnimation(std::move(animation));
}

std::vector<uint8_t> GltfBuilder::glb() const
{
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    // The writer wants a model it may change, and dropping the buffer below must not affect this
    // builder, which can go on adding data.
    tinygltf::Model copy = model;
    if (copy.buffers.size() == 1 && copy.buffers[0].data.empty()) {
        copy.buffers.clear(); // an empty BIN chunk is not valid
    }
    // The flags at the end ask for compact JSON and the binary container.
    if (!writer.WriteGltfSceneToStream(&copy, stream, false, true)) {
        throw std::runtime_error("could not serialise the glTF model");
    }
    const std::string bytes = withEmptyObjects(stream.str());
    return {bytes.begin(), bytes.end()};
}

// Changes the model, unlike glb(). A second call adds no root twice, because the first call's
// roots are then found in the scene.
void GltfBuilder::writeGlb(const std::string& path)
{
    ensureDefaultScene();
    // Marks nodes that are a child of another node or a root of any scene, not just the default
    // one.
    std::vector<bool> listed(model.nodes.size(), false);
    for (const tinygltf::Node& node : model.nodes)
        for (int child : node.children)
            listed[static_cast<size_t>(child)] = true;
    for (const tinygltf::Scene& scene : model.scenes)
        for (int root : scene.nodes)
            listed[static_cast<size_t>(root)] = true;
    // If node 0 has node 1 as its child and node 2 stands alone, nodes 0 and 2 become roots. Node
    // 1 is reached through its parent, and listing it as well would place it twice.
    for (size_t i = 0; i < model.nodes.size(); ++i)
        if (!listed[i]) model.scenes[static_cast<size_t>(model.defaultScene)].nodes.push_back(static_cast<int>(i));

    std::vector<unsigned char>& data = model.buffers[0].data;
    // The last view may end at any byte, while the binary chunk has to be a multiple of 4 long.
    data.resize((data.size() + 3) & ~static_cast<size_t>(3), 0);
    const std::vector<uint8_t> bytes = glb();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this check covers it as well.
    if (!file) throw std::runtime_error("could not write " + path);
}

// Stores only the light's index in the node; the light itself is in the model's list. A node has
// one entry for this extension, so a second call replaces the first light.
void attachLight(tinygltf::Node& node, int light)
{
    node.extensions["KHR_lights_punctual"] = object({{"light", tinygltf::Value(light)}});
}

// If a key is given twice, the first entry stays, because the map is built by insertion.
tinygltf::Value object(std::initializer_list<std::pair<const std::string, tinygltf::Value>> entries)
{
    return tinygltf::Value(tinygltf::Value::Object(entries));
}

tinygltf::Value flags(const std::vector<std::pair<std::string, bool>>& entries)
{
    tinygltf::Value::Object fields;
    // Here assignment fills the map, so a repeated key keeps its last value.
    for (const auto& [key, value] : entries)
        fields[key] = tinygltf::Value(value);
    return tinygltf::Value(fields);
}
