// The shared GLSL declarations, compiled, must place every field where the C++ records do.
// Reads the offsets and array strides from the SPIR-V assembly of LayoutProbe.comp.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CameraUniforms.h"
#include "DeformationRecords.h"
#include "EnvironmentLight.h"
#include "OverlayPushConstants.h"
#include "PostProcessPushConstants.h"
#include "Scene.h"

namespace {

// Parses a SPIR-V disassembly into two lookup tables and checks C++ record layouts against them.
// readLayout collects names, offsets and strides by SPIR-V id, then joins them into tables keyed
// by readable names. compiled() holds that result for the whole run, and expectStruct looks up one
// record in it and compares field by field. The tests supply the C++ side through FIELD, so member
// names must be spelled the same in both languages.
struct CompiledLayout {
    std::map<std::string, std::map<std::string, size_t>> offsets; // struct -> field -> offset
    std::map<std::string, size_t> runtimeArrayStrides;            // element struct -> stride
};

// Names arrive as quoted words, so "position" with its quotes becomes position. Words shorter than
// two characters or without a leading quote come back unchanged.
std::string unquoted(const std::string& token)
{
    return token.size() >= 2 && token.front() == '"' ? token.substr(1, token.size() - 2) : token;
}

// Struct ids read "%Name" or "%Name_N" for a second copy with another layout; only copies
// with explicit offsets are kept. Lines are split into words; names have no spaces.
CompiledLayout readLayout(const std::string& path)
{
    std::ifstream in(path);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. With
    // an unreadable file the loop below reads nothing and the tables stay empty, so each later
    // struct lookup fails as well.
    EXPECT_TRUE(in) << "cannot open " << path;

    std::map<std::string, std::string> idNames;
    // Keyed by struct id and member index, since the index is all that OpMemberName and
    // OpMemberDecorate have in common.
    std::map<std::pair<std::string, int>, std::string> memberNames;
    std::map<std::string, std::string> runtimeArrayElement;
    struct Offset {
        std::string id;
        int member;
        size_t offset;
    };
    // Offsets and strides are collected first and resolved after the loop. A SPIR-V module puts
    // decorations before type declarations, so when an ArrayStride is read the array's element
    // type is not known yet.
    std::vector<Offset> offsets;
    std::vector<std::pair<std::string, size_t>> strides;

    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        // The word count is tested first in each branch, so indexing into w stays in range for
        // short or blank lines.
        if (w.size() == 3 && w[0] == "OpName") {
            idNames[w[1]] = unquoted(w[2]);
        } else if (w.size() == 4 && w[0] == "OpMemberName") {
            // For example, OpMemberName %Vertex 1 "normal" stores normal under the pair (%Vertex,
            // 1).
            memberNames[{w[1], std::stoi(w[2])}] = unquoted(w[3]);
        } else if (w.size() == 5 && w[0] == "OpMemberDecorate" && w[3] == "Offset") {
            // The check for Offset matters because MatrixStride decorations also have five words
            // and would otherwise overwrite a matrix member's offset with its stride.
            offsets.push_back({w[1], std::stoi(w[2]), std::stoul(w[4])});
        } else if (w.size() == 4 && w[2] == "OpTypeRuntimeArray") {
            // The form is "%array = OpTypeRuntimeArray %element", so word 0 is the array id and
            // word 3 the element id. Fixed-size arrays use another opcode with a length operand
            // and are not recorded.
            runtimeArrayElement[w[0]] = w[3];
        } else if (w.size() == 4 && w[0] == "OpDecorate" && w[2] == "ArrayStride") {
            strides.emplace_back(w[1], std::stoul(w[3]));
        }
    }

    CompiledLayout layout;
    for (const Offset& o : offsets) {
        // Ids are replaced by names here, so two decorated copies of a struct with the same OpName
        // share one entry, and the offset read last wins for each field name.
        layout.offsets[idNames[o.id]][memberNames[{o.id, o.member}]] = o.offset;
    }
    for (const auto& [arrayId, stride] : strides) {
        auto element = runtimeArrayElement.find(arrayId);
        // ArrayStride also decorates fixed-size arrays. Those have no entry in runtimeArrayElement
        // and are dropped here.
        if (element != runtimeArrayElement.end()) {
            layout.runtimeArrayStrides[idNames[element->second]] = stride;
        }
    }
    return layout;
}

