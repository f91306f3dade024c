#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "AnimationChoice.h"
#include "SceneMath.h"
#include "TextureData.h"
#include "constants.h"

// The loaded scene. The records below are copied byte for byte into GPU buffers; their
// layouts are fixed and pinned here. The shaders' copies follow these field orders: change
// neither without the other.

// COLOR_0 as four 16-bit unsigned normalised channels, r in the low half of word 0 and b in
// the low half of word 1: the bytes of an R16G16B16A16_UNORM attribute.
constexpr uint32_t VERTEX_COLOR_WHITE = 0xffffffffu;

struct Vertex {
    Vec3 position;
    Vec3 normal;
    Vec2 texCoord; // TEXCOORD_0; tangents follow this set
    Vec4 tangent;  // w: bitangent sign
    Vec2 texCoord1;
    uint32_t color[2] = {VERTEX_COLOR_WHITE, VERTEX_COLOR_WHITE}; // rgba, unorm16
};
static_assert(sizeof(Vertex) == 64);
static_assert(offsetof(Vertex, position) == 0);
static_assert(offsetof(Vertex, normal) == 12);
static_assert(offsetof(Vertex, texCoord) == 24);
static_assert(offsetof(Vertex, tangent) == 32);
static_assert(offsetof(Vertex, texCoord1) == 48);
static_assert(offsetof(Vertex, color) == 56);

struct MeshPrimitive {
    Vec3 boundsMin;
    float pad0 = 0.0f;
    Vec3 boundsMax;
    int32_t vertexOffset = 0;
    uint32_t firstIndex = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    int32_t materialIndex = -1;
};
static_assert(sizeof(MeshPrimitive) == 48);
static_assert(offsetof(MeshPrimitive, boundsMin) == 0);
static_assert(offsetof(MeshPrimitive, pad0) == 12);
static_assert(offsetof(MeshPrimitive, boundsMax) == 16);
static_assert(offsetof(MeshPrimitive, vertexOffset) == 28);
static_assert(offsetof(MeshPrimitive, firstIndex) == 32);
static_assert(offsetof(MeshPrimitive, vertexCount) == 36);
static_assert(offsetof(MeshPrimitive, indexCount) == 40);
static_assert(offsetof(MeshPrimitive, materialIndex) == 44);

struct MeshInstance {
    Mat4 model;
    Mat4 inverseModel; // not transposed
    uint32_t primitiveIndex = 0;
    int32_t reflective = 0;
    int32_t castsShadows = 0;
    int32_t receivesLighting = 1;
    int32_t animated = 0;
    uint32_t pad0 = 0;
    uint32_t pad1 = 0;
    uint32_t pad2 = 0;
};
static_assert(sizeof(MeshInstance) == 160);
static_assert(offsetof(MeshInstance, model) == 0);
static_assert(offsetof(MeshInstance, inverseModel) == 64);
static_assert(offsetof(MeshInstance, primitiveIndex) == 128);
static_assert(offsetof(MeshInstance, reflective) == 132);
static_assert(offsetof(MeshInstance, castsShadows) == 136);
static_assert(offsetof(MeshInstance, receivesLighting) == 140);
static_assert(offsetof(MeshInstance, animated) == 144);
static_assert(offsetof(MeshInstance, pad0) == 148);
static_assert(offsetof(MeshInstance, pad1) == 152);
static_assert(offsetof(MeshInstance, pad2) == 156);

enum AlphaMode : int32_t {
    ALPHA_MODE_OPAQUE = 0,
    ALPHA_MODE_BLEND = 1,
    ALPHA_MODE_MASK = 2,
};

// How a material reads one of its textures: which UV set, through which of the scene's
// samplers, and the affine map KHR_texture_transform puts on the coordinates:
// uv' = column0 * uv.x + column1 * uv.y + offset.
struct TextureReference {
    Vec2 column0{1.0f, 0.0f};
    Vec2 column1{0.0f, 1.0f};
    Vec2 offset{0.0f, 0.0f};
    int32_t texCoord = 0;     // 0 or 1
    int32_t samplerIndex = 0; // in Scene::samplers
};
static_assert(sizeof(TextureReference) == 32);
static_assert(offsetof(TextureReference, column0) == 0);
static_assert(offsetof(TextureReference, column1) == 8);
static_assert(offsetof(TextureReference, offset) == 16);
static_assert(offsetof(TextureReference, texCoord) == 24);
static_assert(offsetof(TextureReference, samplerIndex) == 28);

