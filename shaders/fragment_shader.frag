#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_nonuniform_qualifier : require
// Main pass fragment stage: glTF metallic-roughness shading with ray-query shadows and
// reflections, image-based light from the prefiltered environment, the sky and fog. KHR_materials_unlit surfaces show their base
// colour (vertex colour included) and nothing else, fogged like every surface.
//
// The pipelines cull no faces: single-sided materials drop their back faces here (and in the
// pre-pass), double-sided ones shade them with the normal and tangent frame flipped.
//
// Outputs:
//   location 0  HDR radiance through encodeSceneColor (scene_color.glsl), alpha = coverage
//               for the blended pipeline (1 for opaque and cut-out surfaces).
//   location 1  screen-space motion of the surface point due to the camera: current minus
//               previous position in texture-coordinate units (fractions of the viewport,
//               +x right, +y down), using prevView / prevProj, which are two frames old.
//
// Rays per pixel at most: one to the sun, one per shadow-casting point or spot light that
// reaches the point and adds at least 2% to its light, one reflection ray on reflective
// surfaces with roughness up to 0.6. A surface is reflective when its instance says so
// (the per-node opt-in, default off) and its material does not refuse it (the material
// flag defaults on, so it acts as a veto). Compiled with LUMENVALE_NO_RAY_QUERIES defined,
// no ray is traced: nothing is shadowed and reflections show the environment, which measures
// what the rays cost.
//
// With camera.debugView set, the surface shows one channel of its material instead
// (debug_view.glsl), unfogged; cut-outs and blending stay as they are. The shadow-ray view
// runs the direct light as the lit path does and shows how many shadow rays it traced.

#define LUMENVALE_MAIN_PASS_DESCRIPTORS
#include "scene_records.glsl"
#include "scene_color.glsl"
#include "ray_queries.glsl"
#include "debug_view.glsl"
#include "material_layers.glsl"
#ifdef LUMENVALE_LAYERED_MATERIALS
#include "transmission.glsl"
#endif

// Neither main-pass pipeline writes depth (the pre-pass did), so the test can come before the
// shader even where cut-outs discard: hidden samples cost nothing.
layout(early_fragment_tests) in;

layout(location = 0) in vec3 inWorldPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inTangent;
layout(location = 3) in vec2 inTexCoord;
layout(location = 4) flat in uint inInstanceIndex;
layout(location = 5) in vec4 inClipPosition;
layout(location = 6) in vec4 inPreviousClipPosition;
layout(location = 7) in vec2 inTexCoord1;
layout(location = 8) in vec4 inColor;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outMotion;

// Reflection rays stop paying off on rough surfaces: a single sharp ray cannot represent a
// wide lobe, so rough reflective surfaces fall back to the prefiltered environment.
const float MAX_REFLECTION_ROUGHNESS = 0.6;

// Contributions below this (in radiance) are dropped.
const float MIN_LIGHT_RADIANCE = 1.0e-4;

// A light adding less than this fraction to what already lights the point is added
// unshadowed: its shadow could not change the pixel visibly, and a ray is the costliest
// thing here. (Scaled display intensities make lamps faint beside the sun.)
const float SHADOW_VISIBLE_FRACTION = 0.02;

// glTF's material for primitives that name none.
Material defaultMaterial()
{
    Material m;
    m.baseColorFactor = vec4(1.0);
    m.emissiveFactor = vec3(0.0);
    m.alphaCutoff = 0.5;
    m.metallicFactor = 1.0;
    m.roughnessFactor = 1.0;
    m.baseColorTexture = -1;
    m.metallicRoughnessTexture = -1;
    m.normalTexture = -1;
    m.emissiveTexture = -1;
    m.occlusionTexture = -1;
    m.alphaMode = ALPHA_MODE_OPAQUE;
    m.reflective = 1;
    m.castsShadows = 1;
    m.receivesLighting = 1;
    m.normalScale = 1.0;
    m.occlusionStrength = 1.0;
    m.emissiveStrength = 1.0;
    m.doubleSided = 0;
    m.unlit = 0;
    // No texture is read through these.
    TextureReference identity = TextureReference(vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0), 0, 0);
    m.baseColorReference = identity;
    m.metallicRoughnessReference = identity;
    m.normalReference = identity;
    m.emissiveReference = identity;
    m.occlusionReference = identity;
    m.plainColorSampler = 0;
    m.plainDataSampler = 0;
    return m;
}

