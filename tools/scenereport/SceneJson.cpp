/*
 * Turns a Scene into JSON in two forms: sceneToJson writes the full description with materials,
 * textures, variants and warnings, and animatedStateToJson writes the smaller part that is
 * recorded for one moment in time. Helpers in the unnamed namespace each convert one kind of
 * value, and both entry points share matrix, cameraJson and addLighting, so the same data has the
 * same keys in both reports. Scene floats pass through number on the way out. Textures are first
 * grouped by role, because materials, texture lists and the sky refer to them by position within a
 * role. The scene is only read.
 */
#include "SceneJson.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "MaterialExtensions.h"
#include "SceneDeformer.h"
#include "TextureRoles.h"

using nlohmann::json;

namespace {

// The shortest decimal that reads back as the same float, so 0.1f prints as 0.1.
json number(float value)
{
    // The shortest form of a float needs far fewer than 32 characters, even with sign and
    // exponent, so the result of to_chars needs no error check.
    char text[32];
    // to_chars writes no terminator, so one byte is held back for the zero that strtod needs.
    auto result = std::to_chars(text, text + sizeof(text) - 1, value);
    *result.ptr = '\0';
    // Widening 0.1f straight to double would print as 0.10000000149011612; going through the text
    // "0.1" gives the double that prints as 0.1.
    return std::strtod(text, nullptr); // non-finite values become null in the output
}

json vec(Vec2 v) { return json::array({number(v.x), number(v.y)}); }
json vec(Vec3 v) { return json::array({number(v.x), number(v.y), number(v.z)}); }
json vec(Vec4 v) { return json::array({number(v.x), number(v.y), number(v.z), number(v.w)}); }

// The floats come out as one flat array in the order Mat4 stores them, with no transposing.
json matrix(const Mat4& m)
{
    json out = json::array();
    for (float v : m) {
        out.push_back(number(v));
    }
    return out;
}

// Used for both the static and the animated report. An infinite or NaN field would come out as
// null through number.
json cameraJson(const SceneCamera& camera)
{
    return {{"yfov", number(camera.yfov)},
            {"aspectRatio", number(camera.aspectRatio)},
            {"znear", number(camera.znear)},
            {"zfar", number(camera.zfar)},
            {"transform", matrix(camera.transform)}};
}

// Starting from json::array() makes a scene without point lights give [] rather than null; the
// other list builders here do the same. The order of the lights is kept.
json pointLightsJson(const std::vector<PointLight>& lights)
{
    json out = json::array();
    for (const PointLight& l : lights) {
        out.push_back({{"position", vec(l.position)},
                       {"intensity", number(l.intensity)},
                       {"color", vec(l.color)},
                       {"range", number(l.range)},
                       {"castsShadows", l.castsShadows},
                       {"animated", l.animated}});
    }
    return out;
}

// Cone angles are written in the unit the scene stores, with no conversion.
json spotLightsJson(const std::vector<SpotLight>& lights)
{
    json out = json::array();
    for (const SpotLight& l : lights) {
        out.push_back({{"position", vec(l.position)},
                       {"intensity", number(l.intensity)},
                       {"direction", vec(l.direction)},
                       {"innerConeAngle", number(l.innerConeAngle)},
                       {"color", vec(l.color)},
                       {"outerConeAngle", number(l.outerConeAngle)},
                       {"castsShadows", l.castsShadows},
                       {"animated", l.animated}});
    }
    return out;
}

// Repeat leaves the switch and shares the final return with any value outside the enum, so the
// result is never null.
const char* wrapName(TextureWrap wrap)
{
    switch (wrap) {
    case TextureWrap::ClampToEdge:
        return "CLAMP_TO_EDGE";
    case TextureWrap::MirroredRepeat:
        return "MIRRORED_REPEAT";
    case TextureWrap::Repeat:
        break;
    }
    return "REPEAT";
}

// Only Nearest is tested, so any other value reads as LINEAR.
const char* filterName(TextureFilter filter) { return filter == TextureFilter::Nearest ? "NEAREST" : "LINEAR"; }

const char* mipmapName(MipmapMode mode)
{
    switch (mode) {
    case MipmapMode::Nearest:
        return "NEAREST";
    case MipmapMode::Linear:
        return "LINEAR";
    case MipmapMode::None:
        break;
    }
    return "NONE";
}

// Keeps the order of scene.samplers, so an entry's position is its index in that vector.
json samplersJson(const std::vector<SamplerSetting>& samplers)
{
    json out = json::array();
    for (const SamplerSetting& s : samplers) {
        out.push_back({{"wrapS", wrapName(s.wrapS)},
                       {"wrapT", wrapName(s.wrapT)},
                       {"magFilter", filterName(s.magFilter)},
                       {"minFilter", filterName(s.minFilter)},
                       {"mipmapMode", mipmapName(s.mipmapMode)},
                       {"anisotropic", s.anisotropic}});
    }
    return out;
}

// The comparison is exact: the two columns must be (1,0) and (0,1) and the offset (0,0). An offset
// of (0.25, 0) or a scale of 1.0001 therefore counts as a transform, while -0.0 still equals 0.
bool isIdentity(const TextureReference& r)
{
    return r.column0.x == 1.0f && r.column0.y == 0.0f && r.column1.x == 0.0f && r.column1.y == 1.0f &&
           r.offset.x == 0.0f && r.offset.y == 0.0f;
}

// The transform is written even when it is the identity; materialUses is where an identity is left
// out.
json referenceJson(const TextureReference& r)
{
    return {{"texCoord", r.texCoord},
            {"sampler", r.samplerIndex},
            {"transform", {{"column0", vec(r.column0)}, {"column1", vec(r.column1)}, {"offset", vec(r.offset)}}}};
}

// The fields beyond factors and textures that change how the material looks, by their glTF
// names: what the viewer does with this material that a plain one would not.
json materialUses(const Material& m)
{
    json uses = json::array();
    if (m.alphaMode == ALPHA_MODE_MASK) uses.push_back("alphaCutoff");
    if (m.doubleSided != 0) uses.push_back("doubleSided");
    if (m.unlit != 0) uses.push_back("KHR_materials_unlit");
    // A scale or strength without its texture has nothing to act on, so it is listed only when the
    // texture index is set and the value differs from 1.
    if (m.normalTexture >= 0 && m.normalScale != 1.0f) uses.push_back("normalTexture.scale");
    if (m.occlusionTexture >= 0 && m.occlusionStrength != 1.0f) uses.push_back("occlusionTexture.strength");
    // Emissive strength is tested without asking for a texture, unlike the two values above.
    if (m.emissiveStrength != 1.0f) uses.push_back("KHR_materials_emissive_strength");
    for (const TextureRoleInfo& role : TEXTURE_ROLES) {
        // A role may have no member in Material. The null test must come first, since reading
        // through a null member pointer is undefined; a negative index means the material has no
        // such texture.
        if (role.field == nullptr || m.*role.field < 0) continue;
        const TextureReference& r = m.*role.reference;
        // A role named "normal" would give "normalTexture.texCoord" here, in the same style as the
        // fixed strings above.
        const std::string name = std::string(role.name) + "Texture";
        if (r.texCoord != 0) uses.push_back(name + ".texCoord");
        if (!isIdentity(r)) uses.push_back(name + ".KHR_texture_transform");
    }
    return uses;
}

// The factors of each KHR_materials extension the material carries, by extension and key; an
// infinite attenuation distance (none given) prints as null.
json extensionsJson(const Material& m)
{
    json out = json::object();
    for (const MaterialExtensionInfo& extension : MATERIAL_EXTENSIONS) {
        if ((m.extensions & extension.bit) == 0) continue;
        // The entry is created before its factors are looked up, so an extension without any still
        // appears as {}. The reference stays valid because nothing is added to out while the inner
        // loop fills it.
        json& factors = out[extension.name] = json::object();
        for (const MaterialFactorInfo& factor : MATERIAL_FACTORS) {
            // The string_view makes this compare the characters; two plain char pointers would
            // compare addresses.
            if (std::string_view(factor.extension) != extension.name) continue;
            // A factor is either a scalar or a colour. A null scalar pointer selects the colour,
            // so a table row must set at least one of them.
            factors[factor.key] = factor.scalar != nullptr ? number(m.*factor.scalar) : vec(m.*factor.color);
        }
    }
    return out;
}

// Each variant by name, with the primitives it gives a material other than the file's own.
json variantsJson(const MaterialVariants& variants)
{
    json out = json::array();
    for (size_t v = 0; v < variants.names.size(); ++v) {
        json mapped = json::array();
        std::vector<int32_t> materials;
        for (size_t p = 0; p < variants.fileMaterials.size(); ++p) {
            // Indexed by primitive first and variant second, so each primitive needs a row with an
            // entry for every variant name.
            const int32_t material = variants.variantMaterials[p][v];
            // With file materials 0, 1, 2 and variant materials 0, 4, 4, primitives 1 and 2 are
            // listed and the variant's materials are just [4].
            if (material != variants.fileMaterials[p]) {
                mapped.push_back({{"primitiveIndex", p}, {"materialIndex", material}});
                if (std::find(materials.begin(), materials.end(), material) == materials.end()) {
                    materials.push_back(material);
                }
            }
        }
        // Sorting makes the list independent of the order in which primitives first use the
        // materials.
        std::sort(materials.begin(), materials.end());
        out.push_back({{"name", variants.names[v]}, {"materials", materials}, {"primitives", mapped}});
    }
    return out;
}

// Whether any vertex of the primitive is coloured other than white.
bool hasVertexColors(const Scene& scene, const MeshPrimitive& p)
{
    // Stops at the first vertex that is not white; a primitive with no vertices gives false.
    for (uint32_t i = 0; i < p.vertexCount; ++i) {
        // The offset is widened before the addition so the sum is formed in size_t.
        const Vertex& v = scene.vertices[static_cast<size_t>(p.vertexOffset) + i];
        // The colour is held in two parts, and both must equal the white value for the vertex to
        // count as white.
        if (v.color[0] != VERTEX_COLOR_WHITE || v.color[1] != VERTEX_COLOR_WHITE) return true;
    }
    return false;
}

// The given indices point into scene.textures, while the output follows the order of the list.
// That makes an entry's position the role number which materials print. Pixel contents are left
// out and only their size is reported.
json texturesJson(const Scene& scene, const std::vector<uint32_t>& textures)
{
    json out = json::array();
    for (uint32_t index : textures) {
        const TextureData& t = scene.textures[index].image;
        out.push_back({{"format", t.format},
                       {"mipLevels", t.mipLevels},
                       {"width", t.width},
                       {"height", t.height},
                       {"pixelBytes", t.pixels.size()}});
    }
    return out;
}

// Adds its keys directly to the caller's object instead of returning a nested one, so lighting
// sits at the top level of both reports.
void addLighting(json& out, const Scene& scene)
{
    out["sunDirection"] = vec(scene.sunDirection);
    out["sunIntensity"] = number(scene.sunIntensity);
    out["sunColor"] = vec(scene.sunColor);
    out["pointLights"] = pointLightsJson(scene.pointLights);
    out["spotLights"] = spotLightsJson(scene.spotLights);
}

// Each deformed instance's vertices in world space: their bounds and the sum of their
// positions, which moves when any vertex does.
json deformedJson(const Scene& scene)
{
    json out = json::array();
    for (const DeformedInstance& deformed : scene.deformedInstances) {
        const std::vector<Vertex> vertices = deformInstance(scene, deformed);
        // The bounds start inside out so that the first vertex replaces both: x values 2 and -1
        // take low to 2 and then -1, while high stays at 2. With no vertices the starting values
        // are what gets printed.
        Vec3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
        // Summed in double, since a float total over many vertices would round away small
        // movements.
        double sum[3] = {0, 0, 0};
        for (const Vertex& v : vertices) {
            low = {std::min(low.x, v.position.x), std::min(low.y, v.position.y), std::min(low.z, v.position.z)};
            high = {std::max(high.x, v.position.x), std::max(high.y, v.position.y), std::max(high.z, v.position.z)};
            sum[0] += v.position.x;
            sum[1] += v.position.y;
            sum[2] += v.position.z;
        }
        out.push_back({{"instance", deformed.instance},
                       {"node", deformed.node},
                       {"nodeName", scene.nodes[deformed.node].name},
                       {"primitiveIndex", deformed.sourcePrimitive},
                       {"vertexCount", vertices.size()},
                       {"boundsMin", vec(low)},
                       {"boundsMax", vec(high)},
                       {"positionSum", json::array({sum[0], sum[1], sum[2]})}});
    }
    return out;
}

} // namespace

