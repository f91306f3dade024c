#include "ViewerConventions.h"

#include "ContentMath.h"
#include "Geometry.h"
#include "GltfBuilder.h"
#include "Textures.h"
#include "GltfConventions.h"
#include "NodePlacement.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace lumenvale::content {
namespace {

constexpr double ORBIT_MIN_SECONDS = 40.0;
constexpr double ORBIT_KEY_STEP = 0.25;
constexpr double CAMERA_YFOV = 0.8;
// The viewer's window is 1920 x 1080 and its projection takes the camera's aspect ratio as it
// stands, so any other ratio would stretch the picture.
constexpr double VIEWER_ASPECT = 16.0 / 9.0;
const char* const SKY_NAME = "__SkySphere__";

Mat4 multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[size_t(c * 4 + row)] += a[size_t(k * 4 + row)] * b[size_t(c * 4 + k)];
    return r;
}

Mat4 localMatrix(const tinygltf::Node& n)
{
    if (n.matrix.size() == 16) {
        Mat4 m;
        std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
        return m;
    }
    const Vec3 t = n.translation.size() == 3 ? Vec3{n.translation[0], n.translation[1], n.translation[2]} : Vec3{};
    const Quat r = n.rotation.size() == 4 ? Quat{n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]} : Quat{};
    const Vec3 s = n.scale.size() == 3 ? Vec3{n.scale[0], n.scale[1], n.scale[2]} : Vec3{1, 1, 1};
    return trsMatrix(t, r, s);
}

// At rest, in double precision, along the viewer's own walk of the hierarchy.
std::vector<Mat4> restWorldMatrices(const tinygltf::Model& m)
{
    const Mat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<Mat4> world(m.nodes.size(), identity);
    size_t revisits = 0;
    for (const HierarchyStep& step : hierarchyOrder(m, &revisits)) {
        const Mat4 local = localMatrix(m.nodes[step.node]);
        world[step.node] = step.parent == NO_PARENT ? local : multiply(world[step.parent], local);
    }
    if (revisits > 0) throw std::runtime_error("the node hierarchy has a cycle");
    return world;
}

Vec3 transformPoint(const Mat4& w, Vec3 p)
{
    return {w[0] * p.x + w[4] * p.y + w[8] * p.z + w[12], w[1] * p.x + w[5] * p.y + w[9] * p.z + w[13],
            w[2] * p.x + w[6] * p.y + w[10] * p.z + w[14]};
}

struct Bounds {
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    bool empty() const { return lo.x > hi.x; }
    void add(Vec3 p)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
};

// World bounds of all mesh nodes at rest, from the POSITION accessors' min and max.
Bounds sceneBounds(const tinygltf::Model& m, const std::vector<Mat4>& world)
{
    Bounds bounds;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const int mesh = m.nodes[i].mesh;
        if (mesh < 0 || m.nodes[i].name == SKY_NAME) continue;
        for (const auto& p : m.meshes.at(size_t(mesh)).primitives) {
            const auto it = p.attributes.find("POSITION");
            if (it == p.attributes.end()) continue;
            const tinygltf::Accessor& a = m.accessors.at(size_t(it->second));
            if (a.minValues.size() != 3 || a.maxValues.size() != 3) continue;
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 c{corner & 1 ? a.maxValues[0] : a.minValues[0], corner & 2 ? a.maxValues[1] : a.minValues[1],
                             corner & 4 ? a.maxValues[2] : a.minValues[2]};
                bounds.add(transformPoint(world[i], c));
            }
        }
    }
    if (bounds.empty()) bounds.add({0, 0, 0});
    return bounds;
}

void setFlag(tinygltf::Value& extras, const std::string& key, bool value)
{
    tinygltf::Value::Object object;
    if (extras.IsObject()) object = extras.Get<tinygltf::Value::Object>();
    object[key] = tinygltf::Value(value);
    extras = tinygltf::Value(object);
}

