#pragma once

#include <cstdint>
#include <optional>

#include "Scene.h"
#include "SceneMath.h"

// Where the model is and what lies under a pixel, on the CPU: for framing the orbit camera
// and for focusing on a clicked point.

// An empty box has min above max.
struct WorldBounds {
    Vec3 min{1.0f, 1.0f, 1.0f};
    Vec3 max{-1.0f, -1.0f, -1.0f};
    bool empty() const { return !(min.x <= max.x && min.y <= max.y && min.z <= max.z); }
};

struct PickRay {
    Vec3 origin;
    Vec3 direction; // unit length
};

struct PickHit {
    float distance = 0.0f; // along the ray
    Vec3 point;
    uint32_t instance = 0;  // in Scene::instances
    uint32_t primitive = 0; // in Scene::primitives
    uint32_t triangle = 0;  // within the primitive
};

// The world-space box of every instance's primitive bounds, the sky sphere left out. A
// primitive index out of range or a box that is empty or not finite adds nothing.
WorldBounds modelBounds(const Scene& scene);

// The ray from the camera through `pixel`, a cursor position in window pixels from the top
// left corner (the centre of pixel (i, j) is (i + 0.5, j + 0.5)), for a camera-to-world
// transform looking along local -Z with +Y up and the top of the image up.
PickRay cameraRay(const Mat4& cameraToWorld, float verticalFov, float aspect, Vec2 pixel, Vec2 viewport);

// The nearest front or back face the ray meets in front of its origin: every instance but
// the sky's, its world box tested first. A primitive whose vertex or index range does not lie
// within the scene's lists, or with an index past its own vertices, is skipped whole.
std::optional<PickHit> pickNearest(const Scene& scene, const PickRay& ray);