// Normal maps are linear images: the stored vector comes back as it was written, its x and y
// scaled as the material says.
vec3 tangentSpaceNormal(vec3 sampled, float scale)
{
    vec3 n = sampled * 2.0 - 1.0;
    return normalize(vec3(n.xy * scale, max(n.z, 1e-3)));
}

// Widens the GGX lobe by the variance of the normal across the pixel so curved, glossy
// surfaces do not sparkle (Tokuyoshi and Kaplanyan 2019, "Improved Geometric Specular
// Antialiasing").
float specularAntialiasedRoughness(vec3 n, float roughness)
{
    vec3 du = dFdx(n);
    vec3 dv = dFdy(n);
    float variance = 0.25 * (dot(du, du) + dot(dv, dv));
    float kernelRoughness2 = min(2.0 * variance, 0.18);
    float alpha = roughness * roughness;
    float alpha2 = clamp(alpha * alpha + kernelRoughness2, 0.0, 1.0);
    return sqrt(sqrt(alpha2));
}

vec2 screenMotion()
{
    vec2 current = inClipPosition.xy / inClipPosition.w;
    vec2 previous = inPreviousClipPosition.xy / max(abs(inPreviousClipPosition.w), 1e-6) * sign(inPreviousClipPosition.w);
    // NDC spans 2 units across the viewport; the projection already points +y down.
    return (current - previous) * 0.5;
}

// Direct light from the sun and the punctual lights, with ray-query shadows. `baseLight` is
// the luminance of the light the point receives otherwise (ambient and emission).
//
// One loop over the sun, then the point lights, then the spot lights, with a single shadow
// ray call site: each call site of a ray query is a whole traversal inlined into the shader.
// The sun always traces its ray; a punctual light traces one only where its shadow could show:
// it casts shadows, and it adds at least SHADOW_VISIBLE_FRACTION to the light already there.
// `shadowRays` counts the rays traced.
vec3 directLighting(SurfaceBrdf brdf, bool layered, SurfaceLayers layers, vec3 p, vec3 n, vec3 v, vec3 rayOrigin,
                    vec3 backOrigin, vec3 faceNormal, float baseLight, inout uint shadowRays)
{
    vec3 radiance = vec3(0.0);
    uint spotStart = 1u + camera.pointLightCount;
    uint lightCount = spotStart + camera.spotLightCount;
    for (uint i = 0u; i < lightCount; ++i) {
        vec3 l;
        vec3 incoming;
        vec3 position = vec3(0.0);
        bool castsShadows = true;
        if (i == 0u) {
            if (camera.sunIntensity <= 0.0) {
                continue;
            }
            l = normalize(camera.sunDirection);
            incoming = camera.sunColor * camera.sunIntensity;
        } else if (i < spotStart) {
            PointLight light = pointLights[i - 1u];
            vec3 toLight = light.position - p;
            float distance = length(toLight);
            if (!withinRange(distance, light.range) || distance < 1e-4) {
                continue;
            }
            l = toLight / distance;
            incoming = light.color * (light.intensity * rangeAttenuation(distance, light.range));
            position = light.position;
            castsShadows = light.castsShadows != 0;
        } else {
            SpotLight light = spotLights[i - spotStart];
            vec3 toLight = light.position - p;
            float distance = length(toLight);
            if (!withinRange(distance, light.range) || distance < 1e-4) {
                continue;
            }
            l = toLight / distance;
            // `direction` points from the lit area back toward the light, as l does.
            float cone = spotConeAttenuation(dot(normalize(light.direction), l), light.innerConeAngle,
                                             light.outerConeAngle);
            if (cone <= 0.0) {
                continue;
            }
            incoming = light.color * (light.intensity * cone * rangeAttenuation(distance, light.range));
            position = light.position;
            castsShadows = light.castsShadows != 0;
        }
        vec3 c;
        if (layered) {
            c = evaluateLayers(layers, brdf.alpha, n, v, l, incoming);
        } else {
            c = evaluateBrdf(brdf, n, v, l, incoming);
        }
        if (luminance(c) <= MIN_LIGHT_RADIANCE) {
            continue;
        }
        bool shadowed = i == 0u || (castsShadows && luminance(c) >= SHADOW_VISIBLE_FRACTION * (baseLight + luminance(radiance)));
        if (shadowed) {
            // A light behind the surface (only transmissions see one) is traced from behind it.
            vec3 origin = layered && dot(l, faceNormal) < 0.0 ? backOrigin : rayOrigin;
            vec3 dir = l;
            float tMax = RAY_T_MAX;
            if (i != 0u) {
                vec3 toLight = position - origin;
                tMax = length(toLight);
                dir = toLight / tMax;
                tMax *= 0.999;
            }
            c *= traceShadow(origin, dir, tMax);
            ++shadowRays;
        }
        radiance += c;
    }
    return radiance;
}

