#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Scene.h"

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

// A light's colour; (1, 1, 1) when the file gives none.
Vec3 lightColor(const tinygltf::Light& light);

// Point-light cut-off: the file's range when positive as a float, else 2 * sqrt(intensity).
float pointLightRange(const tinygltf::Light& light);

// World-space box around every drawable instance; `empty` when there is none.
struct SceneBounds {
    Vec3 min{0.0f, 0.0f, 0.0f};
    Vec3 max{0.0f, 0.0f, 0.0f};
    bool empty = true;
};
SceneBounds computeSceneBounds(const Scene& scene);

// Sets the lens of `camera` from a glTF camera placed at `transform`. The file's optional
// values get stand-ins: aspect ratio 16:9, an infinite far plane one that holds `bounds`;
// an orthographic camera gets the perspective lens that shows the same window halfway
// through its depth range.
void applyGltfCamera(const tinygltf::Camera& gltfCamera, const Mat4& transform, const SceneBounds& bounds,
                     SceneCamera& camera);

// Whether applyGltfCamera needs scene bounds for this camera (lets callers skip them).
bool cameraNeedsBounds(const tinygltf::Camera& gltfCamera);

// Camera for a file without one: 45 degrees, 16:9, framing `bounds` from the front and above.
SceneCamera defaultCamera(const SceneBounds& bounds);

// Sun for a file without a directional light: from above at a moderate angle.
void setDefaultSun(Scene& scene);

// Direction from the lit area toward a light whose node has world matrix `world`: its
// -Z axis negated and normalised; straight up when that axis has no length.
Vec3 towardLight(const Mat4& world);

// Local matrix of a node at rest: its 16-number matrix, else T * R * S from whichever of
// translation (3), rotation (4, used as stored) and scale (3) it has.
Mat4 nodeLocalMatrix(const tinygltf::Node& node);

// Number of morph targets of mesh `mesh` (its first primitive's; all must agree); 0 for
// no mesh or one out of range.
size_t morphTargetCount(const tinygltf::Model& model, int mesh);

// A node's morph weights at rest: its own, else its mesh's defaults, else zeros, one per target.
std::vector<float> restMorphWeights(const tinygltf::Model& model, const tinygltf::Node& node);
