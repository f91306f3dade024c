/*
 * Builds the view and projection matrices from a scene camera; the view goes through lookAtView,
 * and getViewProjection multiplies the two.
 */
#include "CameraMatrices.h"

namespace {

// Plain normalisation: a zero vector gives NaNs rather than a made-up direction.
Vec3 normalize(Vec3 v) { return v * (1.0f / length(v)); }

} // namespace

Mat4 lookAtView(Vec3 eye, Vec3 center, Vec3 up)
{
    Vec3 f = normalize(center - eye);
    Vec3 s = normalize(cross(f, up));
    Vec3 u = cross(s, f);
    // Each group of four is a column. With the eye at (0, 0, 5) looking at the origin, f is (0, 0,
    // -1) and dot(f, eye) is -5, so the origin lands at view z -5.
    return {s.x, u.x, -f.x, 0.0f, s.y,          u.y,          -f.y,        0.0f,
            s.z, u.z, -f.z, 0.0f, -dot(s, eye), -dot(u, eye), dot(f, eye), 1.0f};
}

Mat4 getViewMatrix(const SceneCamera& camera)
{
    const Mat4& t = camera.transform;
    Vec3 eye = matrixTranslation(t);
    Vec3 forward = normalize(transformDirection(t, {0.0f, 0.0f, -1.0f}));
    Vec3 up = normalize(transformDirection(t, {0.0f, 1.0f, 0.0f}));
    return lookAtView(eye, eye + forward, up);
}

Mat4 getProjectionMatrix(const SceneCamera& camera)
{
    float t = std::tan(camera.yfov * 0.5f);
    float n = camera.znear;
    float f = camera.zfar;
    Mat4 p{};
    p[0 * 4 + 0] = 1.0f / (t * camera.aspectRatio);
    p[1 * 4 + 1] = -1.0f / t;
    // With near 1 and far 3, this and the [3][2] term are both -1.5: z = -1 gives depth 0, and z =
    // -3 gives 3 / 3 = 1.
    p[2 * 4 + 2] = f / (n - f);
    p[2 * 4 + 3] = -1.0f;
    p[3 * 4 + 2] = -(n * f) / (f - n);
    return p;
}

Mat4 getViewProjection(const SceneCamera& camera)
{
    return multiply(getProjectionMatrix(camera), getViewMatrix(camera));
}
