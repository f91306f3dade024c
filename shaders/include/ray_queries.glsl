// Ray queries of the main pass against the slot's TLAS: shadow rays and one-bounce
// reflection rays, with the hit triangle fetched from the scene records (needs the
// main-pass descriptors and GL_EXT_ray_query / GL_EXT_nonuniform_qualifier).
//
// Which candidates a ray accepts:
//   - OPAQUE materials: always (their BLAS geometry is opaque, so rays never see them as
//     candidates: the first opaque hit ends a shadow ray at once).
//   - MASK: where the base-colour alpha at the hit (texture times vertex colour) is at least
//     the material's alphaCutoff, the same cut-out the rasterised surface uses.
//   - BLEND: where that alpha is >= 0.5. Mostly-opaque blended surfaces shadow and reflect;
//     glass-like ones (alpha < 0.5) let light and reflection rays through untouched.
//   - No material: always.
//   - Shadow rays also pass through the sky sphere and through unlit surfaces (instance or
//     material receivesLighting 0): those are emitters, often the visible body of a lamp
//     whose light sits inside them, and must not darken their own light. Their instances are
//     no shadow casters in the ray mask (instanceMask), so shadow rays never reach them.
//     KHR_materials_unlit surfaces are ordinary geometry: they block like any other.
// No ray asks for facing culling: rays see both faces of every triangle, single-sided or not.
#ifndef LUMENVALE_RAY_QUERIES_GLSL
#define LUMENVALE_RAY_QUERIES_GLSL

#include "environment.glsl"

const float BLEND_BLOCKS_ALPHA = 0.5;

// Emissive factors are [0, 1] in glTF; this turns them into light bright enough to glow
// through the filmic curve and to bloom.
const float EMISSIVE_STRENGTH = 2.0;

// Far end of rays that should escape the scene.
const float RAY_T_MAX = 1.0e5;

bool isSkyPrimitive(uint primitiveIndex)
{
    return camera.skyPrimitiveIndex >= 0 && primitiveIndex == uint(camera.skyPrimitiveIndex);
}

// The triangle `primitiveId` of the primitive drawn by instance `instanceIndex`, as the
// global vertex indices of its corners.
uvec3 triangleVertices(MeshPrimitive primitive, uint primitiveId)
{
    uint first = primitive.firstIndex + 3u * primitiveId;
    uint base = uint(primitive.vertexOffset);
    return uvec3(indices[first], indices[first + 1u], indices[first + 2u]) + base;
}

vec3 barycentricWeights(vec2 hitBarycentrics)
{
    return vec3(1.0 - hitBarycentrics.x - hitBarycentrics.y, hitBarycentrics.x, hitBarycentrics.y);
}

// What texture reads and the base colour need at a hit, interpolated as the rasteriser does.
struct HitAttributes {
    vec2 uv0;
    vec2 uv1;
    vec4 color;
};

HitAttributes hitAttributes(uvec3 corners, vec3 w)
{
    HitAttributes h;
    h.uv0 = vertices[corners.x].texCoord * w.x + vertices[corners.y].texCoord * w.y +
            vertices[corners.z].texCoord * w.z;
    h.uv1 = vertices[corners.x].texCoord1 * w.x + vertices[corners.y].texCoord1 * w.y +
            vertices[corners.z].texCoord1 * w.z;
    h.color = vertexColor(vertices[corners.x]) * w.x + vertexColor(vertices[corners.y]) * w.y +
              vertexColor(vertices[corners.z]) * w.z;
    return h;
}

// Which of a material's texture references a read goes through.
#define REFERENCE_BASE_COLOR 0
#define REFERENCE_METALLIC_ROUGHNESS 1
#define REFERENCE_NORMAL 2
#define REFERENCE_EMISSIVE 3
#define REFERENCE_OCCLUSION 4
#define REFERENCE_SPECULAR 5
#define REFERENCE_SPECULAR_COLOR 6
#define REFERENCE_CLEARCOAT 7
#define REFERENCE_CLEARCOAT_ROUGHNESS 8
#define REFERENCE_CLEARCOAT_NORMAL 9
#define REFERENCE_SHEEN_COLOR 10
#define REFERENCE_SHEEN_ROUGHNESS 11
#define REFERENCE_IRIDESCENCE 12
#define REFERENCE_IRIDESCENCE_THICKNESS 13
#define REFERENCE_ANISOTROPY 14
#define REFERENCE_TRANSMISSION 15
#define REFERENCE_THICKNESS 16
#define REFERENCE_DIFFUSE_TRANSMISSION 17
#define REFERENCE_DIFFUSE_TRANSMISSION_COLOR 18

