// Animation side of SceneLoader::load: each channel's keys read out of its accessors once,
// so the animator never touches the file again.
#include <algorithm>
#include <string>

#include "AccessorReader.h"
#include "GltfConventions.h"
#include "SceneLoader.h"

namespace {

// Reads the single component of element k as its time. Nothing here checks k, so the callers keep
// it below input.count.
float timeAt(const AccessorData& input, size_t k)
{
    float t;
    readFloats(input, k, &t, 1);
    return t;
}

// The file's path name as ours; false for a path the animator does not apply.
bool animatedPath(const std::string& path, AnimatedPath& out)
{
    // `out` is written only when the name is recognised. The caller declares its path without a
    // value and reads it only after this returned true.
    if (path == "translation") {
        out = AnimatedPath::Translation;
    } else if (path == "rotation") {
        out = AnimatedPath::Rotation;
    } else if (path == "scale") {
        out = AnimatedPath::Scale;
    } else if (path == "weights") {
        out = AnimatedPath::Weights;
    } else {
        return false;
    }
    return true;
}

// An unknown or missing name falls back to Linear. The animator singles out Step alone, so
// CubicSpline matters mainly here, where it decides which of a key's output elements is the value.
KeyInterpolation keyInterpolation(const std::string& interpolation)
{
    if (interpolation == "STEP") {
        return KeyInterpolation::Step;
    }
    return interpolation == "CUBICSPLINE" ? KeyInterpolation::CubicSpline : KeyInterpolation::Linear;
}

} // namespace