// Where shadow rays start: the point on the flat triangle lifted toward the curved surface its
// smooth normals describe, so the shadow terminator follows the shading instead of the edges
// (Hanika 2021, "Hacking the Shadow Terminator"). Each corner's tangent plane pulls the point
// out only where it lies below it; concave corners leave it. The corners come from the vertex
// list, which holds this frame's skinned and morphed vertices for deformed instances; `facing`
// turns their normals as the shading normal was turned.
vec3 liftedShadowPoint(vec3 p, MeshPrimitive primitive, float facing)
{
    uvec3 corners = triangleVertices(primitive, uint(gl_PrimitiveID));
    mat4 model = instances[inInstanceIndex].model;
    mat3 normalMatrix = mat3(instances[inInstanceIndex].inverseModel);
    vec3 q[3];
    vec3 qn[3];
    for (int i = 0; i < 3; ++i) {
        q[i] = (model * vec4(vertexPosition(vertices[corners[i]]), 1.0)).xyz;
        qn[i] = normalize(vertexNormal(vertices[corners[i]]) * normalMatrix) * facing;
    }
    // Barycentrics of p in its triangle.
    vec3 e1 = q[1] - q[0];
    vec3 e2 = q[2] - q[0];
    vec3 d = p - q[0];
    float d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
    float denominator = d11 * d22 - d12 * d12;
    if (denominator <= 0.0) {
        return p;
    }
    float b1 = (d22 * dot(d, e1) - d12 * dot(d, e2)) / denominator;
    float b2 = (d11 * dot(d, e2) - d12 * dot(d, e1)) / denominator;
    vec3 b = clamp(vec3(1.0 - b1 - b2, b1, b2), 0.0, 1.0);
    vec3 lift = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        lift -= b[i] * min(0.0, dot(p - q[i], qn[i])) * qn[i];
    }
    return p + lift;
}

// The tangent frame at n: the vertex tangent, or without one a cotangent frame from the
// derivatives (Schueler 2013, "Normal Mapping Without Precomputed Tangents"). `side` turns it
// with the face.
void surfaceTangentFrame(vec3 n, float side, vec3 dpdx, vec3 dpdy, vec2 duvdx, vec2 duvdy, out vec3 t, out vec3 b)
{
    t = inTangent.xyz * side;
    if (dot(t, t) > 1e-8) {
        t = normalize(t - n * dot(n, t));
        b = cross(n, t) * (inTangent.w < 0.0 ? -side : side);
    } else {
        vec3 dp2perp = cross(dpdy, n);
        vec3 dp1perp = cross(n, dpdx);
        t = dp2perp * duvdx.x + dp1perp * duvdy.x;
        b = dp2perp * duvdx.y + dp1perp * duvdy.y;
        float invMax = inversesqrt(max(max(dot(t, t), dot(b, b)), 1e-20));
        t *= invMax;
        b *= invMax;
    }
}

// A texture of material `materialIndex` at this fragment (implicit LOD, so while the whole
// quad runs).
vec4 fragmentTexture(int materialIndex, int index, int role)
{
    return materialTexture(index, materialReference(materialIndex, role), inTexCoord, inTexCoord1);
}

