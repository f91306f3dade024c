// The records the shaders share with the C++ side, field for field and offset for offset:
// Vertex, MeshPrimitive, MeshInstance, Material, PointLight, SpotLight (scene/Scene.h),
// CameraUniforms (render/core/CameraUniforms.h), EnvironmentUniforms
// (render/core/EnvironmentLight.h), PostProcessPushConstants
// (render/core/PostProcessPushConstants.h) and the deformation pass's DeformJob,
// VertexInfluence, MorphDelta and DeformPushConstants (render/core/DeformationRecords.h).
// Change neither copy without the other.
//
// Storage-buffer records are std430, the camera block std140, push constants std430. A vec3
// aligns to 16 bytes in both, so every vec3 here is followed by a 4-byte field, and a vec3
// that would start off a 16-byte boundary is written as a float triple.
//
// The main pass has no push constants. Descriptor declarations of the main pass and the
// post-processing push-constant block are opt-in (see the end of this file), so a shader
// declares only what it uses.
#ifndef LUMENVALE_SCENE_RECORDS_GLSL
#define LUMENVALE_SCENE_RECORDS_GLSL

#include "constants.h"
#include "environment_maps.glsl"

// 64 bytes. The vertex shader reads these as attributes (locations 0..5); this storage
// form serves ray-query hit shading, which fetches the hit triangle's vertices itself.
struct Vertex {
    float position[3]; // 0  (vec3 at 0 would push normal to 16)
    float normal[3];   // 12
    vec2 texCoord;     // 24: TEXCOORD_0, which tangents follow
    vec4 tangent;      // 32, w: bitangent sign
    vec2 texCoord1;    // 48
    uint color[2];     // 56: rgba as four unorm16, r in the low half of color[0]
};

vec3 vertexPosition(Vertex v) { return vec3(v.position[0], v.position[1], v.position[2]); }
vec3 vertexNormal(Vertex v) { return vec3(v.normal[0], v.normal[1], v.normal[2]); }
vec4 vertexColor(Vertex v) { return vec4(unpackUnorm2x16(v.color[0]), unpackUnorm2x16(v.color[1])); }

// 48 bytes.
struct MeshPrimitive {
    vec3 boundsMin;    // 0
    float pad0;        // 12
    vec3 boundsMax;    // 16
    int vertexOffset;  // 28: first vertex in the vertex list
    uint firstIndex;   // 32: first index in the index list
    uint vertexCount;  // 36
    uint indexCount;   // 40
    int materialIndex; // 44: -1 for none
};

// 160 bytes.
struct MeshInstance {
    mat4 model;            // 0
    mat4 inverseModel;     // 64, not transposed
    uint primitiveIndex;   // 128
    int reflective;        // 132
    int castsShadows;      // 136
    int receivesLighting;  // 140
    int animated;          // 144
    uint pad0;             // 148
    uint pad1;             // 152
    uint pad2;             // 156
};

#define ALPHA_MODE_OPAQUE 0
#define ALPHA_MODE_BLEND 1
#define ALPHA_MODE_MASK 2

// 32 bytes: how a material reads one texture. uv' = column0 * uv.x + column1 * uv.y + offset,
// uv from set texCoord (0 or 1); samplerIndex indexes the sampler array of set MATERIAL_SET.
struct TextureReference {
    vec2 column0; // 0
    vec2 column1; // 8
    vec2 offset;  // 16
    int texCoord; // 24
    int samplerIndex; // 28
};

// Where a texture reference reads, given the point's two UV sets.
vec2 referenceUv(TextureReference reference, vec2 uv0, vec2 uv1)
{
    vec2 uv = reference.texCoord == 1 ? uv1 : uv0;
    return reference.column0 * uv.x + reference.column1 * uv.y + reference.offset;
}

