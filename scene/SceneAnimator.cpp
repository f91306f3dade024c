#include "SceneAnimator.h"

void SceneAnimator::update(const tinygltf::Model&, Scene&, float) {}
