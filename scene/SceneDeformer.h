#pragma once

#include <vector>

#include "Scene.h"

// Skinning and morphing on the CPU: the reference for any faster path, and what the
// inspector reports. No graphics API here.

// Each skin's joint matrices from the nodes' world matrices: world[joint] x inverseBind.
void placeJoints(const std::vector<Mat4>& world, Scene& scene);

// The world-space vertices of a deformed instance, as the scene's current joint matrices,
// morph weights and instance matrix place them: morph deltas first, then the skin (a vertex
// without weights, or an instance without a skin, follows its node). Normals and tangents
// come out unit length (a zero vector stays zero); texture coordinates and the tangent's
// sign are copied.
std::vector<Vertex> deformInstance(const Scene& scene, const DeformedInstance& deformed);
