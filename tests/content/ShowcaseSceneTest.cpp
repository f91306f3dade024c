// Checks the generated showcase scene against the conventions the viewer relies on.
#include <gtest/gtest.h>

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Loads the generated binary glTF once and checks it as data, without running the viewer. Every
// test takes the same read-only model from scene(), so none depends on another having run. The
// helpers turn raw accessors into flat arrays, work out which nodes animations move, and build
// rest-pose world matrices. The tests then go from geometry through sky, textures, materials and
// lights to animation and the camera's path. Sizes and indices are asserted where later steps read
// through them, while most other conditions are only expected, so one run can report several
// failures.
const tinygltf::Model& scene()
{
    // The static initializer runs on the first call only, so load errors and warnings are reported
    // in whichever test asks for the scene first. The model is returned even when loading failed.
    static const tinygltf::Model model = [] {
        tinygltf::Model m;
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        const bool ok = loader.LoadBinaryFromFile(&m, &err, &warn, LUMENVALE_SCENE_FILE);
        EXPECT_TRUE(ok) << err;
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_TRUE(warn.empty()) << warn;
        return m;
    }();
    return model;
}

// Copies an accessor into one flat array, so element i starts at i times the component count. T
// must have the size of the accessor's component type: a float VEC3 gives 3 components and an
// expected stride of 12 bytes. An interleaved buffer view has a larger stride and fails the check.
template <typename T>
std::vector<T> readAccessor(const tinygltf::Model& m, int index)
{
    const tinygltf::Accessor& a = m.accessors.at(size_t(index));
    const tinygltf::BufferView& v = m.bufferViews.at(size_t(a.bufferView));
    const int components = tinygltf::GetNumComponentsInType(uint32_t(a.type));
    const size_t stride = size_t(a.ByteStride(v));
    EXPECT_EQ(stride, sizeof(T) * size_t(components)) << "accessors are tightly packed";
    std::vector<T> out(a.count * size_t(components));
    // The start is the sum of two offsets: the view's place in the buffer and the accessor's place
    // in the view.
    const unsigned char* base = m.buffers.at(size_t(v.buffer)).data.data() + v.byteOffset + a.byteOffset;
    for (size_t i = 0; i < a.count; ++i)
        std::memcpy(&out[i * size_t(components)], base + i * stride, stride);
    return out;
}

// Widens 16-bit indices to 32 bits so that callers handle a single type. Any other component type
// is read as 32-bit.
std::vector<uint32_t> readIndices(const tinygltf::Model& m, int index)
{
    const tinygltf::Accessor& a = m.accessors.at(size_t(index));
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        const std::vector<uint16_t> narrow = readAccessor<uint16_t>(m, index);
        return {narrow.begin(), narrow.end()};
    }
    return readAccessor<uint32_t>(m, index);
}

// Nodes that some animation channel targets, plus everything below them.
std::vector<bool> movingNodes(const tinygltf::Model& m)
{
    std::vector<bool> moving(m.nodes.size(), false);
    // A child inherits its parent's motion even when no channel names it, so the mark runs down
    // the whole subtree. Being targeted is what counts; the key values are not looked at.
    std::function<void(int)> mark = [&](int n) {
        moving[size_t(n)] = true;
        for (int c : m.nodes[size_t(n)].children)
            mark(c);
    };
    for (const auto& animation : m.animations)
        for (const auto& channel : animation.channels)
            mark(channel.target_node);
    return moving;
}

// Gives the index into the model's light list, or -1 for a node without a light, so callers must
// test the sign before indexing.
int lightOf(const tinygltf::Node& node)
{
    const auto it = node.extensions.find("KHR_lights_punctual");
    if (it == node.extensions.end() || !it->second.Has("light")) return -1;
    return it->second.Get("light").GetNumberAsInt();
}

