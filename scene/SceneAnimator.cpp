#include "SceneAnimator.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AccessorReader.h"
#include "GltfConventions.h"
#include "NodePlacement.h"
#include "SceneDeformer.h"

namespace {

// Above this cosine two rotations are blended linearly: slerp's sin(theta) would vanish.
constexpr float SLERP_THRESHOLD = 0.99999988f; // 1 - 2^-23

enum class Path { Translation, Rotation, Scale, Weights, Other };

Path pathOf(const std::string& path)
{
    if (path == "translation") {
        return Path::Translation;
    }
    if (path == "rotation") {
        return Path::Rotation;
    }
    if (path == "scale") {
        return Path::Scale;
    }
    if (path == "weights") {
        return Path::Weights;
    }
    return Path::Other;
}

struct Pose {
    Vec3 translation{0.0f, 0.0f, 0.0f};
    Vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};
};

Pose restPose(const tinygltf::Node& node)
{
    Pose pose;
    if (node.matrix.size() == 16) {
        Mat4 m;
        for (size_t i = 0; i < 16; ++i) {
            m[i] = static_cast<float>(node.matrix[i]);
        }
        pose.translation = matrixTranslation(m);
        float scales[3];
        for (int k = 0; k < 3; ++k) {
            float len = length(Vec3{m[k * 4 + 0], m[k * 4 + 1], m[k * 4 + 2]});
            scales[k] = len == 0.0f ? 1.0f : len;
        }
        pose.scale = {scales[0], scales[1], scales[2]};
        Mat4 rotation = m;
        for (int k = 0; k < 3; ++k) {
            for (int row = 0; row < 3; ++row) {
                rotation[k * 4 + row] /= scales[k];
            }
        }
        pose.rotation = quatFromRotationMatrix(rotation);
    } else {
        if (node.translation.size() == 3) {
            pose.translation = {static_cast<float>(node.translation[0]), static_cast<float>(node.translation[1]),
                                static_cast<float>(node.translation[2])};
        }
        if (node.rotation.size() == 4) {
            pose.rotation = {static_cast<float>(node.rotation[0]), static_cast<float>(node.rotation[1]),
                             static_cast<float>(node.rotation[2]), static_cast<float>(node.rotation[3])};
        }
        if (node.scale.size() == 3) {
            pose.scale = {static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]),
                          static_cast<float>(node.scale[2])};
        }
    }
    pose.rotation = normalizeQuat(pose.rotation);
    return pose;
}

float timeAt(const AccessorData& input, size_t k)
{
    float t;
    readFloats(input, k, &t, 1);
    return t;
}

