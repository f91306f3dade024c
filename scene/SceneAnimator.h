#pragma once

#include "Scene.h"

// Evaluates the glTF animations at a time and writes the result into the Scene: instance
// matrices, the camera, the lights, and the joint matrices and morph weights of deformed
// instances. Keeps no state between calls, so the path depends on
// the time alone.
class SceneAnimator {
public:
    // `model` is the scene's own gltfModel; `time` is seconds since the render loop began.
    // Changes nothing when the model has no nodes, or no animations and nothing that deforms.
    void update(const tinygltf::Model& model, Scene& scene, float time);
};
