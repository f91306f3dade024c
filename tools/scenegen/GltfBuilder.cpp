/*
 * Assembles a glTF model in memory and writes it as one binary .glb. Vertex, index, image and
 * key-frame bytes go into buffer 0 through addBufferView, accessors describe the numeric ones, and
 * meshes, textures and animations refer to them by index. The builder only appends, so an index it
 * has returned stays valid, and whatever an object refers to has to be added before it. writeGlb
 * comes last: it gives parentless nodes a scene and serialises the whole model.
 */
#include "GltfBuilder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace lumenvale::content {

GltfBuilder::GltfBuilder()
{
    model_.asset.version = "2.0";
    model_.asset.generator = "lumenvale-scenegen";
    model_.buffers.emplace_back();
    model_.scenes.emplace_back();
    model_.scenes[0].name = "Showcase";
    model_.defaultScene = 0;
}

// Brings a loaded model to the state the other methods index without checks: a buffer 0 and a
// default scene that exists. A first buffer with a URI is refused, because the binary chunk of a
// .glb can only be a first buffer that has none. A default scene of -1, or one past the end,
// becomes 0.
GltfBuilder::GltfBuilder(tinygltf::Model model) : model_(std::move(model))
{
    if (model_.buffers.empty()) model_.buffers.emplace_back();
    if (!model_.buffers[0].uri.empty()) throw std::runtime_error("the first buffer is not embedded");
    if (model_.scenes.empty()) model_.scenes.emplace_back();
    if (model_.defaultScene < 0 || size_t(model_.defaultScene) >= model_.scenes.size()) model_.defaultScene = 0;
}

int GltfBuilder::addBufferView(const void* data, size_t bytes, int target)
{
    std::vector<unsigned char>& buffer = model_.buffers[0].data;
    // A buffer of 10 bytes grows to 12, and one of 12 is left alone. The padding has to come
    // before byteOffset is read, and the insert after it.
    buffer.resize((buffer.size() + 3) & ~size_t(3), 0); // accessors need 4-byte alignment
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.size();
    view.byteLength = bytes;
    view.target = target;
    const auto* bytesIn = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), bytesIn, bytesIn + bytes);
    model_.bufferViews.push_back(view);
    return int(model_.bufferViews.size() - 1);
}

// The accessor's own byte offset stays 0, so its data starts at the first byte of the view.
int GltfBuilder::addAccessor(int bufferView, int componentType, size_t count, int type, std::vector<double> minValues,
                             std::vector<double> maxValues)
{
    tinygltf::Accessor accessor;
    accessor.bufferView = bufferView;
    accessor.componentType = componentType;
    accessor.count = count;
    accessor.type = type;
    accessor.minValues = std::move(minValues);
    accessor.maxValues = std::move(maxValues);
    model_.accessors.push_back(accessor);
    return int(model_.accessors.size() - 1);
}

int GltfBuilder::addFloatAccessor(const std::vector<float>& values, int type, int components, int target,
                                  bool withBounds)
{
    const size_t count = values.size() / size_t(components);
    std::vector<double> lo, hi;
    if (withBounds) {
        lo.assign(size_t(components), std::numeric_limits<double>::max());
        // lowest() is the most negative double. min() is the smallest positive one and would give
        // a wrong maximum wherever all values of a component are negative.
        hi.assign(size_t(components), std::numeric_limits<double>::lowest());
        // Values are interleaved, so the remainder picks the component: in xyz data, value 7 is a
        // y because 7 % 3 = 1.
        for (size_t i = 0; i < values.size(); ++i) {
            lo[i % size_t(components)] = std::min(lo[i % size_t(components)], double(values[i]));
            hi[i % size_t(components)] = std::max(hi[i % size_t(components)], double(values[i]));
        }
    }
    const int view = addBufferView(values.data(), values.size() * sizeof(float), target);
    return addAccessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, count, type, lo, hi);
}

