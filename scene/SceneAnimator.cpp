#include "SceneAnimator.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "SceneDeformer.h"
#include "ScenePlacement.h"

namespace {

// Above this cosine two rotations are blended linearly: slerp's sin(theta) would vanish.
constexpr float SLERP_THRESHOLD = 0.99999988f; // 1 - 2^-23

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

// Where time t falls among a channel's keyframes: key k and the factor s toward key k + 1.
// `last` means t is at or past the last keyframe (or there is one key only): key k holds.
struct KeySpan {
    size_t k = 0;
    float s = 0.0f;
    bool last = false;
};

KeySpan findSpan(const AnimationChannel& channel, float t)
{
    const std::vector<float>& times = channel.times;
    const size_t n = times.size();
    if (n == 1) {
        return {0, 0.0f, true};
    }
    size_t k;
    if (t <= times[0]) {
        k = 0;
    } else if (t >= times[n - 1]) {
        k = n - 1;
    } else if (channel.timesIncrease && !std::isnan(t)) {
        // The first interval whose end reaches t; its start lies below t.
        k = static_cast<size_t>(std::lower_bound(times.begin() + 1, times.end(), t) - (times.begin() + 1));
    } else {
        k = n - 1;
        for (size_t i = 0; i + 1 < n; ++i) {
            if (times[i] <= t && t <= times[i + 1]) {
                k = i;
                break;
            }
        }
    }
    if (k == n - 1) {
        return {n - 1, 0.0f, true};
    }
    float t0 = times[k];
    float t1 = times[k + 1];
    // Not clamped: before the first keyframe this extrapolates along the first interval.
    return {k, t1 > t0 ? (t - t0) / (t1 - t0) : 0.0f, false};
}

// Samples a translation, rotation or scale channel at time t into `pose`.
void evaluate(const AnimationChannel& channel, float t, NodePose& pose)
{
    const AnimatedPath path = channel.path;
    auto keyValue = [&](size_t k) {
        const float* v = &channel.values[k * channel.width];
        return path == AnimatedPath::Rotation ? Vec4{v[0], v[1], v[2], v[3]} : Vec4{v[0], v[1], v[2], 0.0f};
    };
    auto store = [&](Vec4 v) {
        if (path == AnimatedPath::Rotation) {
            pose.rotation = normalizeQuat(v);
        } else if (path == AnimatedPath::Translation) {
            pose.translation = {v.x, v.y, v.z};
        } else {
            pose.scale = {v.x, v.y, v.z};
        }
    };

    if (channel.times.empty()) {
        store(path == AnimatedPath::Rotation ? Vec4{0.0f, 0.0f, 0.0f, 1.0f} : Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        return;
    }
    const KeySpan span = findSpan(channel, t);
    if (span.last || channel.interpolation == KeyInterpolation::Step) {
        store(keyValue(span.k));
        return;
    }
    Vec4 a = keyValue(span.k);
    Vec4 b = keyValue(span.k + 1);
    const float s = span.s;
    if (path == AnimatedPath::Rotation) {
        store(slerp(a, b, s));
    } else {
        store({(1 - s) * a.x + s * b.x, (1 - s) * a.y + s * b.y, (1 - s) * a.z + s * b.z, 0.0f});
    }
}

// Samples a weights channel at time t into `weights` (one per morph target).
void evaluateWeights(const AnimationChannel& channel, float t, std::vector<float>& weights)
{
    const size_t count = weights.size();
    if (channel.times.empty()) {
        std::fill(weights.begin(), weights.end(), 0.0f);
        return;
    }
    auto value = [&](size_t k, size_t target) { return channel.values[k * count + target]; };
    const KeySpan span = findSpan(channel, t);
    for (size_t target = 0; target < count; ++target) {
        if (span.last || channel.interpolation == KeyInterpolation::Step) {
            weights[target] = value(span.k, target);
        } else {
            weights[target] = (1 - span.s) * value(span.k, target) + span.s * value(span.k + 1, target);
        }
    }
}

// Scene time within a loop of `duration` seconds; time before the loop began counts as 0.
float wrapped(float time, float duration) { return duration > 0.0f ? std::fmod(std::max(time, 0.0f), duration) : 0.0f; }

} // namespace

void SceneAnimator::update(Scene& scene, float time)
{
    // Skins and morph weights are evaluated even without animations: at rest.
    if (scene.nodes.empty() || (!scene.animation.present && scene.deformedInstances.empty())) {
        return;
    }
    // All: one wrap for every channel. One chosen: it and the camera paths, each at its own.
    const SceneAnimation& animation = scene.animation;
    const std::optional<size_t> chosen = chosenClip(scene, animation.choice);
    clipTimes.assign(animation.clips.size(), 0.0f);
    clipPlays.assign(animation.clips.size(), 0);
    for (size_t c = 0; c < animation.clips.size(); ++c) {
        const AnimationClip& clip = animation.clips[c];
        clipPlays[c] = !chosen || c == *chosen || clip.cameraPath;
        clipTimes[c] = wrapped(time, chosen ? clip.duration : animation.duration);
    }

    const size_t nodeCount = scene.nodes.size();
    poses.resize(nodeCount);
    for (size_t i = 0; i < nodeCount; ++i) {
        poses[i] = scene.nodes[i].rest;
    }
    // A deformed node's weights start at rest; the channels write its first instance's copy.
    weights.resize(scene.deformedInstances.size());
    weightSlot.clear();
    if (!scene.deformedInstances.empty()) {
        weightSlot.assign(nodeCount, -1);
        for (size_t d = 0; d < scene.deformedInstances.size(); ++d) {
            const uint32_t node = scene.deformedInstances[d].node;
            if (weightSlot[node] < 0) {
                weightSlot[node] = static_cast<int32_t>(d);
                weights[d] = scene.nodes[node].restWeights;
            }
        }
    }
    for (const AnimationChannel& channel : animation.channels) {
        if (channel.clip >= clipPlays.size() || !clipPlays[channel.clip]) {
            continue;
        }
        const float t = clipTimes[channel.clip];
        if (channel.path != AnimatedPath::Weights) {
            evaluate(channel, t, poses[channel.node]);
        } else if (!weightSlot.empty() && weightSlot[channel.node] >= 0) {
            evaluateWeights(channel, t, weights[static_cast<size_t>(weightSlot[channel.node])]);
        }
    }

    local.resize(nodeCount);
    for (size_t i = 0; i < nodeCount; ++i) {
        local[i] = composeTRS(poses[i].translation, normalizeQuat(poses[i].rotation), poses[i].scale);
    }
    worldMatrices(scene, local, world);
    placeInstances(world, scene);
    if (!scene.deformedInstances.empty()) {
        placeJoints(world, scene);
        for (DeformedInstance& deformed : scene.deformedInstances) {
            deformed.weights = weights[static_cast<size_t>(weightSlot[deformed.node])];
        }
        placeDeformedInstances(scene); // before the camera, whose lens may frame the instances
    }
    placeCamera(world, scene);
    placeLights(world, scene, false);
}