struct Material {
    Vec4 baseColorFactor{0.0f, 0.0f, 0.0f, 0.0f};
    Vec3 emissiveFactor{0.0f, 0.0f, 0.0f};
    float alphaCutoff = 0.5f; // MASK materials keep fragments whose alpha is at least this
    float metallicFactor = 0.0f;
    float roughnessFactor = 0.0f;
    int32_t baseColorTexture = -1;
    int32_t metallicRoughnessTexture = -1;
    int32_t normalTexture = -1;
    int32_t emissiveTexture = -1;
    int32_t occlusionTexture = -1;
    int32_t alphaMode = ALPHA_MODE_OPAQUE;
    int32_t reflective = 1;
    int32_t castsShadows = 1;
    int32_t receivesLighting = 1;
    float normalScale = 1.0f;       // the normal map's x and y are multiplied by it
    float occlusionStrength = 1.0f; // 0: the occlusion map has no effect
    float emissiveStrength = 1.0f;  // KHR_materials_emissive_strength
    int32_t doubleSided = 0;        // back faces drawn, lit with the flipped normal
    int32_t unlit = 0;              // KHR_materials_unlit: base colour only
    TextureReference baseColorReference;
    TextureReference metallicRoughnessReference;
    TextureReference normalReference;
    TextureReference emissiveReference;
    TextureReference occlusionReference;
    // Most materials read every texture from UV set 0 untransformed, colour maps (the sRGB
    // roles of TextureRoles.h) through one sampler and data maps through another: then these
    // name the two, and the shader skips the references, which say the same. Otherwise both
    // are -1 and each reference says how its texture is read. Extension textures count too.
    int32_t plainColorSampler = -1;
    int32_t plainDataSampler = -1;
    uint32_t pad0 = 0;
    uint32_t pad1 = 0;
    // The KHR_materials extensions, each factor at its extension's default where the file
    // gives none. Read, not yet shaded.
    uint32_t extensions = 0; // MATERIAL_EXTENSION_* bits (constants.h): which extensions it carries
    float ior = 1.5f;        // KHR_materials_ior: >= 1, or 0
    float specularFactor = 1.0f;
    float clearcoatFactor = 0.0f;
    Vec3 specularColorFactor{1.0f, 1.0f, 1.0f};
    float clearcoatRoughnessFactor = 0.0f;
    Vec3 sheenColorFactor{0.0f, 0.0f, 0.0f};
    float sheenRoughnessFactor = 0.0f;
    Vec3 attenuationColor{1.0f, 1.0f, 1.0f};
    float attenuationDistance = std::numeric_limits<float>::infinity(); // +inf: no attenuation
    Vec3 diffuseTransmissionColorFactor{1.0f, 1.0f, 1.0f};
    float diffuseTransmissionFactor = 0.0f;
    float clearcoatNormalScale = 1.0f; // clearcoatNormalTexture's scale
    float transmissionFactor = 0.0f;
    float thicknessFactor = 0.0f;
    float iridescenceFactor = 0.0f;
    float iridescenceIor = 1.3f;
    float iridescenceThicknessMinimum = 100.0f; // nanometres
    float iridescenceThicknessMaximum = 400.0f;
    float anisotropyStrength = 0.0f;
    float anisotropyRotation = 0.0f; // radians, counter-clockwise from the tangent
    float dispersion = 0.0f;
    // Their textures, as the five above: an index in the texture list or -1, and its reference.
    int32_t specularTexture = -1;           // A: specular strength
    int32_t specularColorTexture = -1;      // RGB, sRGB
    int32_t clearcoatTexture = -1;          // R
    int32_t clearcoatRoughnessTexture = -1; // G
    int32_t clearcoatNormalTexture = -1;
    int32_t sheenColorTexture = -1;               // RGB, sRGB
    int32_t sheenRoughnessTexture = -1;           // A
    int32_t transmissionTexture = -1;             // R
    int32_t thicknessTexture = -1;                // G
    int32_t iridescenceTexture = -1;              // R
    int32_t iridescenceThicknessTexture = -1;     // G: from minimum to maximum
    int32_t anisotropyTexture = -1;               // RG: direction, B: strength
    int32_t diffuseTransmissionTexture = -1;      // A
    int32_t diffuseTransmissionColorTexture = -1; // RGB, sRGB
    TextureReference specularReference;
    TextureReference specularColorReference;
    TextureReference clearcoatReference;
    TextureReference clearcoatRoughnessReference;
    TextureReference clearcoatNormalReference;
    TextureReference sheenColorReference;
    TextureReference sheenRoughnessReference;
    TextureReference transmissionReference;
    TextureReference thicknessReference;
    TextureReference iridescenceReference;
    TextureReference iridescenceThicknessReference;
    TextureReference anisotropyReference;
    TextureReference diffuseTransmissionReference;
    TextureReference diffuseTransmissionColorReference;
};
static_assert(sizeof(Material) == 896);
static_assert(offsetof(Material, baseColorFactor) == 0);
static_assert(offsetof(Material, emissiveFactor) == 16);
static_assert(offsetof(Material, alphaCutoff) == 28);
static_assert(offsetof(Material, metallicFactor) == 32);
static_assert(offsetof(Material, roughnessFactor) == 36);
static_assert(offsetof(Material, baseColorTexture) == 40);
static_assert(offsetof(Material, metallicRoughnessTexture) == 44);
static_assert(offsetof(Material, normalTexture) == 48);
static_assert(offsetof(Material, emissiveTexture) == 52);
static_assert(offsetof(Material, occlusionTexture) == 56);
static_assert(offsetof(Material, alphaMode) == 60);
static_assert(offsetof(Material, reflective) == 64);
static_assert(offsetof(Material, castsShadows) == 68);
static_assert(offsetof(Material, receivesLighting) == 72);
static_assert(offsetof(Material, normalScale) == 76);
static_assert(offsetof(Material, occlusionStrength) == 80);
static_assert(offsetof(Material, emissiveStrength) == 84);
static_assert(offsetof(Material, doubleSided) == 88);
static_assert(offsetof(Material, unlit) == 92);
static_assert(offsetof(Material, baseColorReference) == 96);
static_assert(offsetof(Material, metallicRoughnessReference) == 128);
static_assert(offsetof(Material, normalReference) == 160);
static_assert(offsetof(Material, emissiveReference) == 192);
static_assert(offsetof(Material, occlusionReference) == 224);
static_assert(offsetof(Material, plainColorSampler) == 256);
static_assert(offsetof(Material, plainDataSampler) == 260);
static_assert(offsetof(Material, pad0) == 264);
static_assert(offsetof(Material, pad1) == 268);
static_assert(offsetof(Material, extensions) == 272);
static_assert(offsetof(Material, ior) == 276);
static_assert(offsetof(Material, specularFactor) == 280);
static_assert(offsetof(Material, clearcoatFactor) == 284);
static_assert(offsetof(Material, specularColorFactor) == 288);
static_assert(offsetof(Material, clearcoatRoughnessFactor) == 300);
static_assert(offsetof(Material, sheenColorFactor) == 304);
static_assert(offsetof(Material, sheenRoughnessFactor) == 316);
static_assert(offsetof(Material, attenuationColor) == 320);
static_assert(offsetof(Material, attenuationDistance) == 332);
static_assert(offsetof(Material, diffuseTransmissionColorFactor) == 336);
static_assert(offsetof(Material, diffuseTransmissionFactor) == 348);
static_assert(offsetof(Material, clearcoatNormalScale) == 352);
static_assert(offsetof(Material, transmissionFactor) == 356);
static_assert(offsetof(Material, thicknessFactor) == 360);
static_assert(offsetof(Material, iridescenceFactor) == 364);
static_assert(offsetof(Material, iridescenceIor) == 368);
static_assert(offsetof(Material, iridescenceThicknessMinimum) == 372);
static_assert(offsetof(Material, iridescenceThicknessMaximum) == 376);
static_assert(offsetof(Material, anisotropyStrength) == 380);
static_assert(offsetof(Material, anisotropyRotation) == 384);
static_assert(offsetof(Material, dispersion) == 388);
static_assert(offsetof(Material, specularTexture) == 392);
static_assert(offsetof(Material, specularColorTexture) == 396);
static_assert(offsetof(Material, clearcoatTexture) == 400);
static_assert(offsetof(Material, clearcoatRoughnessTexture) == 404);
static_assert(offsetof(Material, clearcoatNormalTexture) == 408);
static_assert(offsetof(Material, sheenColorTexture) == 412);
static_assert(offsetof(Material, sheenRoughnessTexture) == 416);
static_assert(offsetof(Material, transmissionTexture) == 420);
static_assert(offsetof(Material, thicknessTexture) == 424);
static_assert(offsetof(Material, iridescenceTexture) == 428);
static_assert(offsetof(Material, iridescenceThicknessTexture) == 432);
static_assert(offsetof(Material, anisotropyTexture) == 436);
static_assert(offsetof(Material, diffuseTransmissionTexture) == 440);
static_assert(offsetof(Material, diffuseTransmissionColorTexture) == 444);
static_assert(offsetof(Material, specularReference) == 448);
static_assert(offsetof(Material, specularColorReference) == 480);
static_assert(offsetof(Material, clearcoatReference) == 512);
static_assert(offsetof(Material, clearcoatRoughnessReference) == 544);
static_assert(offsetof(Material, clearcoatNormalReference) == 576);
static_assert(offsetof(Material, sheenColorReference) == 608);
static_assert(offsetof(Material, sheenRoughnessReference) == 640);
static_assert(offsetof(Material, transmissionReference) == 672);
static_assert(offsetof(Material, thicknessReference) == 704);
static_assert(offsetof(Material, iridescenceReference) == 736);
static_assert(offsetof(Material, iridescenceThicknessReference) == 768);
static_assert(offsetof(Material, anisotropyReference) == 800);
static_assert(offsetof(Material, diffuseTransmissionReference) == 832);
static_assert(offsetof(Material, diffuseTransmissionColorReference) == 864);

