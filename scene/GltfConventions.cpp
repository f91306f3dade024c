/*
 * Turns what tinygltf parsed from a glTF file into plain values: light sources, camera lenses,
 * node matrices and visiting order, texture references, sampler settings, material factors and
 * variant mappings. The functions share no mutable state; each reads the model and returns a fresh
 * result, or fills a caller's variable. Missing or mistyped JSON mostly leaves a default in place
 * instead of raising an error. Texture data goes through in steps: materialTextureInfo finds the
 * entry, readTextureTransform reads its extension, isFinite can judge the numbers, and
 * textureReference builds the float matrix columns. The transform pointer carried between these
 * steps points into the material, which must therefore outlive it.
 */
#include "GltfConventions.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "ScenePlacement.h"
#include "TextureRoles.h"

namespace {

// The pointer refers to a value inside extras, so it is valid only while extras is. The object
// test comes first because a node without extras holds a value that is not an object.
const tinygltf::Value* extrasEntry(const tinygltf::Value& extras, const char* key)
{
    if (!extras.IsObject() || !extras.Has(key)) {
        return nullptr;
    }
    return &extras.Get(key);
}

// Newer tinygltf versions parse the light reference into Node::light.
template <typename N>
int lightField(const N& node)
{
    // The test depends on the template parameter, so the branch that does not apply is never
    // instantiated. In an ordinary function, node.light would fail to compile against a library
    // version without that member.
    if constexpr (requires { node.light; }) {
        return node.light;
    } else {
        return -1;
    }
}

} // namespace

// Leaves field untouched when the key is absent or holds something else, such as a string, so the
// caller's preset value survives. A bool or number is reduced to 0 or 1: an integer 7 gives 1,
// -1.5 gives 1 and 0.5 gives 0.
void readExtrasFlag(const tinygltf::Value& extras, const char* key, int32_t& field)
{
    const tinygltf::Value* v = extrasEntry(extras, key);
    if (v == nullptr) {
        return;
    }
    if (v->IsBool()) {
        field = v->Get<bool>() ? 1 : 0;
    } else if (v->IsInt()) {
        field = v->Get<int>() != 0 ? 1 : 0;
    } else if (v->IsReal()) {
        // Truncation toward zero is non-zero exactly when |x| >= 1 (no out-of-range cast).
        field = std::fabs(v->Get<double>()) >= 1.0 ? 1 : 0;
    }
}

// Differs from readExtrasFlag in that it returns a value instead of keeping a preset, and passes
// an integer through as it is: 2 stays 2. Real numbers, strings and missing keys give 0.
int32_t readLightNodeFlag(const tinygltf::Value& extras, const char* key)
{
    const tinygltf::Value* v = extrasEntry(extras, key);
    if (v == nullptr) {
        return 0;
    }
    if (v->IsBool()) {
        return v->Get<bool>() ? 1 : 0;
    }
    if (v->IsInt()) {
        return v->Get<int>();
    }
    return 0;
}

// Keeps three outcomes apart: an index of 0 or more, -1 for a node without a light, and
// INVALID_LIGHT_REFERENCE for an extension that is present but malformed. The index is not
// compared with the number of lights in the model, so the caller must do that before using it.
int nodeLightIndex(const tinygltf::Node& node)
{
    // A negative field means either that this library version has none or that it was not set, so
    // the raw extension still has to be looked at.
    int field = lightField(node);
    if (field >= 0) {
        return field;
    }
    auto it = node.extensions.find("KHR_lights_punctual");
    if (it == node.extensions.end()) {
        return -1;
    }
    const tinygltf::Value& ext = it->second;
    if (!ext.IsObject() || !ext.Has("light")) {
        return INVALID_LIGHT_REFERENCE;
    }
    const tinygltf::Value& light = ext.Get("light");
    if (!light.IsInt() || light.Get<int>() < 0) {
        return INVALID_LIGHT_REFERENCE;
    }
    return light.Get<int>();
}

