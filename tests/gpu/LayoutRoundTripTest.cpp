// Every shared record crosses to the GPU as the C++ side lays it out, is read through the
// shared GLSL declarations by layout_roundtrip.comp, and comes back field by field. A
// std430/std140 slip (a vec3 padded to 16 bytes, a 16-byte scalar array stride) moves a
// field, and the field's name shows in the failure.
#include "ComputeProbe.h"
#include "GpuTestEnvironment.h"

#include "BufferManager.h"
#include "CameraUniforms.h"
#include "EnvironmentLight.h"
#include "CommandManager.h"
#include "OverlayPushConstants.h"
#include "PostProcessPushConstants.h"
#include "Scene.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Calls `v(name, field)` for every field of a record, in declaration order: the order the
// shader writes them. Pads are fields too, so a shift onto or off a pad shows.
template <typename Visit>
void visitReference(const std::string& name, TextureReference& x, Visit&& v)
{
    // The names must outlive the visit: Word keeps the pointer.
    static std::vector<std::unique_ptr<std::string>> names;
    // Joins the record's field name with the part, such as "Material.normalReference" + ".offset",
    // and hands back a pointer into the stored string. Each string sits behind its own unique_ptr,
    // so when the vector grows only the owning pointers move and the earlier c_str() results stay
    // valid. The list is static and gains entries on each visit, whether the visitor fills or
    // lists.
    auto field = [&](const char* part) {
        return names.emplace_back(std::make_unique<std::string>(name + part))->c_str();
    };
    v(field(".column0"), x.column0);
    v(field(".column1"), x.column1);
    v(field(".offset"), x.offset);
    v(field(".texCoord"), x.texCoord);
    v(field(".samplerIndex"), x.samplerIndex);
}

// One overload per record type, chosen by the type of x. The record is a mutable reference because
// the same overload serves both visitors: Filler writes through it, Lister only reads. A single
// list of fields therefore drives filling and expectation, and a new field has to be added here at
// its place in the record and in the shader's output as well.
template <typename Visit>
void visitFields(Vertex& x, Visit&& v)
{
    v("Vertex.position", x.position);
    v("Vertex.normal", x.normal);
    v("Vertex.texCoord", x.texCoord);
    v("Vertex.tangent", x.tangent);
    v("Vertex.texCoord1", x.texCoord1);
    v("Vertex.color", x.color);
}

template <typename Visit>
void visitFields(MeshPrimitive& x, Visit&& v)
{
    v("MeshPrimitive.boundsMin", x.boundsMin);
    v("MeshPrimitive.pad0", x.pad0);
    v("MeshPrimitive.boundsMax", x.boundsMax);
    v("MeshPrimitive.vertexOffset", x.vertexOffset);
    v("MeshPrimitive.firstIndex", x.firstIndex);
    v("MeshPrimitive.vertexCount", x.vertexCount);
    v("MeshPrimitive.indexCount", x.indexCount);
    v("MeshPrimitive.materialIndex", x.materialIndex);
}

template <typename Visit>
void visitFields(MeshInstance& x, Visit&& v)
{
    v("MeshInstance.model", x.model);
    v("MeshInstance.inverseModel", x.inverseModel);
    v("MeshInstance.primitiveIndex", x.primitiveIndex);
    v("MeshInstance.reflective", x.reflective);
    v("MeshInstance.castsShadows", x.castsShadows);
    v("MeshInstance.receivesLighting", x.receivesLighting);
    v("MeshInstance.animated", x.animated);
    v("MeshInstance.pad0", x.pad0);
    v("MeshInstance.pad1", x.pad1);
    v("MeshInstance.pad2", x.pad2);
}

