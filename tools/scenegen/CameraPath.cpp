/*
 * Turns a closed ring of camera points into timed keys at even speed. The spline is first walked
 * in small steps to fill a table of distance travelled. Each key then takes an equal share of the
 * total distance, finds it in the table and converts it back to a spline parameter, which gives
 * its position, target and rotation.
 */
#include "CameraPath.h"

#include <algorithm>
#include <stdexcept>

namespace {

Vec3d catmullRom(Vec3d p0, Vec3d p1, Vec3d p2, Vec3d p3, double t)
{
    const double t2 = t * t, t3 = t2 * t;
    return 0.5 * ((2.0 * p1) + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t2 +
                  (3.0 * p1 - p0 - 3.0 * p2 + p3) * t3);
}

// The whole part of u picks the segment and the rest is t. At u equal to the point count, the
// clamp keeps the last segment with t = 1, which lands on point 0.
PathPoint evaluate(const std::vector<PathPoint>& points, double u)
{
    const int n = static_cast<int>(points.size());
    const int segment = std::min(static_cast<int>(std::floor(u)), n - 1);
    const double t = u - segment;
    auto at = [&](int i) { return points[static_cast<size_t>(((i % n) + n) % n)]; };
    return {catmullRom(at(segment - 1).position, at(segment).position, at(segment + 1).position,
                       at(segment + 2).position, t),
            catmullRom(at(segment - 1).target, at(segment).target, at(segment + 1).target, at(segment + 2).target, t)};
}

} // namespace

std::vector<PathKey> sampleClosedPath(const std::vector<PathPoint>& points, double duration, double step)
{
    if (points.size() < 4) throw std::runtime_error("a closed path needs at least four points");
    const double span = static_cast<double>(points.size());

    // Arc-length table, so the camera glides at one speed whatever the point spacing.
    const int samples = 20000;
    std::vector<double> arc(samples + 1, 0.0);
    Vec3d previous = evaluate(points, 0).position;
    for (int i = 1; i <= samples; ++i) {
        const Vec3d p = evaluate(points, span * i / samples).position;
        arc[static_cast<size_t>(i)] = arc[static_cast<size_t>(i - 1)] + length(p - previous);
        previous = p;
    }

    // Rounding moves the end to a whole step: duration 10 with step 0.3 gives 33 steps, and the
    // closing key sits at 9.9.
    const int keyCount = static_cast<int>(std::lround(duration / step));
    std::vector<PathKey> keys;
    keys.reserve(static_cast<size_t>(keyCount) + 1);
    for (int k = 0; k < keyCount; ++k) {
        const double distance = arc.back() * k / keyCount;
        const auto it = std::lower_bound(arc.begin(), arc.end(), distance);
        // Distance 0 finds entry 0, so hi is held at 1 to leave an entry below it to interpolate
        // from.
        const size_t hi = std::max<size_t>(1, static_cast<size_t>(it - arc.begin()));
        const double segmentLength = arc[hi] - arc[hi - 1];
        const double f = segmentLength > 0 ? (distance - arc[hi - 1]) / segmentLength : 0.0;
        const double u = span * (static_cast<double>(hi - 1) + f) / samples;
        const PathPoint p = evaluate(points, u);
        Quatd q = lookRotation(p.position, p.target);
        if (!keys.empty() && dot(q, keys.back().rotation) < 0) q = {-q.x, -q.y, -q.z, -q.w};
        keys.push_back({static_cast<float>(k * step), p.position, q});
    }
    PathKey closing = keys.front();
    closing.time = static_cast<float>(keyCount * step);
    // The sign may have flipped on the way round, so the copy is matched to the last key. It can
    // be the negative of the first key's quaternion, which is the same rotation.
    if (dot(closing.rotation, keys.back().rotation) < 0)
        closing.rotation = {-closing.rotation.x, -closing.rotation.y, -closing.rotation.z, -closing.rotation.w};
    keys.push_back(closing);
    return keys;
}