// A flag the viewer reads: absent, or a JSON boolean.
std::optional<bool> flag(const tinygltf::Value& extras, const char* key)
{
    if (!extras.IsObject() || !extras.Has(key)) return std::nullopt;
    const tinygltf::Value& v = extras.Get(key);
    // A value of another type, such as the number 1, fails the running test and is then treated as
    // absent.
    EXPECT_TRUE(v.IsBool()) << key << " should be written as a boolean";
    return v.IsBool() ? std::optional<bool>(v.Get<bool>()) : std::nullopt;
}

using Matrix = std::array<double, 16>; // column-major, as glTF

// Computes a * b, which applies b first and a second, so a parent goes on the left and its child
// on the right. Element 12, the x translation, is a[0]*b[12] + a[4]*b[13] + a[8]*b[14] +
// a[12]*b[15].
Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[size_t(c * 4 + row)] += a[size_t(k * 4 + row)] * b[size_t(c * 4 + k)];
    return r;
}

// Builds translation * rotation * scale, with the identity value for each part the node leaves
// out. A full matrix takes precedence over the three parts.
Matrix localMatrix(const tinygltf::Node& n)
{
    if (n.matrix.size() == 16) {
        Matrix m;
        std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
        return m;
    }
    const double tx = n.translation.size() == 3 ? n.translation[0] : 0,
                 ty = n.translation.size() == 3 ? n.translation[1] : 0,
                 tz = n.translation.size() == 3 ? n.translation[2] : 0;
    // The quaternion is stored as x, y, z, w, and without one w is 1, which means no rotation. It
    // must have unit length for the formula below to give a pure rotation.
    const double x = n.rotation.size() == 4 ? n.rotation[0] : 0, y = n.rotation.size() == 4 ? n.rotation[1] : 0,
                 z = n.rotation.size() == 4 ? n.rotation[2] : 0, w = n.rotation.size() == 4 ? n.rotation[3] : 1;
    const double sx = n.scale.size() == 3 ? n.scale[0] : 1, sy = n.scale.size() == 3 ? n.scale[1] : 1,
                 sz = n.scale.size() == 3 ? n.scale[2] : 1;
    // Each group of four is a column: the images of the x, y and z axes, each multiplied by its
    // scale, then the translation. For a quarter turn about y, y and w are both about 0.7071, so
    // the first column becomes (0, 0, -1) and x points along -z.
    return {(1 - 2 * (y * y + z * z)) * sx,
            2 * (x * y + w * z) * sx,
            2 * (x * z - w * y) * sx,
            0,
            2 * (x * y - w * z) * sy,
            (1 - 2 * (x * x + z * z)) * sy,
            2 * (y * z + w * x) * sy,
            0,
            2 * (x * z + w * y) * sz,
            2 * (y * z - w * x) * sz,
            (1 - 2 * (x * x + y * y)) * sz,
            0,
            tx,
            ty,
            tz,
            1};
}

// World matrices of the nodes as stored, before any animation is applied, indexed like the model's
// nodes.
std::vector<Matrix> restWorldMatrices(const tinygltf::Model& m)
{
    std::vector<Matrix> world(m.nodes.size());
    std::vector<bool> isChild(m.nodes.size(), false);
    for (const auto& node : m.nodes)
        for (int c : node.children)
            isChild[size_t(c)] = true;
    // A node's matrix is stored before its children are visited, because they are handed a
    // reference to it. The vector has its full size from the start, so that reference stays valid
    // throughout the recursion.
    std::function<void(int, const Matrix&)> visit = [&](int n, const Matrix& parent) {
        world[size_t(n)] = multiply(parent, localMatrix(m.nodes[size_t(n)]));
        for (int c : m.nodes[size_t(n)].children)
            visit(c, world[size_t(n)]);
    };
    const Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Starting only from nodes that are nobody's child makes sure each parent's matrix exists
    // first. Visiting a child from here would overwrite its world matrix with one that ignores its
    // parents.
    for (size_t i = 0; i < m.nodes.size(); ++i)
        if (!isChild[i]) visit(int(i), identity);
    return world;
}

// Flat arrays sharing one key index k: times[k], three position floats from 3 * k and four
// rotation floats from 4 * k.
struct CameraKeys {
    std::vector<float> times, positions, rotations;
};