// The one record with nested records: each TextureReference is expanded in place by
// visitReference, so its words fall between the neighbouring scalars exactly where the nested
// struct lies. The calls cannot be regrouped by kind without shifting the expected word numbers of
// everything after them.
template <typename Visit>
void visitFields(Material& x, Visit&& v)
{
    v("Material.baseColorFactor", x.baseColorFactor);
    v("Material.emissiveFactor", x.emissiveFactor);
    v("Material.alphaCutoff", x.alphaCutoff);
    v("Material.metallicFactor", x.metallicFactor);
    v("Material.roughnessFactor", x.roughnessFactor);
    v("Material.baseColorTexture", x.baseColorTexture);
    v("Material.metallicRoughnessTexture", x.metallicRoughnessTexture);
    v("Material.normalTexture", x.normalTexture);
    v("Material.emissiveTexture", x.emissiveTexture);
    v("Material.occlusionTexture", x.occlusionTexture);
    v("Material.alphaMode", x.alphaMode);
    v("Material.reflective", x.reflective);
    v("Material.castsShadows", x.castsShadows);
    v("Material.receivesLighting", x.receivesLighting);
    v("Material.normalScale", x.normalScale);
    v("Material.occlusionStrength", x.occlusionStrength);
    v("Material.emissiveStrength", x.emissiveStrength);
    v("Material.doubleSided", x.doubleSided);
    v("Material.unlit", x.unlit);
    // v is passed on as an lvalue, so the nested visit works on the same visitor object. Filler's
    // counter runs on through the reference and into the next field; a copy would restart it and
    // hand the same values out again.
    visitReference("Material.baseColorReference", x.baseColorReference, v);
    visitReference("Material.metallicRoughnessReference", x.metallicRoughnessReference, v);
    visitReference("Material.normalReference", x.normalReference, v);
    visitReference("Material.emissiveReference", x.emissiveReference, v);
    visitReference("Material.occlusionReference", x.occlusionReference, v);
    v("Material.plainColorSampler", x.plainColorSampler);
    v("Material.plainDataSampler", x.plainDataSampler);
    v("Material.pad0", x.pad0);
    v("Material.pad1", x.pad1);
    v("Material.extensions", x.extensions);
    v("Material.ior", x.ior);
    v("Material.specularFactor", x.specularFactor);
    v("Material.clearcoatFactor", x.clearcoatFactor);
    v("Material.specularColorFactor", x.specularColorFactor);
    v("Material.clearcoatRoughnessFactor", x.clearcoatRoughnessFactor);
    v("Material.sheenColorFactor", x.sheenColorFactor);
    v("Material.sheenRoughnessFactor", x.sheenRoughnessFactor);
    v("Material.attenuationColor", x.attenuationColor);
    v("Material.attenuationDistance", x.attenuationDistance);
    v("Material.diffuseTransmissionColorFactor", x.diffuseTransmissionColorFactor);
    v("Material.diffuseTransmissionFactor", x.diffuseTransmissionFactor);
    v("Material.clearcoatNormalScale", x.clearcoatNormalScale);
    v("Material.transmissionFactor", x.transmissionFactor);
    v("Material.thicknessFactor", x.thicknessFactor);
    v("Material.iridescenceFactor", x.iridescenceFactor);
    v("Material.iridescenceIor", x.iridescenceIor);
    v("Material.iridescenceThicknessMinimum", x.iridescenceThicknessMinimum);
    v("Material.iridescenceThicknessMaximum", x.iridescenceThicknessMaximum);
    v("Material.anisotropyStrength", x.anisotropyStrength);
    v("Material.anisotropyRotation", x.anisotropyRotation);
    v("Material.dispersion", x.dispersion);
    v("Material.specularTexture", x.specularTexture);
    v("Material.specularColorTexture", x.specularColorTexture);
    v("Material.clearcoatTexture", x.clearcoatTexture);
    v("Material.clearcoatRoughnessTexture", x.clearcoatRoughnessTexture);
    v("Material.clearcoatNormalTexture", x.clearcoatNormalTexture);
    v("Material.sheenColorTexture", x.sheenColorTexture);
    v("Material.sheenRoughnessTexture", x.sheenRoughnessTexture);
    v("Material.transmissionTexture", x.transmissionTexture);
    v("Material.thicknessTexture", x.thicknessTexture);
    v("Material.iridescenceTexture", x.iridescenceTexture);
    v("Material.iridescenceThicknessTexture", x.iridescenceThicknessTexture);
    v("Material.anisotropyTexture", x.anisotropyTexture);
    v("Material.diffuseTransmissionTexture", x.diffuseTransmissionTexture);
    v("Material.diffuseTransmissionColorTexture", x.diffuseTransmissionColorTexture);
    visitReference("Material.specularReference", x.specularReference, v);
    visitReference("Material.specularColorReference", x.specularColorReference, v);
    visitReference("Material.clearcoatReference", x.clearcoatReference, v);
    visitReference("Material.clearcoatRoughnessReference", x.clearcoatRoughnessReference, v);
    visitReference("Material.clearcoatNormalReference", x.clearcoatNormalReference, v);
    visitReference("Material.sheenColorReference", x.sheenColorReference, v);
    visitReference("Material.sheenRoughnessReference", x.sheenRoughnessReference, v);
    visitReference("Material.transmissionReference", x.transmissionReference, v);
    visitReference("Material.thicknessReference", x.thicknessReference, v);
    visitReference("Material.iridescenceReference", x.iridescenceReference, v);
    visitReference("Material.iridescenceThicknessReference", x.iridescenceThicknessReference, v);
    visitReference("Material.anisotropyReference", x.anisotropyReference, v);
    visitReference("Material.diffuseTransmissionReference", x.diffuseTransmissionReference, v);
    visitReference("Material.diffuseTransmissionColorReference", x.diffuseTransmissionColorReference, v);
}

