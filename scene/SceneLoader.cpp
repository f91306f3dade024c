#include "SceneLoader.h"

#include <stdexcept>

std::unique_ptr<Scene> SceneLoader::load(const std::string& path)
{
    throw std::runtime_error("Failed to load scene file: " + path + ": not implemented yet");
}

std::unique_ptr<Scene> SceneLoader::loadFromMemory(const uint8_t*, size_t, const std::string& name)
{
    throw std::runtime_error("Failed to load scene file: " + name + ": not implemented yet");
}