// How material `materialIndex` reads its texture of `role`. Most materials read every texture
// from set 0 untransformed, through one sampler for colour maps and one for data maps: for those
// no reference is fetched, which spares every fragment five gathers of per-material data.
TextureReference materialReference(int materialIndex, int role)
{
    if (materials[materialIndex].plainColorSampler >= 0) {
        bool colorMap = role == REFERENCE_BASE_COLOR || role == REFERENCE_EMISSIVE ||
                        role == REFERENCE_SPECULAR_COLOR || role == REFERENCE_SHEEN_COLOR ||
                        role == REFERENCE_DIFFUSE_TRANSMISSION_COLOR;
        int plainSampler = colorMap ? materials[materialIndex].plainColorSampler
                                    : materials[materialIndex].plainDataSampler;
        return TextureReference(vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0), 0, plainSampler);
    }
    switch (role) {
    case REFERENCE_BASE_COLOR:
        return materials[materialIndex].baseColorReference;
    case REFERENCE_METALLIC_ROUGHNESS:
        return materials[materialIndex].metallicRoughnessReference;
    case REFERENCE_NORMAL:
        return materials[materialIndex].normalReference;
    case REFERENCE_EMISSIVE:
        return materials[materialIndex].emissiveReference;
    case REFERENCE_SPECULAR:
        return materials[materialIndex].specularReference;
    case REFERENCE_SPECULAR_COLOR:
        return materials[materialIndex].specularColorReference;
    case REFERENCE_CLEARCOAT:
        return materials[materialIndex].clearcoatReference;
    case REFERENCE_CLEARCOAT_ROUGHNESS:
        return materials[materialIndex].clearcoatRoughnessReference;
    case REFERENCE_CLEARCOAT_NORMAL:
        return materials[materialIndex].clearcoatNormalReference;
    case REFERENCE_SHEEN_COLOR:
        return materials[materialIndex].sheenColorReference;
    case REFERENCE_SHEEN_ROUGHNESS:
        return materials[materialIndex].sheenRoughnessReference;
    case REFERENCE_IRIDESCENCE:
        return materials[materialIndex].iridescenceReference;
    case REFERENCE_IRIDESCENCE_THICKNESS:
        return materials[materialIndex].iridescenceThicknessReference;
    case REFERENCE_ANISOTROPY:
        return materials[materialIndex].anisotropyReference;
    case REFERENCE_TRANSMISSION:
        return materials[materialIndex].transmissionReference;
    case REFERENCE_THICKNESS:
        return materials[materialIndex].thicknessReference;
    case REFERENCE_DIFFUSE_TRANSMISSION:
        return materials[materialIndex].diffuseTransmissionReference;
    case REFERENCE_DIFFUSE_TRANSMISSION_COLOR:
        return materials[materialIndex].diffuseTransmissionColorReference;
    default:
        return materials[materialIndex].occlusionReference;
    }
}

// A material texture through its reference's set, transform and sampler, at implicit LOD: the
// sampler decides whether the mip chain is read. Rasterised surfaces only.
vec4 materialTexture(int index, TextureReference reference, vec2 uv0, vec2 uv1)
{
    vec2 uv = referenceUv(reference, uv0, uv1);
    // Coordinates that do not change across the surface (a palette texture, one colour per
    // mesh) read level 0 outright: lavapipe's anisotropic filter turns zero derivatives into
    // noise, where the right answer is the texel under the point.
    vec2 change = abs(dFdx(uv)) + abs(dFdy(uv));
    if (change.x + change.y == 0.0) {
        return textureLod(SCENE_TEXTURE(index, reference), uv, 0.0);
    }
    return texture(SCENE_TEXTURE(index, reference), uv);
}