template <typename Visit>
void visitFields(PointLight& x, Visit&& v)
{
    v("PointLight.position", x.position);
    v("PointLight.intensity", x.intensity);
    v("PointLight.color", x.color);
    v("PointLight.range", x.range);
    v("PointLight.castsShadows", x.castsShadows);
    v("PointLight.animated", x.animated);
    v("PointLight.pad0", x.pad0);
    v("PointLight.pad1", x.pad1);
}

template <typename Visit>
void visitFields(SpotLight& x, Visit&& v)
{
    v("SpotLight.position", x.position);
    v("SpotLight.intensity", x.intensity);
    v("SpotLight.direction", x.direction);
    v("SpotLight.innerConeAngle", x.innerConeAngle);
    v("SpotLight.color", x.color);
    v("SpotLight.outerConeAngle", x.outerConeAngle);
    v("SpotLight.castsShadows", x.castsShadows);
    v("SpotLight.animated", x.animated);
    // Here range comes after the two flags, whereas PointLight has it directly after color. The
    // two visitors look alike but their word order differs, so one cannot be pasted over the
    // other.
    v("SpotLight.range", x.range);
    v("SpotLight.pad1", x.pad1);
}

// Visited for one record only: the test binds a single CameraUniforms as a uniform buffer, so
// there is no array stride to check, just the offsets inside the block.
template <typename Visit>
void visitFields(CameraUniforms& x, Visit&& v)
{
    v("CameraUniforms.view", x.view);
    v("CameraUniforms.proj", x.proj);
    v("CameraUniforms.invView", x.invView);
    v("CameraUniforms.invProj", x.invProj);
    v("CameraUniforms.prevView", x.prevView);
    v("CameraUniforms.prevProj", x.prevProj);
    v("CameraUniforms.cameraPosition", x.cameraPosition);
    v("CameraUniforms.time", x.time);
    v("CameraUniforms.pointLightCount", x.pointLightCount);
    v("CameraUniforms.spotLightCount", x.spotLightCount);
    v("CameraUniforms.debugView", x.debugView);
    v("CameraUniforms.pad0", x.pad0);
    v("CameraUniforms.sunDirection", x.sunDirection);
    v("CameraUniforms.sunIntensity", x.sunIntensity);
    v("CameraUniforms.sunColor", x.sunColor);
    v("CameraUniforms.sunPadding", x.sunPadding);
    v("CameraUniforms.skyPrimitiveIndex", x.skyPrimitiveIndex);
    v("CameraUniforms.skyTextureIndex", x.skyTextureIndex);
    v("CameraUniforms.frameOffset", x.frameOffset);
    v("CameraUniforms.environmentParams", x.environmentParams);
    v("CameraUniforms.screenSize", x.screenSize);
    v("CameraUniforms.pad1", x.pad1);
}

template <typename Visit>
void visitFields(EnvironmentUniforms& x, Visit&& v)
{
    v("EnvironmentUniforms.rotation", x.rotation);
    v("EnvironmentUniforms.scale", x.scale);
    v("EnvironmentUniforms.specularMaxLod", x.specularMaxLod);
    v("EnvironmentUniforms.backgroundColor", x.backgroundColor);
    v("EnvironmentUniforms.backgroundRoughness", x.backgroundRoughness);
    v("EnvironmentUniforms.background", x.background);
    v("EnvironmentUniforms.sceneSky", x.sceneSky);
    v("EnvironmentUniforms.pad0", x.pad0);
    v("EnvironmentUniforms.pad1", x.pad1);
}