json sceneToJson(const Scene& scene, const std::vector<SceneLoader::PrimitiveWarning>& warnings)
{
    json out;
    out["vertexCount"] = scene.vertices.size();
    out["indexCount"] = scene.indices.size();

    json primitives = json::array();
    for (const MeshPrimitive& p : scene.primitives) {
        primitives.push_back({{"boundsMin", vec(p.boundsMin)},
                              {"boundsMax", vec(p.boundsMax)},
                              {"vertexOffset", p.vertexOffset},
                              {"firstIndex", p.firstIndex},
                              {"vertexCount", p.vertexCount},
                              {"indexCount", p.indexCount},
                              {"materialIndex", p.materialIndex},
                              {"vertexColors", hasVertexColors(scene, p)}});
    }
    // The array follows scene.primitives, so its positions are the numbers that primitiveIndex
    // refers to in instances and variants.
    out["primitives"] = primitives;

    json instances = json::array();
    for (const MeshInstance& i : scene.instances) {
        instances.push_back({{"model", matrix(i.model)},
                             {"primitiveIndex", i.primitiveIndex},
                             {"reflective", i.reflective},
                             {"castsShadows", i.castsShadows},
                             {"receivesLighting", i.receivesLighting},
                             {"animated", i.animated}});
    }
    out["instances"] = instances;
    out["nodeFirstInstance"] = scene.nodeFirstInstance;

    // Textures are reported per role, numbered within the role, as materials name them.
    std::array<std::vector<uint32_t>, TEXTURE_ROLE_COUNT> roleTextures;
    // All role lists must be filled before the materials are written, because numberInRole
    // searches them. The role value is used as an array index, so it has to stay below
    // TEXTURE_ROLE_COUNT.
    for (const TextureRoleInfo& role : TEXTURE_ROLES) {
        roleTextures[role.role] = texturesOfRole(scene, role.role);
    }
    // Turns a scene-wide texture index into its position in the role's list. If the list is 3, 7,
    // 9, texture 7 becomes 1, while texture 4 and any negative index become -1.
    const auto numberInRole = [&](TextureRole role, int32_t texture) -> int32_t {
        const std::vector<uint32_t>& list = roleTextures[role];
        // A negative index turns into a huge unsigned number here, which does no harm because the
        // next line tests the original sign first.
        const auto found = std::find(list.begin(), list.end(), static_cast<uint32_t>(texture));
        return texture < 0 || found == list.end() ? -1 : static_cast<int32_t>(found - list.begin());
    };
    json materials = json::array();
    for (const Material& m : scene.materials) {
        json material = {{"baseColorFactor", vec(m.baseColorFactor)},
                         {"emissiveFactor", vec(m.emissiveFactor)},
                         {"metallicFactor", number(m.metallicFactor)},
                         {"roughnessFactor", number(m.roughnessFactor)},
                         {"alphaMode", m.alphaMode},
                         {"alphaCutoff", number(m.alphaCutoff)},
                         {"doubleSided", m.doubleSided},
                         {"unlit", m.unlit},
                         {"normalScale", number(m.normalScale)},
                         {"occlusionStrength", number(m.occlusionStrength)},
                         {"emissiveStrength", number(m.emissiveStrength)},
                         {"reflective", m.reflective},
                         {"castsShadows", m.castsShadows},
                         {"receivesLighting", m.receivesLighting}};
        for (const TextureRoleInfo& role : TEXTURE_ROLES) {
            if (role.field != nullptr) {
                // The texture number is always written, with -1 for none, but the reference key
                // appears only when a texture is set.
                material[std::string(role.name) + "Texture"] = numberInRole(role.role, m.*role.field);
                if (m.*role.field >= 0) {
                    material[std::string(role.name) + "TextureReference"] = referenceJson(m.*role.reference);
                }
            }
        }
        material["extensions"] = extensionsJson(m);
        material["uses"] = materialUses(m);
        materials.push_back(material);
    }
    out["materials"] = materials;
    out["variants"] = variantsJson(scene.materialVariants);
    // Writes the same lists that numberInRole searched, so a number printed in a material is a
    // position in the matching array here.
    for (const TextureRoleInfo& role : TEXTURE_ROLES) {
        if (role.field != nullptr) {
            out[std::string(role.name) + "Textures"] = texturesJson(scene, roleTextures[role.role]);
        }
    }
    out["samplers"] = samplersJson(scene.samplers);
    out["camera"] = cameraJson(scene.camera);
    addLighting(out, scene);
    out["skyPrimitiveIndex"] = scene.skyPrimitiveIndex;
    out["skyTextureIndex"] = numberInRole(TEXTURE_ROLE_EMISSIVE, scene.skyTextureIndex); // the sky's own picture

    json warningList = json::array();
    for (const SceneLoader::PrimitiveWarning& w : warnings) {
        warningList.push_back({{"mesh", w.mesh},
                               {"primitive", w.primitive},
                               {"primitiveIndex", w.primitiveIndex},
                               {"reasons", w.reasons}});
    }
    out["warnings"] = warningList;
    return out;
}

// The time is only recorded and moves nothing, so the caller must already have brought the scene
// to that moment. Materials and primitives are not repeated.
json animatedStateToJson(const Scene& scene, float time)
{
    json out;
    out["time"] = number(time);
    json instances = json::array();
    for (const MeshInstance& i : scene.instances) {
        // Each entry is an object with the single key "model", in the same order as the instances
        // of sceneToJson, so the two can be matched by position.
        instances.push_back(json{{"model", matrix(i.model)}});
    }
    out["instances"] = instances;
    out["camera"] = cameraJson(scene.camera);
    addLighting(out, scene);
    // The key is missing altogether when nothing is deformed, so a reader must not expect an empty
    // array.
    if (!scene.deformedInstances.empty()) {
        out["deformed"] = deformedJson(scene);
    }
    return out;
}
