/*
 * Assembles small glTF models in memory and turns them into binary glTF bytes that SceneLoader
 * reads, so a test needs no asset files. Geometry and animation data are appended to one shared
 * buffer, on which buffer views and then accessors are laid. The adders return the index of what
 * they appended, to be passed to later calls; indices are not checked, and a mesh or node must
 * exist before a primitive or light is attached to it. The free functions take a finished model,
 * which a test may have edited by hand, write it through glb() and load the result, giving back
 * either the scene or the error text.
 */
#include "GltfBuilder.h"

#include <sstream>
#include <stdexcept>

GltfBuilder::GltfBuilder()
{
    model.asset.version = "2.0";
    // addView() writes to buffer 0 without checking that it exists.
    model.buffers.emplace_back();
}

// Converts a number of scalars into a number of accessor elements: 12 floats are 4 VEC3 or 3 VEC4.
// The division drops an incomplete last element, and types not listed count as scalars.
size_t GltfBuilder::count(size_t values, int type)
{
    switch (type) {
    case TINYGLTF_TYPE_VEC2:
        return values / 2;
    case TINYGLTF_TYPE_VEC3:
        return values / 3;
    case TINYGLTF_TYPE_VEC4:
        return values / 4;
    default:
        return values;
    }
}

// Appends a copy of the bytes to buffer 0, so the caller's memory may go away afterwards. A stride
// of 0 means tightly packed elements.
int GltfBuilder::addView(const void* bytes, size_t size, size_t byteStride)
{
    std::vector<unsigned char>& data = model.buffers[0].data;
    // glTF wants accessor data aligned to its component size, and 4 covers the largest component,
    // a float or 32-bit index. After three 16-bit indices, 6 bytes, two zeros are added and the
    // next view starts at 8. The padding comes before the offset is taken, so it belongs to no
    // view.
    while (data.size() % 4 != 0) {
        data.push_back(0);
    }
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = size;
    view.byteStride = byteStride;
    const auto* p = static_cast<const unsigned char*>(bytes);
    data.insert(data.end(), p, p + size);
    model.bufferViews.push_back(view);
    return int(model.bufferViews.size() - 1);
}

// `n` counts elements, not scalars, and `byteOffset` is relative to the view, so several accessors
// can share one interleaved view. Neither is compared with the length of the view here.
int GltfBuilder::addAccessorOnView(int view, size_t n, int componentType, int type, bool normalized, size_t byteOffset)
{
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.byteOffset = byteOffset;
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = n;
    accessor.normalized = normalized;
    model.accessors.push_back(accessor);
    return int(model.accessors.size() - 1);
}

// Adds a triangle list to an existing mesh and returns its position within that mesh, not within
// the model. Only positions and indices come from the caller; the other attributes are constants
// repeated once per position, so the accessors agree in length.
int GltfBuilder::addPrimitive(int mesh, const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices,
                              int material)
{
    std::vector<float> pos, nrm, uv, tan;
    for (const Vec3& p : positions) {
        pos.insert(pos.end(), {p.x, p.y, p.z});
        // The normal is +Z and the tangent +X with handedness 1, which are perpendicular and fit
        // triangles lying in the XY plane.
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
    auto& primitives = model.meshes[size_t(mesh)].primitives;
    primitives.push_back(primitive);
    return int(primitives.size() - 1);
}

// The empty mesh is appended first because addPrimitive() looks it up by index.
int GltfBuilder::addMesh(const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices, int material)
{
    model.meshes.emplace_back();
    int mesh = int(model.meshes.size() - 1);
    addPrimitive(mesh, positions, indices, material);
    return mesh;
}

// Use -1 as `mesh` for a node without one. The node is only appended to the node list; scenes and
// child lists are left as they are.
int GltfBuilder::addNode(int mesh, const std::string& name)
{
    tinygltf::Node node;
    node.mesh = mesh;
    // The writer turns a node with no members into null, which readers refuse.
    node.name = name.empty() ? "node" + std::to_string(model.nodes.size()) : name;
    model.nodes.push_back(node);
    return int(model.nodes.size() - 1);
}

int GltfBuilder::addMaterial(const std::string& alphaMode)
{
    tinygltf::Material material;
    material.alphaMode = alphaMode;
    model.materials.push_back(material);
    return int(model.materials.size() - 1);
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
            // Red and green hold the column and row, so a test can tell which pixel it got and
            // notice a flip. Both wrap at 256: column 256 is stored as 0.
            image.image.insert(image.image.end(), {uint8_t(x), uint8_t(y), 7, 255});
        }
    }
    model.images.push_back(image);
    return int(model.images.size() - 1);
}