// This record reaches the shader as push constant bytes, not through one of the bound buffers, so
// its fields test the layout of the push constant block.
template <typename Visit>
void visitFields(PostProcessPushConstants& x, Visit&& v)
{
    v("PostProcessPushConstants.resolution", x.resolution);
    v("PostProcessPushConstants.blurDirection", x.blurDirection);
    v("PostProcessPushConstants.params", x.params);
    v("PostProcessPushConstants.toneCurve", x.toneCurve);
    v("PostProcessPushConstants.debugView", x.debugView);
}

// Although named for push constants, this record is sent through a storage buffer as a pair,
// because the probe's push constant bytes already carry PostProcessPushConstants. Its array stride
// is tested along with its fields.
template <typename Visit>
void visitFields(OverlayPushConstants& x, Visit&& v)
{
    v("OverlayPushConstants.scale", x.scale);
    v("OverlayPushConstants.translate", x.translate);
    v("OverlayPushConstants.decodeSrgb", x.decodeSrgb);
    v("OverlayPushConstants.pad0", x.pad0);
}

// One 32-bit word of a field: field "Material.emissiveFactor", part ".y".
struct Word {
    // Not owned. It points to a string literal or to a name kept by visitReference, both of which
    // last until the failure messages are printed.
    const char* field;
    std::string part;
    // The raw pattern, whatever the field's type, so the comparison is exact and needs no float
    // tolerance.
    uint32_t bits;
    char kind; // 'f' float, 'i' int32, 'u' uint32: how a failure prints it
};

// Gives every word a value of its own: record `base` + word number, as float (+0.5),
// negative int or uint, so a word read from the wrong place is recognisably another's.
struct Filler {
    uint32_t base;
    // Counts words, not fields: a Vec3 moves it on by three and a Mat4 by sixteen.
    uint32_t next = 0;

    // The half keeps a float apart from a whole number even when printed as one. With base 4100
    // the fourth word becomes 4103.5. Numbers of this size plus a half are exact in a float, so
    // nothing is lost to rounding on the way to the shader and back.
    float f() { return static_cast<float>(base + next++) + 0.5f; }
    void operator()(const char*, float& x) { x = f(); }
    // A negative value has its top bits set, so its pattern is far from the small uints and
    // positive floats of the other fields. For example, -3116 is stored as 0xfffff3d4.
    void operator()(const char*, int32_t& x) { x = -static_cast<int32_t>(base + next++); }
    void operator()(const char*, uint32_t& x) { x = base + next++; }
    // The braces matter: a braced list evaluates its elements left to right, so with base 1100 x
    // gets 1100.5 and y gets 1101.5. As arguments in parentheses the calls could run in either
    // order, and the numbers would no longer follow the components.
    void operator()(const char*, Vec2& x) { x = {f(), f()}; }
    void operator()(const char*, Vec3& x) { x = {f(), f(), f()}; }
    void operator()(const char*, Vec4& x) { x = {f(), f(), f(), f()}; }
    void operator()(const char*, Mat4& x)
    {
        for (float& e : x)
            e = f();
    }
    // Taken as a reference to an array so that the length stays part of the type. An array of
    // another length finds no overload in Filler and fails to compile until one is written.
    void operator()(const char*, uint32_t (&x)[2])
    {
        x[0] = base + next++;
        x[1] = base + next++;
    }
};

// Lists the words of each field in the order the shader writes them.
struct Lister {
    // Borrowed from the caller, so Listers made one after another append to the same list and the
    // records end up back to back.
    std::vector<Word>& words;