void SceneLoader::compileAnimations(const tinygltf::Model& model, Scene& scene)
{
    SceneAnimation& animation = scene.animation;
    // Starting from an empty value keeps clips, channels and durations of an earlier call from
    // mixing with this model's.
    animation = {};
    animation.present = !model.animations.empty();
    std::string error;

    // Every sampler counts toward the length, applied or not.
    for (size_t a = 0; a < model.animations.size(); ++a) {
        const tinygltf::Animation& source = model.animations[a];
        AnimationClip clip;
        clip.name = source.name.empty() ? "animation " + std::to_string(a) : source.name;
        int32_t cameraPath = 0;
        readExtrasFlag(source.extras, "cameraPath", cameraPath);
        clip.cameraPath = cameraPath != 0;
        // A sampler's last key is taken as its end, so samplers ending at 2.0 and 3.5 give a clip
        // of 3.5 seconds. One that cannot be resolved or has no keys is passed over. The result is
        // the modulus the animator wraps time with.
        for (const tinygltf::AnimationSampler& sampler : source.samplers) {
            AccessorData input;
            if (tryResolveAccessor(model, sampler.input, false, input, error) && input.count > 0) {
                clip.duration = std::max(clip.duration, timeAt(input, input.count - 1));
            }
        }
        // The longest clip sets the loop used when no single clip is chosen. With clips of 2 and 5
        // seconds time wraps at 5, and a channel whose last key is at 2 holds it until then.
        animation.duration = std::max(animation.duration, clip.duration);
        animation.clips.push_back(std::move(clip));
    }

    // Morph weights move only the nodes that deformed instances stand on.
    std::vector<char> deformedNode(scene.nodes.size(), 0);
    // Needs scene.deformedInstances to be filled, which is why fromModel calls loadDeformations
    // before this method.
    for (const DeformedInstance& deformed : scene.deformedInstances) {
        deformedNode[deformed.node] = 1;
    }

    for (size_t a = 0; a < model.animations.size(); ++a) {
        const tinygltf::Animation& source = model.animations[a];
        for (const tinygltf::AnimationChannel& channel : source.channels) {
            AnimatedPath path;
            // The negative tests come before the casts, since -1 as size_t would be a huge index.
            // A channel that fails is left out and the load goes on.
            if (channel.target_node < 0 || static_cast<size_t>(channel.target_node) >= model.nodes.size() ||
                !animatedPath(channel.target_path, path) || channel.sampler < 0 ||
                static_cast<size_t>(channel.sampler) >= source.samplers.size()) {
                continue;
            }
            const auto node = static_cast<size_t>(channel.target_node);
            const tinygltf::AnimationSampler& sampler = source.samplers[static_cast<size_t>(channel.sampler)];
            AccessorData input, output;
            if (!tryResolveAccessor(model, sampler.input, false, input, error) ||
                !tryResolveAccessor(model, sampler.output, false, output, error)) {
                continue;
            }
            AnimationChannel compiled;
            compiled.clip = static_cast<uint32_t>(a);
            compiled.node = static_cast<uint32_t>(node);
            compiled.path = path;
            compiled.interpolation = keyInterpolation(sampler.interpolation);
            const size_t perKey = compiled.interpolation == KeyInterpolation::CubicSpline ? 3 : 1;
            const size_t keys = input.count;
            compiled.times.resize(keys);
            for (size_t k = 0; k < keys; ++k) {
                compiled.times[k] = timeAt(input, k);
                // Written as a negated >= so that a NaN time also clears the flag, while equal
                // neighbours keep it. findSpan does its binary search only with the flag set and
                // otherwise scans the intervals in file order.
                if (k > 0 && !(compiled.times[k] >= compiled.times[k - 1])) {
                    compiled.timesIncrease = false;
                }
            }
            if (path == AnimatedPath::Weights) {
                // The animator steps through the values by the size of its own weights, which it
                // copies from restWeights, so this count has to come from the same place.
                const size_t count = deformedNode[node] ? scene.nodes[node].restWeights.size() : 0;
                if (count == 0) {
                    continue;
                }
                // A key holds `count` values; a cubic key holds in-tangents, values and
                // out-tangents in three blocks of that size.
                const size_t valueOffset = perKey == 3 ? count : 0;
                compiled.width = static_cast<uint32_t>(count);
                compiled.values.resize(keys * count);
                for (size_t k = 0; k < keys; ++k) {
                    for (size_t target = 0; target < count; ++target) {
                        // Weights are read one scalar at a time. With 2 targets and cubic keys,
                        // key 1 and target 0 read element 1 * 3 * 2 + 2 + 0 = 8, just past that
                        // key's two in-tangents.
                        readFloats(output, k * perKey * count + valueOffset + target,
                                   &compiled.values[k * count + target], 1);
                    }
                }
            } else {
                // A cubic key is (in-tangent, value, out-tangent).
                const size_t valueOffset = perKey == 3 ? 1 : 0;
                compiled.width = path == AnimatedPath::Rotation ? 4 : 3;
                compiled.values.resize(keys * compiled.width);
                for (size_t k = 0; k < keys; ++k) {
                    // Here one element is a whole vector. Key 2 of a cubic channel reads element 2
                    // * 3 + 1 = 7, and with any other interpolation element 2.
                    readFloats(output, k * perKey + valueOffset, &compiled.values[k * compiled.width],
                               static_cast<int>(compiled.width));
                }
            }
            animation.channels.push_back(std::move(compiled));
        }
    }

    // A camera is on a path when a camera-path animation moves its node or one above it.
    std::vector<char> moved(scene.nodes.size(), 0);
    for (const AnimationChannel& channel : animation.channels) {
        if (animation.clips[channel.clip].cameraPath && channel.path != AnimatedPath::Weights) {
            moved[channel.node] = 1;
        }
    }
    // One pass reaches whole subtrees only if hierarchyOrder lists a parent before its children: a
    // mark set on a node here is then seen by the steps below it.
    for (const HierarchyStep& step : scene.hierarchyOrder) {
        if (step.parent != NO_PARENT && moved[step.parent]) {
            moved[step.node] = 1;
        }
    }
    for (FileCamera& camera : scene.cameras) {
        camera.onPath = moved[camera.node] != 0;
    }
}
