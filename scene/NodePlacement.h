#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Scene.h"

// What a glTF node hierarchy means for the scene's records, in one place for the loader (at
// rest), the animator (at a time) and the importer: the walk that forms world matrices, the
// node that is the camera, and the records of the lights and instances the nodes place.

// Light units: the scene stores display intensities. glTF gives a sun's illuminance in lux
// and a point or spot light's intensity in candela; the records hold them divided by these.
constexpr double SUN_LUX_PER_UNIT = 50000.0;
constexpr double PUNCTUAL_CANDELA_PER_UNIT = 500.0;

// One step of the hierarchy walk: a node and its parent (NO_PARENT for a root).
constexpr size_t NO_PARENT = static_cast<size_t>(-1);
struct HierarchyStep {
    size_t node;
    size_t parent;
};

// The hierarchy in the order world matrices are formed: each root (a node that is no node's
// child) in index order, then depth first every node after its parent, children in their
// listed order. A node is entered once; a link to a node already entered (a second parent,
// a cycle) is left out and counted in `revisits` when given. Children out of range are skipped.
// An explicit stack: deep hierarchies must not exhaust the call stack.
std::vector<HierarchyStep> hierarchyOrder(const tinygltf::Model& model, size_t* revisits = nullptr);

// World matrices, parent x child along hierarchyOrder; a node never reached keeps the identity.
std::vector<Mat4> worldMatrices(const tinygltf::Model& model, const std::vector<Mat4>& local);

// The node that is the scene's camera: the last one naming a camera that exists; -1 for none.
int cameraNodeIndex(const tinygltf::Model& model);

// Sets every instance of each mesh node (found through scene.nodeFirstInstance) to the node's
// world matrix and its inverse.
void placeInstances(const tinygltf::Model& model, const std::vector<Mat4>& world, Scene& scene);

// Places the scene camera at its node; false when the file has no camera node (the camera
// is then left as it is). Needs the instances placed first: a lens may frame them.
bool placeCamera(const tinygltf::Model& model, const std::vector<Mat4>& world, Scene& scene);

// Writes the light records of the light nodes at their world matrices: the sun fields for a
// directional light, and point and spot records in node order. Records that exist are
// rewritten and keep their flags; with `appendMissing`, the loader's case, missing ones are
// added with the flags of their node's extras. Returns whether a directional light was seen.
bool placeLights(const tinygltf::Model& model, const std::vector<Mat4>& world, Scene& scene, bool appendMissing);
