/*
 * Keeps a mouse camera as a focus point, a distance, a yaw and a pitch, and derives the eye and
 * the matrix from them on demand. Framing sets all of these along with the radius that later
 * bounds the dolly, while the gestures each change only their own part. Since nothing derived is
 * stored, the eye follows a change of any part at once.
 */
#include "OrbitCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr Vec3 WORLD_UP{0.0f, 1.0f, 0.0f};

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

void OrbitCamera::frame(Vec3 boundsMin, Vec3 boundsMax, const Mat4& cameraToWorld, float verticalFov, float aspect)
{
    // An unusable fov leaves the previous one in force; pan and the fit below both depend on it
    // lying between 0 and pi.
    if (std::isfinite(verticalFov) && verticalFov > 0.0f && verticalFov < std::numbers::pi_v<float>) fovY = verticalFov;
    const Vec3 eyeNow = matrixTranslation(cameraToWorld);
    const Vec3 forward = normalizeOr(transformDirection(cameraToWorld, {0.0f, 0.0f, -1.0f}), {0.0f, 0.0f, -1.0f});

    // Looking straight up or down, the camera's up axis tells which way it faces.
    Vec3 heading{forward.x, 0.0f, forward.z};
    if (length(heading) < 1e-6f) {
        const Vec3 up = transformDirection(cameraToWorld, {0.0f, 1.0f, 0.0f});
        // Looking down, the up axis points the way the camera faces; looking up, it points
        // backward, hence the signs.
        heading = forward.y < 0.0f ? Vec3{up.x, 0.0f, up.z} : Vec3{-up.x, 0.0f, -up.z};
    }
    yawAngle = length(heading) > 0.0f ? std::atan2(heading.x, -heading.z) : 0.0f;
    pitchAngle = std::clamp(std::asin(std::clamp(forward.y, -1.0f, 1.0f)), -PITCH_LIMIT, PITCH_LIMIT);

    // The negated comparison also counts NaN bounds as empty, since every comparison with NaN is
    // false.
    const bool empty = !(boundsMin.x <= boundsMax.x && boundsMin.y <= boundsMax.y && boundsMin.z <= boundsMax.z) ||
                       !finite(boundsMin) || !finite(boundsMax);
    if (empty) {
        framedRadius = 1.0f;
        focusDistance = 1.0f;
        // Yaw and pitch are already set here, so one unit along the new view direction puts the
        // eye back at eyeNow.
        focusPoint = eyeNow + viewDirection();
        return;
    }
    const Vec3 centre = (boundsMin + boundsMax) * 0.5f;
    // A box that is a single point still gets a radius above zero; otherwise the distance and both
    // dolly limits would be 0.
    framedRadius = std::max(length(boundsMax - boundsMin) * 0.5f, 1e-4f);
    const float halfY = fovY * 0.5f;
    const float validAspect = std::isfinite(aspect) && aspect > 0.0f ? aspect : 1.0f;
    const float halfX = std::atan(std::tan(halfY) * validAspect);
    // A sphere touches the view cone at radius / sin(half angle), and the narrower half angle
    // decides. A cube of side 2 has radius 1.732; with a fov of 0.8 and a wide window the distance
    // is 1.732 * 1.1 / sin(0.4), about 4.89.
    focusDistance = framedRadius * FRAME_MARGIN / std::sin(std::min(halfX, halfY));
    focusPoint = centre;
}

void OrbitCamera::orbit(double dxPixels, double dyPixels, double viewportWidth)
{
    if (!(viewportWidth > 0.0) || !std::isfinite(dxPixels) || !std::isfinite(dyPixels)) return;
    const double perPixel = 2.0 * std::numbers::pi / viewportWidth;
    // The model follows the cursor: dragging right carries the eye round to the left.
    const double yaw = std::remainder(yawAngle + dxPixels * perPixel, 2.0 * std::numbers::pi);
    // The remainder keeps yaw within half a turn of 0, so long dragging does not cost float
    // precision.
    yawAngle = static_cast<float>(yaw);
    pitchAngle = std::clamp(static_cast<float>(pitchAngle - dyPixels * perPixel), -PITCH_LIMIT, PITCH_LIMIT);
}

void OrbitCamera::pan(double dxPixels, double dyPixels, double viewportHeight)
{
    if (!(viewportHeight > 0.0) || !std::isfinite(dxPixels) || !std::isfinite(dyPixels)) return;
    const Mat4 t = transform();
    const Vec3 right{t[0], t[1], t[2]};
    const Vec3 up{t[4], t[5], t[6]};
    // World units per pixel at the focus distance: the visible height there is 2 * distance *
    // tan(fov / 2).
    const float perPixel = static_cast<float>(2.0 * focusDistance * std::tan(fovY * 0.5) / viewportHeight);
    focusPoint =
        focusPoint - right * (static_cast<float>(dxPixels) * perPixel) + up * (static_cast<float>(dyPixels) * perPixel);
}

void OrbitCamera::dolly(double wheelSteps)
{
    if (!std::isfinite(wheelSteps)) return;
    // Steps multiply, so two steps in from 10 give 10 * 0.85 * 0.85 = 7.225, and two steps out
    // undo them unless a limit was hit.
    const double scaled = focusDistance * std::pow(static_cast<double>(DOLLY_STEP), wheelSteps);
    focusDistance = static_cast<float>(std::clamp(scaled, static_cast<double>(framedRadius * MIN_DISTANCE_RATIO),
                                                  static_cast<double>(framedRadius * MAX_DISTANCE_RATIO)));
}

Vec3 OrbitCamera::viewDirection() const
{
    const float c = std::cos(pitchAngle);
    return {std::sin(yawAngle) * c, std::sin(pitchAngle), -std::cos(yawAngle) * c};
}

Vec3 OrbitCamera::eye() const { return focusPoint - viewDirection() * focusDistance; }

Mat4 OrbitCamera::transform() const
{
    const Vec3 f = viewDirection();
    // PITCH_LIMIT keeps the view direction off WORLD_UP; parallel to it, the cross product would
    // be zero and have no direction.
    const Vec3 right = normalize(cross(f, WORLD_UP));
    const Vec3 up = cross(right, f);
    const Vec3 e = eye();
    return {right.x, right.y, right.z, 0.0f, up.x, up.y, up.z, 0.0f, -f.x, -f.y, -f.z, 0.0f, e.x, e.y, e.z, 1.0f};
}
