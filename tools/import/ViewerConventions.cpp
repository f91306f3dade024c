#include "ViewerConventions.h"

#include "SceneMath.h"
#include "Geometry.h"
#include "GltfBuilder.h"
#include "Textures.h"
#include "GltfConventions.h"
#include "ScenePlacement.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace {

constexpr double ORBIT_MIN_SECONDS = 40.0;
// A file's animations may run for ages (a last key at 1e30 s); the turn stops growing at an
// hour, so its keys stay a few thousand whatever the file says.
constexpr double ORBIT_MAX_SECONDS = 3600.0;
// The largest gap between orbit keys, in seconds: the shortest turn of 40 s gets 160 intervals and
// so 161 keys.
constexpr double ORBIT_KEY_STEP = 0.25;
// In radians, as glTF stores it; about 46 degrees.
constexpr double CAMERA_YFOV = 0.8;
// The viewer's window is 1920 x 1080 and its projection takes the camera's aspect ratio as it
// stands, so any other ratio would stretch the picture.
constexpr double VIEWER_ASPECT = 16.0 / 9.0;
const char* const SKY_NAME = "__SkySphere__";

// Sums from zero, as the importer always has: SceneMath's multiply starts from the first
// product, which can give a zero the other sign.
Mat4d multiplyFromZero(const Mat4d& a, const Mat4d& b)
{
    // The braces zero the matrix, which the += below relies on. Elements are column-major, so the
    // translation sits at 12, 13 and 14.
    Mat4d r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[static_cast<size_t>(c * 4 + row)] +=
                    a[static_cast<size_t>(k * 4 + row)] * b[static_cast<size_t>(c * 4 + k)];
    return r;
}

// A full 16-element matrix wins over separate translation, rotation and scale. Any part that is
// absent takes glTF's default, down to the identity for a bare node.
Mat4d localMatrix(const tinygltf::Node& n)
{
    if (n.matrix.size() == 16) {
        Mat4d m;
        std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
        return m;
    }
    const Vec3d t = n.translation.size() == 3 ? Vec3d{n.translation[0], n.translation[1], n.translation[2]} : Vec3d{};
    const Quatd r =
        n.rotation.size() == 4 ? Quatd{n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]} : Quatd{0, 0, 0, 1};
    const Vec3d s = n.scale.size() == 3 ? Vec3d{n.scale[0], n.scale[1], n.scale[2]} : Vec3d{1, 1, 1};
    return composeTRS(t, r, s);
}

// At rest, in double precision, along the viewer's own walk of the hierarchy.
std::vector<Mat4d> restWorldMatrices(const tinygltf::Model& m)
{
    std::vector<Mat4d> world(m.nodes.size(), identityMatrix<double>());
    size_t revisits = 0;
    for (const HierarchyStep& step : hierarchyOrder(m, &revisits)) {
        const Mat4d local = localMatrix(m.nodes[step.node]);
        // Reads the parent's finished matrix, so the walk must give parents before their children.
        // A node that the walk does not reach keeps the identity.
        world[step.node] = step.parent == NO_PARENT ? local : multiplyFromZero(world[step.parent], local);
    }
    if (revisits > 0) throw std::runtime_error("the node hierarchy has a cycle");
    return world;
}

// Starts inside out, so the first point added sets both corners and an untouched box reads as
// empty. The running value is the first argument of min and max, so a NaN coordinate leaves it as
// it was.
struct Bounds {
    Vec3d lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    bool empty() const { return lo.x > hi.x; }
    void add(Vec3d p)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
};

// World bounds of all mesh nodes at rest, from the POSITION accessors' min and max.
Bounds sceneBounds(const tinygltf::Model& m, const std::vector<Mat4d>& world)
{
    Bounds bounds;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const int mesh = m.nodes[i].mesh;
        // An existing sky is left out, since its sphere would swell the bounds and with them the
        // orbit and far plane.
        if (mesh < 0 || m.nodes[i].name == SKY_NAME) continue;
        for (const auto& p : m.meshes.at(static_cast<size_t>(mesh)).primitives) {
            const auto it = p.attributes.find("POSITION");
            if (it == p.attributes.end()) continue;
            const tinygltf::Accessor& a = m.accessors.at(static_cast<size_t>(it->second));
            if (a.minValues.size() != 3 || a.maxValues.size() != 3) continue;
            // A rotated box can have its extremes at any corner, so all eight are transformed.
            // Each bit of the number picks max over min for one axis: corner 5 (binary 101) is max
            // x, min y, max z.
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3d c{corner & 1 ? a.maxValues[0] : a.minValues[0],
                              corner & 2 ? a.maxValues[1] : a.minValues[1],
                              corner & 4 ? a.maxValues[2] : a.minValues[2]};
                bounds.add(transformPoint(world[i], c));
            }
        }
    }
    // Without measurable geometry the box becomes the origin alone, so the centre is zero and not
    // the midpoint of two huge sentinels.
    if (bounds.empty()) bounds.add({0, 0, 0});
    return bounds;
}

// Copies the object, changes one key and writes it back, so other extras survive. Extras that are
// not an object are replaced.
void setFlag(tinygltf::Value& extras, const std::string& key, bool value)
{
    tinygltf::Value::Object object;
    if (extras.IsObject()) object = extras.Get<tinygltf::Value::Object>();
    object[key] = tinygltf::Value(value);
    extras = tinygltf::Value(object);
}