LightSource compileLight(const tinygltf::Light& light)
{
    LightSource source;
    // An unknown type string becomes Other instead of being refused, which leaves the decision to
    // the caller.
    source.type = light.type == "directional" ? LightType::Directional
                  : light.type == "point"     ? LightType::Point
                  : light.type == "spot"      ? LightType::Spot
                                              : LightType::Other;
    source.intensity = light.intensity;
    // A colour without exactly three components is ignored and the LightSource default stays.
    if (light.color.size() == 3) {
        source.color = {static_cast<float>(light.color[0]), static_cast<float>(light.color[1]),
                        static_cast<float>(light.color[2])};
    }
    // Zero, negative and NaN ranges all end as 0, because the comparison is false for NaN as well.
    const auto range = static_cast<float>(light.range);
    source.range = range > 0.0f ? range : 0.0f;
    source.innerConeAngle = static_cast<float>(light.spot.innerConeAngle);
    source.outerConeAngle = static_cast<float>(light.spot.outerConeAngle);
    return source;
}

// The result is always a perspective lens. An orthographic camera is approximated by one that
// shows the same height at the middle of its depth range: with ymag 1, znear 0 and zfar 2 the
// middle is 1, so yfov is 2 * atan(1), or 90 degrees, and the near plane becomes 0.01.
CameraLens compileCameraLens(const tinygltf::Camera& gltfCamera)
{
    CameraLens lens;
    if (gltfCamera.type == "orthographic") {
        const tinygltf::OrthographicCamera& o = gltfCamera.orthographic;
        // A negative magnification mirrors the picture; only its size matters for the aspect ratio
        // and the angle.
        float xmag = std::fabs(static_cast<float>(o.xmag));
        float ymag = std::fabs(static_cast<float>(o.ymag));
        float znear = static_cast<float>(o.znear);
        float zfar = static_cast<float>(o.zfar);
        float middle = (znear + zfar) * 0.5f;
        // Written as a negated comparison so that NaN is caught too. The middle must be positive
        // because it divides ymag and scales the substitute near plane below.
        if (!(middle > 0.0f)) {
            middle = 1.0f;
        }
        lens.aspectRatio = xmag > 0.0f && ymag > 0.0f ? xmag / ymag : DEFAULT_CAMERA_ASPECT;
        lens.yfov = ymag > 0.0f ? 2.0f * std::atan(ymag / middle) : DEFAULT_CAMERA_YFOV;
        // An orthographic camera may start at 0, but a perspective projection needs a near plane
        // in front of the eye, so one hundredth of the middle distance stands in.
        lens.znear = znear > 0.0f ? znear : middle * 0.01f;
        lens.zfar = zfar;
        // Compared with the near plane just chosen, not the file's: with znear and zfar both 0,
        // the near plane is 0.01 and the far plane has to come from elsewhere.
        lens.farFromBounds = !(zfar > lens.znear);
        lens.needsBounds = !(o.zfar > o.znear);
        return lens;
    }
    const tinygltf::PerspectiveCamera& p = gltfCamera.perspective;
    lens.yfov = static_cast<float>(p.yfov);
    lens.aspectRatio = p.aspectRatio > 0.0 ? static_cast<float>(p.aspectRatio) : DEFAULT_CAMERA_ASPECT;
    lens.znear = static_cast<float>(p.znear);
    lens.zfar = static_cast<float>(p.zfar);
    // In glTF a perspective camera may omit zfar, meaning an infinite projection; tinygltf then
    // leaves it at 0.
    lens.farFromBounds = !(p.zfar > 0.0);
    lens.needsBounds = lens.farFromBounds;
    return lens;
}

// A full matrix takes precedence over translation, rotation and scale. Its 16 values are copied in
// file order, which glTF defines as column by column. Without one, each absent part counts as
// identity, so a node with none of them gets the identity transform.
Mat4 nodeLocalMatrix(const tinygltf::Node& node)
{
    if (node.matrix.size() == 16) {
        Mat4 m;
        for (size_t i = 0; i < 16; ++i) {
            m[i] = static_cast<float>(node.matrix[i]);
        }
        return m;
    }
    Vec3 t{0.0f, 0.0f, 0.0f};
    // glTF stores quaternions as x, y, z, w, so the identity rotation has its 1 in the last place.
    Vec4 r{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 s{1.0f, 1.0f, 1.0f};
    if (node.translation.size() == 3) {
        t = {static_cast<float>(node.translation[0]), static_cast<float>(node.translation[1]),
             static_cast<float>(node.translation[2])};
    }
    if (node.rotation.size() == 4) {
        r = {static_cast<float>(node.rotation[0]), static_cast<float>(node.rotation[1]),
             static_cast<float>(node.rotation[2]), static_cast<float>(node.rotation[3])};
    }
    if (node.scale.size() == 3) {
        s = {static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]), static_cast<float>(node.scale[2])};
    }
    return composeTRS(t, r, s);
}