// Gathers the keys of every channel that targets the camera. A path other than translation goes to
// rotations, and times comes from the last channel read, so callers that index by key must check
// that the three sizes agree.
CameraKeys cameraKeys(const tinygltf::Model& m, int cameraNode)
{
    CameraKeys keys;
    for (const auto& animation : m.animations) {
        for (const auto& channel : animation.channels) {
            if (channel.target_node != cameraNode) continue;
            const auto& sampler = animation.samplers.at(size_t(channel.sampler));
            keys.times = readAccessor<float>(m, sampler.input);
            (channel.target_path == "translation" ? keys.positions : keys.rotations) =
                readAccessor<float>(m, sampler.output);
        }
    }
    return keys;
}

// Returns -1 if no node holds a camera, and the last such node if several do.
int cameraNodeOf(const tinygltf::Model& m)
{
    int cameraNode = -1;
    for (size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].camera >= 0) cameraNode = int(i);
    return cameraNode;
}

// Angle in radians of the rotation that leads from one unit quaternion to the other. The dot
// product is the cosine of half that angle: 0.9962 is cos 5°, so the result is 10°. Its absolute
// value is taken because q and -q are the same rotation, and the cap at 1 keeps rounding from
// making acos return NaN.
double quatAngle(const float* a, const float* b)
{
    double d = 0;
    for (int i = 0; i < 4; ++i)
        d += double(a[i]) * b[i];
    return 2 * std::acos(std::min(1.0, std::abs(d)));
}

TEST(ShowcaseScene, EveryPrimitiveCarriesTheFourAttributesAndValidIndices)
{
    const tinygltf::Model& m = scene();
    ASSERT_FALSE(m.meshes.empty());
    const std::pair<const char*, int> required[] = {{"POSITION", TINYGLTF_TYPE_VEC3},
                                                    {"NORMAL", TINYGLTF_TYPE_VEC3},
                                                    {"TEXCOORD_0", TINYGLTF_TYPE_VEC2},
                                                    {"TANGENT", TINYGLTF_TYPE_VEC4}};
    std::set<int> indexTypes;
    size_t triangles = 0;
    for (const auto& mesh : m.meshes) {
        for (const auto& p : mesh.primitives) {
            SCOPED_TRACE(mesh.name);
            EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES);
            EXPECT_GE(p.material, 0);
            // The position count is the yardstick: the other attributes must have one entry for
            // each position, since one index selects from all of them.
            const size_t vertices = m.accessors.at(size_t(p.attributes.at("POSITION"))).count;
            for (const auto& [name, type] : required) {
                ASSERT_TRUE(p.attributes.count(name)) << name;
                const tinygltf::Accessor& a = m.accessors.at(size_t(p.attributes.at(name)));
                EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT) << name;
                EXPECT_EQ(a.type, type) << name;
                EXPECT_EQ(a.count, vertices) << name;
            }
            // Normal and tangent must be unit length and perpendicular, because a shader completes
            // the tangent frame with their cross product. The tangent's fourth component gives
            // only the sign of that third axis, hence exactly 1 or -1.
            const std::vector<float> normals = readAccessor<float>(m, p.attributes.at("NORMAL"));
            const std::vector<float> tangents = readAccessor<float>(m, p.attributes.at("TANGENT"));
            for (size_t v = 0; v < vertices; ++v) {
                const float* n = &normals[3 * v];
                const float* t = &tangents[4 * v];
                ASSERT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-4);
                ASSERT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 1.0, 1e-4);
                ASSERT_NEAR(n[0] * t[0] + n[1] * t[1] + n[2] * t[2], 0.0, 1e-3);
                ASSERT_TRUE(t[3] == 1.0f || t[3] == -1.0f);
            }
            ASSERT_GE(p.indices, 0);
            indexTypes.insert(m.accessors.at(size_t(p.indices)).componentType);
            const std::vector<uint32_t> indices = readIndices(m, p.indices);
            EXPECT_EQ(indices.size() % 3, 0u);
            // Comparing the largest index is enough to cover the whole list. Valid values run from
            // 0 to vertices - 1.
            EXPECT_LT(*std::max_element(indices.begin(), indices.end()), vertices);
            triangles += indices.size() / 3;
        }
    }
    // Both index widths have to occur somewhere in the scene, so that a loader has to handle each
    // of them.
    EXPECT_TRUE(indexTypes.count(TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT));
    EXPECT_TRUE(indexTypes.count(TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT));
    EXPECT_LT(triangles, 200000u) << "kept light enough for a software rasterizer";
}