// A glTF sampler as the device builds it. Filters and wraps keep the file's meaning; a
// texture without a sampler repeats and filters trilinearly.
enum class TextureWrap : uint8_t { Repeat, ClampToEdge, MirroredRepeat };
enum class TextureFilter : uint8_t { Nearest, Linear };
enum class MipmapMode : uint8_t { None, Nearest, Linear }; // None: level 0 only

struct SamplerSetting {
    TextureWrap wrapS = TextureWrap::Repeat;
    TextureWrap wrapT = TextureWrap::Repeat;
    TextureFilter magFilter = TextureFilter::Linear;
    TextureFilter minFilter = TextureFilter::Linear;
    MipmapMode mipmapMode = MipmapMode::Linear;
    bool anisotropic = false; // colour maps (the sRGB roles) with linear filtering
    bool operator==(const SamplerSetting&) const = default;
};

// What a texture is for: its role decides its colour space (and, in the shader, its sampler).
// The table of roles is TextureRoles.h.
enum TextureRole : uint32_t {
    TEXTURE_ROLE_BASE_COLOR,
    TEXTURE_ROLE_METALLIC_ROUGHNESS,
    TEXTURE_ROLE_NORMAL,
    TEXTURE_ROLE_EMISSIVE,
    TEXTURE_ROLE_OCCLUSION,
    TEXTURE_ROLE_SKY,
    TEXTURE_ROLE_SPECULAR,
    TEXTURE_ROLE_SPECULAR_COLOR,
    TEXTURE_ROLE_CLEARCOAT,
    TEXTURE_ROLE_CLEARCOAT_ROUGHNESS,
    TEXTURE_ROLE_CLEARCOAT_NORMAL,
    TEXTURE_ROLE_SHEEN_COLOR,
    TEXTURE_ROLE_SHEEN_ROUGHNESS,
    TEXTURE_ROLE_TRANSMISSION,
    TEXTURE_ROLE_THICKNESS,
    TEXTURE_ROLE_IRIDESCENCE,
    TEXTURE_ROLE_IRIDESCENCE_THICKNESS,
    TEXTURE_ROLE_ANISOTROPY,
    TEXTURE_ROLE_DIFFUSE_TRANSMISSION,
    TEXTURE_ROLE_DIFFUSE_TRANSMISSION_COLOR,
    TEXTURE_ROLE_COUNT
};