// 896 bytes. Texture fields index the texture list of set MATERIAL_SET; -1 for none. From 272
// on, the KHR_materials extensions at their defaults; `extensions` holds a MATERIAL_EXTENSION_*
// bit for each one the material carries, 0 for none.
struct Material {
    vec4 baseColorFactor;         // 0
    vec3 emissiveFactor;          // 16
    float alphaCutoff;            // 28: MASK materials only
    float metallicFactor;         // 32
    float roughnessFactor;        // 36
    int baseColorTexture;         // 40
    int metallicRoughnessTexture; // 44
    int normalTexture;            // 48
    int emissiveTexture;          // 52
    int occlusionTexture;         // 56
    int alphaMode;                // 60
    int reflective;               // 64
    int castsShadows;             // 68
    int receivesLighting;         // 72
    float normalScale;            // 76
    float occlusionStrength;      // 80
    float emissiveStrength;       // 84
    int doubleSided;              // 88
    int unlit;                    // 92
    TextureReference baseColorReference;         // 96
    TextureReference metallicRoughnessReference; // 128
    TextureReference normalReference;            // 160
    TextureReference emissiveReference;          // 192
    TextureReference occlusionReference;         // 224
    int plainColorSampler;                       // 256: -1 unless every texture reads set 0
    int plainDataSampler;                        // 260  untransformed (Scene.h)
    uint pad0;                                   // 264
    uint pad1;                                   // 268
    uint extensions;                             // 272
    float ior;                                   // 276: >= 1, or 0
    float specularFactor;                        // 280
    float clearcoatFactor;                       // 284
    vec3 specularColorFactor;                    // 288
    float clearcoatRoughnessFactor;              // 300
    vec3 sheenColorFactor;                       // 304
    float sheenRoughnessFactor;                  // 316
    vec3 attenuationColor;                       // 320
    float attenuationDistance;                   // 332: +inf: no attenuation (isinf)
    vec3 diffuseTransmissionColorFactor;         // 336
    float diffuseTransmissionFactor;             // 348
    float clearcoatNormalScale;                  // 352
    float transmissionFactor;                    // 356
    float thicknessFactor;                       // 360
    float iridescenceFactor;                     // 364
    float iridescenceIor;                        // 368
    float iridescenceThicknessMinimum;           // 372: nanometres
    float iridescenceThicknessMaximum;           // 376
    float anisotropyStrength;                    // 380
    float anisotropyRotation;                    // 384: radians
    float dispersion;                            // 388
    int specularTexture;                         // 392
    int specularColorTexture;                    // 396
    int clearcoatTexture;                        // 400
    int clearcoatRoughnessTexture;               // 404
    int clearcoatNormalTexture;                  // 408
    int sheenColorTexture;                       // 412
    int sheenRoughnessTexture;                   // 416
    int transmissionTexture;                     // 420
    int thicknessTexture;                        // 424
    int iridescenceTexture;                      // 428
    int iridescenceThicknessTexture;             // 432
    int anisotropyTexture;                       // 436
    int diffuseTransmissionTexture;              // 440
    int diffuseTransmissionColorTexture;         // 444
    TextureReference specularReference;          // 448
    TextureReference specularColorReference;     // 480
    TextureReference clearcoatReference;         // 512
    TextureReference clearcoatRoughnessReference; // 544
    TextureReference clearcoatNormalReference;   // 576
    TextureReference sheenColorReference;        // 608
    TextureReference sheenRoughnessReference;    // 640
    TextureReference transmissionReference;      // 672
    TextureReference thicknessReference;         // 704
    TextureReference iridescenceReference;       // 736
    TextureReference iridescenceThicknessReference; // 768
    TextureReference anisotropyReference;        // 800
    TextureReference diffuseTransmissionReference; // 832
    TextureReference diffuseTransmissionColorReference; // 864
};

// 48 bytes.
struct PointLight {
    vec3 position;    // 0
    float intensity;  // 12
    vec3 color;       // 16
    float range;      // 28: 0 for no cut-off
    int castsShadows; // 32
    int animated;     // 36
    uint pad0;        // 40
    uint pad1;        // 44
};

// 64 bytes.
struct SpotLight {
    vec3 position;        // 0
    float intensity;      // 12
    vec3 direction;       // 16: from the lit area back toward the light
    float innerConeAngle; // 28
    vec3 color;           // 32
    float outerConeAngle; // 44
    int castsShadows;     // 48
    int animated;         // 52
    float range;          // 56: 0 for no cut-off
    uint pad1;            // 60
};

