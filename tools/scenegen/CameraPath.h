#pragma once

#include "SceneMath.h"

#include <vector>

// One point of the flight: where the camera is and what it looks at.
struct PathPoint {
    Vec3d position;
    Vec3d target;
};

struct PathKey {
    float time;
    Vec3d position;
    Quatd rotation;
};

// Keys every `step` seconds over [0, duration] along a closed Catmull-Rom spline through
// `points`, at constant speed. The last key repeats the first, so the path closes
// without a jump; rotations keep one hemisphere so consecutive keys blend the short way.
std::vector<PathKey> sampleClosedPath(const std::vector<PathPoint>& points, double duration, double step);