int GltfBuilder::addMesh(const std::string& name, const MeshData& mesh, int material, IndexWidth width)
{
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.material = material;
    // glTF requires bounds on POSITION but not on the other attributes, so only this call asks for
    // them.
    primitive.attributes["POSITION"] =
        addFloatAccessor(mesh.positions, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
    primitive.attributes["NORMAL"] =
        addFloatAccessor(mesh.normals, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    primitive.attributes["TEXCOORD_0"] =
        addFloatAccessor(mesh.texCoords, TINYGLTF_TYPE_VEC2, 2, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    primitive.attributes["TANGENT"] =
        addFloatAccessor(mesh.tangents, TINYGLTF_TYPE_VEC4, 4, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    if (width == IndexWidth::Bits16) {
        // With 65535 vertices the highest index is 65534; glTF keeps 65535 free as the
        // primitive-restart value. Without this check the narrowing below would wrap larger
        // indices onto other vertices without an error.
        if (mesh.vertexCount() > 65535) throw std::runtime_error(name + ": too many vertices for 16-bit indices");
        std::vector<uint16_t> narrow(mesh.indices.begin(), mesh.indices.end());
        const int view = addBufferView(narrow.data(), narrow.size() * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        primitive.indices =
            addAccessor(view, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, narrow.size(), TINYGLTF_TYPE_SCALAR);
    } else {
        const int view =
            addBufferView(mesh.indices.data(), mesh.indices.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        primitive.indices =
            addAccessor(view, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, mesh.indices.size(), TINYGLTF_TYPE_SCALAR);
    }
    tinygltf::Mesh gltfMesh;
    gltfMesh.name = name;
    gltfMesh.primitives.push_back(primitive);
    model_.meshes.push_back(gltfMesh);
    return int(model_.meshes.size() - 1);
}

int GltfBuilder::addMeshVariant(const std::string& name, int mesh, int material)
{
    // The copied primitives hold accessor numbers, not geometry, so a variant adds no bytes to the
    // buffer.
    tinygltf::Mesh variant = model_.meshes[size_t(mesh)];
    variant.name = name;
    for (tinygltf::Primitive& primitive : variant.primitives)
        primitive.material = material;
    model_.meshes.push_back(variant);
    return int(model_.meshes.size() - 1);
}

int GltfBuilder::addPngTexture(const std::string& name, const std::vector<uint8_t>& png, int sampler)
{
    tinygltf::Image image;
    image.name = name;
    image.mimeType = "image/png";
    // Target 0 means none, since glTF's targets are for vertex and index data. An image in a
    // buffer view must state its MIME type, which is set above.
    image.bufferView = addBufferView(png.data(), png.size(), 0);
    model_.images.push_back(image);
    tinygltf::Texture texture;
    texture.name = name;
    texture.source = int(model_.images.size() - 1);
    texture.sampler = sampler;
    model_.textures.push_back(texture);
    return int(model_.textures.size() - 1);
}

int GltfBuilder::addSampler(int wrapS, int wrapT)
{
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    sampler.wrapS = wrapS;
    sampler.wrapT = wrapT;
    model_.samplers.push_back(sampler);
    return int(model_.samplers.size() - 1);
}

int GltfBuilder::addMaterial(const tinygltf::Material& material)
{
    model_.materials.push_back(material);
    return int(model_.materials.size() - 1);
}

int GltfBuilder::addNode(const tinygltf::Node& node)
{
    model_.nodes.push_back(node);
    return int(model_.nodes.size() - 1);
}

// Give a child to one parent only: glTF nodes form strict trees.
void GltfBuilder::addChild(int parent, int child) { model_.nodes[size_t(parent)].children.push_back(child); }

int GltfBuilder::addCamera(const tinygltf::Camera& camera)
{
    model_.cameras.push_back(camera);
    return int(model_.cameras.size() - 1);
}

int GltfBuilder::addLight(const tinygltf::Light& light)
{
    model_.lights.push_back(light);
    // The model must declare the extension once, however many lights it has.
    if (std::find(model_.extensionsUsed.begin(), model_.extensionsUsed.end(), "KHR_lights_punctual") ==
        model_.extensionsUsed.end())
        model_.extensionsUsed.push_back("KHR_lights_punctual");
    return int(model_.lights.size() - 1);
}

int GltfBuilder::addTimes(const std::vector<float>& times)
{
    // glTF requires the minimum and maximum of key times, hence the bounds.
    return addFloatAccessor(times, TINYGLTF_TYPE_SCALAR, 1, 0, true);
}

void GltfBuilder::addChannel(tinygltf::Animation& animation, int node, const std::string& path, int timesAccessor,
                             const std::vector<float>& values)
{
    // The path sets the layout: ten keys take 40 floats for a rotation and 30 for a translation or
    // scale. The values must match the keys behind timesAccessor one for one.
    const bool rotation = path == "rotation";
    const int output =
        addFloatAccessor(values, rotation ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, rotation ? 4 : 3, 0, false);
    tinygltf::AnimationSampler sampler;
    sampler.input = timesAccessor;
    sampler.output = output;
    sampler.interpolation = "LINEAR";
    animation.samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    // Channels number samplers within their own animation, not across the model.
    channel.sampler = int(animation.samplers.size() - 1);
    channel.target_node = node;
    channel.target_path = path;
    animation.channels.push_back(channel);
}

void GltfBuilder::addAnimation(tinygltf::Animation animation) { model_.animations.push_back(std::move(animation)); }

void GltfBuilder::writeGlb(const std::string& path)
{
    // Root nodes that no scene lists yet join the default scene.
    std::vector<bool> listed(model_.nodes.size(), false);
    for (const tinygltf::Node& node : model_.nodes)
        for (int child : node.children)
            listed[size_t(child)] = true;
    for (const tinygltf::Scene& scene : model_.scenes)
        for (int root : scene.nodes)
            listed[size_t(root)] = true;
    // Roots added here count as listed next time, so writing twice does not list a node twice.
    for (size_t i = 0; i < model_.nodes.size(); ++i)
        if (!listed[i]) model_.scenes[size_t(model_.defaultScene)].nodes.push_back(int(i));

    // The binary chunk's length is a multiple of 4, so the buffer is padded to match it.
    model_.buffers[0].data.resize((model_.buffers[0].data.size() + 3) & ~size_t(3), 0);
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToStream(&model_, stream, false, true))
        throw std::runtime_error("could not serialise the glTF model");
    // The file is opened only once serialising has succeeded, so a failure there leaves an
    // existing file untouched.
    const std::string bytes = stream.str();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this check covers it.
    if (!file) throw std::runtime_error("could not write " + path);
}

tinygltf::Value flags(const std::vector<std::pair<std::string, bool>>& entries)
{
    tinygltf::Value::Object object;
    // A repeated key keeps its last value.
    for (const auto& [key, value] : entries)
        object[key] = tinygltf::Value(value);
    return tinygltf::Value(object);
}

} // namespace lumenvale::content