void addSequentialIndices(GltfBuilder& builder)
{
    tinygltf::Model& m = builder.model;
    for (auto& mesh : m.meshes) {
        for (auto& p : mesh.primitives) {
            if (p.indices >= 0) continue;
            // A primitive without POSITION makes at() throw. The count is copied out before
            // addAccessor works on the same model; a count of 3 gives the indices 0, 1, 2.
            const size_t count = m.accessors.at(static_cast<size_t>(p.attributes.at("POSITION"))).count;
            std::vector<uint32_t> indices(count);
            for (size_t i = 0; i < count; ++i)
                indices[i] = static_cast<uint32_t>(i);
            p.indices = builder.addAccessor(indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, false,
                                            TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        }
    }
}

// Relies on the declared max of each time accessor and does not read the keys. Gives 0 when there
// are no animations or no such max.
double longestKeyTime(const tinygltf::Model& m)
{
    double longest = 0;
    for (const auto& animation : m.animations) {
        for (const auto& sampler : animation.samplers) {
            const tinygltf::Accessor& a = m.accessors.at(static_cast<size_t>(sampler.input));
            if (a.maxValues.size() == 1) longest = std::max(longest, a.maxValues[0]);
        }
    }
    return longest;
}

} // namespace

ConventionReport applyViewerConventions(GltfBuilder& builder)
{
    ConventionReport report;
    tinygltf::Model& m = builder.model;
    addSequentialIndices(builder);

    const std::vector<Mat4d> world = restWorldMatrices(m);
    const Bounds bounds = sceneBounds(m, world);
    const Vec3d centre = (bounds.lo + bounds.hi) * 0.5;
    const double radius = std::max(length(bounds.hi - bounds.lo) * 0.5, 0.01);
    const double orbitDistance = radius / std::sin(CAMERA_YFOV / 2) * 0.9; // the box's sphere is generous

    // The sky must enclose the scene and every camera.
    double reach = std::max(radius, orbitDistance * 1.1);
    for (size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].camera >= 0)
            reach = std::max(reach, length(Vec3d{world[i][12], world[i][13], world[i][14]} - centre));
    const double skyRadius = std::max(50.0, 4.0 * reach);
    const double zfar = 2.5 * skyRadius;
    // The viewer works in 32-bit floats: a scene whose sky and far plane do not fit them
    // cannot be framed.
    if (!(zfar < static_cast<double>(std::numeric_limits<float>::max())))
        throw std::runtime_error("the scene is too large to frame in 32-bit floats");

    bool hasSky = false, hasSun = false;
    const bool hasCamera = cameraNodeIndex(m) >= 0;
    for (const auto& node : m.nodes) {
        hasSky |= node.name == SKY_NAME && node.mesh >= 0;
        const int light = nodeLightIndex(node);
        hasSun |= light >= 0 && static_cast<size_t>(light) < m.lights.size() &&
                  m.lights[static_cast<size_t>(light)].type == "directional";
    }

    const Vec3d towardsSun = normalize(Vec3d{-0.4, 0.75, 0.5});
    if (!hasSun) {
        tinygltf::Light sun;
        sun.name = "ImportedSun";
        sun.type = "directional";
        sun.color = {1.0, 0.96, 0.9};
        sun.intensity = SUN_LUX_PER_UNIT; // the viewer's display intensity 1
        tinygltf::Node node;
        node.name = "ImportedSun";
        const Quatd q = lookRotation(towardsSun, {0, 0, 0});
        node.rotation = {q.x, q.y, q.z, q.w};
        attachLight(node, builder.addLight(sun));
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
            addMesh(builder, "ImportedSky", makeSphere(skyRadius, 64, 32, true), material, IndexWidth::Bits32);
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
        // One slow turn; when the file's own animations run longer, the turn takes as long (up
        // to an hour), so every animation ends together.
        const double period = std::clamp(existingLoop, ORBIT_MIN_SECONDS, ORBIT_MAX_SECONDS);
        const int keys = static_cast<int>(std::ceil(period / ORBIT_KEY_STEP));
        std::vector<float> times, positions, rotations;
        Quatd previous = {0, 0, 0, 1};
        for (int k = 0; k <= keys; ++k) {
            const double t = period * k / keys;
            // From glTF's front, +Z, so a model is first seen as its author faced it, then round
            // through -X, -Z and +X, turning the way it always has.
            const double angle = 2 * std::numbers::pi * (k % keys) / keys;
            const Vec3d eye =
                centre + Vec3d{-orbitDistance * std::sin(angle), orbitDistance * 0.35, orbitDistance * std::cos(angle)};
            Quatd q = lookRotation(eye, centre);
            if (k > 0 && dot(q, previous) < 0) q = {-q.x, -q.y, -q.z, -q.w};
            previous = q;
            times.push_back(k == keys ? static_cast<float>(period) : static_cast<float>(t));
            positions.insert(positions.end(),
                             {static_cast<float>(eye.x), static_cast<float>(eye.y), static_cast<float>(eye.z)});
            rotations.insert(rotations.end(), {static_cast<float>(q.x), static_cast<float>(q.y),
                                               static_cast<float>(q.z), static_cast<float>(q.w)});
        }
        tinygltf::Node node;
        node.name = "ImportedOrbitCamera";
        node.camera = builder.addCamera(camera);
        node.translation = {positions[0], positions[1], positions[2]};
        node.rotation = {rotations[0], rotations[1], rotations[2], rotations[3]};
        const int cameraNode = builder.addNode(node);
        tinygltf::Animation orbit;
        orbit.name = "ImportedOrbit";
        // Not one of the model's animations: the viewer plays it whichever of those is chosen.
        setFlag(orbit.extras, "cameraPath", true);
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
            if (channel.target_node >= 0 && static_cast<size_t>(channel.target_node) < m.nodes.size() &&
                (channel.target_path == "translation" || channel.target_path == "rotation" ||
                 channel.target_path == "scale"))
                moving[static_cast<size_t>(channel.target_node)] = true;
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
