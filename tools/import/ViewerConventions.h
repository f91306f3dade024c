#pragma once

#include "GltfBuilder.h"

// What the importer added, for its summary line.
struct ConventionReport {
    bool addedCamera = false;
    bool addedSun = false;
    bool addedSky = false;
    int animatedNodes = 0;
    double loopSeconds = 0;
};

// Makes the builder's model, whose primitives already carry float POSITION, NORMAL, TEXCOORD_0 and
// TANGENT complete for the viewer: a camera with a looping orbit when there is none (starting
// in front of the model, on +Z, and marked as a camera path in its animation's extras), every
// camera in the window's 16:9 aspect, a sun when there is no directional light, a sky
// sphere, far planes beyond the sky, indices on every primitive and "animated": true on
// every node that moves or whose mesh is skinned or morphed.
ConventionReport applyViewerConventions(GltfBuilder& builder);