// The extension layers of a material with any extension bit: factors times their textures.
// Implicit LOD and derivatives, so it runs before any discard. `n` is the shaded normal,
// `geometricNormal` the one before the normal map, which the coat's own map perturbs.
SurfaceLayers surfaceLayers(Material material, int materialIndex, vec3 baseColor, float metallic, vec3 n,
                            vec3 geometricNormal, float side, vec3 dpdx, vec3 dpdy, vec2 duvdx, vec2 duvdy,
                            float roughness)
{
    SurfaceLayers s;
    s.baseColor = baseColor;
    s.metallic = metallic;

    float specular = material.specularFactor;
    vec3 specularColor = material.specularColorFactor;
    if (material.specularTexture >= 0) {
        specular *= fragmentTexture(materialIndex, material.specularTexture, REFERENCE_SPECULAR).a;
    }
    if (material.specularColorTexture >= 0) {
        specularColor *= fragmentTexture(materialIndex, material.specularColorTexture, REFERENCE_SPECULAR_COLOR).rgb;
    }
    // The dielectric's F0 without the weight; the weight scales F0 and F90 where it is used.
    s.dielectricF0 = dielectricFresnel(material.ior, specularColor, 1.0).f0;
    s.specularWeight = clamp(specular, 0.0, 1.0);

    s.iridescence = 0.0;
    s.iridescenceIor = material.iridescenceIor;
    s.iridescenceThickness = material.iridescenceThicknessMaximum;
    if ((material.extensions & MATERIAL_EXTENSION_IRIDESCENCE) != 0u) {
        s.iridescence = material.iridescenceFactor;
        if (material.iridescenceTexture >= 0) {
            s.iridescence *= fragmentTexture(materialIndex, material.iridescenceTexture, REFERENCE_IRIDESCENCE).r;
        }
        if (material.iridescenceThicknessTexture >= 0) {
            float g = fragmentTexture(materialIndex, material.iridescenceThicknessTexture,
                                      REFERENCE_IRIDESCENCE_THICKNESS).g;
            s.iridescenceThickness = iridescenceThickness(material.iridescenceThicknessMinimum,
                                                          material.iridescenceThicknessMaximum, g);
        }
        s.iridescence = clamp(s.iridescence, 0.0, 1.0);
    }

    s.anisotropic = false;
    s.anisotropyStrength = 0.0;
    s.frame = AnisotropicFrame(vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), roughness * roughness,
                               roughness * roughness);
    if ((material.extensions & MATERIAL_EXTENSION_ANISOTROPY) != 0u) {
        vec2 direction = vec2(1.0, 0.0);
        float strength = material.anisotropyStrength;
        if (material.anisotropyTexture >= 0) {
            vec3 sampled = fragmentTexture(materialIndex, material.anisotropyTexture, REFERENCE_ANISOTROPY).rgb;
            direction = sampled.rg * 2.0 - 1.0;
            strength *= sampled.b;
        }
        strength = clamp(strength, 0.0, 1.0);
        if (strength > 0.0) {
            vec3 t;
            vec3 b;
            surfaceTangentFrame(n, side, dpdx, dpdy, duvdx, duvdy, t, b);
            // The frame of the mapped normal: the lobe lies in its tangent plane.
            t = normalize(t - n * dot(n, t));
            b = b - n * dot(n, b) - t * dot(t, b);
            b = dot(b, b) > 1e-12 ? normalize(b) : cross(n, t);
            s.anisotropic = true;
            s.anisotropyStrength = strength;
            s.frame = anisotropicFrame(n, t, b, anisotropyDirection(material.anisotropyRotation, direction), strength,
                                       roughness * roughness);
        }
    }

    s.clearcoat = 0.0;
    s.clearcoatRoughness = 0.0;
    s.clearcoatNormal = geometricNormal;
    if ((material.extensions & MATERIAL_EXTENSION_CLEARCOAT) != 0u) {
        float coat = material.clearcoatFactor;
        float coatRoughness = material.clearcoatRoughnessFactor;
        if (material.clearcoatTexture >= 0) {
            coat *= fragmentTexture(materialIndex, material.clearcoatTexture, REFERENCE_CLEARCOAT).r;
        }
        if (material.clearcoatRoughnessTexture >= 0) {
            coatRoughness *=
                fragmentTexture(materialIndex, material.clearcoatRoughnessTexture, REFERENCE_CLEARCOAT_ROUGHNESS).g;
        }
        if (material.clearcoatNormalTexture >= 0) {
            vec3 t;
            vec3 b;
            surfaceTangentFrame(geometricNormal, side, dpdx, dpdy, duvdx, duvdy, t, b);
            vec3 sampled =
                fragmentTexture(materialIndex, material.clearcoatNormalTexture, REFERENCE_CLEARCOAT_NORMAL).rgb;
            vec3 tn = tangentSpaceNormal(sampled, material.clearcoatNormalScale);
            s.clearcoatNormal = normalize(t * tn.x + b * tn.y + geometricNormal * tn.z);
        }
        s.clearcoat = clamp(coat, 0.0, 1.0);
        // The coat sparkles on curved surfaces as the base would.
        s.clearcoatRoughness = max(specularAntialiasedRoughness(s.clearcoatNormal, clamp(coatRoughness, 0.0, 1.0)),
                                   MIN_PERCEPTUAL_ROUGHNESS);
    }

    s.sheenColor = vec3(0.0);
    s.sheenRoughness = 0.0;
    if ((material.extensions & MATERIAL_EXTENSION_SHEEN) != 0u) {
        vec3 sheenColor = material.sheenColorFactor;
        float sheenRoughness = material.sheenRoughnessFactor;
        if (material.sheenColorTexture >= 0) {
            sheenColor *= fragmentTexture(materialIndex, material.sheenColorTexture, REFERENCE_SHEEN_COLOR).rgb;
        }
        if (material.sheenRoughnessTexture >= 0) {
            sheenRoughness *=
                fragmentTexture(materialIndex, material.sheenRoughnessTexture, REFERENCE_SHEEN_ROUGHNESS).a;
        }
        s.sheenColor = max(sheenColor, vec3(0.0));
        s.sheenRoughness = clamp(sheenRoughness, 0.0, 1.0);
    }

    s.ior = refractiveIor(material.ior);
    s.transmission = 0.0;
    if ((material.extensions & MATERIAL_EXTENSION_TRANSMISSION) != 0u) {
        float transmission = material.transmissionFactor;
        if (material.transmissionTexture >= 0) {
            transmission *= fragmentTexture(materialIndex, material.transmissionTexture, REFERENCE_TRANSMISSION).r;
        }
        s.transmission = clamp(transmission, 0.0, 1.0);
    }
    s.thickness = 0.0;
    if ((material.extensions & MATERIAL_EXTENSION_VOLUME) != 0u) {
        s.thickness = material.thicknessFactor;
        if (material.thicknessTexture >= 0) {
            s.thickness *= fragmentTexture(materialIndex, material.thicknessTexture, REFERENCE_THICKNESS).g;
        }
    }
    s.diffuseTransmission = 0.0;
    s.diffuseTransmissionColor = vec3(0.0);
    if ((material.extensions & MATERIAL_EXTENSION_DIFFUSE_TRANSMISSION) != 0u) {
        float amount = material.diffuseTransmissionFactor;
        vec3 color = material.diffuseTransmissionColorFactor;
        if (material.diffuseTransmissionTexture >= 0) {
            amount *= fragmentTexture(materialIndex, material.diffuseTransmissionTexture, REFERENCE_DIFFUSE_TRANSMISSION).a;
        }
        if (material.diffuseTransmissionColorTexture >= 0) {
            color *= fragmentTexture(materialIndex, material.diffuseTransmissionColorTexture,
                                     REFERENCE_DIFFUSE_TRANSMISSION_COLOR).rgb;
        }
        s.diffuseTransmission = clamp(amount, 0.0, 1.0);
        s.diffuseTransmissionColor = clamp(color, vec3(0.0), vec3(1.0));
    }
    return s;
}