// The same read at level 0, for ray hits, which have no derivatives.
vec4 materialTextureAtHit(int index, TextureReference reference, HitAttributes hit)
{
    return textureLod(SCENE_TEXTURE(index, reference), referenceUv(reference, hit.uv0, hit.uv1), 0.0);
}

// The base colour a rasterised surface of material `materialIndex` (-1: glTF's default, which
// `material` then holds) shows, vertex colour included, before lighting. The depth pre-pass and
// the main pass cut out with the same value, so their depths agree.
vec4 surfaceBaseColor(Material material, int materialIndex, vec2 uv0, vec2 uv1, vec4 vertexColor)
{
    vec4 baseColor = material.baseColorFactor * vertexColor;
    if (material.baseColorTexture >= 0) {
        TextureReference reference = materialReference(materialIndex, REFERENCE_BASE_COLOR);
        baseColor *= materialTexture(material.baseColorTexture, reference, uv0, uv1);
    }
    return baseColor;
}

float materialAlphaAt(int materialIndex, HitAttributes hit)
{
    float alpha = materials[materialIndex].baseColorFactor.a * hit.color.a;
    int textureIndex = materials[materialIndex].baseColorTexture;
    if (textureIndex >= 0) {
        alpha *= materialTextureAtHit(textureIndex, materialReference(materialIndex, REFERENCE_BASE_COLOR), hit).a;
    }
    return alpha;
}

// Whether a candidate triangle stops the ray (the rules at the top of this file).
bool candidateBlocks(uint instanceIndex, uint primitiveId, vec2 hitBarycentrics, bool shadowRay)
{
    uint primitiveIndex = instances[instanceIndex].primitiveIndex;
    if (isSkyPrimitive(primitiveIndex)) {
        return !shadowRay;
    }
    MeshPrimitive primitive = primitives[primitiveIndex];
    int materialIndex = primitive.materialIndex;
    if (shadowRay && instances[instanceIndex].receivesLighting == 0) {
        return false;
    }
    if (materialIndex < 0) {
        return true;
    }
    if (shadowRay && materials[materialIndex].receivesLighting == 0) {
        return false;
    }
    int alphaMode = materials[materialIndex].alphaMode;
    if (alphaMode == ALPHA_MODE_OPAQUE) {
        return true;
    }
    HitAttributes hit = hitAttributes(triangleVertices(primitive, primitiveId), barycentricWeights(hitBarycentrics));
    float alpha = materialAlphaAt(materialIndex, hit);
    return alpha >= (alphaMode == ALPHA_MODE_MASK ? materials[materialIndex].alphaCutoff : BLEND_BLOCKS_ALPHA);
}

bool materialTransmits(int materialIndex)
{
    return (materials[materialIndex].extensions & MATERIAL_EXTENSION_TRANSMISSION) != 0u &&
           materials[materialIndex].transmissionFactor > 0.0;
}

// The ior a surface bends light with. The 0 KHR_materials_ior allows makes F0 1: such a surface
// reflects everything and bends nothing.
float refractiveIor(float ior) { return max(ior, 1.0); }

float materialIor(int materialIndex) { return refractiveIor(materials[materialIndex].ior); }

// Absorption per unit length of a material's volume (KHR_materials_volume): none without the
// extension, for an infinite attenuation distance, or on a thin-walled surface.
vec3 materialAbsorption(int materialIndex)
{
    Material m = materials[materialIndex];
    if ((m.extensions & MATERIAL_EXTENSION_VOLUME) == 0u || !(m.thicknessFactor > 0.0) ||
        !(m.attenuationDistance > 0.0) || isinf(m.attenuationDistance)) {
        return vec3(0.0);
    }
    return -log(clamp(m.attenuationColor, vec3(1e-6), vec3(1.0))) / m.attenuationDistance;
}