Vec4 slerp(Vec4 a, Vec4 b, float s)
{
    a = normalizeQuat(a);
    b = normalizeQuat(b);
    if (dot(a, b) < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    float c = dot(a, b);
    Vec4 q;
    if (c > SLERP_THRESHOLD) {
        q = {(1 - s) * a.x + s * b.x, (1 - s) * a.y + s * b.y, (1 - s) * a.z + s * b.z, (1 - s) * a.w + s * b.w};
    } else {
        float theta = std::acos(c);
        float sinTheta = std::sin(theta);
        float wa = std::sin((1 - s) * theta) / sinTheta;
        float wb = std::sin(s * theta) / sinTheta;
        q = {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    }
    return normalizeQuat(q);
}

// Where time t falls among a sampler's keyframes: key k and the factor s toward key k + 1.
// `last` means t is at or past the last keyframe (or there is one key only): key k holds.
struct KeySpan {
    size_t k = 0;
    float s = 0.0f;
    bool last = false;
};

KeySpan findSpan(const AccessorData& input, float t)
{
    const size_t n = input.count;
    if (n == 1) {
        return {0, 0.0f, true};
    }
    size_t k;
    if (t <= timeAt(input, 0)) {
        k = 0;
    } else if (t >= timeAt(input, n - 1)) {
        k = n - 1;
    } else {
        k = n - 1;
        for (size_t i = 0; i + 1 < n; ++i) {
            if (timeAt(input, i) <= t && t <= timeAt(input, i + 1)) {
                k = i;
                break;
            }
        }
    }
    if (k == n - 1) {
        return {n - 1, 0.0f, true};
    }
    float t0 = timeAt(input, k);
    float t1 = timeAt(input, k + 1);
    // Not clamped: before the first keyframe this extrapolates along the first interval.
    return {k, t1 > t0 ? (t - t0) / (t1 - t0) : 0.0f, false};
}

// Samples a channel at time t into `pose`. The accessors have been resolved (bounds-checked).
void evaluate(const AccessorData& input, const AccessorData& output, const std::string& interpolation, Path path,
              float t, Pose& pose)
{
    const int width = path == Path::Rotation ? 4 : 3;
    const size_t perKey = interpolation == "CUBICSPLINE" ? 3 : 1;
    const size_t valueOffset = perKey == 3 ? 1 : 0; // (in-tangent, value, out-tangent)
    auto keyValue = [&](size_t k) {
        Vec4 v{0.0f, 0.0f, 0.0f, 0.0f};
        readFloats(output, k * perKey + valueOffset, &v.x, width);
        return v;
    };
    auto store = [&](Vec4 v) {
        if (path == Path::Rotation) {
            pose.rotation = normalizeQuat(v);
        } else if (path == Path::Translation) {
            pose.translation = {v.x, v.y, v.z};
        } else {
            pose.scale = {v.x, v.y, v.z};
        }
    };

    if (input.count == 0) {
        store(path == Path::Rotation ? Vec4{0.0f, 0.0f, 0.0f, 1.0f} : Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        return;
    }
    const KeySpan span = findSpan(input, t);
    if (span.last || interpolation == "STEP") {
        store(keyValue(span.k));
        return;
    }
    Vec4 a = keyValue(span.k);
    Vec4 b = keyValue(span.k + 1);
    const float s = span.s;
    if (path == Path::Rotation) {
        store(slerp(a, b, s));
    } else {
        store({(1 - s) * a.x + s * b.x, (1 - s) * a.y + s * b.y, (1 - s) * a.z + s * b.z, 0.0f});
    }
}

// Samples a weights channel at time t into `weights` (one per morph target). Each key holds
// weights.size() values; a CUBICSPLINE key holds in-tangents, values and out-tangents in
// three blocks of that size, and only the values are used.
void evaluateWeights(const AccessorData& input, const AccessorData& output, const std::string& interpolation, float t,
                     std::vector<float>& weights)
{
    const size_t count = weights.size();
    const size_t perKey = interpolation == "CUBICSPLINE" ? 3 : 1;
    const size_t valueOffset = perKey == 3 ? count : 0;
    auto value = [&](size_t k, size_t target) {
        float v;
        readFloats(output, k * perKey * count + valueOffset + target, &v, 1);
        return v;
    };
    if (input.count == 0) {
        std::fill(weights.begin(), weights.end(), 0.0f);
        return;
    }
    const KeySpan span = findSpan(input, t);
    for (size_t target = 0; target < count; ++target) {
        if (span.last || interpolation == "STEP") {
            weights[target] = value(span.k, target);
        } else {
            weights[target] = (1 - span.s) * value(span.k, target) + span.s * value(span.k + 1, target);
        }
    }
}

// Wraps `time` over the longest sampler input; all animations share the result.
float wrappedTime(const tinygltf::Model& model, float time)
{
    AccessorData data;
    std::string error;
    float duration = 0.0f;
    for (const tinygltf::Animation& animation : model.animations) {
        for (const tinygltf::AnimationSampler& sampler : animation.samplers) {
            if (tryResolveAccessor(model, sampler.input, false, data, error) && data.count > 0) {
                duration = std::max(duration, timeAt(data, data.count - 1));
            }
        }
    }
    return duration > 0.0f ? std::fmod(std::max(time, 0.0f), duration) : 0.0f;
}

// Calls visit(channel, path, input, output, interpolation) for each channel whose target
// node and sampler exist and whose accessors resolve, in file order.
template <typename Visit>
void forEachChannel(const tinygltf::Model& model, Visit visit)
{
    std::string error;
    for (const tinygltf::Animation& animation : model.animations) {
        for (const tinygltf::AnimationChannel& channel : animation.channels) {
            if (channel.target_node < 0 || static_cast<size_t>(channel.target_node) >= model.nodes.size()) {
                continue;
            }
            Path path = pathOf(channel.target_path);
            if (path == Path::Other || channel.sampler < 0 ||
                static_cast<size_t>(channel.sampler) >= animation.samplers.size()) {
                continue;
            }
            const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<size_t>(channel.sampler)];
            AccessorData input, output;
            if (!tryResolveAccessor(model, sampler.input, false, input, error) ||
                !tryResolveAccessor(model, sampler.output, false, output, error)) {
                continue;
            }
            visit(channel, path, input, output, sampler.interpolation);
        }
    }
}

// What the animation channels set at wrapped time `t`, in one pass over them: every node's
// pose, and the morph weights of the nodes that deformed instances stand on (empty for the
// others). Each starts from its rest value; a channel whose accessors fail their checks is
// left out.
struct NodeStates {
    std::vector<Pose> poses;
    std::vector<std::vector<float>> weights;
};

NodeStates statesAt(const tinygltf::Model& model, const Scene& scene, float t)
{
    NodeStates states;
    states.poses.resize(model.nodes.size());
    for (size_t i = 0; i < states.poses.size(); ++i) {
        states.poses[i] = restPose(model.nodes[i]);
    }
    states.weights.resize(model.nodes.size());
    for (const DeformedInstance& deformed : scene.deformedInstances) {
        states.weights[deformed.node] = restMorphWeights(model, model.nodes[deformed.node]);
    }
    forEachChannel(model, [&](const tinygltf::AnimationChannel& channel, Path path, const AccessorData& input,
                              const AccessorData& output, const std::string& interpolation) {
        const size_t node = static_cast<size_t>(channel.target_node);
        if (path != Path::Weights) {
            evaluate(input, output, interpolation, path, t, states.poses[node]);
        } else if (!states.weights[node].empty()) {
            evaluateWeights(input, output, interpolation, t, states.weights[node]);
        }
    });
    return states;
}

} // namespace

void SceneAnimator::update(const tinygltf::Model& model, Scene& scene, float time)
{
    // Skins and morph weights are evaluated even without animations: at rest.
    if (model.nodes.empty() || (model.animations.empty() && scene.deformedInstances.empty())) {
        return;
    }
    const NodeStates states = statesAt(model, scene, wrappedTime(model, time));
    const std::vector<Pose>& poses = states.poses;
    std::vector<Mat4> local(poses.size());
    for (size_t i = 0; i < poses.size(); ++i) {
        local[i] = composeTRS(poses[i].translation, normalizeQuat(poses[i].rotation), poses[i].scale);
    }
    const std::vector<Mat4> world = worldMatrices(model, local);
    placeInstances(model, world, scene);
    if (!scene.deformedInstances.empty()) {
        placeJoints(world, scene);
        for (DeformedInstance& deformed : scene.deformedInstances) {
            deformed.weights = states.weights[deformed.node];
        }
        placeDeformedInstances(scene); // before the camera, whose lens may frame the instances
    }
    placeCamera(model, world, scene);
    placeLights(model, world, scene, false);
}
