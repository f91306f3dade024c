// The sky, what escaping reflection rays see and the fog, for the main pass (needs the
// main-pass descriptors: the camera block, the sky texture and the environment).
//
// camera.environmentParams, by default (0.0, 0.11, 0.11, 0.035):
//   x  fog density per metre at height 0 (exponential height fog); 0 turns fog off.
//   y, z  the old sky and flat ambient terms: they now only set how strongly the scene's own
//      sky lights it as an environment (sceneSkyScale in render/core/EnvironmentLight.h).
//   w  fog height falloff per metre: the density is x * exp(-w * height).
// Ambient light and glossy reflections come from the prefiltered environment
// (image_based_light.glsl).
#ifndef LUMENVALE_ENVIRONMENT_GLSL
#define LUMENVALE_ENVIRONMENT_GLSL

#include "debug_view.glsl"
#include "equirectangular.glsl"
#include "image_based_light.glsl"
#include "pbr.glsl"
#include "scene_color.glsl"

// The sun disc is added on top of the sky texture, which is limited to [0, 1]: it makes
// the sun, and its mirror images, bright enough to bloom. Angular radius about 0.8 degrees.
const float SUN_DISC_COS_OUTER = 0.99990;
const float SUN_DISC_COS_INNER = 0.99995;
const float SUN_DISC_GAIN = 12.0;


// A plain gradient when the scene brings no sky texture.
vec3 proceduralSky(vec3 dir)
{
    const vec3 zenith = vec3(0.16, 0.34, 0.72);
    const vec3 horizon = vec3(0.72, 0.80, 0.88);
    const vec3 ground = vec3(0.36, 0.34, 0.31);
    if (dir.y >= 0.0) {
        return mix(zenith, horizon, pow(1.0 - dir.y, 3.0));
    }
    return mix(horizon, ground, smoothstep(0.0, 0.15, -dir.y));
}

// Sky radiance without the sun disc: what ambient light is built from.
vec3 skyBackground(vec3 dir)
{
    if (camera.skyTextureIndex >= 0) {
        // Explicit LOD: callers sit in non-uniform control flow, and the sky has one level.
        return textureLod(skyTexture, equirectangularUv(dir), 0.0).rgb;
    }
    return proceduralSky(dir);
}

vec3 sunDisc(vec3 dir)
{
    float c = dot(dir, normalize(camera.sunDirection));
    return camera.sunColor * (camera.sunIntensity * SUN_DISC_GAIN) * smoothstep(SUN_DISC_COS_OUTER, SUN_DISC_COS_INNER, c);
}

// What a view or reflection ray that escapes the scene sees in direction dir.
vec3 skyRadiance(vec3 dir) { return skyBackground(dir) + sunDisc(dir); }

// What a reflection ray that escapes the scene sees: the sharp environment, and the sun disc
// when the scene's own sky lights it (a user's environment brings its own sun).
vec3 environmentMiss(vec3 dir)
{
    vec3 radiance = environmentRadiance(dir, 0.0);
    return environment.sceneSky != 0 ? radiance + sunDisc(dir) : radiance;
}

// What the camera sees along dir where no surface is drawn (the scene's sky sphere included),
// as the background setting says; alpha 0 where nothing is to show.
vec4 backgroundRadiance(vec3 dir)
{
    if (debugViewOn()) {
        // Callers encode this for the scene colour target, where a debug view keeps display
        // values: decoded first, it is stored as the plain grey.
        return vec4(decodeSceneColor(srgbToLinear(vec3(DEBUG_VIEW_BACKGROUND))), 1.0);
    }
    if (environment.background == ENVIRONMENT_BACKGROUND_BLURRED) {
        return vec4(environmentRadiance(dir, environment.backgroundRoughness), 1.0);
    }
    if (environment.background == ENVIRONMENT_BACKGROUND_NONE) {
        return vec4(0.0);
    }
    if (environment.background == ENVIRONMENT_BACKGROUND_COLOR) {
        return vec4(environment.backgroundColor, 1.0);
    }
    // The scene's own sky shows as it always has, sun disc and all, at full strength.
    return vec4(environment.sceneSky != 0 ? skyRadiance(dir) : environmentMiss(dir), 1.0);
}

// Fraction of the light from a surface at `worldPos` that survives the fog to the eye, and
// the fog's own colour: the sky toward the horizon in the view direction, warmed by the
// sun shining through the haze.
float fogTransmittance(vec3 worldPos)
{
    float density = camera.environmentParams.x;
    if (density <= 0.0) {
        return 1.0;
    }
    float falloff = max(camera.environmentParams.w, 0.0);
    vec3 eye = camera.cameraPosition;
    float distance = length(worldPos - eye);
    float h0 = eye.y;
    float dh = worldPos.y - eye.y;
    // Integral of density * exp(-falloff * height) along the segment.
    float opticalDepth;
    if (abs(falloff * dh) > 1e-3) {
        opticalDepth = density * distance * (exp(-falloff * h0) - exp(-falloff * (h0 + dh))) / (falloff * dh);
    } else {
        opticalDepth = density * distance * exp(-falloff * (h0 + 0.5 * dh));
    }
    return exp(-max(opticalDepth, 0.0));
}

vec3 fogColor(vec3 viewDir)
{
    vec3 horizonDir = normalize(vec3(viewDir.x, max(viewDir.y, 0.05), viewDir.z));
    float toSun = max(dot(viewDir, normalize(camera.sunDirection)), 0.0);
    return skyBackground(horizonDir) + camera.sunColor * camera.sunIntensity * 0.25 * pow(toSun, 8.0);
}

vec3 applyFog(vec3 radiance, vec3 worldPos)
{
    float t = fogTransmittance(worldPos);
    if (t >= 1.0) {
        return radiance;
    }
    return mix(fogColor(normalize(worldPos - camera.cameraPosition)), radiance, t);
}

#endif