enum class ColorSpace : uint8_t { Srgb, Linear };

// One texture of the scene's single list: a file's image in one colour space, decoded to
// a format of that space (sRGB colour maps, UNORM data maps), shared by every role, material
// and file texture that reads it in that space (file textures differing only in sampler
// included: the sampler is the TextureReference's).
struct SceneTexture {
    TextureData image;
    ColorSpace colorSpace = ColorSpace::Srgb;
    uint32_t roles = 0;  // bit (1 << TextureRole) for each role that reads it
    int32_t source = -1; // the file's image index
};

struct PointLight {
    Vec3 position;
    float intensity = 0.0f; // glTF intensity / 500
    Vec3 color;
    float range = 0.0f; // 0: no cut-off
    int32_t castsShadows = 0;
    int32_t animated = 0;
    uint32_t pad0 = 0;
    uint32_t pad1 = 0;
};
static_assert(sizeof(PointLight) == 48);
static_assert(offsetof(PointLight, position) == 0);
static_assert(offsetof(PointLight, intensity) == 12);
static_assert(offsetof(PointLight, color) == 16);
static_assert(offsetof(PointLight, range) == 28);
static_assert(offsetof(PointLight, castsShadows) == 32);
static_assert(offsetof(PointLight, animated) == 36);
static_assert(offsetof(PointLight, pad0) == 40);
static_assert(offsetof(PointLight, pad1) == 44);