// Takes the first primitive as speaking for the whole mesh, since glTF requires all primitives of
// a mesh to have the same number of targets. A mesh index of -1 or out of range, or a mesh without
// primitives, counts as 0.
size_t morphTargetCount(const tinygltf::Model& model, int mesh)
{
    if (mesh < 0 || static_cast<size_t>(mesh) >= model.meshes.size()) {
        return 0;
    }
    const auto& primitives = model.meshes[static_cast<size_t>(mesh)].primitives;
    return primitives.empty() ? 0 : primitives[0].targets.size();
}

// Returns exactly one weight per morph target. Weights on the node replace the mesh's as a whole,
// not one by one: with three targets and node weights {0.5} the result is {0.5, 0, 0}, whatever
// the mesh says. Surplus weights are dropped.
std::vector<float> restMorphWeights(const tinygltf::Model& model, const tinygltf::Node& node)
{
    const size_t count = morphTargetCount(model, node.mesh);
    if (count == 0) {
        return {};
    }
    // A count above zero proves that node.mesh is a valid index, so the early return must stay
    // ahead of this lookup.
    const std::vector<double>& given =
        !node.weights.empty() ? node.weights : model.meshes[static_cast<size_t>(node.mesh)].weights;
    std::vector<float> weights(count, 0.0f);
    for (size_t t = 0; t < count && t < given.size(); ++t) {
        weights[t] = static_cast<float>(given[t]);
    }
    return weights;
}

// Walks the nodes depth first with an explicit stack, so deep hierarchies do not use up the call
// stack. A parent precedes its children, so world matrices can be computed in one pass over the
// result. If node 0 has children 1 and 2, and 1 has child 3, the order is 0, 1, 3, 2. Nodes that
// can be reached only through a cycle have no root and do not appear.
std::vector<HierarchyStep> hierarchyOrder(const tinygltf::Model& model, size_t* revisits)
{
    const size_t count = model.nodes.size();
    std::vector<char> isChild(count, 0);
    for (const tinygltf::Node& node : model.nodes) {
        for (int child : node.children) {
            if (child >= 0 && static_cast<size_t>(child) < count) {
                isChild[static_cast<size_t>(child)] = 1;
            }
        }
    }
    std::vector<HierarchyStep> order;
    order.reserve(count);
    std::vector<char> entered(count, 0);
    std::vector<HierarchyStep> stack;
    size_t skipped = 0;
    for (size_t root = 0; root < count; ++root) {
        if (isChild[root]) {
            continue;
        }
        entered[root] = 1;
        stack.push_back({root, NO_PARENT});
        while (!stack.empty()) {
            // Copied, not referenced, because the pop and the pushes below invalidate the element.
            const HierarchyStep step = stack.back();
            stack.pop_back();
            order.push_back(step);
            const std::vector<int>& children = model.nodes[step.node].children;
            // Pushed in reverse so that the first child is popped first and siblings keep their
            // file order.
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (*it < 0 || static_cast<size_t>(*it) >= count) {
                    continue;
                }
                const auto child = static_cast<size_t>(*it);
                // A node keeps the parent that entered it first; a further link to it, from a
                // second parent or a cycle, is only counted. Marking on push, not on pop, keeps a
                // node from being on the stack twice.
                if (entered[child]) {
                    ++skipped;
                    continue;
                }
                entered[child] = 1;
                stack.push_back({child, step.node});
            }
        }
    }
    if (revisits != nullptr) {
        *revisits = skipped;
    }
    return order;
}

// Returns one flag per node. A file without scenes shows everything, an unset default scene means
// the first one, and a default scene index past the end shows nothing.
std::vector<char> defaultSceneNodes(const tinygltf::Model& model)
{
    const size_t count = model.nodes.size();
    if (model.scenes.empty()) {
        return std::vector<char>(count, 1);
    }
    std::vector<char> shown(count, 0);
    const size_t chosen = model.defaultScene < 0 ? 0 : static_cast<size_t>(model.defaultScene);
    if (chosen >= model.scenes.size()) {
        return shown;
    }
    std::vector<size_t> stack;
    const auto enter = [&](int node) {
        // The flag is set before the node is pushed, so shared children and cycles are expanded
        // once and the loop ends.
        if (node >= 0 && static_cast<size_t>(node) < count && !shown[static_cast<size_t>(node)]) {
            shown[static_cast<size_t>(node)] = 1;
            stack.push_back(static_cast<size_t>(node));
        }
    };
    for (int root : model.scenes[chosen].nodes) {
        enter(root);
    }
    while (!stack.empty()) {
        const size_t node = stack.back();
        stack.pop_back();
        for (int child : model.nodes[node].children) {
            enter(child);
        }
    }
    return shown;
}

