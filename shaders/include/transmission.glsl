// What a transmissive surface shows through it (KHR_materials_transmission, volume and
// dispersion): the refracted ray is traced through the scene, across every transmissive layer
// it meets up to TRANSMISSION_DEPTH, and the first other surface is shaded as a reflection hit
// is. Inside a volume the light is absorbed by Beer-Lambert's law over the distance the ray
// really travels between its entry and exit hits. Needs the main-pass descriptors.
#ifndef LUMENVALE_TRANSMISSION_GLSL
#define LUMENVALE_TRANSMISSION_GLSL

#include "material_lobes.glsl"
#include "ray_queries.glsl"

// Transmissive layers one refracted ray passes through before it reads the environment: a
// thin surface is one, a closed volume one from its entry to its exit, so three glass balls
// nested one in another are three.
const uint TRANSMISSION_DEPTH = 4u;

// Rays one path may trace: every layer entered and left, the surface behind, and one total
// internal reflection inside. Past it the environment is read.
const uint TRANSMISSION_SEGMENTS = 2u * TRANSMISSION_DEPTH + 2u;

// A volume the ray travels in: absorption per unit length (rgb) and ior (a), and the distance to
// assume inside it when its exit is never found. Air is no absorption and ior 1.
struct Medium {
    vec4 absorptionIor;
    float fallbackThickness;
};

Medium airMedium() { return Medium(vec4(0.0, 0.0, 0.0, 1.0), 0.0); }

// The ior of material `materialIndex` for colour channel `channel` (0 red, 1 green, 2 blue), or
// its single ior when `channel` is -1: KHR_materials_dispersion spreads it per channel.
float channelIor(int materialIndex, int channel)
{
    float ior = materialIor(materialIndex);
    if (channel < 0 || (materials[materialIndex].extensions & MATERIAL_EXTENSION_DISPERSION) == 0u) {
        return ior;
    }
    return dispersionIors(ior, materials[materialIndex].dispersion)[channel];
}

// Fresnel transmittance of an interface between iors `from` and `to` at cosTheta (Schlick).
float interfaceTransmittance(float from, float to, float cosTheta)
{
    float f0 = iorToFresnel0(to, from);
    float m = clamp(1.0 - abs(cosTheta), 0.0, 1.0);
    return 1.0 - (f0 + (1.0 - f0) * m * m * m * m * m);
}

// Whether material `materialIndex` is thin-walled: without a volume of positive thickness,
// light crosses it unbent (KHR_materials_volume).
bool thinWalled(int materialIndex)
{
    return (materials[materialIndex].extensions & MATERIAL_EXTENSION_VOLUME) == 0u ||
           !(materials[materialIndex].thicknessFactor > 0.0);
}