struct SpotLight {
    Vec3 position;
    float intensity = 0.0f; // glTF intensity / 500
    Vec3 direction;         // from the lit area back toward the light
    float innerConeAngle = 0.0f;
    Vec3 color;
    float outerConeAngle = 0.0f;
    int32_t castsShadows = 0;
    int32_t animated = 0;
    float range = 0.0f; // 0: no cut-off
    uint32_t pad1 = 0;
};
static_assert(sizeof(SpotLight) == 64);
static_assert(offsetof(SpotLight, position) == 0);
static_assert(offsetof(SpotLight, intensity) == 12);
static_assert(offsetof(SpotLight, direction) == 16);
static_assert(offsetof(SpotLight, innerConeAngle) == 28);
static_assert(offsetof(SpotLight, color) == 32);
static_assert(offsetof(SpotLight, outerConeAngle) == 44);
static_assert(offsetof(SpotLight, castsShadows) == 48);
static_assert(offsetof(SpotLight, animated) == 52);
static_assert(offsetof(SpotLight, range) == 56);
static_assert(offsetof(SpotLight, pad1) == 60);

struct SceneCamera {
    float yfov = 0.0f; // radians
    float aspectRatio = 0.0f;
    float znear = 0.0f;
    float zfar = 0.0f;
    Mat4 transform = identityMatrix(); // camera-to-world; looks along local -Z, +Y up
};

// Uploaded as a buffer of its own; nothing fills it.
struct ExtraRecord {
    uint32_t words[2];
};
static_assert(sizeof(ExtraRecord) == 8);

// Skins and morph targets: CPU-side data beside the records above. A file without them
// leaves all of it empty.

// A vertex's joint influences: `joints` index the skin's joint list and `weights` sum to 1,
// or are all 0 for a vertex that stays where its node puts it.
struct JointInfluences {
    std::array<uint16_t, 4> joints{};
    std::array<float, 4> weights{};
};

// Per-vertex deltas of one morph target; each list is empty or holds one per vertex.
struct MorphTarget {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec3> tangents;
};