// An empty list means that all nodes count; otherwise it needs one flag per node, as
// defaultSceneNodes returns. Nodes whose camera index is out of range are passed over, and -1
// means that no camera was found.
int cameraNodeIndex(const tinygltf::Model& model, const std::vector<char>& shown)
{
    int cameraNode = -1;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        if (!shown.empty() && !shown[i]) {
            continue;
        }
        const int camera = model.nodes[i].camera;
        if (camera >= 0 && static_cast<size_t>(camera) < model.cameras.size()) {
            cameraNode = static_cast<int>(i); // the last camera node wins
        }
    }
    return cameraNode;
}

namespace {

constexpr const char* TEXTURE_TRANSFORM = "KHR_texture_transform";

// A template because tinygltf's texture info types for normal, occlusion and the other maps are
// separate structs that merely share these member names.
template <typename Info>
TextureInfoRead coreTextureInfo(const Info& info)
{
    TextureInfoRead read{info.index, info.texCoord, nullptr};
    const auto transform = info.extensions.find(TEXTURE_TRANSFORM);
    if (transform != info.extensions.end()) {
        read.transform = &transform->second;
    }
    return read;
}

// Gives null for a non-object as well as for a missing key, so callers can look up nested entries
// without testing each level's type. The pointer stays valid only as long as the parsed object.
const tinygltf::Value* objectEntry(const tinygltf::Value& object, const char* key)
{
    return object.IsObject() && object.Has(key) ? &object.Get(key) : nullptr;
}

// A number the file gives at `key` (an object's member, or element `i` of an array member).
void readNumber(const tinygltf::Value& object, const char* key, double& out)
{
    const tinygltf::Value* v = objectEntry(object, key);
    if (v != nullptr && v->IsNumber()) {
        out = v->GetNumberAsDouble();
    }
}

// Each element is judged by itself: an array [2] sets the first number and leaves the second at
// the caller's default, as does an element that is not a number.
void readNumbers(const tinygltf::Value& object, const char* key, double (&out)[2])
{
    const tinygltf::Value* v = objectEntry(object, key);
    if (v == nullptr || !v->IsArray()) {
        return;
    }
    for (int i = 0; i < 2 && i < static_cast<int>(v->ArrayLen()); ++i) {
        if (v->Get(i).IsNumber()) {
            out[i] = v->Get(i).GetNumberAsDouble();
        }
    }
}

// Tests the value after narrowing: 1e39 is finite as a double but beyond the range of float, so it
// gives false.
bool finiteAsFloat(double value) { return std::isfinite(static_cast<float>(value)); }

} // namespace