// 496 bytes, std140, one per frame slot.
struct CameraUniforms {
    mat4 view;               // 0
    mat4 proj;               // 64: depth 0..1, Y negated
    mat4 invView;            // 128
    mat4 invProj;            // 192
    mat4 prevView;           // 256: this slot's previous frame, two frames back
    mat4 prevProj;           // 320
    vec3 cameraPosition;     // 384
    float time;              // 396: seconds since the first frame
    uint pointLightCount;    // 400
    uint spotLightCount;     // 404
    uint debugView;          // 408: DEBUG_VIEW_* of constants.h
    uint pad0;               // 412
    vec3 sunDirection;       // 416: toward the light
    float sunIntensity;      // 428
    vec3 sunColor;           // 432
    float sunPadding;        // 444
    int skyPrimitiveIndex;   // 448: -1 without a sky sphere
    int skyTextureIndex;     // 452: -1 without a sky texture
    vec2 frameOffset;        // 456
    vec4 environmentParams;  // 464
    vec2 screenSize;         // 480: (SCREEN_WIDTH, SCREEN_HEIGHT)
    vec2 pad1;               // 488
};

// 48 bytes, std140, one for the scene: how the environment is read.
struct EnvironmentUniforms {
    vec2 rotation;        // 0: cos and sin of the turn about +Y
    float scale;          // 8: every environment read is multiplied by it
    float specularMaxLod; // 12: the cube's last level, roughness 1
    vec3 backgroundColor; // 16: linear, ENVIRONMENT_BACKGROUND_COLOR only
    float backgroundRoughness;  // 28: cube roughness ENVIRONMENT_BACKGROUND_BLURRED shows
    int background;       // 32: ENVIRONMENT_BACKGROUND_*
    int sceneSky;         // 36: 1 when the scene's own sky lights it
    int pad0;             // 40
    int pad1;             // 44
};

// 48 bytes: HDR, bright, blur and composite passes, fragment stage.
struct PostProcessPushConstants {
    vec2 resolution;    // 0: swapchain extent
    vec2 blurDirection; // 8: (1, 0) or (0, 1)
    vec4 params;        // 16: the scene's postProcessParams, exposure scaled
    uint toneCurve;     // 32: TONE_CURVE_* of post_params.glsl
    uint debugView;     // 36: DEBUG_VIEW_* of constants.h
    uint pad1;          // 40
    uint pad2;          // 44
};

// 48 bytes: one deformed instance of the deformation pass.
struct DeformJob {
    uint sourceVertex;  // 0: rest vertices in the vertex list
    uint targetVertex;  // 4: the instance's own vertices
    uint vertexCount;   // 8
    int firstInfluence; // 12: -1 without a skin
    uint firstJoint;    // 16: the skin's joint 0 in the matrix list
    uint firstDelta;    // 20: target t, vertex i at firstDelta + t * vertexCount + i
    uint targetCount;   // 24
    uint firstWeight;   // 28
    uint nodeMatrix;    // 32
    uint pad0;          // 36
    uint pad1;          // 40
    uint pad2;          // 44
};

// 32 bytes.
struct VertexInfluence {
    uvec4 joints; // 0
    vec4 weights; // 16
};

// 48 bytes; w unused.
struct MorphDelta {
    vec4 position; // 0
    vec4 normal;   // 16
    vec4 tangent;  // 32
};

