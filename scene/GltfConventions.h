#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Scene.h"
#include "TinyGltf.h"

// The program's conventions on top of glTF, shared by the loader and the animator.

// Truth value of extras[key] for materials and mesh nodes: a boolean gives 1 or 0, an
// integer 1 when non-zero, a real 1 when it truncates to non-zero. Other types and absent
// keys leave `field` unchanged.
void readExtrasFlag(const tinygltf::Value& extras, const char* key, int32_t& field);

// Flag of a light node: a boolean gives 1 or 0, an integer is kept as it is, anything else
// (reals included) or an absent key gives 0.
int32_t readLightNodeFlag(const tinygltf::Value& extras, const char* key);

// The KHR_lights_punctual light index of a node, -1 when it has none. A reference that is
// present but not an integer gives INVALID_LIGHT_REFERENCE.
constexpr int INVALID_LIGHT_REFERENCE = -2;
int nodeLightIndex(const tinygltf::Node& node);

// A light as the scene keeps it: colour (1, 1, 1) when the file gives none; the cut-off the
// file's range when positive as a float, else 0 (none). Validation has refused a negative or
// non-finite range.
LightSource compileLight(const tinygltf::Light& light);

// A glTF camera's lens. The file's optional values get stand-ins: aspect ratio 16:9, an
// infinite far plane one that holds the scene; an orthographic camera gets the perspective
// lens that shows the same window halfway through its depth range.
CameraLens compileCameraLens(const tinygltf::Camera& gltfCamera);

// Local matrix of a node at rest: its 16-number matrix, else T * R * S from whichever of
// translation (3), rotation (4, used as stored) and scale (3) it has.
Mat4 nodeLocalMatrix(const tinygltf::Node& node);

// Number of morph targets of mesh `mesh` (its first primitive's; all must agree); 0 for
// no mesh or one out of range.
size_t morphTargetCount(const tinygltf::Model& model, int mesh);

// A node's morph weights at rest: its own, else its mesh's defaults, else zeros, one per target.
std::vector<float> restMorphWeights(const tinygltf::Model& model, const tinygltf::Node& node);

// The hierarchy in the order world matrices are formed: each root (a node that is no node's
// child) in index order, then depth first every node after its parent, children in their
// listed order. A node is entered once; a link to a node already entered (a second parent,
// a cycle) is left out and counted in `revisits` when given. Children out of range are skipped.
// An explicit stack: deep hierarchies must not exhaust the call stack.
std::vector<HierarchyStep> hierarchyOrder(const tinygltf::Model& model, size_t* revisits = nullptr);

// The nodes the file shows, one flag per node: those under its default scene (`scene`, else
// scene 0), or every node when it has no scenes. Roots or children out of range, or a default
// scene that does not exist, show nothing more.
std::vector<char> defaultSceneNodes(const tinygltf::Model& model);

// The node that is the scene's camera: the last one naming a camera that exists, among the
// nodes `shown` flags (every node when it is empty); -1 for none.
int cameraNodeIndex(const tinygltf::Model& model, const std::vector<char>& shown = {});

// The textureInfo a material gives at `path` (a texture role's glTF path: "normalTexture",
// "pbrMetallicRoughness.baseColorTexture", "extensions.<name>.<key>"): texture -1 for none.
struct TextureInfoRead {
    int index = -1;
    int texCoord = 0;                           // as the file gives it, any integer
    const tinygltf::Value* transform = nullptr; // its KHR_texture_transform object, if any
};
TextureInfoRead materialTextureInfo(const tinygltf::Material& material, std::string_view path);

// KHR_texture_transform's numbers with the extension's defaults for those the file leaves
// out (or gives as something other than a number), and its texCoord override.
struct TextureTransform {
    double offset[2] = {0.0, 0.0};
    double rotation = 0.0; // radians
    double scale[2] = {1.0, 1.0};
    std::optional<int> texCoord;
};
TextureTransform readTextureTransform(const tinygltf::Value* transform);
// Whether every number of it is finite as a float (validation refuses the others).
bool isFinite(const TextureTransform& transform);

// The reference a material's textureInfo makes: the UV set (the transform's texCoord wins over
// the textureInfo's; a set other than 0 or 1 reads as 0 and sets `otherSet`) and the affine
// map uv' = T * R * S * uv, R = [cos sin; -sin cos] in rows as the extension defines it.
// samplerIndex is left at 0.
TextureReference textureReference(const TextureInfoRead& info, bool& otherSet);

// glTF sampler enums as the scene keeps them; nullopt for a value glTF does not define. An
// absent filter (-1) is linear; an absent minification filter also blends mip levels.
std::optional<TextureWrap> wrapModeOf(int wrap);
std::optional<TextureFilter> magFilterOf(int filter);
std::optional<std::pair<TextureFilter, MipmapMode>> minFilterOf(int filter);

// How a role samples file texture `texture` (validated): through the texture's sampler, else
// repeating and trilinear; anisotropic for colour maps (the sRGB roles) whose filters
// are both linear.
SamplerSetting samplerSettingOf(const tinygltf::Model& model, int texture, TextureRole role);

// A factor of a material extension as the file gives it (MaterialExtensions.h: `key` may step
// into an object with a dot): its numbers, one for a scalar or three for a colour, each nullopt
// where the file gives none or something other than a number. All nullopt for an absent one.
struct FactorRead {
    std::optional<double> values[3];
};
FactorRead materialFactor(const tinygltf::Material& material, const char* extension, const char* key, size_t width);

// KHR_materials_variants: the names of the file's variants (an unnamed one: "variant N"), and
// a primitive's mappings as the file gives them. A mapping's material is -1 where it is absent
// or not an integer, a variant -1 where it is not an integer.
std::vector<std::string> materialVariantNames(const tinygltf::Model& model);
struct VariantMapping {
    int material = -1;
    std::vector<int> variants;
};
std::vector<VariantMapping> variantMappings(const tinygltf::Primitive& primitive);

// What the file uses that the viewer does not read, one entry each, sorted: "extension NAME"
// for a used extension, "attribute NAME" for a vertex attribute beyond POSITION, NORMAL,
// TANGENT, TEXCOORD_0/1, COLOR_0, JOINTS_0 and WEIGHTS_0 (custom "_NAME" ones included).
std::vector<std::string> ignoredParts(const tinygltf::Model& model);