int GltfBuilder::addTexture(int image)
{
    tinygltf::Texture texture;
    texture.source = image;
    texture.name = "texture" + std::to_string(model.textures.size()); // never an empty object
    model.textures.push_back(texture);
    return int(model.textures.size() - 1);
}

int GltfBuilder::addLight(const std::string& type, double intensity, double range)
{
    tinygltf::Light light;
    light.type = type;
    light.intensity = intensity;
    light.range = range;
    model.lights.push_back(light);
    return int(model.lights.size() - 1);
}

void GltfBuilder::attachLight(int node, int light)
{
    // The extension holds just the index of the light in the model's list. Attaching a second
    // light to the same node replaces the first.
    model.nodes[size_t(node)].extensions["KHR_lights_punctual"] = object({{"light", tinygltf::Value(light)}});
}

// The field of view is vertical and in radians, as glTF defines it.
int GltfBuilder::addPerspectiveCamera(double yfov, double aspect, double znear, double zfar)
{
    tinygltf::Camera camera;
    camera.type = "perspective";
    camera.perspective.yfov = yfov;
    camera.perspective.aspectRatio = aspect;
    camera.perspective.znear = znear;
    camera.perspective.zfar = zfar;
    model.cameras.push_back(camera);
    return int(model.cameras.size() - 1);
}

// Makes an animation with one channel. `values` is flat: two linear rotation keys need 2 * 4 = 8
// floats, and a cubic spline needs three times as many because a key carries two tangents. The
// lengths are not compared here.
int GltfBuilder::addAnimation(int node, const std::string& path, const std::vector<float>& times,
                              const std::vector<float>& values, const std::string& interpolation)
{
    tinygltf::AnimationSampler sampler;
    sampler.input = addFloats(times, TINYGLTF_TYPE_SCALAR);
    // Rotations are quaternions with four components; any other path is described as three, which
    // fits translation and scale.
    sampler.output = addFloats(values, path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
    sampler.interpolation = interpolation;
    tinygltf::AnimationChannel channel;
    // Sampler indices are local to their animation, so 0 is right however many animations the
    // model already has.
    channel.sampler = 0;
    channel.target_node = node;
    channel.target_path = path;
    tinygltf::Animation animation;
    animation.samplers.push_back(sampler);
    animation.channels.push_back(channel);
    model.animations.push_back(animation);
    return int(model.animations.size() - 1);
}

std::vector<uint8_t> GltfBuilder::glb() const
{
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    // Dropping the empty buffer must not alter the builder, which can be extended and written
    // again.
    tinygltf::Model copy = model;
    if (copy.buffers.size() == 1 && copy.buffers[0].data.empty()) {
        copy.buffers.clear(); // an empty BIN chunk is not valid
    }
    // The flags ask for no pretty printing and for the binary container.
    if (!writer.WriteGltfSceneToStream(&copy, stream, false, true)) {
        throw std::logic_error("fixture could not be written");
    }
    std::string bytes = stream.str();
    return {bytes.begin(), bytes.end()};
}

std::unique_ptr<Scene> loadGlb(const tinygltf::Model& model, SceneLoader* loader)
{
    GltfBuilder builder;
    builder.model = model;
    std::vector<uint8_t> bytes = builder.glb();
    SceneLoader local;
    // Passing a loader lets the caller keep it and look at it after the load; it is not owned
    // here. The local one ends with this function, while the scene is handed to the caller.
    SceneLoader& used = loader != nullptr ? *loader : local;
    return used.loadFromMemory(bytes.data(), bytes.size(), "fixture.glb");
}

std::string loadErrorFromBytes(const std::vector<uint8_t>& bytes)
{
    try {
        // The loader is created inside the try block, so an exception from its construction is
        // returned as text as well.
        SceneLoader loader;
        loader.loadFromMemory(bytes.data(), bytes.size(), "fixture.glb");
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string loadError(const tinygltf::Model& model)
{
    GltfBuilder builder;
    builder.model = model;
    // glb() runs outside the try block of loadErrorFromBytes(), so a fixture that cannot be
    // written throws into the test and is not mistaken for a load error.
    return loadErrorFromBytes(builder.glb());
}

// The pair has a const key because it must be exactly the element type of the map behind a
// tinygltf object.
tinygltf::Value object(std::initializer_list<std::pair<const std::string, tinygltf::Value>> entries)
{
    return tinygltf::Value(tinygltf::Value::Object(entries));
}
