#pragma once

#include "GltfBuilder.h"

// Length of the camera flight and of every other animation, so all of them loop together.
constexpr double LOOP_SECONDS = 60.0;
constexpr double CAMERA_KEY_STEP = 0.25;
constexpr double OBJECT_KEY_STEP = 0.5;
constexpr double SKY_RADIUS = 400.0;

// A plaza with a mirror pool, a spinning gyroscope, orbiting lights, a gallery of metal and
// dielectric spheres, a glass pavilion, foliage, a grille fence, lamps and a searchlight,
// under an equirectangular sky.
void buildShowcaseScene(GltfBuilder& builder);
