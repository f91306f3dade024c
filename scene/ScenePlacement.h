#pragma once

#include <vector>

#include "Scene.h"

// What the compiled node hierarchy means for the scene's records, shared by the loader (at
// rest) and the animator (at a time): the walk that forms world matrices, the camera at its
// node, and the lights and instances the nodes place.

// Light units: the scene stores display intensities. glTF gives a sun's illuminance in lux
// and a point or spot light's intensity in candela; the records hold them divided by these.
constexpr double SUN_LUX_PER_UNIT = 50000.0;
constexpr double PUNCTUAL_CANDELA_PER_UNIT = 500.0;

// A lens's stand-ins where the file leaves them out.
constexpr float DEFAULT_CAMERA_YFOV = 0.785398163f; // 45 degrees
constexpr float DEFAULT_CAMERA_ASPECT = 16.0f / 9.0f;

// World-space box around every drawable instance; `empty` when there is none.
struct SceneBounds {
    Vec3 min{0.0f, 0.0f, 0.0f};
    Vec3 max{0.0f, 0.0f, 0.0f};
    bool empty = true;
};
SceneBounds computeSceneBounds(const Scene& scene);

// World matrices, parent x child along scene.hierarchyOrder; a node never reached keeps the
// identity. `world` is resized to the node count.
void worldMatrices(const Scene& scene, const std::vector<Mat4>& local, std::vector<Mat4>& world);

// Sets every instance of each mesh node to the node's world matrix and its inverse.
void placeInstances(const std::vector<Mat4>& world, Scene& scene);

// Places every file camera at its node with its lens, and the scene's camera on the followed
// one; false when it follows none (the scene's camera is then left as it is). Needs the
// instances placed first: a lens may frame them.
bool placeCamera(const std::vector<Mat4>& world, Scene& scene);

// The scene's camera follows file camera `index` (in scene.cameras) from now on, and stands
// where that camera was last placed; false, changing nothing, for an index it does not have.
bool followCamera(Scene& scene, size_t index);

// Index in scene.cameras of the first camera a camera path moves, -1 for none.
int32_t pathCamera(const Scene& scene);

// Sets the lens and place of `camera`: an open far plane becomes one that holds `bounds`.
void applyCameraLens(const CameraLens& lens, const Mat4& transform, const SceneBounds& bounds, SceneCamera& camera);

// Writes the light records of the light nodes at their world matrices: the sun fields for a
// directional light, and point and spot records in node order. Records that exist are
// rewritten and keep their flags; with `appendMissing`, the loader's case, missing ones are
// added with their node's flags. Returns whether a directional light was seen.
bool placeLights(const std::vector<Mat4>& world, Scene& scene, bool appendMissing);

// Camera for a file without one: 45 degrees, 16:9, framing `bounds` from the front and above.
SceneCamera defaultCamera(const SceneBounds& bounds);

// Sun for a file without a directional light: from above at a moderate angle.
void setDefaultSun(Scene& scene);

// Direction from the lit area toward a light whose node has world matrix `world`: its
// -Z axis negated and normalised; straight up when that axis has no length.
Vec3 towardLight(const Mat4& world);
