// The rest of core glTF the loader reads: vertex colours, the second UV set, how materials
// reference their textures (UV set, sampler, KHR_texture_transform), sidedness, unlit and
// light ranges. Expected values are worked out by hand.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GltfFixtures.h"

namespace {

using ::testing::HasSubstr;

// Copies the object representation of the values, so wider types keep the host's byte order. Float
// and 16-bit cases can then share one byte-vector field with the 8-bit cases, which list their
// bytes directly. T must be trivially copyable for the memcpy to be valid.
template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A triangle whose primitive also carries `attribute` from these bytes; returns the mesh.
int triangleWith(GltfBuilder& b, const char* attribute, const std::vector<uint8_t>& bytes, int componentType, int type,
                 bool normalized, int material = -1)
{
    // No node is added, so the mesh has no instance unless the caller passes the returned index to
    // addNode. Most tests here only look at primitives and vertices and leave it out.
    const int mesh = b.addTriangleMesh(material);
    const int view = b.addView(bytes.data(), bytes.size());
    // The count is fixed at 3 to match the triangle's vertices, so the bytes must hold three
    // tightly packed elements of this type.
    b.model.meshes[size_t(mesh)].primitives[0].attributes[attribute] =
        b.addAccessorOnView(view, 3, componentType, type, normalized);
    return mesh;
}

// One encoding of COLOR_0 with the values the loader must store for it. The bytes are the
// accessor's raw content, without padding between vertices.
struct ColorCase {
    const char* name;
    int componentType;
    int type;
    std::vector<uint8_t> bytes; // three vertices
    // Held as uint32_t because the check shifts these by 16. A uint16_t would be promoted to int,
    // and 65535 << 16 does not fit there.
    uint32_t expected[3][4];    // r, g, b, a in unorm16
};

// All encodings go into one file, one mesh per case, and are loaded together. Case i is then found
// as primitive i, so the meshes must be added in the order of the table.
TEST(SceneCoreGltf, VertexColoursBecomeUnorm16InEachEncoding)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // Every VEC3 row expects 65535 in its fourth column: a colour without alpha is opaque. In the
    // second vertex of the first row, -1, 2, NaN and infinity become 0, 65535, 0 and 65535.
    const ColorCase cases[] = {
        // 0.5 * 65535 = 32767.5 rounds up; 0.2f * 65535 = 13107.0002; NaN reads as 0 and the
        // infinities clamp like any number outside [0, 1].
        {"float VEC4",
         TINYGLTF_COMPONENT_TYPE_FLOAT,
         TINYGLTF_TYPE_VEC4,
         bytesOf<float>({0, 0.5f, 1, 0.25f, -1, 2, nan, inf, 0.2f, 0.2f, -inf, 1}),
         {{0, 32768, 65535, 16384}, {0, 65535, 0, 65535}, {13107, 13107, 0, 65535}}},
        {"float VEC3",
         TINYGLTF_COMPONENT_TYPE_FLOAT,
         TINYGLTF_TYPE_VEC3,
         bytesOf<float>({0.2f, 0.4f, 0.6f, 1, 1, 1, 0, 0, 0}),
         {{13107, 26214, 39321, 65535}, {65535, 65535, 65535, 65535}, {0, 0, 0, 65535}}},
        // v / 255 * 65535 = v * 257, exactly.
        {"unorm8 VEC4",
         TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
         TINYGLTF_TYPE_VEC4,
         {0, 128, 255, 1, 255, 255, 255, 255, 2, 3, 4, 5},
         {{0, 32896, 65535, 257}, {65535, 65535, 65535, 65535}, {514, 771, 1028, 1285}}},
        {"unorm8 VEC3",
         TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
         TINYGLTF_TYPE_VEC3,
         {255, 0, 64, 1, 2, 3, 0, 0, 0},
         {{65535, 0, 16448, 65535}, {257, 514, 771, 65535}, {0, 0, 0, 65535}}},
        {"unorm16 VEC4",
         TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
         TINYGLTF_TYPE_VEC4,
         bytesOf<uint16_t>({1, 2, 3, 4, 65535, 0, 32768, 65534, 7, 7, 7, 7}),
         {{1, 2, 3, 4}, {65535, 0, 32768, 65534}, {7, 7, 7, 7}}},
        {"unorm16 VEC3",
         TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
         TINYGLTF_TYPE_VEC3,
         bytesOf<uint16_t>({65535, 1000, 0, 1, 2, 3, 0, 0, 0}),
         {{65535, 1000, 0, 65535}, {1, 2, 3, 65535}, {0, 0, 0, 65535}}},
    };
    GltfBuilder b;
    for (const ColorCase& c : cases) {
        // Integer colours are marked normalized, which is how glTF says that 255 or 65535 stands
        // for 1. Floats carry their value directly.
        triangleWith(b, "COLOR_0", c.bytes, c.componentType, c.type, c.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT);
    }
    b.addTriangleMesh(); // without COLOR_0
    auto scene = loadGlb(b.model);
    // Stops the test on a mismatch, since the loops below index the primitives by case number. The
    // extra one is the plain triangle.
    ASSERT_EQ(scene->primitives.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (size_t v = 0; v < 3; ++v) {
            // The vertices of all primitives share one array, and vertexOffset is where this
            // primitive's three begin.
            const Vertex& vertex = scene->vertices[size_t(scene->primitives[i].vertexOffset) + v];
            const uint32_t* rgba = cases[i].expected[v];
            // Two channels share each 32-bit word, the first in the low half: r and g in color[0],
            // b and a in color[1]. The shift binds tighter than the or, so 1, 2, 3, 4 gives 1 + 2
            // * 65536 = 131074 - 1 = 131073 and 3 + 4 * 65536 = 262147.
            EXPECT_EQ(vertex.color[0], rgba[0] | rgba[1] << 16) << cases[i].name << " vertex " << v;
            EXPECT_EQ(vertex.color[1], rgba[2] | rgba[3] << 16) << cases[i].name << " vertex " << v;
        }
    }
    // The triangle without colours was added last, so it is the last primitive. A missing COLOR_0
    // must read as white in both words rather than as zeros.
    const Vertex& plain = scene->vertices[size_t(scene->primitives.back().vertexOffset)];
    EXPECT_EQ(plain.color[0], VERTEX_COLOR_WHITE);
    EXPECT_EQ(plain.color[1], VERTEX_COLOR_WHITE);
}