// Main-pass descriptors, for shaders that define LUMENVALE_MAIN_PASS_DESCRIPTORS before
// including this file. The shader enables GL_EXT_ray_query and GL_EXT_nonuniform_qualifier
// itself, before any other token.
//
// The vertex stage sees only the camera and the instances (set 0, bindings 0 and 2), and
// needs no ray-query extension: it defines LUMENVALE_VERTEX_DESCRIPTORS instead.
#if defined(LUMENVALE_MAIN_PASS_DESCRIPTORS) || defined(LUMENVALE_VERTEX_DESCRIPTORS)
layout(std140, set = SCENE_SET, binding = SCENE_BINDING_CAMERA) uniform CameraBlock {
    CameraUniforms camera;
};
layout(std430, set = SCENE_SET, binding = SCENE_BINDING_INSTANCES) readonly buffer InstanceBuffer {
    MeshInstance instances[];
};
#endif
#ifdef LUMENVALE_MAIN_PASS_DESCRIPTORS
layout(set = SCENE_SET, binding = SCENE_BINDING_TLAS) uniform accelerationStructureEXT sceneTLAS;
layout(std430, set = SCENE_SET, binding = SCENE_BINDING_PRIMITIVES) readonly buffer PrimitiveBuffer {
    MeshPrimitive primitives[];
};
layout(std430, set = SCENE_SET, binding = SCENE_BINDING_INDICES) readonly buffer IndexBuffer {
    uint indices[];
};
layout(std430, set = SCENE_SET, binding = SCENE_BINDING_VERTICES) readonly buffer VertexBuffer {
    Vertex vertices[];
};
layout(std430, set = MATERIAL_SET, binding = MATERIAL_BINDING_MATERIALS) readonly buffer MaterialBuffer {
    Material materials[];
};
layout(set = MATERIAL_SET, binding = MATERIAL_BINDING_TEXTURES) uniform texture2D sceneTextures[MAX_SCENE_TEXTURES];
layout(set = MATERIAL_SET, binding = MATERIAL_BINDING_SAMPLERS) uniform sampler textureSamplers[MAX_SCENE_SAMPLERS];
// Texture `index` of the list through the sampler a TextureReference names.
#define SCENE_TEXTURE(index, reference) \
    sampler2D(sceneTextures[nonuniformEXT(index)], textureSamplers[nonuniformEXT((reference).samplerIndex)])
layout(set = MATERIAL_SET, binding = MATERIAL_BINDING_SKY) uniform sampler2D skyTexture;
layout(std140, set = MATERIAL_SET, binding = MATERIAL_BINDING_ENVIRONMENT) uniform EnvironmentBlock {
    EnvironmentUniforms environment;
};
layout(set = MATERIAL_SET, binding = MATERIAL_BINDING_ENVIRONMENT_SPECULAR) uniform samplerCube environmentSpecular;
layout(set = MATERIAL_SET, binding = MATERIAL_BINDING_ENVIRONMENT_BRDF) uniform sampler2D environmentBrdf;
layout(std140, set = MATERIAL_SET, binding = MATERIAL_BINDING_ENVIRONMENT_SH) uniform EnvironmentShBlock {
    IrradianceShRecord environmentSh;
};
layout(std430, set = LIGHT_SET, binding = LIGHT_BINDING_POINT) readonly buffer PointLightBuffer {
    PointLight pointLights[];
};
layout(std430, set = LIGHT_SET, binding = LIGHT_BINDING_SPOT) readonly buffer SpotLightBuffer {
    SpotLight spotLights[];
};
#endif

// The deformation pass's descriptors and push constants, for shaders that define
// LUMENVALE_DEFORM_DESCRIPTORS.
#ifdef LUMENVALE_DEFORM_DESCRIPTORS
layout(std430, set = DEFORM_SET, binding = DEFORM_BINDING_JOBS) readonly buffer DeformJobBuffer {
    DeformJob jobs[];
};
layout(std430, set = DEFORM_SET, binding = DEFORM_BINDING_INFLUENCES) readonly buffer InfluenceBuffer {
    VertexInfluence influences[];
};
layout(std430, set = DEFORM_SET, binding = DEFORM_BINDING_DELTAS) readonly buffer DeltaBuffer {
    MorphDelta deltas[];
};
layout(std430, set = DEFORM_SET, binding = DEFORM_BINDING_MATRICES) readonly buffer MatrixBuffer {
    mat4 matrices[];
};
layout(std430, set = DEFORM_SET, binding = DEFORM_BINDING_WEIGHTS) readonly buffer WeightBuffer {
    float weights[];
};
layout(std430, set = DEFORM_SET, binding = DEFORM_BINDING_VERTICES) buffer DeformVertexBuffer {
    Vertex vertices[];
};
layout(std430, push_constant) uniform DeformPushConstants {
    uint job; // 0
} deformPush;
#endif

// The post-processing push constants, for shaders that define LUMENVALE_POST_PUSH_CONSTANTS.
#ifdef LUMENVALE_POST_PUSH_CONSTANTS
layout(push_constant, std430) uniform PostPushBlock {
    PostProcessPushConstants post;
};
#endif

#endif