// The light a transmitted path brings back to `origin`, the ray leaving the rasterised
// surface along `dir` into `medium` (air for a thin surface). `blur` in [0, 1] turns what is
// seen toward the environment's prefiltered light at `roughness`, for rough transmission.
// `channel` is the colour channel whose ior the layers refract with (-1: their single ior).
vec3 traceTransmission(vec3 origin, vec3 dir, Medium medium, float roughness, float blur, int channel)
{
#ifdef LUMENVALE_NO_RAY_QUERIES
    return environmentRadiance(dir, roughness);
#endif
    // The media the ray is nested in, innermost first; air lies under the last.
    Medium inner = medium;
    Medium outer1 = airMedium();
    Medium outer2 = airMedium();
    Medium outer3 = airMedium();
    vec3 throughput = vec3(1.0);
    // Whether the innermost medium's exit is still ahead: its fallback thickness applies when
    // the path never reaches it.
    bool exitAhead = inner.absorptionIor.a != 1.0 || max(inner.absorptionIor.r, max(inner.absorptionIor.g, inner.absorptionIor.b)) > 0.0;
    uint layers = exitAhead ? 1u : 0u;
    vec3 o = origin;
    vec3 d = dir;
    for (uint segment = 0u; segment < TRANSMISSION_SEGMENTS; ++segment) {
        rayQueryEXT query;
        rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsNoneEXT, 0xFF, o, 0.0, d, RAY_T_MAX);
        while (rayQueryProceedEXT(query)) {
            if (rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionTriangleEXT) {
                uint candidate = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false));
                uint candidateId = uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, false));
                if (candidateBlocks(candidate, candidateId, rayQueryGetIntersectionBarycentricsEXT(query, false), false)) {
                    rayQueryConfirmIntersectionEXT(query);
                }
            }
        }
        if (rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionNoneEXT) {
            break;
        }
        float t = rayQueryGetIntersectionTEXT(query, true);
        throughput *= exp(-inner.absorptionIor.rgb * t);
        uint instanceIndex = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, true));
        uint primitiveId = uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, true));
        vec2 bary = rayQueryGetIntersectionBarycentricsEXT(query, true);
        uint primitiveIndex = instances[instanceIndex].primitiveIndex;
        int materialIndex = isSkyPrimitive(primitiveIndex) ? -1 : primitives[primitiveIndex].materialIndex;
        if (materialIndex < 0 || !materialTransmits(materialIndex)) {
            vec3 behind = shadeReflectionHit(instanceIndex, primitiveId, bary, d);
            return throughput * (blur > 0.0 ? mix(behind, environmentRadiance(d, roughness), blur) : behind);
        }

        // Another transmissive surface: cross it.
        MeshPrimitive primitive = primitives[primitiveIndex];
        uvec3 corners = triangleVertices(primitive, primitiveId);
        vec3 w = barycentricWeights(bary);
        vec3 objectNormal = vertexNormal(vertices[corners.x]) * w.x + vertexNormal(vertices[corners.y]) * w.y +
                            vertexNormal(vertices[corners.z]) * w.z;
        vec3 n = normalize(objectNormal * mat3(instances[instanceIndex].inverseModel));
        bool leaving = dot(d, n) > 0.0;
        vec3 facing = leaving ? -n : n; // against the ray
        vec3 p = o + d * t;
        float cosI = dot(-d, facing);
        if (thinWalled(materialIndex)) {
            if (layers >= TRANSMISSION_DEPTH) {
                break;
            }
            ++layers;
            throughput *= transmissiveCrossing(materialIndex, hitAttributes(corners, w),
                                               interfaceTransmittance(1.0, materials[materialIndex].ior, cosI));
            o = p + d * 1e-3;
            continue;
        }
        float hitIor = channelIor(materialIndex, channel);
        Medium next;
        if (leaving) {
            next = outer1;
        } else {
            if (layers >= TRANSMISSION_DEPTH) {
                break;
            }
            vec3 sigma = materialAbsorption(materialIndex);
            next = Medium(vec4(sigma, hitIor), materials[materialIndex].thicknessFactor);
        }
        float eta = inner.absorptionIor.a / next.absorptionIor.a;
        Refraction refracted = refractDirection(d, facing, eta);
        if (refracted.totalInternalReflection) {
            // Stays inside, mirrored.
            d = reflect(d, facing);
            o = p + facing * 1e-3;
            continue;
        }
        throughput *= interfaceTransmittance(inner.absorptionIor.a, next.absorptionIor.a, cosI);
        if (leaving) {
            inner = outer1;
            outer1 = outer2;
            outer2 = outer3;
            outer3 = airMedium();
            exitAhead = false;
        } else {
            ++layers;
            // The base colour tints once per layer, where the light enters it.
            throughput *= transmissiveCrossing(materialIndex, hitAttributes(corners, w), 1.0);
            outer3 = outer2;
            outer2 = outer1;
            outer1 = inner;
            inner = next;
            exitAhead = true;
        }
        d = normalize(refracted.direction);
        o = p - facing * 1e-3;
    }
    if (exitAhead) {
        // The way out was never found (an open mesh, or the budget ran out): the volume's own
        // thickness stands for the path.
        throughput *= exp(-inner.absorptionIor.rgb * inner.fallbackThickness);
    }
    return throughput * environmentRadiance(d, roughness);
}

#endif
