// The sky, the ambient light it gives and the fog, for the main pass (needs the main-pass
// descriptors: the camera block and the sky texture).
//
// camera.environmentParams, by default (0.0, 0.11, 0.11, 0.035):
//   x  fog density per metre at height 0 (exponential height fog); 0 turns fog off.
//   y  sky ambient: the fraction of the sky's radiance that reaches every surface as
//      diffuse light (the sky seen by the normal's hemisphere; no occlusion but the
//      material's occlusion map).
//   z  flat ambient: a neutral light of this radiance added everywhere, so undersides and
//      interiors, which the sky term cannot reach, never go black.
//   w  fog height falloff per metre: the density is x * exp(-w * height).
// The sky also lights every non-mirror surface with a glossy reflection, at full strength
// (the reflected sky must be as bright as the sky itself), through the surface's Fresnel.
#ifndef LUMENVALE_ENVIRONMENT_GLSL
#define LUMENVALE_ENVIRONMENT_GLSL

#include "equirectangular.glsl"
#include "pbr.glsl"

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

// The sky straight up: one tap that every irradiance estimate of a fragment shares.
vec3 skyZenith() { return skyBackground(vec3(0.0, 1.0, 0.0)); }

// Diffuse sky light around direction n, from the zenith and one tap of the horizon under
// n's azimuth (which carries the glow around the sun); below the horizon the ground
// bounces back a dimmed horizon.
vec3 skyIrradiance(vec3 n, vec3 zenith)
{
    vec2 flat2 = n.xz;
    float len = length(flat2);
    vec2 azimuth = len > 1e-4 ? flat2 / len : vec2(1.0, 0.0);
    vec3 horizon = skyBackground(normalize(vec3(azimuth.x, 0.03, azimuth.y)));
    vec3 ground = horizon * 0.35;
    return n.y >= 0.0 ? mix(horizon, zenith, n.y * n.y) : mix(horizon, ground, sqrt(-n.y));
}

// Ambient diffuse radiance reaching a surface whose normal sees `skyLight` (skyIrradiance),
// before albedo and occlusion.
vec3 ambientLight(vec3 skyLight)
{
    return camera.environmentParams.y * skyLight + vec3(camera.environmentParams.z);
}

// Glossy sky reflection for normal n and mirror direction r, blurred toward the diffuse sky
// light as roughness grows: the sky texture has a single level, so the blur is approximated
// by the irradiance around the lobe's dominant direction, which leans from r toward n as
// the lobe widens (Lagarde and de Rousiers 2014, "Moving Frostbite to PBR", sec. 4.9.3).
vec3 glossySky(vec3 n, vec3 r, float roughness, vec3 zenith)
{
    float blur = smoothstep(0.1, 0.7, roughness);
    vec3 sharp = blur < 1.0 ? skyRadiance(r) : vec3(0.0);
    if (blur <= 0.0) {
        return sharp;
    }
    float alpha = roughness * roughness;
    float s = 1.0 - alpha;
    vec3 dominant = normalize(mix(n, r, s * (sqrt(s) + alpha)));
    return mix(sharp, skyIrradiance(dominant, zenith), blur);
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
