#pragma once

#include "TinyGltf.h"

// Refuses a model whose references dangle (a default scene included), whose primitives have a
// mode glTF does not define, whose node hierarchy is not a forest of trees,
// or whose animation data cannot be read safely. Throws std::runtime_error
// ("Invalid scene file: ..."). Vertex and index data are checked where they are read.
void validateSceneModel(const tinygltf::Model& model);
