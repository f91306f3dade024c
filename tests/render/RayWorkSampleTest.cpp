/*
 * Checks from which floor points sampleRayWork casts shadow rays to point and spot lights, and
 * whether those rays are blocked. Each test takes the floor and roof scene, adds one light,
 * samples a grid of camera rays and reads the ray and hit counts per kind. The expected counts
 * come from floorHitsWhere, which repeats the camera rays with plain geometry and no tree. Where a
 * range or cone edge matters, the count must lie between one for a slightly smaller reach and one
 * for a slightly larger reach, as the two calculations round differently.
 */
#include "RayWorkSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "TestScenes.h"

namespace {

// Gives 24 x 24 = 576 camera rays. sampleRayWork and floorHitsWhere must use the same grid, or
// their counts cannot be compared.
constexpr uint32_t GRID = 24;
constexpr float BLOCKER_HEIGHT = 9.0f;

// A 20 x 20 floor at y = 0 seen straight down from (0, 8, 0), filling the whole view, and a
// roof above the camera that no camera ray reaches: a shadow ray meets it only if it runs
// past y = 9.
Scene floorUnderRoof()
{
    Scene scene;
    testscene::addMaterial(scene, ALPHA_MODE_OPAQUE);
    // The floor becomes primitive 0 and the roof primitive 1. Both use material 0, so a test that
    // changes the material changes both.
    for (float y : {0.0f, BLOCKER_HEIGHT}) {
        MeshPrimitive p;
        // The offsets are read before the quad's data is appended: 0 and 0 for the floor, 4 and 6
        // for the roof. The indices stay 0 to 3 for both quads because they count from
        // vertexOffset.
        p.vertexOffset = static_cast<int32_t>(scene.vertices.size());
        p.firstIndex = static_cast<uint32_t>(scene.indices.size());
        p.vertexCount = 4;
        p.indexCount = 6;
        p.materialIndex = 0;
        for (Vec3 c : {Vec3{-10, y, -10}, Vec3{10, y, -10}, Vec3{-10, y, 10}, Vec3{10, y, 10}}) {
            Vertex v{};
            v.position = c;
            scene.vertices.push_back(v);
        }
        scene.indices.insert(scene.indices.end(), {0u, 2u, 1u, 1u, 2u, 3u});
        scene.primitives.push_back(p);
        testscene::addInstance(scene, static_cast<uint32_t>(scene.primitives.size() - 1), {0, 0, 0});
    }
    // From a height of 8 the view reaches 8 * tan(0.6) = 5.5 to each side, well within the floor's
    // 10, so every camera ray lands on the floor.
    scene.camera.yfov = 1.2f;
    scene.camera.aspectRatio = 1.0f;
    // The view runs along -Y, so the up vector must not be vertical; -Z serves instead.
    scene.camera.transform = lookAtCameraToWorld({0, 8, 0}, {0, 0, 0}, {0, 0, -1});
    return scene;
}

// How many camera rays find a floor point that `inside` accepts, found from the rays alone.
uint32_t floorHitsWhere(const Scene& scene, const std::function<bool(Vec3)>& inside)
{
    const float tanHalf = std::tan(scene.camera.yfov * 0.5f);
    const Vec3 eye = matrixTranslation(scene.camera.transform);
    uint32_t count = 0;
    for (uint32_t y = 0; y < GRID; ++y) {
        for (uint32_t x = 0; x < GRID; ++x) {
            // Rays go through pixel centres: column 0 gives 2 * 0.5 / 24 - 1 = -0.958 and column
            // 23 gives 0.958, each times tanHalf. The row formula is flipped so that row 0 is the
            // top.
            const float sx = (2.0f * (float(x) + 0.5f) / float(GRID) - 1.0f) * tanHalf;
            const float sy = (1.0f - 2.0f * (float(y) + 0.5f) / float(GRID)) * tanHalf;
            const Vec3 d = transformDirection(scene.camera.transform, Vec3{sx, sy, -1.0f});
            // Follows the ray to the plane y = 0. The direction is not normalised; looking
            // straight down its y is -1, so the factor is 8.
            count += inside(eye + d * (-eye.y / d.y)) ? 1 : 0;
        }
    }
    return count;
}

PointLight pointLight(Vec3 position, float range)
{
    PointLight light;
    light.position = position;
    light.range = range;
    light.castsShadows = 1;
    return light;
}

TEST(RayWorkSample, CastsAShadowRayToEachPointLightWithinReach)
{
    // The reach is what the test expects, not an input: None demands zero rays, Part some but not
    // all pixels, All every pixel.
    struct Case {
        std::string name;
        PointLight light;
        bool unlitFloor;
        enum { None, Part, All } reach; // of the floor
        bool blocked;
    };
    PointLight noShadows = pointLight({0, 4, 0}, 100);
    noShadows.castsShadows = 0;
    // A light at height 1 with range 4 lights a disc of radius sqrt(16 - 1) = 3.9, smaller than
    // the view. The two roof cases put the light at 8.5 and 9.5, just below and just above the
    // roof at 9.
    const Case cases[] = {
        {"range covers part of the floor", pointLight({2, 1, 0}, 4), false, Case::Part, false},
        {"range 0 is no cut-off", pointLight({2, 1, 0}, 0), false, Case::All, false},
        {"the light casts no shadows", noShadows, false, Case::None, false},
        {"the floor is unlit", pointLight({0, 4, 0}, 100), true, Case::None, false},
        {"the light is below the floor", pointLight({0, -1, 0}, 100), false, Case::None, false},
        {"the roof lies beyond the light", pointLight({0, BLOCKER_HEIGHT - 0.5f, 0}, 100), false, Case::All, false},
        {"the roof lies between", pointLight({0, BLOCKER_HEIGHT + 0.5f, 0}, 100), false, Case::All, true},
    };
    for (const Case& c : cases) {
        Scene scene = floorUnderRoof();
        scene.materials[0].receivesLighting = c.unlitFloor ? 0 : 1;
        scene.pointLights.push_back(c.light);
        const RayWork work = sampleRayWork(scene, traversalSceneOf(scene), GRID, GRID);
        // The expected counts assume that every camera ray found the floor, so nothing below holds
        // without this.
        ASSERT_EQ(work.camera.hits, GRID * GRID) << c.name;
        EXPECT_EQ(work.spot.rays, 0u) << c.name;
        if (c.reach == Case::None) {
            EXPECT_EQ(work.point.rays, 0u) << c.name;
            continue;
        }
        // A margin either side of the range: the model's hits differ from these in the last bits.
        auto within = [&](float margin) {
            return floorHitsWhere(scene, [&](Vec3 p) {
                return c.light.range <= 0.0f || length(p - c.light.position) < c.light.range + margin;
            });
        };
        // For range 4 the limits are 3.99 and 4.01. With range 0 the predicate accepts every point
        // whatever the margin, so both counts are 576.
        const uint32_t inner = within(-0.01f), outer = within(0.01f);
        EXPECT_GT(inner, 0u) << c.name;
        if (c.reach == Case::Part) {
            EXPECT_LT(outer, GRID * GRID) << c.name;
        } else {
            EXPECT_EQ(inner, GRID * GRID) << c.name;
        }
        EXPECT_GE(work.point.rays, inner) << c.name;
        EXPECT_LE(work.point.rays, outer) << c.name;
        // Each shadow ray either meets the roof or nothing, so the hits are all of the rays or
        // none.
        EXPECT_EQ(work.point.hits, c.blocked ? work.point.rays : 0u) << c.name;
        EXPECT_GT(work.point.counts.visits(), 0u) << c.name;
    }
}

TEST(RayWorkSample, CastsAShadowRayToASpotLightOnlyInsideItsOuterConeAndRange)
{
    // The spot's outer cone meets the floor 5.7 from the light: 5.5 cuts it, 0 does not.
    struct Case {
        std::string name;
        float range;
    };
    const Case cases[] = {{"range 0: the cone alone", 0.0f}, {"the range cuts the cone", 5.5f}};
    for (const Case& c : cases) {
        Scene scene = floorUnderRoof();
        SpotLight spot;
        spot.position = {1, 5, 0};
        // The direction points from the lit surface back to the light, which is why the cone test
        // below takes the dot product with spot.position - p.
        spot.direction = {0, 1, 0}; // shining down
        spot.innerConeAngle = 0.2f;
        spot.outerConeAngle = 0.5f;
        spot.castsShadows = 1;
        spot.range = c.range;
        scene.spotLights.push_back(spot);
        const RayWork work = sampleRayWork(scene, traversalSceneOf(scene), GRID, GRID);

        auto reached = [&](float angle, float range) {
            return floorHitsWhere(scene, [&](Vec3 p) {
                return dot(normalize(spot.position - p), spot.direction) > std::cos(angle) &&
                       (range <= 0.0f || length(p - spot.position) < range);
            });
        };
        // The cone without any range, used to show that a range of 5.5 really removes points the
        // cone alone would keep.
        const uint32_t cone = reached(spot.outerConeAngle - 0.002f, 0.0f);
        // Range 0 must get no margin: 0 + 0.01 would turn "no limit" into a reach of one
        // centimetre and leave the outer count at zero.
        const float margin = c.range > 0.0f ? 0.01f : 0.0f;
        const uint32_t inner = reached(spot.outerConeAngle - 0.002f, c.range - margin);
        const uint32_t outer = reached(spot.outerConeAngle + 0.002f, c.range + margin);
        EXPECT_GT(inner, 0u) << c.name;
        // The cone's disc on the floor has radius 5 * tan(0.5) = 2.7, so part of the view must
        // stay outside it.
        EXPECT_LT(outer, GRID * GRID) << c.name;
        if (c.range > 0.0f) {
            EXPECT_LT(outer, cone) << c.name;
        }
        EXPECT_GE(work.spot.rays, inner) << c.name;
        EXPECT_LE(work.spot.rays, outer) << c.name;
        EXPECT_EQ(work.spot.hits, 0u) << c.name;
        EXPECT_EQ(work.point.rays, 0u) << c.name;
    }
}

TEST(RayWorkSample, UnlitMaterialsCastNoShadowRaysToLamps)
{
    Scene scene = floorUnderRoof();
    // The light would reach the whole floor. Here the material's unlit flag rules out the rays,
    // whereas the case table above uses receivesLighting.
    scene.materials[0].unlit = 1;
    scene.pointLights.push_back(pointLight({0, 4, 0}, 100));
    const RayWork work = sampleRayWork(scene, traversalSceneOf(scene), GRID, GRID);
    ASSERT_EQ(work.camera.hits, GRID * GRID);
    EXPECT_EQ(work.point.rays, 0u);
}

} // namespace