void addSequentialIndices(GltfBuilder& builder)
{
    tinygltf::Model& m = builder.model();
    for (auto& mesh : m.meshes) {
        for (auto& p : mesh.primitives) {
            if (p.indices >= 0) continue;
            const size_t count = m.accessors.at(size_t(p.attributes.at("POSITION"))).count;
            std::vector<uint32_t> indices(count);
            for (size_t i = 0; i < count; ++i)
                indices[i] = uint32_t(i);
            tinygltf::Buffer& buffer = m.buffers[0];
            buffer.data.resize((buffer.data.size() + 3) & ~size_t(3), 0);
            tinygltf::BufferView view;
            view.buffer = 0;
            view.byteOffset = buffer.data.size();
            view.byteLength = indices.size() * 4;
            view.target = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;
            const auto* bytes = reinterpret_cast<const unsigned char*>(indices.data());
            buffer.data.insert(buffer.data.end(), bytes, bytes + view.byteLength);
            m.bufferViews.push_back(view);
            tinygltf::Accessor accessor;
            accessor.bufferView = int(m.bufferViews.size() - 1);
            accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
            accessor.count = count;
            accessor.type = TINYGLTF_TYPE_SCALAR;
            m.accessors.push_back(accessor);
            p.indices = int(m.accessors.size() - 1);
        }
    }
}

double longestKeyTime(const tinygltf::Model& m)
{
    double longest = 0;
    for (const auto& animation : m.animations) {
        for (const auto& sampler : animation.samplers) {
            const tinygltf::Accessor& a = m.accessors.at(size_t(sampler.input));
            if (a.maxValues.size() == 1) longest = std::max(longest, a.maxValues[0]);
        }
    }
    return longest;
}

} // namespace

