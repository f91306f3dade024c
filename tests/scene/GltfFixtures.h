#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GltfBuilder.h"
#include "SceneLoader.h"

// Writes the model as .glb and loads it back through SceneLoader::loadFromMemory.
std::unique_ptr<Scene> loadGlb(const tinygltf::Model& model, SceneLoader* loader = nullptr);

// The message of the exception that loading `model` throws, "" when it loads.
std::string loadError(const tinygltf::Model& model);
std::string loadErrorFromBytes(const std::vector<uint8_t>& bytes);
