#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Scene.h"
#include "TinyGltf.h"

// The program's conventions on top of glTF, shared by the loader and the animator.

// Truth value of extras[key] for materials and mesh nodes: a boolean gives 1 or 0, an
// integer 1 when non-zero, a real 1 when it truncates to non-zero. Other types and absent
// keys leave `field` unchanged.
void readExtrasFlag(const tinygltf::Value& extras, const char* key, int32_t& field);

// Flag of a light node: a boolean gives 1 or 0, an integer is kept as it is, anything else
// (reals included) or an absent key gives 0.
int32_t readLightNodeFlag(const tinygltf::Value& extras, const char* key);

// The KHR_lights_punctual light index of a node, -1 when it has none. A reference that is
// present but not an integer gives INVALID_LIGHT_REFERENCE.
constexpr int INVALID_LIGHT_REFERENCE = -2;
int nodeLightIndex(const tinygltf::Node& node);

// A light as the scene keeps it: colour (1, 1, 1) when the file gives none; a point light's
// cut-off the file's range when positive as a float, else 2 * sqrt(intensity).
LightSource compileLight(const tinygltf::Light& light);

// A glTF camera's lens. The file's optional values get stand-ins: aspect ratio 16:9, an
// infinite far plane one that holds the scene; an orthographic camera gets the perspective
// lens that shows the same window halfway through its depth range.
CameraLens compileCameraLens(const tinygltf::Camera& gltfCamera);

// Local matrix of a node at rest: its 16-number matrix, else T * R * S from whichever of
// translation (3), rotation (4, used as stored) and scale (3) it has.
Mat4 nodeLocalMatrix(const tinygltf::Node& node);

// Number of morph targets of mesh `mesh` (its first primitive's; all must agree); 0 for
// no mesh or one out of range.
size_t morphTargetCount(const tinygltf::Model& model, int mesh);

// A node's morph weights at rest: its own, else its mesh's defaults, else zeros, one per target.
std::vector<float> restMorphWeights(const tinygltf::Model& model, const tinygltf::Node& node);

// The hierarchy in the order world matrices are formed: each root (a node that is no node's
// child) in index order, then depth first every node after its parent, children in their
// listed order. A node is entered once; a link to a node already entered (a second parent,
// a cycle) is left out and counted in `revisits` when given. Children out of range are skipped.
// An explicit stack: deep hierarchies must not exhaust the call stack.
std::vector<HierarchyStep> hierarchyOrder(const tinygltf::Model& model, size_t* revisits = nullptr);

// The nodes the file shows, one flag per node: those under its default scene (`scene`, else
// scene 0), or every node when it has no scenes. Roots or children out of range, or a default
// scene that does not exist, show nothing more.
std::vector<char> defaultSceneNodes(const tinygltf::Model& model);

// The node that is the scene's camera: the last one naming a camera that exists, among the
// nodes `shown` flags (every node when it is empty); -1 for none.
int cameraNodeIndex(const tinygltf::Model& model, const std::vector<char>& shown = {});

// The texture a material names at `path` (a texture role's glTF path: "normalTexture",
// "pbrMetallicRoughness.baseColorTexture", "extensions.<name>.<key>"); -1 for none.
int materialTextureIndex(const tinygltf::Material& material, std::string_view path);
