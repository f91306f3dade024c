#pragma once

#include "Scene.h"
#include "SceneMath.h"

// The camera matrices of the renderer: right-handed view, perspective with clip depth 0 at
// the near plane and 1 at the far plane and Y negated, so the viewport keeps a positive
// height. All matrices column-major as in SceneMath.h. The full 4x4 inverse is `inverse`
// of SceneMath.h (cofactor expansion, no special case for a singular matrix).

// World-to-camera matrix of `camera.transform` (camera-to-world, looking along local -Z with
// local +Y up). Scale in the transform does not reach the result: both axes are normalised.
// A transform whose -Z or +Y axis is zero gives NaNs, as the plain formula does.
Mat4 getViewMatrix(const SceneCamera& camera);

// Perspective of `yfov`, `aspectRatio`, `znear` and `zfar`: [0][0] = 1 / (t * aspect),
// [1][1] = -1 / t with t = tan(yfov / 2), [2][2] = far / (near - far), [2][3] = -1,
// [3][2] = -near * far / (far - near), every other element 0.
Mat4 getProjectionMatrix(const SceneCamera& camera);

// getProjectionMatrix(camera) * getViewMatrix(camera): what culling tests against.
Mat4 getViewProjection(const SceneCamera& camera);

// The right-handed look-at matrix from `eye` toward `center` with `up`: rows 0..2 of the
// upper 3x3 are s, u and -f (f = normalize(center - eye), s = normalize(f x up),
// u = s x f); column 3 is (-s.eye, -u.eye, f.eye, 1).
Mat4 lookAtView(Vec3 eye, Vec3 center, Vec3 up);