// Same scheme as the colour test: one mesh per encoding, then one without the attribute, all in a
// single file and matched by index.
TEST(SceneCoreGltf, SecondUvSetIsReadInTheEncodingsOfTheFirst)
{
    struct UvCase {
        const char* name;
        int componentType;
        std::vector<uint8_t> bytes;
        Vec2 expected[3];
    };
    // Integers are divided by their maximum: 51 / 255 = 0.2, 102 / 255 = 0.4 and 13107 / 65535 =
    // 0.2. The float row holds -1 and 4 because coordinates outside [0, 1] must pass through
    // unclamped, unlike colours.
    const UvCase cases[] = {
        {"float",
         TINYGLTF_COMPONENT_TYPE_FLOAT,
         bytesOf<float>({0.25f, 0.5f, -1, 2, 3, 4}),
         {{0.25f, 0.5f}, {-1, 2}, {3, 4}}},
        {"unorm8", TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, {255, 0, 51, 102, 0, 0}, {{1, 0}, {0.2f, 0.4f}, {0, 0}}},
        {"unorm16",
         TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
         bytesOf<uint16_t>({65535, 0, 13107, 0, 0, 65535}),
         {{1, 0}, {0.2f, 0}, {0, 1}}},
    };
    GltfBuilder b;
    for (const UvCase& c : cases) {
        triangleWith(b, "TEXCOORD_1", c.bytes, c.componentType, TINYGLTF_TYPE_VEC2,
                     c.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT);
    }
    b.addTriangleMesh(); // without TEXCOORD_1
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->primitives.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (size_t v = 0; v < 3; ++v) {
            const Vertex& vertex = scene->vertices[size_t(scene->primitives[i].vertexOffset) + v];
            EXPECT_FLOAT_EQ(vertex.texCoord1.x, cases[i].expected[v].x) << cases[i].name << " vertex " << v;
            EXPECT_FLOAT_EQ(vertex.texCoord1.y, cases[i].expected[v].y) << cases[i].name << " vertex " << v;
            // The builder's first UV set is all zeros, so a loader that wrote the second set here
            // as well would be caught wherever the expected u is not 0, such as 0.25 in the first
            // row.
            EXPECT_EQ(vertex.texCoord.x, 0.0f); // TEXCOORD_0 is untouched
        }
    }
    const Vertex& plain = scene->vertices[size_t(scene->primitives.back().vertexOffset)];
    EXPECT_EQ(plain.texCoord1.x, 0.0f);
    EXPECT_EQ(plain.texCoord1.y, 0.0f);
}