// Front faces (counter-clockwise) agree with the vertex normals; for the sky sphere both
// point inwards, so the sky is seen from inside.
TEST(ShowcaseScene, TrianglesFaceTheirNormals)
{
    const tinygltf::Model& m = scene();
    for (const auto& mesh : m.meshes) {
        for (const auto& p : mesh.primitives) {
            SCOPED_TRACE(mesh.name);
            const std::vector<float> pos = readAccessor<float>(m, p.attributes.at("POSITION"));
            const std::vector<float> nrm = readAccessor<float>(m, p.attributes.at("NORMAL"));
            const std::vector<uint32_t> idx = readIndices(m, p.indices);
            // Counted rather than asserted per triangle, so a wrongly wound mesh gives one failure
            // with a total instead of thousands.
            size_t disagreeing = 0;
            for (size_t i = 0; i < idx.size(); i += 3) {
                const float* a = &pos[3 * idx[i]];
                const float* b = &pos[3 * idx[i + 1]];
                const float* c = &pos[3 * idx[i + 2]];
                const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                // The cross product of the two edges points to the side from which a, b, c run
                // counter-clockwise.
                const double f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
                double d = 0;
                for (int k = 0; k < 3; ++k)
                    d += f[k] * (nrm[3 * idx[i] + k] + nrm[3 * idx[i + 1] + k] + nrm[3 * idx[i + 2] + k]);
                // The sum of the three vertex normals stands for their average, as only the sign
                // matters. A triangle without area has a zero cross product, so it counts as
                // disagreeing too.
                if (d <= 0) ++disagreeing;
            }
            EXPECT_EQ(disagreeing, 0u);
        }
    }
}

TEST(ShowcaseScene, SkySphereIsUnlitInwardFacingAndInsideTheFarPlane)
{
    const tinygltf::Model& m = scene();
    std::vector<const tinygltf::Node*> skies;
    for (const auto& node : m.nodes)
        if (node.name == "__SkySphere__") skies.push_back(&node);
    ASSERT_EQ(skies.size(), 1u);
    ASSERT_GE(skies[0]->mesh, 0);
    const tinygltf::Primitive& p = m.meshes.at(size_t(skies[0]->mesh)).primitives.at(0);
    const tinygltf::Material& material = m.materials.at(size_t(p.material));
    EXPECT_GE(material.emissiveTexture.index, 0);
    // The flags must be present and false. An absent flag is an empty optional, which does not
    // equal false, and fails.
    for (const char* key : {"castsShadows", "reflective", "receivesLighting"})
        EXPECT_EQ(flag(material.extras, key), std::optional<bool>(false)) << key;

    // The viewer uploads emissive textures as 8-bit sRGB, so the sky must be one.
    const tinygltf::Image& skyImage = m.images.at(size_t(m.textures.at(size_t(material.emissiveTexture.index)).source));
    EXPECT_EQ(skyImage.bits, 8);
    EXPECT_EQ(skyImage.width, 2 * skyImage.height) << "equirectangular";

    const std::vector<float> pos = readAccessor<float>(m, p.attributes.at("POSITION"));
    const std::vector<float> nrm = readAccessor<float>(m, p.attributes.at("NORMAL"));
    double radius = 0;
    // The vertices are taken relative to the mesh's origin, so each position is also the outward
    // direction there and an inward normal gives a negative dot product. The radius is that of the
    // farthest vertex.
    for (size_t v = 0; v < pos.size(); v += 3) {
        radius =
            std::max(radius, std::sqrt(double(pos[v]) * pos[v] + pos[v + 1] * pos[v + 1] + pos[v + 2] * pos[v + 2]));
        ASSERT_LT(pos[v] * nrm[v] + pos[v + 1] * nrm[v + 1] + pos[v + 2] * nrm[v + 2], 0.0f) << "normals face inwards";
    }
    EXPECT_TRUE(skies[0]->matrix.empty() && skies[0]->scale.empty()) << "radius is the mesh's own";
    ASSERT_FALSE(m.cameras.empty());
    // The margin leaves room for a camera away from the sphere's centre: with a radius of 100 the
    // far plane must lie beyond 150, which still reaches the opposite side from 50 off centre.
    for (const auto& camera : m.cameras)
        EXPECT_GT(camera.perspective.zfar, radius * 1.5);
}