    void put(const char* name, std::string part, float x)
    {
        words.push_back({name, std::move(part), std::bit_cast<uint32_t>(x), 'f'});
    }
    void operator()(const char* name, float x) { put(name, "", x); }
    // Integers skip put because it records the kind as 'f'. The overload picked by the field's C++
    // type settles how its bits are later printed.
    void operator()(const char* name, int32_t x) { words.push_back({name, "", std::bit_cast<uint32_t>(x), 'i'}); }
    void operator()(const char* name, uint32_t x) { words.push_back({name, "", x, 'u'}); }
    void operator()(const char* name, Vec2 x)
    {
        put(name, ".x", x.x);
        put(name, ".y", x.y);
    }
    // Three words and no fourth for padding, because padding has to appear in the record as a
    // named field. If the shader's declaration pads where C++ does not, the fields after this one
    // come back with their neighbours' values.
    void operator()(const char* name, Vec3 x)
    {
        put(name, ".x", x.x);
        put(name, ".y", x.y);
        put(name, ".z", x.z);
    }
    void operator()(const char* name, Vec4 x)
    {
        put(name, ".x", x.x);
        put(name, ".y", x.y);
        put(name, ".z", x.z);
        put(name, ".w", x.w);
    }
    void operator()(const char* name, const Mat4& x)
    {
        // Element c * 4 + r is labelled [c][r], column first as GLSL indexes a matrix, so element
        // 6 is reported as [1][2]. The shader has to write whole columns in turn to match this
        // order.
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                put(name, "[" + std::to_string(c) + "][" + std::to_string(r) + "]", x[c * 4 + r]);
            }
        }
    }
    void operator()(const char* name, const uint32_t (&x)[2])
    {
        words.push_back({name, "[0]", x[0], 'u'});
        words.push_back({name, "[1]", x[1], 'u'});
    }
};

// Two records, each word distinct: record 1 is the one read back, record 0 is there so a
// wrong array stride reads another record's values instead of zeros past the end.
template <typename Record>
std::array<Record, 2> filledPair(uint32_t base)
{
    // Value-initialised, so a member that visitFields does not name still holds a defined value
    // when the bytes are copied to the GPU.
    std::array<Record, 2> pair{};
    Filler first{base};
    visitFields(pair[0], first);
    // The offset makes the same word differ by 100 between the two records: word 5 of a Vertex
    // pair, if a float, is 1005.5 in record 0 and 1105.5 in record 1. A read of the right field in
    // the wrong record therefore shows at once.
    Filler second{base + 100};
    visitFields(pair[1], second);
    return pair;
}

// Takes the record by value because visitFields wants a mutable reference while the test's filled
// pairs are const. The expected bits are read from the filled record itself, so they hold whatever
// numbers Filler gave out.
template <typename Record>
void listFields(Record record, std::vector<Word>& words)
{
    visitFields(record, Lister{words});
}

// Prints the bits as the field's own type, then in hex. The bits 0x45802400 with kind 'f' give
// "4100.500000 (0x45802400)". The hex part helps when a float slot received an integer, whose
// value as a float would be a meaningless tiny number.
std::string describe(uint32_t bits, char kind)
{
    std::string text = kind == 'f'   ? std::to_string(std::bit_cast<float>(bits))
                       : kind == 'i' ? std::to_string(std::bit_cast<int32_t>(bits))
                                     : std::to_string(bits);
    // "0x", eight digits and the terminator need 11 bytes.
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08x", bits);
    return text + " (" + hex + ")";
}

class LayoutRoundTripTest : public GpuTest {
protected:
    // Both handles start null and are filled in by createBuffer through references. They are owned
    // here, so the struct has to outlive the dispatch that uses the buffer.
    struct HostBuffer {
        vk::raii::Buffer buffer = nullptr;
        vk::raii::DeviceMemory memory = nullptr;
    };

    // Creates a buffer the CPU can map and gives it its first contents. A null data marks an
    // output buffer, which is filled with a pattern in place of a record.
    HostBuffer hostBuffer(vk::BufferUsageFlags usage, const void* data, size_t size)
    {
        HostBuffer b;
        // Coherent memory lets the test write before the dispatch and read after it without
        // flushing or invalidating mapped ranges. With another memory type those calls would have
        // to be added.
        buffers.createBuffer(size, usage,
                             vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                             b.buffer, b.memory);
        void* mapped = b.memory.mapMemory(0, size);
        if (data) {
            std::memcpy(mapped, data, size);
        } else {
            // An untouched word reads 0xffffffff, which is -1 as an int and NaN as a float, and
            // Filler gives out neither. The word count at the front also starts as 0xffffffff, so
            // a shader that writes nothing fails the count check instead of passing.
            std::memset(mapped, 0xff, size); // words the shader never writes stay recognisable
        }
        b.memory.unmapMemory();
        return b;
    }

    // Declared before buffers because buffers is constructed from it; members are built in this
    // order and destroyed in reverse.
    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
};

