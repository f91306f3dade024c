#pragma once

#include <nlohmann/json.hpp>

#include "SceneLoader.h"

// JSON views of the scene records, under their field names.
nlohmann::json sceneToJson(const Scene& scene, const std::vector<SceneLoader::PrimitiveWarning>& warnings);

// The fields that the animator rewrites: instance matrices, camera and lights.
nlohmann::json animatedStateToJson(const Scene& scene, float time);