ConventionReport applyViewerConventions(GltfBuilder& builder)
{
    ConventionReport report;
    tinygltf::Model& m = builder.model();
    addSequentialIndices(builder);

    const std::vector<Mat4> world = restWorldMatrices(m);
    const Bounds bounds = sceneBounds(m, world);
    const Vec3 centre = (bounds.lo + bounds.hi) * 0.5;
    const double radius = std::max(length(bounds.hi - bounds.lo) * 0.5, 0.01);
    const double orbitDistance = radius / std::sin(CAMERA_YFOV / 2) * 0.9; // the box's sphere is generous

    // The sky must enclose the scene and every camera.
    double reach = std::max(radius, orbitDistance * 1.1);
    for (size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].camera >= 0)
            reach = std::max(reach, length(Vec3{world[i][12], world[i][13], world[i][14]} - centre));
    const double skyRadius = std::max(50.0, 4.0 * reach);
    const double zfar = 2.5 * skyRadius;
    // The viewer works in 32-bit floats: a scene whose sky and far plane do not fit them
    // cannot be framed.
    if (!(zfar < double(std::numeric_limits<float>::max())))
        throw std::runtime_error("the scene is too large to frame in 32-bit floats");

    bool hasSky = false, hasSun = false;
    const bool hasCamera = cameraNodeIndex(m) >= 0;
    for (const auto& node : m.nodes) {
        hasSky |= node.name == SKY_NAME && node.mesh >= 0;
        const int light = nodeLightIndex(node);
        hasSun |= light >= 0 && size_t(light) < m.lights.size() && m.lights[size_t(light)].type == "directional";
    }

    const Vec3 towardsSun = normalize(Vec3{-0.4, 0.75, 0.5});
    if (!hasSun) {
        tinygltf::Light sun;
        sun.name = "ImportedSun";
        sun.type = "directional";
        sun.color = {1.0, 0.96, 0.9};
        sun.intensity = SUN_LUX_PER_UNIT; // the viewer's display intensity 1
        tinygltf::Node node;
        node.name = "ImportedSun";
        const Quat q = lookRotation(towardsSun, {0, 0, 0});
        node.rotation = {q.x, q.y, q.z, q.w};
        tinygltf::Value::Object ext;
        ext["light"] = tinygltf::Value(builder.addLight(sun));
        node.extensions["KHR_lights_punctual"] = tinygltf::Value(ext);
        builder.addNode(node);
        report.addedSun = true;
    }

    if (!hasSky) {
        const int sampler = builder.addSampler(TINYGLTF_TEXTURE_WRAP_REPEAT, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
        const int texture =
            builder.addPngTexture("ImportedSky", encodePng(makeSkyTexture(2048, 1024, towardsSun)), sampler);
        tinygltf::Material sky;
        sky.name = "ImportedSky";
        sky.pbrMetallicRoughness.baseColorFactor = {0, 0, 0, 1};
        sky.pbrMetallicRoughness.metallicFactor = 0;
        sky.emissiveFactor = {1, 1, 1};
        sky.emissiveTexture.index = texture;
        sky.extras = flags({{"castsShadows", false}, {"reflective", false}, {"receivesLighting", false}});
        const int material = builder.addMaterial(sky);
        const int mesh =
            builder.addMesh("ImportedSky", makeSphere(skyRadius, 64, 32, true), material, IndexWidth::Bits32);
        tinygltf::Node node;
        node.name = SKY_NAME;
        node.mesh = mesh;
        node.translation = {centre.x, centre.y, centre.z};
        node.extras = flags({{"castsShadows", false}, {"reflective", false}, {"receivesLighting", false}});
        builder.addNode(node);
        report.addedSky = true;
    }

    for (auto& camera : m.cameras) {
        if (camera.type == "orthographic") {
            // The viewer reads perspective values only.
            camera.type = "perspective";
            camera.perspective.yfov = CAMERA_YFOV;
            camera.perspective.znear = std::max(camera.orthographic.znear, 0.01);
            camera.orthographic = tinygltf::OrthographicCamera();
        }
        // The vertical field of view stays; the sides widen or narrow to the window.
        camera.perspective.aspectRatio = VIEWER_ASPECT;
        if (camera.perspective.zfar <= 0 || camera.perspective.zfar < zfar) camera.perspective.zfar = zfar;
    }

    const double existingLoop = longestKeyTime(m);
    report.loopSeconds = existingLoop;
    if (!hasCamera) {
        tinygltf::Camera camera;
        camera.name = "ImportedOrbit";
        camera.type = "perspective";
        camera.perspective.yfov = CAMERA_YFOV;
        camera.perspective.aspectRatio = VIEWER_ASPECT;
        camera.perspective.znear = std::max(0.001, orbitDistance * 0.01);
        camera.perspective.zfar = zfar;
        // One slow turn; when the file's own animations run longer, the turn takes as long,
        // so every animation ends together.
        const double period = std::max(ORBIT_MIN_SECONDS, existingLoop);
        const int keys = int(std::ceil(period / ORBIT_KEY_STEP));
        std::vector<float> times, positions, rotations;
        Quat previous;
        for (int k = 0; k <= keys; ++k) {
            const double t = period * k / keys;
            const double angle = 2 * PI * (k % keys) / keys;
            const Vec3 eye =
                centre + Vec3{orbitDistance * std::cos(angle), orbitDistance * 0.35, orbitDistance * std::sin(angle)};
            Quat q = lookRotation(eye, centre);
            if (k > 0 && dot(q, previous) < 0) q = {-q.x, -q.y, -q.z, -q.w};
            previous = q;
            times.push_back(k == keys ? float(period) : float(t));
            positions.insert(positions.end(), {float(eye.x), float(eye.y), float(eye.z)});
            rotations.insert(rotations.end(), {float(q.x), float(q.y), float(q.z), float(q.w)});
        }
        tinygltf::Node node;
        node.name = "ImportedOrbitCamera";
        node.camera = builder.addCamera(camera);
        node.translation = {positions[0], positions[1], positions[2]};
        node.rotation = {rotations[0], rotations[1], rotations[2], rotations[3]};
        const int cameraNode = builder.addNode(node);
        tinygltf::Animation orbit;
        orbit.name = "ImportedOrbit";
        const int timeAccessor = builder.addTimes(times);
        builder.addChannel(orbit, cameraNode, "translation", timeAccessor, positions);
        builder.addChannel(orbit, cameraNode, "rotation", timeAccessor, rotations);
        builder.addAnimation(orbit);
        report.addedCamera = true;
        report.loopSeconds = period;
    }

    // Every node that an animation moves, and everything below it.
    std::vector<bool> moving(m.nodes.size(), false);
    for (const auto& animation : m.animations)
        for (const auto& channel : animation.channels)
            if (channel.target_node >= 0 && size_t(channel.target_node) < m.nodes.size() &&
                (channel.target_path == "translation" || channel.target_path == "rotation" ||
                 channel.target_path == "scale"))
                moving[size_t(channel.target_node)] = true;
    for (const HierarchyStep& step : hierarchyOrder(m))
        if (step.parent != NO_PARENT && moving[step.parent]) moving[step.node] = true;
    // Skinned and morphed meshes change shape in place, whether or not their node moves.
    for (size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].mesh >= 0 && (m.nodes[i].skin >= 0 || morphTargetCount(m, m.nodes[i].mesh) > 0))
            moving[i] = true;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        if (!moving[i]) continue;
        setFlag(m.nodes[i].extras, "animated", true);
        ++report.animatedNodes;
    }

    return report;
}

} // namespace lumenvale::content
