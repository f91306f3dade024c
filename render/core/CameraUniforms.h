#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Scene.h"
#include "SceneMath.h"
#include "constants.h"

// The per-slot uniform block of the main pass (set SCENE_SET, binding SCENE_BINDING_CAMERA),
// copied whole into the slot's mapped uniform buffer. std140 layout, every offset pinned.
// Its GLSL twin is `CameraUniforms` in shaders/include/scene_records.glsl: change neither
// without the other.
struct CameraUniforms {
    Mat4 view;
    Mat4 proj;
    Mat4 invView;
    Mat4 invProj;
    Mat4 prevView; // view of this slot's previous update: two frames back
    Mat4 prevProj;
    Vec3 cameraPosition;
    float time = 0.0f; // seconds since the first frame
    uint32_t pointLightCount = 0;
    uint32_t spotLightCount = 0;
    uint32_t debugView = 0; // a DebugView (DebugView.h); 0 shows the lit picture
    uint32_t pad0 = 0;
    Vec3 sunDirection; // toward the light
    float sunIntensity = 0.0f;
    Vec3 sunColor;
    float sunPadding = 0.0f;
    int32_t skyPrimitiveIndex = -1;
    int32_t skyTextureIndex = -1;
    Vec2 frameOffset;
    Vec4 environmentParams;
    Vec2 screenSize; // always SCREEN_WIDTH x SCREEN_HEIGHT, not the swapchain extent
    Vec2 pad1;       // (0, 0)
};
static_assert(sizeof(CameraUniforms) == 496);
static_assert(offsetof(CameraUniforms, view) == 0);
static_assert(offsetof(CameraUniforms, proj) == 64);
static_assert(offsetof(CameraUniforms, invView) == 128);
static_assert(offsetof(CameraUniforms, invProj) == 192);
static_assert(offsetof(CameraUniforms, prevView) == 256);
static_assert(offsetof(CameraUniforms, prevProj) == 320);
static_assert(offsetof(CameraUniforms, cameraPosition) == 384);
static_assert(offsetof(CameraUniforms, time) == 396);
static_assert(offsetof(CameraUniforms, pointLightCount) == 400);
static_assert(offsetof(CameraUniforms, spotLightCount) == 404);
static_assert(offsetof(CameraUniforms, debugView) == 408);
static_assert(offsetof(CameraUniforms, pad0) == 412);
static_assert(offsetof(CameraUniforms, sunDirection) == 416);
static_assert(offsetof(CameraUniforms, sunIntensity) == 428);
static_assert(offsetof(CameraUniforms, sunColor) == 432);
static_assert(offsetof(CameraUniforms, sunPadding) == 444);
static_assert(offsetof(CameraUniforms, skyPrimitiveIndex) == 448);
static_assert(offsetof(CameraUniforms, skyTextureIndex) == 452);
static_assert(offsetof(CameraUniforms, frameOffset) == 456);
static_assert(offsetof(CameraUniforms, environmentParams) == 464);
static_assert(offsetof(CameraUniforms, screenSize) == 480);
static_assert(offsetof(CameraUniforms, pad1) == 488);

// The block for `scene` with the given previous pair; no state. view and proj come from
// CameraMatrices.h, the inverses are full 4x4 inverses, the rest is copied from the scene;
// debugView is left Off for the caller to set.
CameraUniforms makeCameraUniforms(const Scene& scene, float time, Vec2 frameOffset, const Mat4& prevView,
                                  const Mat4& prevProj);

// The previous view and projection of each frame slot, for screen-space motion. One per
// renderer, living as long as it. Slots alternate, so a slot's previous pair is the one of
// two frames back, not of the frame just before.
class CameraHistory {
public:
    // The block of `slot` (< MAX_FRAMES_IN_FLIGHT) for this frame: prevView/prevProj are the
    // pair this slot stored at its last update, or this update's own view/proj on the slot's
    // first. Stores this update's view/proj as the slot's pair.
    CameraUniforms update(const Scene& scene, float time, uint32_t slot, Vec2 frameOffset);

    // Whether `slot` has stored a pair yet.
    bool hasPrevious(uint32_t slot) const;

private:
    std::array<Mat4, MAX_FRAMES_IN_FLIGHT> prevView{identityMatrix(), identityMatrix()};
    std::array<Mat4, MAX_FRAMES_IN_FLIGHT> prevProj{identityMatrix(), identityMatrix()};
    std::array<bool, MAX_FRAMES_IN_FLIGHT> prevMatricesValid{};
};