#ifdef LUMENVALE_LAYERED_MATERIALS
// Light through a transmissive surface: the refracted ray traced behind it, per colour channel
// when the material disperses, weighted as the dielectric's diffuse lobe would be and tinted by
// the base colour (in `weights.diffuse`). Rough transmission reads the environment prefiltered at
// the transmission roughness, and one sharp ray blends toward it as the lobe widens.
vec3 transmittedLight(Material material, int materialIndex, SurfaceLayers layers, EnvironmentWeights weights, vec3 n,
                      vec3 v, vec3 faceNormal, float roughness, vec3 rayOffset)
{
    float spread = (material.extensions & MATERIAL_EXTENSION_DISPERSION) != 0u ? material.dispersion : 0.0;
    float transmissionPerceptual = transmissionRoughness(roughness, layers.ior);
    float blur = smoothstep(0.25, MAX_REFLECTION_ROUGHNESS, transmissionPerceptual);
    bool thin = !(layers.thickness > 0.0);
    // The volume's thickness is in the mesh's units; its longest axis scales it to the world's.
    mat3 model = mat3(instances[inInstanceIndex].model);
    float scale = sqrt(max(dot(model[0], model[0]), max(dot(model[1], model[1]), dot(model[2], model[2]))));
    vec3 sigma = thin ? vec3(0.0) : materialAbsorption(materialIndex);
    vec3 origin = inWorldPosition - rayOffset;
    // Three rays, one per channel, where the material disperses; one otherwise.
    uint channels = spread > 0.0 && !thin ? 3u : 1u;
    vec3 iors = channels == 3u ? dispersionIors(layers.ior, spread) : vec3(layers.ior);
    vec3 light = vec3(0.0);
    for (uint c = 0u; c < channels; ++c) {
        vec3 dir = -v;
        Medium medium = airMedium();
        if (!thin) {
            Refraction entry = refractDirection(-v, n, 1.0 / iors[c]);
            dir = entry.totalInternalReflection ? -v : normalize(entry.direction);
            // A refraction bent back out of the surface by its normal map keeps to the inside.
            if (dot(dir, faceNormal) > -0.02) {
                dir = normalize(dir - faceNormal * (dot(dir, faceNormal) + 0.02));
            }
            medium = Medium(vec4(sigma, iors[c]), layers.thickness * scale);
        }
        vec3 traced =
            traceTransmission(origin, dir, medium, transmissionPerceptual, blur, channels == 3u ? int(c) : -1);
        if (channels == 3u) {
            light[c] = traced[c];
        } else {
            light = traced;
        }
    }
    return light * weights.diffuse * layers.transmission;
}
#endif