// What deforms one primitive (same index as Scene::primitives), and what bounds its vertices
// without deforming them: the bind-pose box of the vertices each joint moves, the box of
// those that follow the node (all of them without a skin), and each target's largest delta
// per axis. An empty box has min > max.
struct PrimitiveDeformation {
    std::vector<JointInfluences> influences; // empty, or one per vertex
    std::vector<MorphTarget> targets;
    std::vector<Vec3> jointBoundsMin, jointBoundsMax; // up to the highest joint named
    Vec3 unskinnedBoundsMin{0.0f, 0.0f, 0.0f}, unskinnedBoundsMax{-1.0f, -1.0f, -1.0f};
    std::vector<Vec3> targetReach;
};

struct Skin {
    std::vector<uint32_t> joints;          // node indices
    std::vector<Mat4> inverseBindMatrices; // one per joint
    int32_t skeleton = -1;
    std::vector<Mat4> jointMatrices; // world[joint] x inverseBind, at the animated time
};

// An instance whose vertices move: skinned, morphed or both. It draws a primitive of its own
// whose vertices are its deformed ones in world space, so its instance matrix is the identity
// and that primitive's bounds are world bounds that hold for the animated time; the node's
// matrix is kept here instead.
struct DeformedInstance {
    uint32_t instance = 0; // index in Scene::instances
    uint32_t node = 0;
    int32_t skin = -1;            // index in Scene::skins; -1 when only morphed
    uint32_t sourcePrimitive = 0; // the file's primitive: rest vertices and what deforms them
    Mat4 nodeWorld = identityMatrix();
    std::vector<float> weights; // one per morph target of its primitive, at the animated time
};

// The node hierarchy and its animations, compiled once at load: what the animator reads
// every frame, with every reference already checked.

// A node's local transform as translation, rotation (x, y, z, w) and scale.
struct NodePose {
    Vec3 translation{0.0f, 0.0f, 0.0f};
    Vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};
};

// One step of the hierarchy walk: a node and its parent (NO_PARENT for a root).
constexpr size_t NO_PARENT = static_cast<size_t>(-1);
struct HierarchyStep {
    size_t node;
    size_t parent;
};

struct SceneNode {
    std::string name;
    // The rest pose animation starts from; a node given as a matrix is decomposed, and its
    // rotation normalised.
    NodePose rest;
    uint32_t instanceCount = 0; // instances placed from Scene::nodeFirstInstance
    int32_t light = -1;         // index in Scene::lights
    int32_t lightCastsShadows = 0;
    int32_t lightAnimated = 0;
    std::vector<float> restWeights; // one per morph target of its mesh, when it has targets
};

// A lens as the file gives it, with the stand-ins for missing values already chosen, except a
// far plane found from the scene's bounds, which depends on where the camera stands.
struct CameraLens {
    float yfov = 0.0f;
    float aspectRatio = 0.0f;
    float znear = 0.0f;
    float zfar = 0.0f;
    bool farFromBounds = false; // zfar is then found from the scene's bounds and the eye
    bool needsBounds = false;   // whether to measure the scene for it
};

// A camera node of the default scene. Every one is placed, at rest and by the animator; the
// scene's camera follows one of them (ScenePlacement.h: followCamera).
struct FileCamera {
    uint32_t node = 0;
    std::string name; // the node's, or "camera N" (N its index in Scene::cameras) when it has none
    CameraLens lens;
    bool onPath = false; // a camera-path animation moves it, or a node above it
    SceneCamera placed;  // where the last placement put it
};

enum class LightType : uint8_t { Directional, Point, Spot, Other };

struct LightSource {
    LightType type = LightType::Other;
    double intensity = 0.0; // as the file gives it: lux for the sun, candela otherwise
    Vec3 color{1.0f, 1.0f, 1.0f};
    float range = 0.0f; // point and spot lights: the file's cut-off distance, 0 for none
    float innerConeAngle = 0.0f;
    float outerConeAngle = 0.0f;
};

