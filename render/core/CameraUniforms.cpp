/*
 * Fills the camera uniform block from the scene and remembers each frame slot's matrices for the
 * next use of that slot. CameraHistory::update picks the previous pair and hands it to the
 * stateless makeCameraUniforms, so it should run once per frame and slot: a second call would
 * replace the history with the current frame's matrices.
 */
#include "CameraUniforms.h"

#include <cassert>

#include "CameraMatrices.h"

CameraUniforms makeCameraUniforms(const Scene& scene, float time, Vec2 frameOffset, const Mat4& prevView,
                                  const Mat4& prevProj)
{
    CameraUniforms u{};
    u.view = getViewMatrix(scene.camera);
    u.proj = getProjectionMatrix(scene.camera);
    u.invView = inverse(u.view);
    u.invProj = inverse(u.proj);
    u.prevView = prevView;
    u.prevProj = prevProj;
    u.cameraPosition = matrixTranslation(scene.camera.transform);
    u.time = time;
    u.pointLightCount = static_cast<uint32_t>(scene.pointLights.size());
    u.spotLightCount = static_cast<uint32_t>(scene.spotLights.size());
    u.sunDirection = scene.sunDirection;
    u.sunIntensity = scene.sunIntensity;
    u.sunColor = scene.sunColor;
    u.sunPadding = scene.sunPadding;
    u.skyPrimitiveIndex = scene.skyPrimitiveIndex;
    u.skyTextureIndex = scene.skyTextureIndex;
    u.frameOffset = frameOffset;
    u.environmentParams = scene.environmentParams;
    u.screenSize = {static_cast<float>(SCREEN_WIDTH), static_cast<float>(SCREEN_HEIGHT)};
    u.pad1 = {0.0f, 0.0f};
    return u;
}

CameraUniforms CameraHistory::update(const Scene& scene, float time, uint32_t slot, Vec2 frameOffset)
{
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    Mat4 view = getViewMatrix(scene.camera);
    Mat4 proj = getProjectionMatrix(scene.camera);
    // These references may point into the slot's stored pair, so the block must be built before
    // the pair is overwritten below; otherwise previous and current matrices would be equal. With
    // slots used as 0, 1, 0, the third update sees the matrices of the first.
    const Mat4& usedView = prevMatricesValid[slot] ? prevView[slot] : view;
    const Mat4& usedProj = prevMatricesValid[slot] ? prevProj[slot] : proj;
    CameraUniforms u = makeCameraUniforms(scene, time, frameOffset, usedView, usedProj);
    prevView[slot] = view;
    prevProj[slot] = proj;
    prevMatricesValid[slot] = true;
    return u;
}

bool CameraHistory::hasPrevious(uint32_t slot) const
{
    // The assert is gone in builds with NDEBUG, so the caller must keep the slot in range.
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    return prevMatricesValid[slot];
}
