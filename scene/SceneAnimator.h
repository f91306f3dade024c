#pragma once

#include <vector>

#include "Scene.h"

// Evaluates the scene's compiled animation at a time and writes the result into the Scene:
// instance matrices, the file's cameras and the one the scene follows, the lights, and the
// joint matrices and morph weights of deformed instances. What plays is
// scene.animation.choice (AnimationChoice.h). The result depends on the time and the choice
// alone: what it keeps between calls is scratch space.
class SceneAnimator {
public:
    // `time` is seconds since the render loop began. Changes nothing when the scene has no
    // nodes, or no animations and nothing that deforms.
    void update(Scene& scene, float time);

private:
    std::vector<float> clipTimes; // per clip: its time within its loop
    std::vector<char> clipPlays;  // per clip: whether its channels are applied
    std::vector<NodePose> poses;
    std::vector<Mat4> local;
    std::vector<Mat4> world;
    std::vector<std::vector<float>> weights; // per deformed instance
    std::vector<int32_t> weightSlot;         // per node: its first deformed instance, or -1
};
