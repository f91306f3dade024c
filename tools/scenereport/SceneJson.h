#pragma once

#include <nlohmann/json.hpp>

#include "SceneLoader.h"

// JSON views of the scene records, under their field names.
nlohmann::json sceneToJson(const Scene& scene, const std::vector<SceneLoader::PrimitiveWarning>& warnings);

// The fields that the animator rewrites: instance matrices, camera and lights, and, in a
// file with skins or morph targets, each deformed instance's world-space bounds.
nlohmann::json animatedStateToJson(const Scene& scene, float time);
