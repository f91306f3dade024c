// lumenvale-raycount FILE [--grid WxH] [--time T] [--stored-child-order]
//                   [--authored-triangle-order]
// Loads FILE with the viewer's SceneLoader, poses it at time T (0 by default) and casts a
// camera ray through each cell of a W x H grid (160 x 90 by default) with the shadow rays to
// the sun and to each point and spot light in reach and a mirror reflection ray from each
// surface found (render/core/RayWorkSample.h), through a model of lavapipe's
// acceleration structures (render/core/TraversalModel.h). Prints the work per ray kind for
// the instances in file order, in the mirrored order, and in the mirrored order without the
// instances no ray can hit, with the triangles in the order the upload gives them
// (rayFriendlyIndices), or as the file has them with --authored-triangle-order. Exit 1 when
// the file is refused, 2 on bad arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "InstanceOrder.h"
#include "RayWorkSample.h"
#include "SceneAnimator.h"
#include "SceneLoader.h"
#include "TriangleOrder.h"

namespace {

int usage()
{
    std::cerr
        << "usage: lumenvale-raycount FILE [--grid WxH] [--time T] [--stored-child-order] [--authored-triangle-order]\n";
    return 2;
}

void printKind(const char* order, const char* kind, const RayKindWork& work)
{
    const TraversalCounts& c = work.counts;
    const double perRay = work.rays > 0 ? double(c.visits()) / double(work.rays) : 0.0;
    std::printf("%-18s %-10s %8llu %8llu %12llu %12llu %10llu %12llu %12llu %9.1f\n", order, kind,
                static_cast<unsigned long long>(work.rays), static_cast<unsigned long long>(work.hits),
                static_cast<unsigned long long>(c.topBoxVisits), static_cast<unsigned long long>(c.bottomBoxVisits),
                static_cast<unsigned long long>(c.instanceVisits), static_cast<unsigned long long>(c.triangleTests),
                static_cast<unsigned long long>(c.visits()), perRay);
}

void report(const char* order, const RayWork& work)
{
    printKind(order, "camera", work.camera);
    printKind(order, "sun", work.sun);
    printKind(order, "point", work.point);
    printKind(order, "spot", work.spot);
    printKind(order, "reflection", work.reflection);
}

} // namespace

int main(int argc, char** argv)
{
    std::string path;
    unsigned width = 160, height = 90;
    float time = 0.0f;
    bool nearChildFirst = true;
    bool reorderTriangles = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--grid" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2 || width == 0 || height == 0) {
                return usage();
            }
        } else if (arg == "--time" && i + 1 < argc) {
            char* end = nullptr;
            time = std::strtof(argv[++i], &end);
            if (*end != '\0') {
                return usage();
            }
        } else if (arg == "--authored-triangle-order") {
            reorderTriangles = false;
        } else if (arg == "--stored-child-order") {
            nearChildFirst = false;
        } else if (path.empty() && !arg.empty() && arg[0] != '-') {
            path = arg;
        } else {
            return usage();
        }
    }
    if (path.empty()) {
        return usage();
    }

    try {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        SceneLoader loader;
        std::unique_ptr<Scene> scene = loader.load(path);
        const Clock::time_point loaded = Clock::now();
        if (reorderTriangles) {
            scene->indices = rayFriendlyIndices(*scene);
        }
        const Clock::time_point ordered = Clock::now();
        SceneAnimator animator;
        animator.update(*scene, time);

        std::printf("%s: %zu instances, %zu primitives, %zu triangles, grid %ux%u, %s child first\n", path.c_str(),
                    scene->instances.size(), scene->primitives.size(), scene->indices.size() / 3, width, height,
                    nearChildFirst ? "nearer" : "stored");
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        std::printf("loaded in %.1f ms; triangles %s in %.1f ms\n", ms(loaded - start),
                    reorderTriangles ? "reordered" : "left as authored", ms(ordered - loaded));
        if (!loader.warnings().empty()) {
            // The loader empties a primitive it will not draw, and the upload builds it empty.
            std::printf("%zu primitives not drawn, first: %s\n", loader.warnings().size(),
                        loader.warnings().front().reasons.empty() ? "" : loader.warnings().front().reasons[0].c_str());
        }
        std::printf("%-18s %-10s %8s %8s %12s %12s %10s %12s %12s %9s\n", "order", "kind", "rays", "hits", "top boxes",
                    "bottom boxes", "instances", "triangles", "visits", "per ray");
        const RayWork file = sampleRayWork(*scene, traversalSceneOf(*scene), width, height, nearChildFirst);
        report("file", file);
        const RayWork mirrored = sampleRayWork(*scene, traversalSceneOf(*scene, mirroredInstanceOrder(*scene, false)),
                                               width, height, nearChildFirst);
        report("mirrored", mirrored);
        const RayWork visible = sampleRayWork(*scene, traversalSceneOf(*scene, mirroredInstanceOrder(*scene, true)),
                                              width, height, nearChildFirst);
        report("mirrored, no mask0", visible);
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