// Finds a texture entry by its dotted path. Core textures come from tinygltf's own structs, while
// those of extensions are read from raw JSON, where the types have to be checked here. An unknown
// path, an absent extension or an entry without an integer index gives a default TextureInfoRead.
TextureInfoRead materialTextureInfo(const tinygltf::Material& material, std::string_view path)
{
    if (path == "pbrMetallicRoughness.baseColorTexture") {
        return coreTextureInfo(material.pbrMetallicRoughness.baseColorTexture);
    }
    if (path == "pbrMetallicRoughness.metallicRoughnessTexture") {
        return coreTextureInfo(material.pbrMetallicRoughness.metallicRoughnessTexture);
    }
    if (path == "normalTexture") {
        return coreTextureInfo(material.normalTexture);
    }
    if (path == "occlusionTexture") {
        return coreTextureInfo(material.occlusionTexture);
    }
    if (path == "emissiveTexture") {
        return coreTextureInfo(material.emissiveTexture);
    }
    constexpr std::string_view EXTENSIONS = "extensions.";
    // Splits the path into extension and key: in
    // "extensions.KHR_materials_clearcoat.clearcoatTexture" the search starts after the prefix, at
    // 11, and finds the dot at 34, leaving "clearcoatTexture" as the key.
    const size_t dot = path.find('.', EXTENSIONS.size());
    if (path.substr(0, EXTENSIONS.size()) != EXTENSIONS || dot == std::string_view::npos) {
        return {};
    }
    const auto extension =
        material.extensions.find(std::string(path.substr(EXTENSIONS.size(), dot - EXTENSIONS.size())));
    const std::string key(path.substr(dot + 1));
    if (extension == material.extensions.end() || !extension->second.IsObject() || !extension->second.Has(key)) {
        return {};
    }
    const tinygltf::Value& info = extension->second.Get(key);
    if (!info.IsObject() || !info.Has("index") || !info.Get("index").IsInt()) {
        return {};
    }
    TextureInfoRead read;
    read.index = info.Get("index").Get<int>();
    if (const tinygltf::Value* texCoord = objectEntry(info, "texCoord"); texCoord != nullptr && texCoord->IsInt()) {
        read.texCoord = texCoord->Get<int>();
    }
    if (const tinygltf::Value* extensions = objectEntry(info, "extensions")) {
        read.transform = objectEntry(*extensions, TEXTURE_TRANSFORM);
    }
    return read;
}

// Starts from the struct's defaults and overwrites only what the file gives in the right type.
// texCoord stays empty unless given, which lets textureReference tell an override from its
// absence.
TextureTransform readTextureTransform(const tinygltf::Value* transform)
{
    TextureTransform read;
    if (transform == nullptr || !transform->IsObject()) {
        return read;
    }
    readNumbers(*transform, "offset", read.offset);
    readNumber(*transform, "rotation", read.rotation);
    readNumbers(*transform, "scale", read.scale);
    if (const tinygltf::Value* texCoord = objectEntry(*transform, "texCoord");
        texCoord != nullptr && texCoord->IsInt()) {
        read.texCoord = texCoord->Get<int>();
    }
    return read;
}

// Judges the values as floats, the form textureReference stores them in. Once offset and scale
// pass, its products are finite too, because a sine or cosine never exceeds 1 in size.
bool isFinite(const TextureTransform& transform)
{
    return finiteAsFloat(transform.offset[0]) && finiteAsFloat(transform.offset[1]) &&
           finiteAsFloat(transform.rotation) && finiteAsFloat(transform.scale[0]) && finiteAsFloat(transform.scale[1]);
}

// The transform's own texCoord, if given, overrides the one of the texture info. Only sets 0 and 1
// are supported: for any other, otherSet becomes true and the reference falls back to set 0, so
// the caller can tell. Finiteness is not tested here; isFinite does that.
TextureReference textureReference(const TextureInfoRead& info, bool& otherSet)
{
    const TextureTransform transform = readTextureTransform(info.transform);
    const int set = transform.texCoord.value_or(info.texCoord);
    otherSet = set != 0 && set != 1;
    TextureReference reference;
    reference.texCoord = otherSet ? 0 : set;
    // The extension's rotation reads [cos sin; -sin cos] in rows, in UV space where v points
    // down: the columns of R * S are then (cos, -sin) * sx and (sin, cos) * sy.
    const double c = std::cos(transform.rotation);
    const double s = std::sin(transform.rotation);
    // With a rotation of 90 degrees and scale (2, 3), cos is 0 and sin is 1, so the columns are
    // (0, -2) and (3, 0).
    reference.column0 = {static_cast<float>(c * transform.scale[0]), static_cast<float>(-s * transform.scale[0])};
    reference.column1 = {static_cast<float>(s * transform.scale[1]), static_cast<float>(c * transform.scale[1])};
    reference.offset = {static_cast<float>(transform.offset[0]), static_cast<float>(transform.offset[1])};
    return reference;
}

// An unknown code gives nothing instead of a default, so a caller can tell a bad value from a real
// Repeat; samplerSettingOf then chooses Repeat itself.
std::optional<TextureWrap> wrapModeOf(int wrap)
{
    switch (wrap) {
    case TINYGLTF_TEXTURE_WRAP_REPEAT:
        return TextureWrap::Repeat;
    case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE:
        return TextureWrap::ClampToEdge;
    case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT:
        return TextureWrap::MirroredRepeat;
    default:
        return std::nullopt;
    }
}