// The share of light one crossing of a transmissive surface lets through: the transmitted part
// of the dielectric, tinted by the base colour, times `fresnelTransmittance`, what its Fresnel
// reflection leaves. Cut-out holes and blended coverage let the rest through untouched.
vec3 transmissiveCrossing(int materialIndex, HitAttributes hit, float fresnelTransmittance)
{
    Material m = materials[materialIndex];
    vec4 base = m.baseColorFactor * hit.color;
    if (m.baseColorTexture >= 0) {
        base *= materialTextureAtHit(m.baseColorTexture, materialReference(materialIndex, REFERENCE_BASE_COLOR), hit);
    }
    float transmission = m.transmissionFactor;
    if (m.transmissionTexture >= 0) {
        transmission *=
            materialTextureAtHit(m.transmissionTexture, materialReference(materialIndex, REFERENCE_TRANSMISSION), hit).r;
    }
    vec3 through = base.rgb * (clamp(transmission, 0.0, 1.0) * (1.0 - clamp(m.metallicFactor, 0.0, 1.0)) *
                               fresnelTransmittance);
    float coverage = m.alphaMode == ALPHA_MODE_BLEND ? clamp(base.a, 0.0, 1.0)
                     : m.alphaMode == ALPHA_MODE_MASK ? (base.a >= m.alphaCutoff ? 1.0 : 0.0)
                                                      : 1.0;
    return mix(vec3(1.0), through, coverage);
}

// Transmissive surfaces one shadow ray takes the tint of; one more blocks it. Bounds the cost
// of a light seen through a glasshouse.
const uint MAX_SHADOW_CROSSINGS = 8u;

// The light that reaches origin + dir * tMax from `origin`'s side: 0 behind anything that
// casts shadows, tinted through transmissive surfaces by their colour and by Beer-Lambert
// absorption over the path inside their volumes, 1 in the open.
vec3 traceShadow(vec3 origin, vec3 dir, float tMax)
{
#ifdef LUMENVALE_NO_RAY_QUERIES
    return vec3(1.0);
#endif
    rayQueryEXT query;
    // Emitters and the sky are out of the shadow mask, so an opaque hit blocks and ends the
    // search without a round trip here; only cut-out, blended and transmissive candidates are
    // tested.
    rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsTerminateOnFirstHitEXT, RAY_MASK_SHADOW_CASTER, origin, 0.0,
                          dir, tMax);
    vec3 through = vec3(1.0);
    // Absorption times signed distance: leaving a volume adds its far end, entering takes its
    // near end away, so a closed body leaves exactly the length inside it, whatever order the
    // candidates come in.
    vec3 opticalDepth = vec3(0.0);
    uint crossings = 0u;
    while (rayQueryProceedEXT(query)) {
        if (rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionTriangleEXT) {
            uint instanceIndex = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false));
            uint primitiveId = uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, false));
            vec2 bary = rayQueryGetIntersectionBarycentricsEXT(query, false);
            MeshPrimitive primitive = primitives[instances[instanceIndex].primitiveIndex];
            int materialIndex = primitive.materialIndex;
            if (materialIndex >= 0 && materialTransmits(materialIndex) && crossings < MAX_SHADOW_CROSSINGS) {
                ++crossings;
                uvec3 corners = triangleVertices(primitive, primitiveId);
                HitAttributes hit = hitAttributes(corners, barycentricWeights(bary));
                // Shadows take the Fresnel loss at normal incidence: the light's angle to the
                // surface is not worth a normal fetch here.
                float ior = materials[materialIndex].ior;
                float r = (ior - 1.0) / (ior + 1.0);
                through *= transmissiveCrossing(materialIndex, hit, 1.0 - r * r);
                vec3 sigma = materialAbsorption(materialIndex);
                if (max(sigma.x, max(sigma.y, sigma.z)) > 0.0) {
                    // Winding in object space tells entry from exit under any instance transform.
                    vec3 a = vertexPosition(vertices[corners.x]);
                    vec3 faceNormal = cross(vertexPosition(vertices[corners.y]) - a, vertexPosition(vertices[corners.z]) - a);
                    bool leaving = dot(rayQueryGetIntersectionObjectRayDirectionEXT(query, false), faceNormal) > 0.0;
                    float t = rayQueryGetIntersectionTEXT(query, false);
                    opticalDepth += sigma * (leaving ? t : -t);
                }
            } else if (candidateBlocks(instanceIndex, primitiveId, bary, true)) {
                rayQueryConfirmIntersectionEXT(query);
            }
        }
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionNoneEXT) {
        return vec3(0.0);
    }
    return through * exp(-max(opticalDepth, vec3(0.0)));
}