TEST(ShowcaseScene, TexturesCoverAllMapKindsWithALargeAndA16BitImage)
{
    const tinygltf::Model& m = scene();
    bool fullyTextured = false;
    for (const auto& material : m.materials) {
        // All four maps must sit on the same material; having them spread over several does not
        // count.
        fullyTextured |= material.pbrMetallicRoughness.baseColorTexture.index >= 0 &&
                         material.pbrMetallicRoughness.metallicRoughnessTexture.index >= 0 &&
                         material.normalTexture.index >= 0 && material.occlusionTexture.index >= 0;
    }
    EXPECT_TRUE(fullyTextured) << "a material with base colour, metallic-roughness, normal and occlusion maps";

    // Collected by image rather than by texture, because several textures can refer to one image
    // and the bit depth belongs to the image.
    std::set<int> emissiveImages;
    for (const auto& material : m.materials)
        if (material.emissiveTexture.index >= 0)
            emissiveImages.insert(m.textures.at(size_t(material.emissiveTexture.index)).source);
    bool large = false, sixteenBit = false;
    for (size_t i = 0; i < m.images.size(); ++i) {
        const tinygltf::Image& image = m.images[i];
        SCOPED_TRACE(image.name);
        EXPECT_EQ(image.mimeType, "image/png");
        EXPECT_GE(image.bufferView, 0) << "embedded in the binary chunk";
        EXPECT_FALSE(image.image.empty()) << "decodes";
        // One side over the limit is enough, while an image of exactly 2048 by 2048 does not
        // count.
        large |= image.width > 2048 || image.height > 2048;
        if (image.bits == 16) {
            sixteenBit = true;
            EXPECT_FALSE(emissiveImages.count(int(i))) << "emissive textures are uploaded as 8-bit";
        }
    }
    EXPECT_TRUE(large) << "an image larger than 2048 for the small memory tiers to downscale";
    EXPECT_TRUE(sixteenBit);
}