// Returns a whole extensions object with KHR_texture_transform as its one key. Callers take the
// Object out of it to assign to a textureInfo's extensions map.
tinygltf::Value transformOf(std::initializer_list<std::pair<const std::string, tinygltf::Value>> entries)
{
    return tinygltf::Value(tinygltf::Value::Object{{"KHR_texture_transform", object(entries)}});
}

// The two-element JSON array in which the extension writes its offset and scale.
tinygltf::Value numbers(double x, double y)
{
    return tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(x), tinygltf::Value(y)});
}

// Sets 0 and 1 are kept; any other reads as set 0, with one warning line for the whole file.
// The transform's texCoord wins over the textureInfo's.
TEST(SceneCoreGltf, TextureReferencesReadTheirUvSet)
{
    struct SetCase {
        int texCoord;
        // Empty means the extension is left out altogether, so the textureInfo's own texCoord is
        // the one that counts.
        std::optional<int> transformTexCoord;
        int32_t expected;
    };
    // The third and the last row name sets 2 and 7, which gives the count of 2 in the warning. The
    // row {1, 0, 0} shows that the transform's set wins even when it is 0, so 0 cannot be taken to
    // mean absent.
    const SetCase cases[] = {
        {0, {}, 0}, {1, {}, 1}, {2, {}, 0}, {0, 1, 1}, {1, 0, 0}, {0, 7, 0},
    };
    GltfBuilder b;
    const int texture = b.addTexture(b.addImage(2, 2));
    for (const SetCase& c : cases) {
        // The reference points into the materials vector and holds only until the next
        // addMaterial, so it is taken afresh in each pass.
        tinygltf::Material& m = b.model.materials[size_t(b.addMaterial())];
        m.emissiveTexture.index = texture;
        m.emissiveTexture.texCoord = c.texCoord;
        if (c.transformTexCoord) {
            m.emissiveTexture.extensions =
                transformOf({{"texCoord", tinygltf::Value(*c.transformTexCoord)}}).Get<tinygltf::Value::Object>();
        }
        // The primitive carries a second UV set so that a reference to set 1 has coordinates to
        // read. The material just added is the last one, hence size() - 1.
        triangleWith(b, "TEXCOORD_1", bytesOf<float>({0, 0, 0, 0, 0, 0}), TINYGLTF_COMPONENT_TYPE_FLOAT,
                     TINYGLTF_TYPE_VEC2, false, int(b.model.materials.size() - 1));
    }
    ::testing::internal::CaptureStderr();
    auto scene = loadGlb(b.model);
    // Reading the captured text also ends the capture, so this has to come after the load and
    // before the checks that may print.
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(scene->materials.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(scene->materials[i].emissiveReference.texCoord, cases[i].expected) << i;
    }
    // Compares everything written to stderr, so a second warning line, or one line per texture,
    // fails as well.
    EXPECT_EQ(errors, "WARNING: 2 textures read a UV set other than 0 or 1, read as set 0\n");
}