std::optional<TextureFilter> magFilterOf(int filter)
{
    switch (filter) {
    // tinygltf uses -1 for a filter the file does not give.
    case -1:
    case TINYGLTF_TEXTURE_FILTER_LINEAR:
        return TextureFilter::Linear;
    case TINYGLTF_TEXTURE_FILTER_NEAREST:
        return TextureFilter::Nearest;
    default:
        return std::nullopt;
    }
}

// Splits glTF's combined code into the filter within a level and the mode between levels.
// MipmapMode::None marks the two codes that use no mipmaps, and an absent filter gets linear for
// both.
std::optional<std::pair<TextureFilter, MipmapMode>> minFilterOf(int filter)
{
    using F = TextureFilter;
    using M = MipmapMode;
    switch (filter) {
    case -1:
        return std::pair{F::Linear, M::Linear};
    case TINYGLTF_TEXTURE_FILTER_NEAREST:
        return std::pair{F::Nearest, M::None};
    case TINYGLTF_TEXTURE_FILTER_LINEAR:
        return std::pair{F::Linear, M::None};
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
        return std::pair{F::Nearest, M::Nearest};
    case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST:
        return std::pair{F::Linear, M::Nearest};
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR:
        return std::pair{F::Nearest, M::Linear};
    case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR:
        return std::pair{F::Linear, M::Linear};
    default:
        return std::nullopt;
    }
}

// The texture index must be valid, and so must the texture's sampler index unless it is negative;
// neither is checked against the model here. Without a sampler the SamplerSetting defaults stay,
// and unknown wrap or filter codes are replaced one by one.
SamplerSetting samplerSettingOf(const tinygltf::Model& model, int texture, TextureRole role)
{
    SamplerSetting setting;
    const int sampler = model.textures[static_cast<size_t>(texture)].sampler;
    if (sampler >= 0) {
        const tinygltf::Sampler& s = model.samplers[static_cast<size_t>(sampler)];
        setting.wrapS = wrapModeOf(s.wrapS).value_or(TextureWrap::Repeat);
        setting.wrapT = wrapModeOf(s.wrapT).value_or(TextureWrap::Repeat);
        setting.magFilter = magFilterOf(s.magFilter).value_or(TextureFilter::Linear);
        std::tie(setting.minFilter, setting.mipmapMode) =
            minFilterOf(s.minFilter).value_or(std::pair{TextureFilter::Linear, MipmapMode::Linear});
    }
    const bool colorMap = TEXTURE_ROLES[role].colorSpace == ColorSpace::Srgb;
    // Anisotropic filtering is kept to sRGB maps, and to samplers that are linear both ways, so a
    // file that asks for nearest filtering keeps its hard texels.
    setting.anisotropic =
        colorMap && setting.magFilter == TextureFilter::Linear && setting.minFilter == TextureFilter::Linear;
    return setting;
}