const CompiledLayout& compiled()
{
    // Parsed once, on first use, and shared by the tests. A failure to open the file is therefore
    // reported in whichever test calls this first. The macro must expand to the path of the
    // assembly text.
    static const CompiledLayout layout = readLayout(LUMENVALE_LAYOUT_PROBE_ASM);
    return layout;
}

// One member as C++ sees it: the name to look up in the GLSL struct and the byte offset expected
// there.
struct Field {
    const char* name;
    size_t offset;
};

// The size is compared only when storageArray is true, because the stride of a runtime array is
// the only total size the reader keeps. An ASSERT in here leaves just this function, so the
// remaining records of the calling test are still checked.
void expectStruct(const char* structName, size_t size, std::initializer_list<Field> fields, bool storageArray)
{
    SCOPED_TRACE(structName);
    auto found = compiled().offsets.find(structName);
    ASSERT_NE(found, compiled().offsets.end()) << "not in the compiled probe";
    const auto& glsl = found->second;
    // The loop below walks only the C++ list, so a field that exists only in GLSL shows up through
    // this count. Padding members count too and have to be listed.
    EXPECT_EQ(glsl.size(), fields.size()) << "field count differs";
    for (const Field& f : fields) {
        auto g = glsl.find(f.name);
        // A renamed field passes the count check and is caught here. The check is fatal because g
        // is dereferenced on the next line.
        ASSERT_NE(g, glsl.end()) << f.name << " missing in GLSL";
        EXPECT_EQ(g->second, f.offset) << f.name;
    }
    // Matching offsets do not prove matching element sizes. In std430 a vec3 followed by two
    // floats ends at byte 20 but has a stride of 32, while a C++ struct of five floats has size
    // 20, so element 1 would be read from the wrong place.
    if (storageArray) {
        auto stride = compiled().runtimeArrayStrides.find(structName);
        ASSERT_NE(stride, compiled().runtimeArrayStrides.end());
        EXPECT_EQ(stride->second, size) << "array stride";
    }
}