TEST(SceneCoreGltf, TextureTransformIsTranslationTimesRotationTimesScale)
{
    struct TransformCase {
        const char* name;
        tinygltf::Value extensions;
        // The transform is stored as uv' = column0 * u + column1 * v + offset. In the 90 degree
        // case (1, 1) goes to (0 + 3 + 0.5, -2 + 0 + 0.25) = (3.5, -1.75).
        Vec2 column0, column1, offset;
    };
    const double quarter = std::acos(0.0); // 90 degrees
    // The first two rows differ in the file but not in the result: no extension at all, and an
    // extension with no properties, both give the identity. In the last row the remaining corner
    // (1, 1) lands on (0.5, 0.5).
    const TransformCase cases[] = {
        {"none", tinygltf::Value(tinygltf::Value::Object{}), {1, 0}, {0, 1}, {0, 0}},
        {"empty", transformOf({}), {1, 0}, {0, 1}, {0, 0}},
        {"offset and scale",
         transformOf({{"offset", numbers(0.5, -2)}, {"scale", numbers(4, 0.25)}}),
         {4, 0},
         {0, 0.25f},
         {0.5f, -2}},
        // R = [cos sin; -sin cos] = [0 1; -1 0], S = diag(2, 3): R * S = [0 3; -2 0], so u
        // lands on -2v' and v on 3u'.
        {"rotation 90 degrees",
         transformOf(
             {{"offset", numbers(0.5, 0.25)}, {"rotation", tinygltf::Value(quarter)}, {"scale", numbers(2, 3)}}),
         {0, -2},
         {3, 0},
         {0.5f, 0.25f}},
        // The extension's own example: the lower left quadrant, turned. (0, 0) -> (0, 1),
        // (1, 0) -> (0, 0.5), (0, 1) -> (0.5, 1).
        {"lower left quadrant",
         transformOf({{"offset", numbers(0, 1)}, {"rotation", tinygltf::Value(quarter)}, {"scale", numbers(0.5, 0.5)}}),
         {0, -0.5f},
         {0.5f, 0},
         {0, 1}},
    };
    GltfBuilder b;
    const int texture = b.addTexture(b.addImage(2, 2));
    for (const TransformCase& c : cases) {
        tinygltf::Material& m = b.model.materials[size_t(b.addMaterial())];
        m.normalTexture.index = texture;
        m.normalTexture.extensions = c.extensions.Get<tinygltf::Value::Object>();
    }
    // No mesh uses these materials. They are still converted, in the order they were added, which
    // the index below relies on.
    auto scene = loadGlb(b.model);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TextureReference& r = scene->materials[i].normalReference;
        const TransformCase& c = cases[i];
        // The columns go through a sine and cosine of a rounded angle, so they get a tolerance.
        // The offsets are copied through and are exact in float, so they are compared exactly.
        EXPECT_NEAR(r.column0.x, c.column0.x, 1e-6f) << c.name;
        EXPECT_NEAR(r.column0.y, c.column0.y, 1e-6f) << c.name;
        EXPECT_NEAR(r.column1.x, c.column1.x, 1e-6f) << c.name;
        EXPECT_NEAR(r.column1.y, c.column1.y, 1e-6f) << c.name;
        EXPECT_EQ(r.offset.x, c.offset.x) << c.name;
        EXPECT_EQ(r.offset.y, c.offset.y) << c.name;
    }
}

// The magnification filter comes before the minification filter. Both have the same type, so
// swapping them would still compile.
SamplerSetting setting(TextureWrap s, TextureWrap t, TextureFilter mag, TextureFilter min, MipmapMode mip,
                       bool anisotropic)
{
    return SamplerSetting{s, t, mag, min, mip, anisotropic};
}