TEST(ShowcaseScene, MaterialsSpanTheShadingCases)
{
    const tinygltf::Model& m = scene();
    // Each range starts inside out, so if no material of a kind is found the minimum stays 1 and
    // the maximum 0, and the roughness checks below fail.
    double metalMin = 1, metalMax = 0, dielectricMin = 1, dielectricMax = 0;
    bool blend = false, mask = false, emissive = false, mirror = false;
    std::set<std::string> flagsSeen;
    for (const auto& material : m.materials) {
        const auto& pbr = material.pbrMetallicRoughness;
        const bool textured = pbr.metallicRoughnessTexture.index >= 0;
        // With a metallic-roughness texture the factors are only multipliers, so they do not tell
        // the real roughness. Only materials without one count towards the ranges.
        if (!textured && pbr.metallicFactor >= 0.99) {
            metalMin = std::min(metalMin, pbr.roughnessFactor);
            metalMax = std::max(metalMax, pbr.roughnessFactor);
            // A material without the flag still counts as a mirror; only an explicit false rules
            // it out.
            mirror |= pbr.roughnessFactor <= 0.05 && flag(material.extras, "reflective") != std::optional<bool>(false);
        }
        if (!textured && pbr.metallicFactor <= 0.01) {
            dielectricMin = std::min(dielectricMin, pbr.roughnessFactor);
            dielectricMax = std::max(dielectricMax, pbr.roughnessFactor);
        }
        // Blending needs an alpha factor below 1 to show anything through, and a mask needs a base
        // colour texture to vary alpha across the surface.
        blend |= material.alphaMode == "BLEND" && pbr.baseColorFactor[3] < 1.0;
        mask |= material.alphaMode == "MASK" && pbr.baseColorTexture.index >= 0;
        // The sky is left out by its material name, so some other material has to glow. The
        // strongest colour channel decides, which lets a purely red emitter pass.
        emissive |= material.name != "Sky" &&
                    *std::max_element(material.emissiveFactor.begin(), material.emissiveFactor.end()) > 0.5;
        // Presence is what counts here, whether the flag is true or false.
        for (const char* key : {"castsShadows", "reflective", "receivesLighting"})
            if (flag(material.extras, key)) flagsSeen.insert(key);
    }
    EXPECT_LE(metalMin, 0.05);
    EXPECT_GE(metalMax, 0.95);
    EXPECT_LE(dielectricMin, 0.05);
    EXPECT_GE(dielectricMax, 0.95);
    EXPECT_TRUE(blend);
    EXPECT_TRUE(mask);
    EXPECT_TRUE(emissive);
    EXPECT_TRUE(mirror);
    EXPECT_EQ(flagsSeen.size(), 3u) << "material extras exercise every flag";

    bool reflectiveNode = false;
    for (const auto& node : m.nodes)
        reflectiveNode |= flag(node.extras, "reflective") == std::optional<bool>(true);
    EXPECT_TRUE(reflectiveNode) << "mesh nodes default to not reflective";
}

TEST(ShowcaseScene, LightsOfEveryKindSomeShadowedSomeMoving)
{
    const tinygltf::Model& m = scene();
    const std::vector<bool> moving = movingNodes(m);
    std::set<std::string> types, animatedTypes;
    bool shadowed = false;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const int light = lightOf(m.nodes[i]);
        if (light < 0) continue;
        const tinygltf::Light& l = m.lights.at(size_t(light));
        types.insert(l.type);
        if (moving[i]) animatedTypes.insert(l.type);
        // The shadow flag is read from the node that places the light, and only an explicit true
        // counts.
        shadowed |= flag(m.nodes[i].extras, "castsShadows") == std::optional<bool>(true);
        if (l.type == "spot") {
            // The inner angle must be strictly smaller, which leaves a band for the light to fade
            // out in. The outer limit of a quarter turn is the one the light extension sets.
            EXPECT_LT(l.spot.innerConeAngle, l.spot.outerConeAngle);
            EXPECT_LE(l.spot.outerConeAngle, 3.14159265 / 2);
        }
        EXPECT_GT(l.intensity, 0);
    }
    // Set equality demands all three kinds and rejects any other.
    EXPECT_EQ(types, (std::set<std::string>{"directional", "point", "spot"}));
    EXPECT_TRUE(animatedTypes.count("point") && animatedTypes.count("spot"));
    EXPECT_TRUE(shadowed);
    EXPECT_NE(std::find(m.extensionsUsed.begin(), m.extensionsUsed.end(), "KHR_lights_punctual"),
              m.extensionsUsed.end());
}

// The viewer re-sends an instance or light only when its node says "animated".
TEST(ShowcaseScene, ExactlyTheMovingNodesAreMarkedAnimated)
{
    const tinygltf::Model& m = scene();
    const std::vector<bool> moving = movingNodes(m);
    size_t movingMeshes = 0, matrixNodes = 0, trsNodes = 0;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const tinygltf::Node& node = m.nodes[i];
        SCOPED_TRACE(node.name);
        // A missing flag means still here, so only moving nodes need to carry it. Both directions
        // are checked: a moving node without it fails, and so does a still node with it.
        EXPECT_EQ(flag(node.extras, "animated").value_or(false), bool(moving[i]));
        if (moving[i] && node.mesh >= 0) ++movingMeshes;
        (node.matrix.empty() ? trsNodes : matrixNodes) += 1;
    }
    // Channels drive translation, rotation or scale, and a node with a full matrix has no such
    // parts to drive.
    for (const auto& animation : m.animations)
        for (const auto& channel : animation.channels)
            EXPECT_TRUE(m.nodes.at(size_t(channel.target_node)).matrix.empty()) << "animated nodes use TRS";
    EXPECT_GE(movingMeshes, 3u) << "rotating and orbiting objects";
    EXPECT_GT(matrixNodes, 0u);
    EXPECT_GT(trsNodes, 0u);
}