// Reads a number (width 1) or an array of up to three numbers from a material extension. Whatever
// is absent or of the wrong type stays as FactorRead initialises it, element by element for
// arrays.
FactorRead materialFactor(const tinygltf::Material& material, const char* extension, const char* key, size_t width)
{
    FactorRead read;
    const auto found = material.extensions.find(extension);
    if (found == material.extensions.end()) {
        return read;
    }
    const tinygltf::Value* v = &found->second;
    const std::string_view path(key);
    size_t start = 0;
    // Follows the dotted key one object at a time: for "a.b" it looks up "a", moves start to 2,
    // then looks up "b" and stops. On the last part dot is npos, and substr clamps the huge length
    // to the end of the string. A missing level gives null, which ends the loop.
    while (v != nullptr) {
        const size_t dot = path.find('.', start);
        v = objectEntry(*v, std::string(path.substr(start, dot - start)).c_str());
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (v == nullptr) {
        return read;
    }
    if (width == 1) {
        if (v->IsNumber()) {
            read.values[0] = v->GetNumberAsDouble();
        }
        return read;
    }
    if (!v->IsArray()) {
        return read;
    }
    for (size_t i = 0; i < width && i < 3 && i < v->ArrayLen(); ++i) {
        const tinygltf::Value& element = v->Get(static_cast<int>(i));
        if (element.IsNumber()) {
            read.values[i] = element.GetNumberAsDouble();
        }
    }
    return read;
}

namespace {

constexpr const char* VARIANTS = "KHR_materials_variants";

} // namespace

// The position in the result is the variant's index, which is how the primitives' mappings refer
// to it. A nameless entry therefore gets a placeholder such as "variant 2" instead of being
// dropped, which would shift the ones after it.
std::vector<std::string> materialVariantNames(const tinygltf::Model& model)
{
    std::vector<std::string> names;
    const auto found = model.extensions.find(VARIANTS);
    if (found == model.extensions.end()) {
        return names;
    }
    const tinygltf::Value* list = objectEntry(found->second, "variants");
    if (list == nullptr || !list->IsArray()) {
        return names;
    }
    for (size_t i = 0; i < list->ArrayLen(); ++i) {
        const tinygltf::Value* name = objectEntry(list->Get(static_cast<int>(i)), "name");
        names.push_back(name != nullptr && name->IsString() ? name->Get<std::string>()
                                                            : "variant " + std::to_string(i));
    }
    return names;
}

// Produces one mapping per entry of the list, even for a malformed entry, which keeps the default
// material or an empty variant list. Indices are not compared with the model's materials or
// variants.
std::vector<VariantMapping> variantMappings(const tinygltf::Primitive& primitive)
{
    std::vector<VariantMapping> mappings;
    const auto found = primitive.extensions.find(VARIANTS);
    if (found == primitive.extensions.end()) {
        return mappings;
    }
    const tinygltf::Value* list = objectEntry(found->second, "mappings");
    if (list == nullptr || !list->IsArray()) {
        return mappings;
    }
    for (size_t i = 0; i < list->ArrayLen(); ++i) {
        const tinygltf::Value& entry = list->Get(static_cast<int>(i));
        VariantMapping mapping;
        if (const tinygltf::Value* material = objectEntry(entry, "material");
            material != nullptr && material->IsInt()) {
            mapping.material = material->Get<int>();
        }
        if (const tinygltf::Value* variants = objectEntry(entry, "variants");
            variants != nullptr && variants->IsArray()) {
            for (size_t v = 0; v < variants->ArrayLen(); ++v) {
                const tinygltf::Value& variant = variants->Get(static_cast<int>(v));
                // A variant that is not an integer is recorded as -1, so the caller can still see
                // that something was there.
                mapping.variants.push_back(variant.IsInt() ? variant.Get<int>() : -1);
            }
        }
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

// Lists what the file uses but the loader does not read, as lines such as "extension NAME" or
// "attribute TEXCOORD_2". The set removes repeats across primitives and sorts the result, so the
// order does not depend on the file. Attributes of morph targets are not looked at.
std::vector<std::string> ignoredParts(const tinygltf::Model& model)
{
    // Read by the loader itself, or harmless to leave unread (quantized attributes are read as
    // any other component type).
    static const std::set<std::string, std::less<>> READ_EXTENSIONS = {
        "KHR_lights_punctual",        "KHR_materials_emissive_strength",
        "KHR_materials_unlit",        "KHR_texture_transform",
        "KHR_mesh_quantization",      "KHR_materials_variants",
        "KHR_materials_ior",          "KHR_materials_specular",
        "KHR_materials_clearcoat",    "KHR_materials_sheen",
        "KHR_materials_iridescence",  "KHR_materials_anisotropy",
        "KHR_materials_transmission", "KHR_materials_volume",
        "KHR_materials_dispersion",   "KHR_materials_diffuse_transmission"};
    // Has to agree with what is really read: TEXCOORD_0 and TEXCOORD_1 are the two sets
    // textureReference accepts. Names are matched whole, so COLOR_1 is reported although COLOR_0
    // is not.
    static const std::set<std::string, std::less<>> READ_ATTRIBUTES = {
        "POSITION", "NORMAL", "TANGENT", "TEXCOORD_0", "TEXCOORD_1", "COLOR_0", "JOINTS_0", "WEIGHTS_0"};
    std::set<std::string> ignored;
    for (const std::string& name : model.extensionsUsed) {
        if (READ_EXTENSIONS.count(name) == 0) ignored.insert("extension " + name);
    }
    for (const tinygltf::Mesh& mesh : model.meshes) {
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            for (const auto& [name, accessor] : primitive.attributes) {
                if (READ_ATTRIBUTES.count(name) == 0) ignored.insert("attribute " + name);
            }
        }
    }
    return {ignored.begin(), ignored.end()};
}