// Every wrap on both axes and every pair of filters, each through a texture of its own over
// one image: the image is listed once, and equal settings share one sampler.
TEST(SceneCoreGltf, SamplersAreConvertedAndListedOnce)
{
    using W = TextureWrap;
    using F = TextureFilter;
    using M = MipmapMode;
    struct WrapCase {
        int s, t;
        W expectedS, expectedT;
    };
    // The two axes differ in every row, so a loader that swaps S and T fails. Each mode appears
    // once on each axis.
    const WrapCase wraps[] = {
        {TINYGLTF_TEXTURE_WRAP_REPEAT, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE, W::Repeat, W::ClampToEdge},
        {TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE, TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT, W::ClampToEdge, W::MirroredRepeat},
        {TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT, TINYGLTF_TEXTURE_WRAP_REPEAT, W::MirroredRepeat, W::Repeat},
    };
    struct MagCase {
        int gl;
        F filter;
    };
    // -1 stands for a filter the file leaves out, which must read as linear.
    const MagCase mags[] = {{-1, F::Linear}, {9728, F::Nearest}, {9729, F::Linear}};
    struct MinCase {
        int gl;
        F filter;
        M mipmap;
    };
    // The first filter works within a mip level and the second between levels, and the two are
    // easy to swap: 9985 is linear within and nearest between, 9986 the reverse. 9728 and 9729 use
    // no mipmaps at all.
    const MinCase mins[] = {{-1, F::Linear, M::Linear},    {9728, F::Nearest, M::None},
                            {9729, F::Linear, M::None},    {9984, F::Nearest, M::Nearest},
                            {9985, F::Linear, M::Nearest}, {9986, F::Nearest, M::Linear},
                            {9987, F::Linear, M::Linear}};
    GltfBuilder b;
    const int image = b.addImage(2, 2);
    std::vector<SamplerSetting> expected;
    // Adds one sampler, one texture and one material per call and records the wanted setting in
    // the same step, so expected[i] always belongs to material i.
    const auto addCase = [&](int wrapS, int wrapT, int mag, int min, SamplerSetting want) {
        const int sampler = b.addSampler(wrapS, wrapT);
        b.model.samplers[size_t(sampler)].magFilter = mag;
        b.model.samplers[size_t(sampler)].minFilter = min;
        const int texture = b.addTexture(image);
        b.model.textures[size_t(texture)].sampler = sampler;
        b.model.materials[size_t(b.addMaterial())].pbrMetallicRoughness.baseColorTexture.index = texture;
        expected.push_back(want);
    };
    for (const WrapCase& w : wraps) {
        addCase(w.s, w.t, -1, -1, setting(w.expectedS, w.expectedT, F::Linear, F::Linear, M::Linear, true));
    }
    for (const MagCase& mag : mags) {
        for (const MinCase& min : mins) {
            // Both filters must be linear; the mipmap mode has no say. So 9729, which uses no
            // mipmaps, still expects an anisotropic sampler, while 9986 does not.
            const bool anisotropic = mag.filter == F::Linear && min.filter == F::Linear;
            addCase(TINYGLTF_TEXTURE_WRAP_REPEAT, TINYGLTF_TEXTURE_WRAP_REPEAT, mag.gl, min.gl,
                    setting(W::Repeat, W::Repeat, mag.filter, min.filter, min.mipmap, anisotropic));
        }
    }
    // No sampler: repeat and trilinear, the same setting as the absent filters above.
    b.model.materials[size_t(b.addMaterial())].pbrMetallicRoughness.baseColorTexture.index = b.addTexture(image);
    expected.push_back(setting(W::Repeat, W::Repeat, F::Linear, F::Linear, M::Linear, true));
    auto scene = loadGlb(b.model);

    EXPECT_EQ(scene->textures.size(), 1u); // one image in one colour space
    ASSERT_EQ(scene->materials.size(), expected.size());
    // The wanted list in order of first use. The 3 + 21 + 1 = 25 materials come down to 15
    // settings: 3 wraps, plus 2 magnification by 6 minification choices, since an absent filter
    // equals 9729 or 9987 respectively.
    std::vector<SamplerSetting> distinct;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Material& m = scene->materials[i];
        EXPECT_EQ(m.baseColorTexture, 0) << i;
        // The cast turns a negative index into a huge one, so this catches both ends of the range
        // before the sampler is read.
        ASSERT_LT(size_t(m.baseColorReference.samplerIndex), scene->samplers.size()) << i;
        EXPECT_EQ(scene->samplers[size_t(m.baseColorReference.samplerIndex)], expected[i]) << i;
        if (std::find(distinct.begin(), distinct.end(), expected[i]) == distinct.end()) {
            distinct.push_back(expected[i]);
        }
    }
    EXPECT_EQ(scene->samplers, distinct); // in first use, each once
}

