// The equirectangular mapping shared by the sky, the main pass and the environment prefilter.
#ifndef LUMENVALE_EQUIRECTANGULAR_GLSL
#define LUMENVALE_EQUIRECTANGULAR_GLSL

#include "pbr.glsl"

// Equirectangular lookup matching the sky sphere's own texture coordinates: u runs with
// the azimuth phi from +X toward -Z, v from the zenith (0) to the nadir (1), so that
// direction = (sin(theta) cos(phi), cos(theta), -sin(theta) sin(phi)).
vec2 equirectangularUv(vec3 dir)
{
    float phi = atan(-dir.z, dir.x);
    float u = phi * (0.5 / PI);
    u = u < 0.0 ? u + 1.0 : u;
    float v = acos(clamp(dir.y, -1.0, 1.0)) / PI;
    return vec2(u, v);
}

vec3 equirectangularDirection(float u, float v)
{
    float phi = 2.0 * PI * u;
    float theta = PI * v;
    float sinTheta = sin(theta);
    return vec3(sinTheta * cos(phi), cos(theta), -sinTheta * sin(phi));
}

#endif