TEST(ShowcaseScene, AllAnimationsShareOneLoopPeriod)
{
    const tinygltf::Model& m = scene();
    ASSERT_FALSE(m.animations.empty());
    // End times are compared exactly, so 60 and 59.99 would be two periods. An animation that
    // ended early would hold its last pose or restart out of step with the rest.
    std::set<float> ends;
    for (const auto& animation : m.animations) {
        for (const auto& sampler : animation.samplers) {
            EXPECT_EQ(sampler.interpolation, "LINEAR");
            const std::vector<float> times = readAccessor<float>(m, sampler.input);
            ASSERT_GE(times.size(), 2u);
            EXPECT_EQ(times.front(), 0.0f);
            EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
            ends.insert(times.back());
        }
    }
    ASSERT_EQ(ends.size(), 1u) << "every animation ends when the loop does";
    // The period may be chosen within this range, but the test that samples the camera through the
    // viewer is written for 60 s and must change with it.
    EXPECT_GE(*ends.begin(), 40.0f);
    EXPECT_LE(*ends.begin(), 90.0f);
}

// Linear interpolation joins consecutive keys, so small steps between keys (and from the
// last key back to the first) mean a path without jumps.
TEST(ShowcaseScene, CameraPathMovesInSmallStepsAndClosesTheLoop)
{
    const tinygltf::Model& m = scene();
    const int cameraNode = cameraNodeOf(m);
    ASSERT_GE(cameraNode, 0);
    for (const auto& node : m.nodes)
        for (int c : node.children)
            ASSERT_NE(c, cameraNode) << "a root, so its keys are world positions";
    // All three arrays are indexed by the same k below, so the size checks have to come before the
    // loop.
    const auto [times, positions, rotations] = cameraKeys(m, cameraNode);
    ASSERT_GE(times.size(), 2u);
    ASSERT_EQ(positions.size(), 3 * times.size());
    ASSERT_EQ(rotations.size(), 4 * times.size());

    const size_t n = times.size();
    double longestStep = 0, widestTurn = 0, longestGap = 0;
    // Stops one key early because each pass reads key k and the next: 3 * k + 3 is the next key's
    // x, and 4 * k + 4 the start of its rotation.
    for (size_t k = 0; k + 1 < n; ++k) {
        longestGap = std::max(longestGap, double(times[k + 1] - times[k]));
        const double dx = positions[3 * k + 3] - positions[3 * k], dy = positions[3 * k + 4] - positions[3 * k + 1],
                     dz = positions[3 * k + 5] - positions[3 * k + 2];
        longestStep = std::max(longestStep, std::sqrt(dx * dx + dy * dy + dz * dz));
        widestTurn = std::max(widestTurn, quatAngle(&rotations[4 * k], &rotations[4 * k + 4]));
    }
    EXPECT_LE(longestGap, 0.5);
    EXPECT_LT(longestStep, 1.0) << "metres between keys";
    EXPECT_LT(widestTurn, 10.0 * 3.14159265 / 180) << "radians between keys";
    // The last key has to repeat the first, as playback jumps from the end of the period straight
    // back to its start.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(positions[3 * (n - 1) + size_t(c)], positions[size_t(c)], 1e-4);
    EXPECT_LT(quatAngle(&rotations[4 * (n - 1)], &rotations[0]), 1e-3) << "the last key is the first again";

    // The stored pose must match the first key, so that a viewer that shows the scene without
    // playing it starts from the same place.
    const tinygltf::Node& rest = m.nodes[size_t(cameraNode)];
    ASSERT_EQ(rest.translation.size(), 3u);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(rest.translation[size_t(c)], positions[size_t(c)], 1e-4) << "rests at the start";
}