// The colour output's alpha: cut-outs below their cutoff are discarded, blended surfaces keep
// their alpha, everything else is opaque.
float coverageAlpha(Material material, float alpha)
{
    if (material.alphaMode == ALPHA_MODE_MASK) {
        if (alpha < material.alphaCutoff) {
            discard;
        }
        return 1.0;
    }
    return material.alphaMode == ALPHA_MODE_BLEND ? clamp(alpha, 0.0, 1.0) : 1.0;
}

void main()
{
    outMotion = screenMotion();

    // Only the fields used: copying the whole record would load two matrices per fragment.
    uint primitiveIndex = instances[inInstanceIndex].primitiveIndex;
    vec3 toEye = camera.cameraPosition - inWorldPosition;
    float viewDistance = length(toEye);
    vec3 v = toEye / max(viewDistance, 1e-6);

    // The sky sphere shows the background behind it, unlit and unfogged.
    if (isSkyPrimitive(primitiveIndex)) {
        vec4 background = backgroundRadiance(-v);
        outColor = vec4(encodeSceneColor(background.rgb), background.a);
        return;
    }

    MeshPrimitive primitive = primitives[primitiveIndex];
    int materialIndex = primitive.materialIndex;
    Material material = defaultMaterial();
    if (materialIndex >= 0) {
        material = materials[materialIndex];
    }
    // Facing is the triangle's, so whole quads leave together and derivatives stay defined.
    if (!gl_FrontFacing && material.doubleSided == 0) {
        discard;
    }

    // Everything that needs screen derivatives or implicit texture LOD comes before the
    // cut-out discard, while the whole quad is still running.
    vec3 dpdx = dFdx(inWorldPosition);
    vec3 dpdy = dFdy(inWorldPosition);
    vec2 duvdx = dFdx(inTexCoord);
    vec2 duvdy = dFdy(inTexCoord);

    vec4 baseColor = surfaceBaseColor(material, materialIndex, inTexCoord, inTexCoord1, inColor);
    if (material.unlit != 0 && !debugViewOn()) {
        float alpha = coverageAlpha(material, baseColor.a);
        outColor = vec4(encodeSceneColor(applyFog(baseColor.rgb, inWorldPosition)), alpha);
        return;
    }
    float metallic = material.metallicFactor;
    float roughness = material.roughnessFactor;
    if (material.metallicRoughnessTexture >= 0) {
        vec3 mr = fragmentTexture(materialIndex, material.metallicRoughnessTexture, REFERENCE_METALLIC_ROUGHNESS).rgb;
        roughness *= mr.g;
        metallic *= mr.b;
    }
    float occlusion = 1.0;
    if (material.occlusionTexture >= 0) {
        float sampled = fragmentTexture(materialIndex, material.occlusionTexture, REFERENCE_OCCLUSION).r;
        occlusion = 1.0 + material.occlusionStrength * (sampled - 1.0);
    }
    vec3 emissive = material.emissiveFactor;
    if (material.emissiveTexture >= 0) {
        emissive *= fragmentTexture(materialIndex, material.emissiveTexture, REFERENCE_EMISSIVE).rgb;
    }
    emissive *= EMISSIVE_STRENGTH * material.emissiveStrength;

    // Face normal from the screen derivatives, turned toward the eye: it offsets ray origins
    // off the surface and bounds reflections to the visible hemisphere.
    vec3 faceNormal = normalize(cross(dpdx, dpdy));
    if (dot(faceNormal, v) < 0.0) {
        faceNormal = -faceNormal;
    }
    // A back face (double-sided materials only get here) turns its whole frame around.
    float side = gl_FrontFacing ? 1.0 : -1.0;
    vec3 n = normalize(inNormal) * side;
    if (dot(n, faceNormal) < 0.0) {
        n = -n;
    }
    vec3 geometricNormal = n;
    if (material.normalTexture >= 0) {
        vec3 t;
        vec3 b;
        surfaceTangentFrame(n, side, dpdx, dpdy, duvdx, duvdy, t, b);
        vec3 sampled = fragmentTexture(materialIndex, material.normalTexture, REFERENCE_NORMAL).rgb;
        vec3 tn = tangentSpaceNormal(sampled, material.normalScale);
        n = normalize(t * tn.x + b * tn.y + n * tn.z);
    }
    float materialRoughness = clamp(roughness, 0.0, 1.0);
    roughness = specularAntialiasedRoughness(n, materialRoughness);

    // Built twice: the layered build draws the materials that carry extensions (and the blended
    // list); in the other every layer below folds away, so plain surfaces pay nothing for them.
#ifdef LUMENVALE_LAYERED_MATERIALS
    bool layered = material.extensions != 0u;
#else
    const bool layered = false;
#endif
    SurfaceLayers layers;
    if (layered) {
        layers = surfaceLayers(material, materialIndex, baseColor.rgb, clamp(metallic, 0.0, 1.0), n, geometricNormal,
                               side, dpdx, dpdy, duvdx, duvdy, max(roughness, MIN_PERCEPTUAL_ROUGHNESS));
    }

    float alpha = coverageAlpha(material, baseColor.a);
    if (gl_HelperInvocation) {
        // Helper lanes only fed the derivatives above; spare them the rays.
        outColor = vec4(0.0);
        return;
    }

    if (debugViewOn() && camera.debugView != DEBUG_VIEW_SHADOW_RAYS) {
        // The viewer's emissive gain is display tuning, not the material's.
        vec3 value = debugSurfaceValue(baseColor.rgb, n, clamp(metallic, 0.0, 1.0), materialRoughness, occlusion,
                                       emissive / EMISSIVE_STRENGTH, inTexCoord);
        outColor = vec4(value, alpha);
        return;
    }

    bool lit = instances[inInstanceIndex].receivesLighting != 0 && material.receivesLighting != 0 &&
               material.unlit == 0;
    if (!lit) {
        if (debugViewOn()) {
            outColor = vec4(srgbToLinear(shadowRayHeat(0u)), alpha);
            return;
        }
        vec3 unlit = applyFog(baseColor.rgb + emissive, inWorldPosition);
        outColor = vec4(encodeSceneColor(unlit), alpha);
        return;
    }

    SurfaceBrdf brdf = makeSurfaceBrdf(baseColor.rgb, clamp(metallic, 0.0, 1.0), roughness);
    float nDotV = max(dot(n, v), 1e-4);
    // Far surfaces need a larger offset: float precision of the hit falls with distance.
    vec3 rayOffset = faceNormal * (0.004 + 0.0004 * viewDistance);
    vec3 rayOrigin = inWorldPosition + rayOffset;
    float normalFacing = dot(inNormal, faceNormal) < 0.0 ? -1.0 : 1.0;
    vec3 shadowOrigin = liftedShadowPoint(inWorldPosition, primitive, normalFacing) + rayOffset;

    EnvironmentWeights weights;
    if (layered) {
        weights = layeredEnvironmentWeights(layers, environmentScaleBias(nDotV, brdf.roughness), nDotV, brdf.roughness);
    } else {
        weights = environmentWeights(environmentScaleBias(nDotV, brdf.roughness), brdf.f0, brdf.diffuseColor, nDotV,
                                     brdf.roughness);
    }
    vec3 ambientDiffuse = weights.diffuse * environmentIrradiance(n) * (occlusion / PI);
    if (layered) {
        float diffuseShare = diffuseReflectionShare(layers);
        ambientDiffuse *= diffuseShare;
        if (layers.diffuseTransmission > 0.0) {
            float dielectric = (1.0 - layers.metallic) * (1.0 - lobeMaxComponent(weights.specular));
            ambientDiffuse += layers.diffuseTransmissionColor *
                              ((1.0 - layers.transmission) * layers.diffuseTransmission * dielectric / PI) *
                              environmentIrradiance(-n) * occlusion;
        }
    }
    uint shadowRays = 0u;
    vec3 direct = directLighting(brdf, layered, layers, inWorldPosition, n, v, shadowOrigin, shadowOrigin - 2.0 * rayOffset,
                                 faceNormal, luminance(ambientDiffuse + emissive), shadowRays);
    if (debugViewOn()) {
        outColor = vec4(srgbToLinear(shadowRayHeat(shadowRays)), alpha);
        return;
    }

    vec3 r = layered && layers.anisotropic ? anisotropicReflection(layers, n, v, brdf.roughness) : reflect(-v, n);
    // Reflections that would go below the surface fade out (horizon occlusion).
    float horizon = clamp(1.0 + dot(r, faceNormal), 0.0, 1.0);
    horizon *= horizon;
    if (dot(r, faceNormal) < 0.02) {
        r = normalize(r + faceNormal * (0.02 - dot(r, faceNormal)));
    }
    bool reflective = instances[inInstanceIndex].reflective != 0 && material.reflective != 0 &&
                      brdf.roughness <= MAX_REFLECTION_ROUGHNESS;
    vec3 reflected;
    if (reflective) {
        // Blend from the traced image toward the prefiltered environment as the lobe widens.
        float blur = smoothstep(0.25, MAX_REFLECTION_ROUGHNESS, brdf.roughness);
        vec3 traced = traceReflection(rayOrigin, r);
        reflected = blur > 0.0 ? mix(traced, environmentRadiance(r, brdf.roughness), blur) : traced;
    } else {
        reflected = environmentRadiance(r, brdf.roughness);
    }
    vec3 specular = reflected * weights.specular * (specularOcclusion(nDotV, occlusion, brdf.roughness) * horizon);

    if (layered) {
        if (hasSheen(layers)) {
            SheenEnvironment sheen = sheenEnvironment(layers.sheenColor, sheenAlbedo(nDotV, layers.sheenRoughness),
                                                      environmentIrradiance(n));
            ambientDiffuse = ambientDiffuse * sheen.baseScale + sheen.sheen * occlusion;
            specular *= sheen.baseScale;
        }
        if (layers.clearcoat > 0.0) {
            vec3 nc = layers.clearcoatNormal;
            float coatNDotV = max(dot(nc, v), 1e-4);
            float coatBase = clearcoatBaseWeight(layers.clearcoat, coatNDotV);
            vec3 coatR = reflect(-v, nc);
            if (dot(coatR, faceNormal) < 0.02) {
                coatR = normalize(coatR + faceNormal * (0.02 - dot(coatR, faceNormal)));
            }
            vec3 coat = clearcoatEnvironment(environmentScaleBias(coatNDotV, layers.clearcoatRoughness),
                                             environmentRadiance(coatR, layers.clearcoatRoughness), layers.clearcoat,
                                             coatNDotV);
            ambientDiffuse *= coatBase;
            emissive *= coatBase;
            specular = specular * coatBase + coat * specularOcclusion(coatNDotV, occlusion, layers.clearcoatRoughness);
        }
    }
    vec3 surface = direct + ambientDiffuse + emissive;
#ifdef LUMENVALE_LAYERED_MATERIALS
    if (layered && layers.transmission > 0.0) {
        surface += transmittedLight(material, materialIndex, layers, weights, n, v, faceNormal, brdf.roughness, rayOffset) *
                   (layers.clearcoat > 0.0 ? clearcoatBaseWeight(layers.clearcoat, dot(layers.clearcoatNormal, v)) : 1.0);
    }
#endif
    vec3 color;
    if (material.alphaMode == ALPHA_MODE_BLEND) {
        // Reflections on a transparent surface are not thinned by its alpha: they are added
        // in full, and the coverage rises with the reflected fraction.
        float reflectance = max(max(weights.specular.r, weights.specular.g), weights.specular.b);
        float coverage = clamp(alpha + (1.0 - alpha) * reflectance, 0.0, 1.0);
        color = coverage > 1e-4 ? (surface * alpha + specular) / coverage : vec3(0.0);
        alpha = coverage;
    } else {
        color = surface + specular;
    }
    outColor = vec4(encodeSceneColor(applyFog(color, inWorldPosition)), alpha);
}
