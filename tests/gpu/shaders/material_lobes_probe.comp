#version 460
// Every function of material_lobes.glsl, one case per invocation, for the test that holds
// them against their CPU copy (render/core/MaterialLobes.h). The test computes the same
// sixteen results from the same eight inputs; keep the two in step.
#include "material_lobes.glsl"

layout(local_size_x = 1) in;

// Per case eight vec4s:
//   n, roughness | v, ior | l, specular | colour, thickness | tangent, film ior |
//   bitangent, misc | (direction, cos theta, distance) | (albedo v, albedo l, attenuation distance, metallic)
layout(std430, set = 0, binding = 0) readonly buffer Cases { vec4 inputs[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Results { vec4 results[]; };

const uint INPUTS = 8;
const uint RESULTS = 16;

void main()
{
    uint i = gl_WorkGroupID.x;
    vec4 p[INPUTS];
    for (uint k = 0; k < INPUTS; ++k) {
        p[k] = inputs[INPUTS * i + k];
    }
    vec3 n = p[0].xyz, v = p[1].xyz, l = p[2].xyz, color = p[3].xyz, tangent = p[4].xyz, bitangent = p[5].xyz;
    float roughness = p[0].w, ior = p[1].w, specular = p[2].w, thickness = p[3].w, filmIor = p[4].w, misc = p[5].w;
    vec2 direction = p[6].xy;
    float cosTheta = p[6].z, pathLength = p[6].w;
    float albedoV = p[7].x, albedoL = p[7].y, attenuationDistance = p[7].z, metallic = p[7].w;

    vec4 r[RESULTS];
    DielectricFresnel d = dielectricFresnel(ior, color, specular);
    r[0] = vec4(d.f0, d.f90);
    vec3 dielectricF = fresnelSchlickF90(d.f0, d.f90, cosTheta);
    r[1] = vec4(dielectricF, clearcoatFresnel(cosTheta));
    LobeWeights w = mixDielectricMetal(color, metallic, dielectricF, fresnelSchlickF90(color, 1.0, cosTheta));
    r[2] = vec4(w.specular, clearcoatBaseWeight(misc, cosTheta));
    r[3] = vec4(w.diffuse, clearcoatBrdf(n, v, l, misc, roughness));
    r[4] = vec4(clearcoatEnvironment(vec2(albedoV, albedoL), color, misc, cosTheta),
                sheenDistributionCharlie(cosTheta, roughness));
    r[5] = vec4(sheenBrdf(n, v, l, color, roughness), sheenVisibilityCharlie(cosTheta, max(albedoL, 0.01), roughness));
    SheenEnvironment s = sheenEnvironment(color, albedoV, abs(tangent) * 3.0);
    r[6] = vec4(s.sheen, s.baseScale);
    vec3 film = iridescenceFresnel(1.0, filmIor, color, thickness, cosTheta);
    r[7] = vec4(film, sheenAlbedoScaling(color, albedoV, albedoL));
    vec2 turned = anisotropyDirection(misc, direction);
    AnisotropicFrame frame = anisotropicFrame(n, tangent, bitangent, turned, specular, roughness * roughness);
    r[8] = vec4(frame.t, frame.alphaT);
    r[9] = vec4(frame.b, frame.alphaB);
    r[10] = vec4(turned, anisotropicSpecular(n, v, l, frame), iridescenceThickness(100.0, 400.0, albedoV));
    Refraction refraction = refractDirection(-v, n, 1.0 / ior);
    r[11] = vec4(refraction.direction, refraction.totalInternalReflection ? 1.0 : 0.0);
    vec3 below = l - n * (2.0 * dot(n, l));
    r[12] = vec4(volumeAttenuation(color, attenuationDistance, pathLength), transmissionBtdf(n, v, below, roughness, ior));
    r[13] = vec4(dispersionIors(ior, misc * 3.0), transmissionRoughness(roughness, ior));
    r[14] = vec4(iridescenceSensitivity(thickness * 2.6, color * PI), iorToFresnel0(ior, filmIor));
    r[15] = vec4(mixIridescence(dielectricF, film, misc), lobeMaxComponent(color));
    for (uint k = 0; k < RESULTS; ++k) {
        results[RESULTS * i + k] = r[k];
    }
}