// The flight keeps clear of the scenery that stands still (the camera never clips into it).
TEST(ShowcaseScene, CameraPathKeepsClearOfStaticGeometry)
{
    const tinygltf::Model& m = scene();
    const int cameraNode = cameraNodeOf(m);
    ASSERT_GE(cameraNode, 0);
    // The keys can be compared with world matrices directly because the camera node is a root,
    // which the path test asserts.
    const std::vector<float> positions = cameraKeys(m, cameraNode).positions;
    const std::vector<bool> moving = movingNodes(m);
    const std::vector<Matrix> world = restWorldMatrices(m);
    double closest = 1e9;
    std::string closestName;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const tinygltf::Node& node = m.nodes[i];
        // Moving nodes are skipped because only their rest pose is known here. The sky is skipped
        // because the camera flies inside it, and a point inside a box has distance 0.
        if (node.mesh < 0 || moving[i] || node.name == "__SkySphere__") continue;
        // Nearest point of the mesh's bounding box, found in the node's own space.
        const Matrix& w = world[i];
        // Determinant of the upper 3x3 part, which must not be zero: a node scaled to nothing
        // along one axis could not be inverted.
        const double det = w[0] * (w[5] * w[10] - w[9] * w[6]) - w[4] * (w[1] * w[10] - w[9] * w[2]) +
                           w[8] * (w[1] * w[6] - w[5] * w[2]);
        // Full inverse of that part, also stored by columns. The transpose would do for a pure
        // rotation but not for a scaled node.
        const double inv[9] = {
            (w[5] * w[10] - w[6] * w[9]) / det, (w[2] * w[9] - w[1] * w[10]) / det, (w[1] * w[6] - w[2] * w[5]) / det,
            (w[6] * w[8] - w[4] * w[10]) / det, (w[0] * w[10] - w[2] * w[8]) / det, (w[2] * w[4] - w[0] * w[6]) / det,
            (w[4] * w[9] - w[5] * w[8]) / det,  (w[1] * w[8] - w[0] * w[9]) / det,  (w[0] * w[5] - w[1] * w[4]) / det};
        for (const auto& p : m.meshes.at(size_t(node.mesh)).primitives) {
            const tinygltf::Accessor& a = m.accessors.at(size_t(p.attributes.at("POSITION")));
            for (size_t k = 0; k + 2 < positions.size(); k += 3) {
                const double rel[3] = {positions[k] - w[12], positions[k + 1] - w[13], positions[k + 2] - w[14]};
                double q[3];
                for (int r = 0; r < 3; ++r) {
                    const double local = inv[r] * rel[0] + inv[3 + r] * rel[1] + inv[6 + r] * rel[2];
                    // Clamping each coordinate to the box gives its nearest point: with a range of
                    // -1 to 1, 3 becomes 1 and 0.4 stays. A camera inside the box is left where it
                    // is and gets distance 0, even if the mesh is hollow there.
                    q[r] = std::clamp(local, a.minValues[size_t(r)], a.maxValues[size_t(r)]);
                }
                double d2 = 0;
                for (int r = 0; r < 3; ++r) {
                    // The point goes back to world space before measuring, since node units are
                    // not metres under scale. At scale 2, local 3 clamped to 1 means world 6
                    // against 2, so 4 metres rather than 2.
                    const double v =
                        w[size_t(r)] * q[0] + w[size_t(4 + r)] * q[1] + w[size_t(8 + r)] * q[2] + w[size_t(12 + r)];
                    d2 += (v - positions[k + size_t(r)]) * (v - positions[k + size_t(r)]);
                }
                if (std::sqrt(d2) < closest) {
                    closest = std::sqrt(d2);
                    closestName = node.name;
                }
            }
        }
    }
    EXPECT_GT(closest, 0.75) << "metres from " << closestName;
}

} // namespace