// The member name is turned into the lookup string and also passed to offsetof, so the two cannot
// drift apart and a misspelt member does not compile.
#define FIELD(Type, name)                                                                                              \
    Field { #name, offsetof(Type, name) }

TEST(SharedLayout, StorageRecordsMatchTheCppRecords)
{
    expectStruct("Vertex", sizeof(Vertex),
                 {FIELD(Vertex, position), FIELD(Vertex, normal), FIELD(Vertex, texCoord), FIELD(Vertex, tangent),
                  FIELD(Vertex, texCoord1), FIELD(Vertex, color)},
                 true);
    expectStruct("MeshPrimitive", sizeof(MeshPrimitive),
                 {FIELD(MeshPrimitive, boundsMin), FIELD(MeshPrimitive, pad0), FIELD(MeshPrimitive, boundsMax),
                  FIELD(MeshPrimitive, vertexOffset), FIELD(MeshPrimitive, firstIndex),
                  FIELD(MeshPrimitive, vertexCount), FIELD(MeshPrimitive, indexCount),
                  FIELD(MeshPrimitive, materialIndex)},
                 true);
    expectStruct("MeshInstance", sizeof(MeshInstance),
                 {FIELD(MeshInstance, model), FIELD(MeshInstance, inverseModel), FIELD(MeshInstance, primitiveIndex),
                  FIELD(MeshInstance, reflective), FIELD(MeshInstance, castsShadows),
                  FIELD(MeshInstance, receivesLighting), FIELD(MeshInstance, animated), FIELD(MeshInstance, pad0),
                  FIELD(MeshInstance, pad1), FIELD(MeshInstance, pad2)},
                 true);
    // The order of the list does not matter, since fields are found by name. Each member must
    // appear exactly once: a duplicate raises the count and could make up for one that was left
    // out.
    expectStruct("Material", sizeof(Material),
                 {FIELD(Material, baseColorFactor),
                  FIELD(Material, emissiveFactor),
                  FIELD(Material, alphaCutoff),
                  FIELD(Material, metallicFactor),
                  FIELD(Material, roughnessFactor),
                  FIELD(Material, baseColorTexture),
                  FIELD(Material, metallicRoughnessTexture),
                  FIELD(Material, normalTexture),
                  FIELD(Material, emissiveTexture),
                  FIELD(Material, occlusionTexture),
                  FIELD(Material, alphaMode),
                  FIELD(Material, reflective),
                  FIELD(Material, castsShadows),
                  FIELD(Material, receivesLighting),
                  FIELD(Material, normalScale),
                  FIELD(Material, occlusionStrength),
                  FIELD(Material, emissiveStrength),
                  FIELD(Material, doubleSided),
                  FIELD(Material, unlit),
                  FIELD(Material, baseColorReference),
                  FIELD(Material, metallicRoughnessReference),
                  FIELD(Material, normalReference),
                  FIELD(Material, emissiveReference),
                  FIELD(Material, occlusionReference),
                  FIELD(Material, plainColorSampler),
                  FIELD(Material, plainDataSampler),
                  FIELD(Material, pad0),
                  FIELD(Material, pad1),
                  FIELD(Material, extensions),
                  FIELD(Material, ior),
                  FIELD(Material, specularFactor),
                  FIELD(Material, clearcoatFactor),
                  FIELD(Material, specularColorFactor),
                  FIELD(Material, clearcoatRoughnessFactor),
                  FIELD(Material, sheenColorFactor),
                  FIELD(Material, sheenRoughnessFactor),
                  FIELD(Material, attenuationColor),
                  FIELD(Material, attenuationDistance),
                  FIELD(Material, diffuseTransmissionColorFactor),
                  FIELD(Material, diffuseTransmissionFactor),
                  FIELD(Material, clearcoatNormalScale),
                  FIELD(Material, transmissionFactor),
                  FIELD(Material, thicknessFactor),
                  FIELD(Material, iridescenceFactor),
                  FIELD(Material, iridescenceIor),
                  FIELD(Material, iridescenceThicknessMinimum),
                  FIELD(Material, iridescenceThicknessMaximum),
                  FIELD(Material, anisotropyStrength),
                  FIELD(Material, anisotropyRotation),
                  FIELD(Material, dispersion),
                  FIELD(Material, specularTexture),
                  FIELD(Material, specularColorTexture),
                  FIELD(Material, clearcoatTexture),
                  FIELD(Material, clearcoatRoughnessTexture),
                  FIELD(Material, clearcoatNormalTexture),
                  FIELD(Material, sheenColorTexture),
                  FIELD(Material, sheenRoughnessTexture),
                  FIELD(Material, transmissionTexture),
                  FIELD(Material, thicknessTexture),
                  FIELD(Material, iridescenceTexture),
                  FIELD(Material, iridescenceThicknessTexture),
                  FIELD(Material, anisotropyTexture),
                  FIELD(Material, diffuseTransmissionTexture),
                  FIELD(Material, diffuseTransmissionColorTexture),
                  FIELD(Material, specularReference),
                  FIELD(Material, specularColorReference),
                  FIELD(Material, clearcoatReference),
                  FIELD(Material, clearcoatRoughnessReference),
                  FIELD(Material, clearcoatNormalReference),
                  FIELD(Material, sheenColorReference),
                  FIELD(Material, sheenRoughnessReference),
                  FIELD(Material, transmissionReference),
                  FIELD(Material, thicknessReference),
                  FIELD(Material, iridescenceReference),
                  FIELD(Material, iridescenceThicknessReference),
                  FIELD(Material, anisotropyReference),
                  FIELD(Material, diffuseTransmissionReference),
                  FIELD(Material, diffuseTransmissionColorReference)},
                 true);
    // Checked by offsets alone, with no runtime array stride expected for this struct.
    expectStruct("TextureReference", sizeof(TextureReference),
                 {FIELD(TextureReference, column0), FIELD(TextureReference, column1), FIELD(TextureReference, offset),
                  FIELD(TextureReference, texCoord), FIELD(TextureReference, samplerIndex)},
                 false);
    expectStruct("PointLight", sizeof(PointLight),
                 {FIELD(PointLight, position), FIELD(PointLight, intensity), FIELD(PointLight, color),
                  FIELD(PointLight, range), FIELD(PointLight, castsShadows), FIELD(PointLight, animated),
                  FIELD(PointLight, pad0), FIELD(PointLight, pad1)},
                 true);
    expectStruct("SpotLight", sizeof(SpotLight),
                 {FIELD(SpotLight, position), FIELD(SpotLight, intensity), FIELD(SpotLight, direction),
                  FIELD(SpotLight, innerConeAngle), FIELD(SpotLight, color), FIELD(SpotLight, outerConeAngle),
                  FIELD(SpotLight, castsShadows), FIELD(SpotLight, animated), FIELD(SpotLight, range),
                  FIELD(SpotLight, pad1)},
                 true);
}

TEST(SharedLayout, DeformationRecordsMatchTheCppRecords)
{
    expectStruct("DeformJob", sizeof(DeformJob),
                 {FIELD(DeformJob, sourceVertex), FIELD(DeformJob, targetVertex), FIELD(DeformJob, vertexCount),
                  FIELD(DeformJob, firstInfluence), FIELD(DeformJob, firstJoint), FIELD(DeformJob, firstDelta),
                  FIELD(DeformJob, targetCount), FIELD(DeformJob, firstWeight), FIELD(DeformJob, nodeMatrix),
                  FIELD(DeformJob, pad0), FIELD(DeformJob, pad1), FIELD(DeformJob, pad2)},
                 true);
    // Each member is checked by its starting offset only; the spacing of components inside it is
    // not compared.
    expectStruct("VertexInfluence", sizeof(VertexInfluence),
                 {FIELD(VertexInfluence, joints), FIELD(VertexInfluence, weights)}, true);
    expectStruct("MorphDelta", sizeof(MorphDelta),
                 {FIELD(MorphDelta, position), FIELD(MorphDelta, normal), FIELD(MorphDelta, tangent)}, true);
}

// Uniform and push constant blocks are struct types in SPIR-V as well, so the same reader finds
// them by block name, not by instance name.
TEST(SharedLayout, UniformBlockAndPushConstantsMatchTheCppRecords)
{
    // Matrix strides are not compared. A matrix that takes a different amount of space in GLSL
    // shows up as a shifted offset in the members after it.
    expectStruct("CameraUniforms", sizeof(CameraUniforms),
                 {FIELD(CameraUniforms, view),
                  FIELD(CameraUniforms, proj),
                  FIELD(CameraUniforms, invView),
                  FIELD(CameraUniforms, invProj),
                  FIELD(CameraUniforms, prevView),
                  FIELD(CameraUniforms, prevProj),
                  FIELD(CameraUniforms, cameraPosition),
                  FIELD(CameraUniforms, time),
                  FIELD(CameraUniforms, pointLightCount),
                  FIELD(CameraUniforms, spotLightCount),
                  FIELD(CameraUniforms, debugView),
                  FIELD(CameraUniforms, pad0),
                  FIELD(CameraUniforms, sunDirection),
                  FIELD(CameraUniforms, sunIntensity),
                  FIELD(CameraUniforms, sunColor),
                  FIELD(CameraUniforms, sunPadding),
                  FIELD(CameraUniforms, skyPrimitiveIndex),
                  FIELD(CameraUniforms, skyTextureIndex),
                  FIELD(CameraUniforms, frameOffset),
                  FIELD(CameraUniforms, environmentParams),
                  FIELD(CameraUniforms, screenSize),
                  FIELD(CameraUniforms, pad1)},
                 false);
    expectStruct("EnvironmentUniforms", sizeof(EnvironmentUniforms),
                 {FIELD(EnvironmentUniforms, rotation), FIELD(EnvironmentUniforms, scale),
                  FIELD(EnvironmentUniforms, specularMaxLod), FIELD(EnvironmentUniforms, backgroundColor),
                  FIELD(EnvironmentUniforms, backgroundRoughness), FIELD(EnvironmentUniforms, background),
                  FIELD(EnvironmentUniforms, sceneSky), FIELD(EnvironmentUniforms, pad0),
                  FIELD(EnvironmentUniforms, pad1)},
                 false);
    expectStruct("PostProcessPushConstants", sizeof(PostProcessPushConstants),
                 {FIELD(PostProcessPushConstants, resolution), FIELD(PostProcessPushConstants, blurDirection),
                  FIELD(PostProcessPushConstants, params), FIELD(PostProcessPushConstants, toneCurve),
                  FIELD(PostProcessPushConstants, debugView), FIELD(PostProcessPushConstants, pad1),
                  FIELD(PostProcessPushConstants, pad2)},
                 false);
    expectStruct("OverlayPushConstants", sizeof(OverlayPushConstants),
                 {FIELD(OverlayPushConstants, scale), FIELD(OverlayPushConstants, translate),
                  FIELD(OverlayPushConstants, decodeSrgb), FIELD(OverlayPushConstants, pad0)},
                 true);
}

} // namespace