// Only colour maps filter anisotropically; a data map through the same glTF sampler gets a
// sampler of its own. A scene without textures needs no samplers.
TEST(SceneCoreGltf, AnisotropyIsForColourMapsOnly)
{
    GltfBuilder b;
    const int texture = b.addTexture(b.addImage(2, 2));
    tinygltf::Material& m = b.model.materials[size_t(b.addMaterial())];
    m.pbrMetallicRoughness.baseColorTexture.index = texture;
    m.pbrMetallicRoughness.metallicRoughnessTexture.index = texture;
    m.normalTexture.index = texture;
    m.emissiveTexture.index = texture;
    m.occlusionTexture.index = texture;
    auto scene = loadGlb(b.model);
    // One glTF texture without a sampler, used in five roles, splits into two samplers that differ
    // in anisotropy. The base colour is listed first, so the colour sampler has index 0.
    ASSERT_EQ(scene->samplers.size(), 2u);
    EXPECT_TRUE(scene->samplers[0].anisotropic);
    EXPECT_FALSE(scene->samplers[1].anisotropic);
    const Material& loaded = scene->materials[0];
    EXPECT_EQ(loaded.baseColorReference.samplerIndex, 0);
    EXPECT_EQ(loaded.emissiveReference.samplerIndex, 0);
    EXPECT_EQ(loaded.metallicRoughnessReference.samplerIndex, 1);
    EXPECT_EQ(loaded.normalReference.samplerIndex, 1);
    EXPECT_EQ(loaded.occlusionReference.samplerIndex, 1);

    GltfBuilder plain;
    plain.addMaterial();
    EXPECT_TRUE(loadGlb(plain.model)->samplers.empty());
}

// A material whose textures all read set 0 untransformed, colour maps through one sampler and
// data maps through another, names the two; anything else leaves the references in charge.
TEST(SceneCoreGltf, PlainReadsNameTheirTwoSamplers)
{
    struct PlainCase {
        const char* name;
        // Fills in the one material of a fresh file. The builder is passed too, for cases that
        // need a further texture or sampler; adding those does not move the material that m refers
        // to.
        std::function<void(GltfBuilder&, tinygltf::Material&, int texture)> setUp;
        // -1 in both means there is no plain pair and each texture must be read through its own
        // reference.
        int32_t color, data; // expected plain samplers
    };
    const PlainCase cases[] = {
        {"no textures", [](GltfBuilder&, tinygltf::Material&, int) {}, 0, 0},
        {"every role, no sampler",
         [](GltfBuilder&, tinygltf::Material& m, int t) {
             m.pbrMetallicRoughness.baseColorTexture.index = t;
             m.emissiveTexture.index = t;
             m.pbrMetallicRoughness.metallicRoughnessTexture.index = t;
             m.normalTexture.index = t;
             m.occlusionTexture.index = t;
         },
         0, 1},
        // A group without textures names sampler 0, through which it reads nothing.
        {"data maps only", [](GltfBuilder&, tinygltf::Material& m, int t) { m.normalTexture.index = t; }, 0, 0},
        {"occlusion on set 1",
         [](GltfBuilder&, tinygltf::Material& m, int t) {
             // The base colour alone would qualify, but one data map on set 1 rules out the plain
             // pair for both groups.
             m.pbrMetallicRoughness.baseColorTexture.index = t;
             m.occlusionTexture.index = t;
             m.occlusionTexture.texCoord = 1;
         },
         -1, -1},
        {"a transform",
         [](GltfBuilder&, tinygltf::Material& m, int t) {
             m.emissiveTexture.index = t;
             m.emissiveTexture.extensions = transformOf({{"offset", numbers(0.5, 0)}}).Get<tinygltf::Value::Object>();
         },
         -1, -1},
        {"colour maps through two samplers",
         [](GltfBuilder& b, tinygltf::Material& m, int t) {
             m.pbrMetallicRoughness.baseColorTexture.index = t;
             // A second texture over the same image that differs only in its sampler, so the two
             // colour maps cannot share one.
             const int clamped = b.addTexture(b.model.textures[size_t(t)].source);
             b.model.textures[size_t(clamped)].sampler =
                 b.addSampler(TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
             m.emissiveTexture.index = clamped;
         },
         -1, -1},
    };
    // Each case gets a file of its own, because sampler indices count from 0 per scene and the
    // expected 0 and 1 would shift if the cases shared one.
    for (const PlainCase& c : cases) {
        GltfBuilder b;
        const int texture = b.addTexture(b.addImage(2, 2));
        const int material = b.addMaterial();
        c.setUp(b, b.model.materials[size_t(material)], texture);
        triangleWith(b, "TEXCOORD_1", bytesOf<float>({0, 0, 0, 0, 0, 0}), TINYGLTF_COMPONENT_TYPE_FLOAT,
                     TINYGLTF_TYPE_VEC2, false, material);
        auto scene = loadGlb(b.model);
        ASSERT_TRUE(scene) << c.name;
        EXPECT_EQ(scene->materials[0].plainColorSampler, c.color) << c.name;
        EXPECT_EQ(scene->materials[0].plainDataSampler, c.data) << c.name;
    }
}

TEST(SceneCoreGltf, SidednessAndUnlitComeFromTheMaterial)
{
    struct Case {
        bool doubleSided, unlit;
    };
    // All four combinations, so that neither flag can be derived from the other.
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    GltfBuilder b;
    for (const Case& c : cases) {
        tinygltf::Material& m = b.model.materials[size_t(b.addMaterial())];
        m.doubleSided = c.doubleSided;
        if (c.unlit) {
            // An empty object is enough: the presence of the extension is what makes the material
            // unlit.
            m.extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object{});
        }
    }
    auto scene = loadGlb(b.model);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(scene->materials[i].doubleSided, cases[i].doubleSided ? 1 : 0) << i;
        EXPECT_EQ(scene->materials[i].unlit, cases[i].unlit ? 1 : 0) << i;
    }
}

