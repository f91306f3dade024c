#pragma once

#include "SceneMath.h"

// A camera that circles a focus point: the viewer's mouse camera. Yaw 0 and pitch 0 look
// along -Z; growing yaw turns the view toward +X, growing pitch up. The eye sits `distance`
// behind the focus along the view direction.
class OrbitCamera {
public:
    static constexpr float PITCH_LIMIT = 1.55f;        // radians, short of straight up or down
    static constexpr float FRAME_MARGIN = 1.1f;        // the framed sphere's radius grows by this
    static constexpr float DOLLY_STEP = 0.85f;         // the distance's factor per wheel step in
    static constexpr float MIN_DISTANCE_RATIO = 0.01f; // of the framed radius
    static constexpr float MAX_DISTANCE_RATIO = 1e4f;

    // Looks along the current view of `cameraToWorld` at the centre of the box from
    // `boundsMin` to `boundsMax`, from just far enough that its bounding sphere fits both the
    // vertical fov and the horizontal one of `aspect` (width over height). An empty box
    // (min above max) keeps the camera where it is, focused one unit ahead.
    void frame(Vec3 boundsMin, Vec3 boundsMax, const Mat4& cameraToWorld, float verticalFov, float aspect);

    // A drag of a full viewport width turns a full circle; vertical drags tilt at the same
    // rate per pixel.
    void orbit(double dxPixels, double dyPixels, double viewportWidth);

    // Moves the focus in the view plane so the point under the cursor at the focus distance
    // stays under it.
    void pan(double dxPixels, double dyPixels, double viewportHeight);

    // Positive steps move toward the focus, each by DOLLY_STEP; the distance stays within
    // MIN_DISTANCE_RATIO and MAX_DISTANCE_RATIO of the framed radius.
    void dolly(double wheelSteps);

    void setFocus(Vec3 point) { focusPoint = point; }

    // Camera-to-world: looks along local -Z, +Y up.
    Mat4 transform() const;

    Vec3 focus() const { return focusPoint; }
    Vec3 eye() const;
    Vec3 viewDirection() const;
    float distance() const { return focusDistance; }
    float yaw() const { return yawAngle; }
    float pitch() const { return pitchAngle; }
    float radius() const { return framedRadius; }

private:
    Vec3 focusPoint{0.0f, 0.0f, 0.0f};
    float focusDistance = 1.0f;
    float yawAngle = 0.0f;
    float pitchAngle = 0.0f;
    float framedRadius = 1.0f;
    float fovY = 0.8f;
};