enum class AnimatedPath : uint8_t { Translation, Rotation, Scale, Weights };
enum class KeyInterpolation : uint8_t { Linear, Step, CubicSpline };

// One channel's keys, read out of the file: `times` per key, and `width` values per key
// (3, 4, or the node's morph target count). A cubic spline keeps only its values: its
// tangents are not used.
struct AnimationChannel {
    uint32_t clip = 0; // in SceneAnimation::clips
    uint32_t node = 0;
    AnimatedPath path = AnimatedPath::Translation;
    KeyInterpolation interpolation = KeyInterpolation::Linear;
    bool timesIncrease = true; // non-decreasing: the key search may bisect
    uint32_t width = 0;
    std::vector<float> times;
    std::vector<float> values;
};

// One of the file's animations. A camera path (extras "cameraPath": true, as the importer marks
// the orbit it adds) is no animation of the model's: it plays whichever animation is chosen.
struct AnimationClip {
    std::string name;      // the file's, or "animation N" (N its index in the file) when it has none
    float duration = 0.0f; // the last key time of its longest sampler
    bool cameraPath = false;
};

struct SceneAnimation {
    bool present = false;                   // the file has animations, even if none of their channels apply
    float duration = 0.0f;                  // the last key time of the longest sampler
    std::vector<AnimationClip> clips;       // one per animation of the file, in file order
    std::vector<AnimationChannel> channels; // in file order: a later one wins
    AnimationChoice choice;                 // what the animator plays; all until chosen
};

// KHR_materials_variants: named sets of materials the file offers for its primitives
// (MaterialVariants.h applies one).
struct MaterialVariants {
    std::vector<std::string> names; // in file order
    // Per primitive (same index as Scene::primitives), empty when the file names no variants:
    // the material it draws as the file gives it, and under each variant the one the variant
    // maps it to, else that same one (-1: none).
    std::vector<int32_t> fileMaterials;
    std::vector<std::vector<int32_t>> variantMaterials; // [primitive][variant]
    int32_t applied = -1; // the variant the primitives draw, -1 for the file's own materials
};

struct Scene {
    std::vector<MeshPrimitive> primitives;
    std::vector<MeshInstance> instances;
    std::vector<Material> materials;
    std::vector<SceneTexture> textures;   // a Material's texture fields index this list
    std::vector<SamplerSetting> samplers; // distinct, in first use; a TextureReference's samplerIndex indexes it
    SceneCamera camera;
    Vec4 postProcessParams{4.0f, 1.0f, 0.5f, 2.0f};
    Vec4 environmentParams{0.0f, 0.11f, 0.11f, 0.035f};
    int32_t skyPrimitiveIndex = -1;
    int32_t skyTextureIndex = -1; // in textures
    // (sunDirection, sunIntensity) and (sunColor, sunPadding) are copied as two vec4s.
    Vec3 sunDirection{0.0f, 1.0f, 0.0f}; // toward the light
    float sunIntensity = 0.0f;           // glTF intensity / 50000
    Vec3 sunColor{1.0f, 1.0f, 1.0f};
    float sunPadding = 0.0f;
    std::vector<PointLight> pointLights;
    std::vector<SpotLight> spotLights;
    std::vector<ExtraRecord> extraRecords;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;                         // local to their primitive: a draw adds vertexOffset
    std::vector<int32_t> nodeFirstInstance;                // per glTF node; -1: no mesh, or not in the default scene
    std::vector<std::vector<uint32_t>> primitiveInstances; // per primitive, increasing
    std::vector<SceneNode> nodes;                          // per glTF node
    std::vector<HierarchyStep> hierarchyOrder;             // the order world matrices are formed
    std::vector<FileCamera> cameras;                       // the default scene's camera nodes, in node order
    int32_t followedCamera = -1;                           // the one `camera` follows, -1 for none
    std::vector<LightSource> lights;                       // the file's KHR_lights_punctual lights
    SceneAnimation animation;
    std::vector<Skin> skins;
    std::vector<PrimitiveDeformation> primitiveDeformations; // empty, or one per primitive
    std::vector<DeformedInstance> deformedInstances;
    MaterialVariants materialVariants;
};