// A range is the file's cut-off; none (0 or absent) is none, whatever the intensity.
TEST(SceneCoreGltf, LightRangeIsTheFilesOrNone)
{
    GltfBuilder b;
    // The last argument is the range; where it is left out the builder's default of 0 stands for
    // none.
    b.attachLight(b.addNode(), b.addLight("point", 100, 5));
    b.attachLight(b.addNode(), b.addLight("point", 100));
    b.attachLight(b.addNode(), b.addLight("spot", 100, 3));
    b.attachLight(b.addNode(), b.addLight("spot", 100));
    auto scene = loadGlb(b.model);
    // Point and spot lights land in separate lists, each in the order of the nodes here, so the
    // ranged light comes first in both.
    ASSERT_EQ(scene->pointLights.size(), 2u);
    ASSERT_EQ(scene->spotLights.size(), 2u);
    EXPECT_EQ(scene->pointLights[0].range, 5.0f);
    EXPECT_EQ(scene->pointLights[1].range, 0.0f);
    EXPECT_EQ(scene->spotLights[0].range, 3.0f);
    EXPECT_EQ(scene->spotLights[1].range, 0.0f);
}

// What the viewer does not read is named once each, whatever number of places use it; what it
// reads, including quantized attributes, is not named at all.
TEST(SceneCoreGltf, WhatIsNotReadIsNamedOnce)
{
    GltfBuilder b;
    // Two of the four are extensions the loader reads and two are not. Only the latter may turn up
    // in the result.
    b.model.extensionsUsed = {"KHR_materials_pbrSpecularGlossiness", "KHR_texture_transform", "KHR_mesh_quantization",
                              "EXT_mesh_gpu_instancing"};
    const std::vector<uint8_t> uv(3 * 2 * sizeof(float), 0);
    const std::vector<uint8_t> colour(3 * 4, 255);
    // Two meshes use the same unread attribute, yet it must be named once.
    for (int i = 0; i < 2; ++i) {
        b.addNode(triangleWith(b, "TEXCOORD_2", uv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, false));
    }
    b.addNode(triangleWith(b, "COLOR_1", colour, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, true));
    b.addNode(triangleWith(b, "COLOR_0", colour, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, true));
    b.addNode(triangleWith(b, "TEXCOORD_1", uv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, false));
    // Kept outside loadGlb so that its list can be asked for after the load and the same loader
    // used again below.
    SceneLoader loader;
    loadGlb(b.model, &loader);
    // The names come sorted, not in file order: COLOR_1 stands before TEXCOORD_2 although its mesh
    // was added later.
    EXPECT_THAT(loader.ignored(),
                ::testing::ElementsAre("attribute COLOR_1", "attribute TEXCOORD_2", "extension EXT_mesh_gpu_instancing",
                                       "extension KHR_materials_pbrSpecularGlossiness"));

    // Loading a second, empty model with the same loader must clear the list, which describes the
    // latest file only.
    loadGlb(GltfBuilder().model, &loader);
    EXPECT_TRUE(loader.ignored().empty()) << "left over from the last file";
}

} // namespace