// The surface a reflection ray hits, shaded simply: base colour lit by the environment's
// irradiance and the unshadowed sun, plus emission; surfaces that receive no lighting show base colour
// and emission, KHR_materials_unlit ones base colour only.
vec3 shadeReflectionHit(uint instanceIndex, uint primitiveId, vec2 hitBarycentrics, vec3 dir)
{
    uint primitiveIndex = instances[instanceIndex].primitiveIndex;
    if (isSkyPrimitive(primitiveIndex)) {
        // The sky sphere stands for the scene's own sky; under another environment it is left out.
        return environment.sceneSky != 0 ? skyRadiance(dir) : environmentMiss(dir);
    }
    MeshPrimitive primitive = primitives[primitiveIndex];
    uvec3 corners = triangleVertices(primitive, primitiveId);
    vec3 w = barycentricWeights(hitBarycentrics);
    HitAttributes hit = hitAttributes(corners, w);
    vec3 objectNormal = vertexNormal(vertices[corners.x]) * w.x + vertexNormal(vertices[corners.y]) * w.y +
                        vertexNormal(vertices[corners.z]) * w.z;
    // Normals transform by the inverse transpose; inverseModel is stored untransposed. A back
    // face is lit from its own side, with the normal flipped toward the ray, as a double-sided
    // material's back face is drawn.
    vec3 n = normalize(objectNormal * mat3(instances[instanceIndex].inverseModel));
    if (dot(n, dir) > 0.0) {
        n = -n;
    }

    vec3 baseColor = hit.color.rgb;
    vec3 emissive = vec3(0.0);
    bool lit = instances[instanceIndex].receivesLighting != 0;
    int materialIndex = primitive.materialIndex;
    if (materialIndex >= 0) {
        Material m = materials[materialIndex];
        baseColor *= m.baseColorFactor.rgb;
        if (m.baseColorTexture >= 0) {
            baseColor *= materialTextureAtHit(m.baseColorTexture, materialReference(materialIndex, REFERENCE_BASE_COLOR), hit).rgb;
        }
        if (m.unlit != 0) {
            return baseColor;
        }
        emissive = m.emissiveFactor * m.emissiveStrength;
        if (m.emissiveTexture >= 0) {
            emissive *= materialTextureAtHit(m.emissiveTexture, materialReference(materialIndex, REFERENCE_EMISSIVE), hit).rgb;
        }
        lit = lit && m.receivesLighting != 0;
    }
    emissive *= EMISSIVE_STRENGTH;
    if (!lit) {
        return baseColor + emissive;
    }
    float sunTerm = max(dot(n, normalize(camera.sunDirection)), 0.0) * camera.sunIntensity;
    return baseColor * (environmentIrradiance(n) / PI + camera.sunColor * sunTerm) + emissive;
}

// Radiance arriving along a reflection ray: the first visible surface among the instances
// that show in reflections, or the environment.
vec3 traceReflection(vec3 origin, vec3 dir)
{
#ifdef LUMENVALE_NO_RAY_QUERIES
    return environmentMiss(dir);
#endif
    rayQueryEXT query;
    rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsNoneEXT, RAY_MASK_REFLECTIVE, origin, 0.0, dir, RAY_T_MAX);
    while (rayQueryProceedEXT(query)) {
        if (rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionTriangleEXT) {
            uint instanceIndex = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false));
            uint primitiveId = uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, false));
            vec2 bary = rayQueryGetIntersectionBarycentricsEXT(query, false);
            if (candidateBlocks(instanceIndex, primitiveId, bary, false)) {
                rayQueryConfirmIntersectionEXT(query);
            }
        }
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionNoneEXT) {
        return environmentMiss(dir);
    }
    uint instanceIndex = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, true));
    uint primitiveId = uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, true));
    vec2 bary = rayQueryGetIntersectionBarycentricsEXT(query, true);
    return shadeReflectionHit(instanceIndex, primitiveId, bary, dir);
}

#endif