TEST_F(LayoutRoundTripTest, EveryFieldOfEverySharedRecordReadsBackThroughTheShaderDeclarations)
{
    // The bases are in different thousands so that a stray number in a failure names its source:
    // 6104.5 in a Vertex field comes from spotLights[1], word 4 counted from zero. A new record
    // type needs a range of its own.
    const auto vertices = filledPair<Vertex>(1000);
    const auto primitives = filledPair<MeshPrimitive>(2000);
    const auto instances = filledPair<MeshInstance>(3000);
    const auto materials = filledPair<Material>(4000);
    const auto pointLights = filledPair<PointLight>(5000);
    const auto spotLights = filledPair<SpotLight>(6000);
    CameraUniforms camera{};
    Filler cameraFiller{7000};
    visitFields(camera, cameraFiller);
    EnvironmentUniforms environment{};
    Filler environmentFiller{9000};
    visitFields(environment, environmentFiller);
    PostProcessPushConstants post{};
    Filler postFiller{8000};
    visitFields(post, postFiller);
    const auto overlays = filledPair<OverlayPushConstants>(10000);

    // The expected output in full. The calls below must follow the order in which the shader
    // writes the records, since words are matched by position alone. Paired records contribute
    // only index 1, and the single ones are listed whole.
    std::vector<Word> expected;
    listFields(vertices[1], expected);
    listFields(primitives[1], expected);
    listFields(instances[1], expected);
    listFields(materials[1], expected);
    listFields(pointLights[1], expected);
    listFields(spotLights[1], expected);
    listFields(camera, expected);
    listFields(environment, expected);
    listFields(post, expected);
    listFields(overlays[1], expected);

    const auto storage = vk::BufferUsageFlagBits::eStorageBuffer;
    // The position in this array is the binding slot: 0 and 8 are uniform buffers, 7 is the output
    // and the rest are storage inputs. The checks on b and the read of bound[7] below repeat these
    // numbers, so moving an entry means changing them too. The output holds expected.size() + 64
    // words, of which one is the count, leaving 63 for surplus words.
    std::array<HostBuffer, 10> bound = {
        hostBuffer(vk::BufferUsageFlagBits::eUniformBuffer, &camera, sizeof(camera)),
        hostBuffer(storage, vertices.data(), sizeof(vertices)),
        hostBuffer(storage, primitives.data(), sizeof(primitives)),
        hostBuffer(storage, instances.data(), sizeof(instances)),
        hostBuffer(storage, materials.data(), sizeof(materials)),
        hostBuffer(storage, pointLights.data(), sizeof(pointLights)),
        hostBuffer(storage, spotLights.data(), sizeof(spotLights)),
        // Room for more words than expected, so a shader writing extra ones is caught by the count.
        hostBuffer(storage, nullptr, (expected.size() + 64) * sizeof(uint32_t)),
        hostBuffer(vk::BufferUsageFlagBits::eUniformBuffer, &environment, sizeof(environment)),
        hostBuffer(storage, overlays.data(), sizeof(overlays)),
    };

    std::array<ProbeBinding, 10> bindings;
    for (uint32_t b = 0; b < bound.size(); ++b) {
        // Has to agree with the usage flags given above, because a descriptor of one type may only
        // refer to a buffer created with the matching usage.
        const bool uniform = b == 0 || b == 8;
        bindings[b] = uniform ? uniformBinding(*bound[b].buffer) : storageBinding(*bound[b].buffer);
    }
    // post is passed as the raw bytes of one record. The output is mapped straight after this
    // call, so the test relies on the dispatch having finished when it returns.
    runComputeProbe(context->getDevice(), commands, LAYOUT_ROUNDTRIP_SPV, bindings, 1,
                    std::as_bytes(std::span(&post, 1)));

    const auto* words = static_cast<const uint32_t*>(bound[7].memory.mapMemory(0, VK_WHOLE_SIZE));
    // Word 0 is the shader's own count. A mismatch ends the test here, because with a word missing
    // or added the later words would be compared under the wrong field names.
    ASSERT_EQ(words[0], expected.size()) << "the shader and this test list a different number of words";
    // Expected word i lies at words[1 + i], after the count. EXPECT lets the loop run on past a
    // failure, so a shifted layout is reported field by field and the first name listed shows
    // where the shift begins.
    for (size_t i = 0; i < expected.size(); ++i) {
        const Word& w = expected[i];
        EXPECT_EQ(words[1 + i], w.bits) << w.field << w.part << " (word " << i << "): read back "
                                        << describe(words[1 + i], w.kind) << ", C++ wrote " << describe(w.bits, w.kind);
    }
    bound[7].memory.unmapMemory();
}

} // namespace
