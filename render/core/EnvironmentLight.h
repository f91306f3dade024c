#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "EnvironmentImage.h"
#include "Scene.h"
#include "SceneMath.h"

// Which environment lights a scene, and the uniform record the main pass reads it through.
// No Vulkan here: the renderer turns the chosen image into EnvironmentMaps.

// What the camera sees where no surface is drawn.
enum class EnvironmentBackground { Environment, Blurred, None, Color };

// The environment a program asks for (app/LightingOptions.h fills it from the command line).
struct EnvironmentSettings {
    std::string file;             // an equirectangular .hdr or .exr; empty: the scene's sky or the studio
    float rotationDegrees = 0.0f; // about +Y, counter-clockwise seen from above
    float intensity = 1.0f;       // on top of the source's own scale
    EnvironmentBackground background = EnvironmentBackground::Environment;
    std::array<float, 3> backgroundColor{}; // linear; Background::Color only
};

enum class EnvironmentOrigin { File, SceneSky, Studio };

// The image chosen at load and the scale it is lit with.
struct EnvironmentSource {
    EnvironmentImage image;
    EnvironmentOrigin origin = EnvironmentOrigin::Studio;
    float scale = 1.0f; // settings.intensity times the source's own scale
};

// Studio environments are made this size: smooth, so small is enough.
constexpr uint32_t STUDIO_ENVIRONMENT_WIDTH = 512;
constexpr uint32_t STUDIO_ENVIRONMENT_HEIGHT = 256;

// A panorama as files lay it out (columns clockwise seen from above, the centre facing +X)
// reordered for the viewer's equirectangular mapping (ibl::equirectangularUv).
EnvironmentImage inViewerMapping(EnvironmentImage panorama);

// The user's file if named; else the scene's sky picture (sRGB decoded to linear) if it has
// one; else the studio. Throws what loadEnvironmentImage throws.
EnvironmentSource chooseEnvironment(const Scene& scene, const EnvironmentSettings& settings);

// The scene's sky is decoded at most this wide: the cube's sharp level (256 a face) resolves
// about 1024 texels around the horizon, and prefiltering a larger source only costs load time.
constexpr uint32_t SCENE_SKY_MAX_WIDTH = 1024;

// Level 0 of an 8-bit sRGB RGBA texture as linear radiance, halved by 2 x 2 averages (in
// linear) while it is wider than maxWidth and both sides are even.
EnvironmentImage environmentFromSrgb(const TextureData& texture, uint32_t maxWidth = SCENE_SKY_MAX_WIDTH);

// The scale of a scene's own sky: its picture is LDR and used to light only through the
// ambient terms of Scene::environmentParams (y of the sky's irradiance plus a flat z). The
// scale gives the same mean irradiance: y + z / (the picture's mean luminance over the sphere).
float sceneSkyScale(const EnvironmentImage& sky, Vec4 environmentParams);

// 48 bytes, std140, one buffer for the scene (set MATERIAL_SET, binding
// MATERIAL_BINDING_ENVIRONMENT). GLSL twin: EnvironmentUniforms in
// shaders/include/scene_records.glsl; one does not change without the other.
struct EnvironmentUniforms {
    Vec2 rotation;                    // 0: cos and sin of the turn about +Y
    float scale = 1.0f;               // 8: every environment read is multiplied by it
    float specularMaxLod = 0.0f;      // 12: the cube's last level, roughness 1
    Vec3 backgroundColor;             // 16: linear, BACKGROUND_COLOR only
    float backgroundRoughness = 0.0f; // 28: cube roughness BACKGROUND_BLURRED shows
    int32_t background = 0;           // 32: ENVIRONMENT_BACKGROUND_* (constants.h)
    int32_t sceneSky = 0;             // 36: 1 when the scene's own sky lights it: misses add the sun disc
    int32_t pad0 = 0;                 // 40
    int32_t pad1 = 0;                 // 44
};
static_assert(sizeof(EnvironmentUniforms) == 48);
static_assert(offsetof(EnvironmentUniforms, rotation) == 0);
static_assert(offsetof(EnvironmentUniforms, scale) == 8);
static_assert(offsetof(EnvironmentUniforms, specularMaxLod) == 12);
static_assert(offsetof(EnvironmentUniforms, backgroundColor) == 16);
static_assert(offsetof(EnvironmentUniforms, backgroundRoughness) == 28);
static_assert(offsetof(EnvironmentUniforms, background) == 32);
static_assert(offsetof(EnvironmentUniforms, sceneSky) == 36);
static_assert(offsetof(EnvironmentUniforms, pad0) == 40);
static_assert(offsetof(EnvironmentUniforms, pad1) == 44);

// Roughness of the cube level the blurred background shows.
constexpr float BLURRED_BACKGROUND_ROUGHNESS = 0.5f;

EnvironmentUniforms makeEnvironmentUniforms(const EnvironmentSettings& settings, const EnvironmentSource& source,
                                            uint32_t specularLevels);
