#version 460
// environmentWeights of the main pass, one case per invocation, for the test that holds it
// against ibl::environmentWeights.
#include "environment_weights.glsl"

layout(local_size_x = 1) in;

struct WeightsCase {
    vec4 scaleBiasNDotVRoughness; // (A, B, n.v, perceptual roughness)
    vec4 f0;                      // rgb
    vec4 diffuseColor;            // rgb
};
layout(std430, set = 0, binding = 0) readonly buffer Cases { WeightsCase cases[]; };
// Per case: specular rgb, then diffuse rgb, as two vec4s.
layout(std430, set = 0, binding = 1) writeonly buffer Results { vec4 results[]; };

void main()
{
    uint i = gl_WorkGroupID.x;
    WeightsCase c = cases[i];
    EnvironmentWeights w = environmentWeights(c.scaleBiasNDotVRoughness.xy, c.f0.rgb, c.diffuseColor.rgb,
                                              c.scaleBiasNDotVRoughness.z, c.scaleBiasNDotVRoughness.w);
    results[2 * i] = vec4(w.specular, 0.0);
    results[2 * i + 1] = vec4(w.diffuse, 0.0);
}
