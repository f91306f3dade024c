#pragma once

#include <string>

#include "Campaign.h"

// The seeds the CI tables damage, and the lookups the cases share. Every lookup goes
// through at(), so that a seed without the element throws and the case passes it by.
namespace seed {
inline const std::string simpleMeshes = "SimpleMeshes/SimpleMeshes.gltf";
inline const std::string triangle = "TriangleWithoutIndices/TriangleWithoutIndices.gltf";
inline const std::string animatedCube = "AnimatedCube/AnimatedCube.gltf";
inline const std::string cesiumMan = "CesiumMan.glb";
inline const std::string morphCube = "AnimatedMorphCube.glb";
inline const std::string duck = "Duck-Quantized/Duck.gltf";
inline const std::string simpleSkin = "SimpleSkin/SimpleSkin.gltf";
inline const std::string cameras = "Cameras/Cameras.gltf";
} // namespace seed

using nlohmann::json;

json& node(Variant& v, size_t index);
json& primitive(Variant& v);
size_t attributeAccessor(Variant& v, const char* semantic);
json& accessorOf(Variant& v, const char* semantic);
json& viewOf(Variant& v, const json& accessor);
json& sceneNodes(Variant& v);
json& skin(Variant& v);
json& sampler(Variant& v);
// The first channel animating `path`, and its sampler.
json& channelOf(Variant& v, const char* path);
json& samplerOf(Variant& v, const json& channel);
// The first buffer, or failing that image, that names a file.
json& firstFileReference(Variant& v);

// Adds an extension to extensionsUsed, and to extensionsRequired too when `required`.
void declareExtension(Variant& v, const std::string& name, bool required);
