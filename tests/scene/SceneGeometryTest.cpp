// Mesh conversion: flattening, skipped primitives, index widths, quantized and sparse data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GltfFixtures.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Largest finite float. A primitive that no vertex contributed to keeps its minimum bounds at this
// value and its maximum bounds at the negative of it.
constexpr float FLOAT_MAX = 3.4028235e38f;

// The one node has no mesh, yet nodeFirstInstance still gets an entry for it, where -1 means no
// instance.
TEST(SceneGeometry, FileWithoutMeshesGivesEmptyGeometryAndDefaults)
{
    GltfBuilder b;
    b.addNode();
    auto scene = loadGlb(b.model);
    EXPECT_TRUE(scene->vertices.empty());
    EXPECT_TRUE(scene->indices.empty());
    EXPECT_TRUE(scene->primitives.empty());
    EXPECT_TRUE(scene->instances.empty());
    EXPECT_THAT(scene->nodeFirstInstance, ElementsAre(-1));
    EXPECT_EQ(scene->skyPrimitiveIndex, -1);
    EXPECT_EQ(scene->skyTextureIndex, -1);
    EXPECT_EQ(scene->postProcessParams.x, 4.0f);
    EXPECT_EQ(scene->environmentParams.w, 0.035f);
}

// The order mesh, no mesh, mesh matters: nodeFirstInstance is indexed by node, while instances are
// numbered only where a mesh is drawn, so node 2 maps to instance 1.
TEST(SceneGeometry, SharedMeshIsStoredOnceAndInstancedPerNode)
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    b.addNode(mesh);
    b.addNode();
    b.addNode(mesh);
    auto scene = loadGlb(b.model);
    EXPECT_EQ(scene->primitives.size(), 1u);
    EXPECT_EQ(scene->vertices.size(), 3u);
    EXPECT_EQ(scene->indices.size(), 3u);
    ASSERT_EQ(scene->instances.size(), 2u);
    EXPECT_THAT(scene->nodeFirstInstance, ElementsAre(0, -1, 1));
    ASSERT_EQ(scene->primitiveInstances.size(), 1u);
    // The reverse mapping, from a primitive to its instances: primitive 0 is drawn by instances 0
    // and 1.
    EXPECT_THAT(scene->primitiveInstances[0], ElementsAre(0u, 1u));
}

// Each copy brings 4 vertices and 6 indices, so the second one starts at vertex 4 and index 6,
// although both name the same accessors.
TEST(SceneGeometry, PrimitivesSharingAccessorsAreConvertedTwiceWithLocalIndices)
{
    GltfBuilder b;
    int mesh = b.addMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    // The element comes from the vector being grown, which push_back allows even when it has to
    // reallocate.
    b.model.meshes[0].primitives.push_back(b.model.meshes[0].primitives[0]);
    b.addNode(mesh);
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->primitives.size(), 2u);
    EXPECT_EQ(scene->vertices.size(), 8u);
    const MeshPrimitive& second = scene->primitives[1];
    EXPECT_EQ(second.vertexOffset, 4);
    EXPECT_EQ(second.firstIndex, 6u);
    EXPECT_EQ(second.vertexCount, 4u);
    EXPECT_EQ(second.indexCount, 6u);
    // Indices stay local to their primitive.
    EXPECT_THAT(std::vector<uint32_t>(scene->indices.begin() + 6, scene->indices.end()), ElementsAre(0, 1, 2, 2, 1, 3));
    // A node of a two-primitive mesh gets two contiguous instances, one per primitive.
    ASSERT_EQ(scene->instances.size(), 2u);
    EXPECT_EQ(scene->instances[0].primitiveIndex, 0u);
    EXPECT_EQ(scene->instances[1].primitiveIndex, 1u);
}

// Each corner of the box mixes components of different vertices: the minimum takes x from vertex
// 0, y from vertex 1 and z from vertex 2. Bounds copied from a single vertex would fail.
TEST(SceneGeometry, BoundsAndNormalsAreComputedFromTheData)
{
    GltfBuilder b;
    int mesh = b.addMesh({{-1, 2, 3}, {4, -5, 6}, {0, 0, -7}}, {0, 1, 2});
    // Replace the normals with non-unit ones.
    std::vector<float> normals = {0, 0, 2, 3, 0, 4, 0, 0, 0};
    // Lengths are 2, 5 and 0. The second normal (3, 0, 4) divided by 5 gives the 0.6 and 0.8
    // expected below.
    b.model.meshes[0].primitives[0].attributes["NORMAL"] = b.addFloats(normals, TINYGLTF_TYPE_VEC3);
    b.model.meshes[0].primitives[0].material = b.addMaterial();
    b.addNode(mesh);
    auto scene = loadGlb(b.model);
    const MeshPrimitive& p = scene->primitives[0];
    EXPECT_EQ(p.boundsMin.x, -1.0f);
    EXPECT_EQ(p.boundsMin.y, -5.0f);
    EXPECT_EQ(p.boundsMin.z, -7.0f);
    EXPECT_EQ(p.boundsMax.x, 4.0f);
    EXPECT_EQ(p.boundsMax.y, 2.0f);
    EXPECT_EQ(p.boundsMax.z, 6.0f);
    EXPECT_EQ(p.materialIndex, 0);
    EXPECT_FLOAT_EQ(scene->vertices[0].normal.z, 1.0f);
    EXPECT_FLOAT_EQ(scene->vertices[1].normal.x, 0.6f);
    EXPECT_FLOAT_EQ(scene->vertices[1].normal.z, 0.8f);
    EXPECT_EQ(scene->vertices[2].normal.z, 0.0f); // zero stays zero, no NaN
    EXPECT_EQ(scene->vertices[1].tangent.w, 1.0f);
}

// One attribute to remove. The loader's warning list records all four cases alike, but only a
// missing POSITION also writes a line to stderr.
struct MissingAttributeCase {
    const char* attribute;
    bool printsWarning;
};

class SkippedPrimitive : public ::testing::TestWithParam<MissingAttributeCase> {};

// The mesh has two primitives and only the first loses an attribute. Its record must stay at index
// 0, so that the intact primitive keeps index 1.
TEST_P(SkippedPrimitive, KeepsItsRecordAndInstancesWithoutGeometry)
{
    GltfBuilder b;
    // The material keeps "no material" out of the reasons, so the missing attribute is the single
    // one reported.
    int mesh = b.addTriangleMesh(b.addMaterial());
    b.addPrimitive(mesh, GltfBuilder::triangle(), {0, 1, 2}, 0);
    b.model.meshes[0].primitives[0].attributes.erase(GetParam().attribute);
    b.addNode(mesh);

    SceneLoader loader;
    ::testing::internal::CaptureStderr();
    // The loader is passed in because its warnings are read after the load. Capturing starts just
    // before this call and ends just after it, so the string holds only what was written in
    // between.
    auto scene = loadGlb(b.model, &loader);
    std::string err = ::testing::internal::GetCapturedStderr();

    // The comparison is exact, so for the three quiet attributes the empty string also rules out
    // any other output.
    EXPECT_EQ(err, GetParam().printsWarning ? "WARNING: Primitive missing POSITION attribute, skipping\n" : "");
    ASSERT_EQ(scene->primitives.size(), 2u);
    const MeshPrimitive& skipped = scene->primitives[0];
    EXPECT_EQ(skipped.vertexCount, 0u);
    EXPECT_EQ(skipped.indexCount, 0u);
    // The box stays inverted, minimum above maximum, because no position was folded into it.
    EXPECT_EQ(skipped.boundsMin.x, FLOAT_MAX);
    EXPECT_EQ(skipped.boundsMin.z, FLOAT_MAX);
    EXPECT_EQ(skipped.boundsMax.y, -FLOAT_MAX);
    // The next primitive starts at the beginning of the lists.
    EXPECT_EQ(scene->primitives[1].vertexOffset, 0);
    // A skipped primitive adds neither vertices nor indices, so the offsets have not moved.
    EXPECT_EQ(scene->primitives[1].firstIndex, 0u);
    EXPECT_EQ(scene->vertices.size(), 3u);
    // The single node still gets one instance per primitive, the skipped one included.
    EXPECT_EQ(scene->instances.size(), 2u);
    ASSERT_EQ(loader.warnings().size(), 1u);
    EXPECT_EQ(loader.warnings()[0].primitiveIndex, 0u);
    EXPECT_THAT(loader.warnings()[0].reasons, ElementsAre(std::string("missing ") + GetParam().attribute));
}

INSTANTIATE_TEST_SUITE_P(EachRequiredAttribute, SkippedPrimitive,
                         ::testing::Values(MissingAttributeCase{"POSITION", true},
                                           MissingAttributeCase{"NORMAL", false},
                                           MissingAttributeCase{"TEXCOORD_0", false},
                                           MissingAttributeCase{"TANGENT", false}));

// The stderr line does not say which primitive is meant, so two skipped primitives print it twice.
// The details are in the loader's list, where the missing attribute comes before the missing
// material.
TEST(SceneGeometry, WarningsNameEveryReasonAndOnePositionLinePerPrimitive)
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    b.addPrimitive(mesh, GltfBuilder::triangle(), {0, 1, 2});
    // Iterates by reference, since the erase has to reach the model itself and not a copy.
    for (auto& primitive : b.model.meshes[0].primitives) {
        primitive.attributes.erase("POSITION");
    }
    b.addNode(mesh);
    SceneLoader loader;
    ::testing::internal::CaptureStderr();
    loadGlb(b.model, &loader);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARNING: Primitive missing POSITION attribute, skipping\n"
                                                        "WARNING: Primitive missing POSITION attribute, skipping\n");
    ASSERT_EQ(loader.warnings().size(), 2u);
    EXPECT_THAT(loader.warnings()[1].reasons, ElementsAre("missing POSITION", "no material"));
}

// The component type declared in the accessor and the number of bytes written for each index. The
// two must agree, or the raw data would be read at the wrong width.
struct IndexWidthCase {
    int componentType;
    size_t bytes;
};

class IndexWidth : public ::testing::TestWithParam<IndexWidthCase> {};

// The indices 2, 0, 1 differ in order from the 0, 1, 2 the mesh was built with, so a loader that
// still read the old accessor would fail.
TEST_P(IndexWidth, IsWidenedTo32Bits)
{
    GltfBuilder b;
    int mesh = b.addMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    std::vector<uint8_t> raw;
    for (uint32_t v : {2u, 0u, 1u}) {
        for (size_t k = 0; k < GetParam().bytes; ++k) {
            // Lowest byte first, as glTF stores numbers. With two bytes per index, 2 becomes the
            // bytes 2 and 0.
            raw.push_back(uint8_t(v >> (8 * k)));
        }
    }
    int view = b.addView(raw.data(), raw.size());
    b.model.meshes[size_t(mesh)].primitives[0].indices =
        b.addAccessorOnView(view, 3, GetParam().componentType, TINYGLTF_TYPE_SCALAR);
    b.addNode(mesh);
    auto scene = loadGlb(b.model);
    EXPECT_THAT(scene->indices, ElementsAre(2u, 0u, 1u));
}

INSTANTIATE_TEST_SUITE_P(ByteShortInt, IndexWidth,
                         ::testing::Values(IndexWidthCase{TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, 1},
                                           IndexWidthCase{TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 2},
                                           IndexWidthCase{TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, 4}));

// Only the declared type changes, the stored bytes do not. A fresh model is built for each type.
TEST(SceneGeometry, OtherIndexComponentTypesAreUnsupported)
{
    for (int type : {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_SHORT, TINYGLTF_COMPONENT_TYPE_BYTE}) {
        GltfBuilder b;
        int mesh = b.addTriangleMesh();
        b.model.accessors[size_t(b.model.meshes[size_t(mesh)].primitives[0].indices)].componentType = type;
        b.addNode(mesh);
        EXPECT_EQ(loadError(b.model), "Unsupported index component type") << "type " << type;
    }
}

// Six vertices are used with an index list of three, so the expected 0 to 5 can only come from the
// vertex count and not from the list that was dropped.
TEST(SceneGeometry, PrimitiveWithoutIndicesIsDrawnInOrder)
{
    GltfBuilder b;
    int mesh = b.addMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, {0, 1, 2});
    // In tinygltf -1 means that the primitive has no index accessor.
    b.model.meshes[size_t(mesh)].primitives[0].indices = -1;
    b.addNode(mesh);
    auto scene = loadGlb(b.model);
    EXPECT_THAT(scene->indices, ElementsAre(0, 1, 2, 3, 4, 5));
    EXPECT_EQ(scene->primitives[0].indexCount, 6u);
}

TEST(SceneGeometry, QuantizedAttributesAreConvertedByGltfRules)
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    auto& attributes = b.model.meshes[size_t(mesh)].primitives[0].attributes;
    // Positions as plain unsigned shorts, normals as normalized bytes, UVs as normalized
    // unsigned shorts (each element padded to 4 bytes as glTF requires).
    std::vector<uint16_t> positions = {0, 0, 0, 0, 300, 0, 0, 0, 0, 0, 7, 0};
    // The stride is 8 because three shorts take 6 bytes and the fourth is padding. Element 1
    // therefore starts at byte 8 and reads 300, 0, 0. Without the normalized flag the number is
    // kept as it is.
    int positionView = b.addView(positions.data(), positions.size() * 2, 8);
    attributes["POSITION"] =
        b.addAccessorOnView(positionView, 3, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC3);
    std::vector<int8_t> normals = {0, 0, 127, 0, 0, -127, 0, 0, -128, 0, 0, 0};
    // Three bytes and one of padding make the stride 4. Normalized signed bytes are divided by
    // 127, so 127 gives 1 and -127 gives -1.
    int normalView = b.addView(normals.data(), normals.size(), 4);
    attributes["NORMAL"] = b.addAccessorOnView(normalView, 3, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3, true);
    // Two shorts already fill 4 bytes, so no padding values are needed here. Normalizing divides
    // by 65535.
    std::vector<uint16_t> uvs = {65535, 0, 0, 32768, 0, 0};
    attributes["TEXCOORD_0"] = b.addAccessor(uvs, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC2, true);
    b.addNode(mesh);

    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->vertices.size(), 3u);
    EXPECT_EQ(scene->vertices[1].position.x, 300.0f);
    EXPECT_EQ(scene->vertices[2].position.z, 7.0f);
    EXPECT_EQ(scene->vertices[0].normal.z, 1.0f);
    EXPECT_EQ(scene->vertices[1].normal.y, -1.0f);
    EXPECT_EQ(scene->vertices[2].normal.x, -1.0f); // -128 clamps to -1
    EXPECT_EQ(scene->vertices[0].texCoord.x, 1.0f);
    EXPECT_FLOAT_EQ(scene->vertices[1].texCoord.y, 32768.0f / 65535.0f);
}

// Element 2 is replaced in both rounds. The other elements show where the remaining data comes
// from: the base view in the first round, zeros in the second.
TEST(SceneGeometry, SparseValuesOverlayTheBaseDataOrZeros)
{
    for (bool withBase : {true, false}) {
        GltfBuilder b;
        int mesh = b.addMesh({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {0, 1, 2});
        int positionIndex = b.model.meshes[size_t(mesh)].primitives[0].attributes["POSITION"];
        tinygltf::Accessor& position = b.model.accessors[size_t(positionIndex)];
        // One index byte and one VEC3 of 12 bytes: element 2 becomes (9, 8, 7).
        std::vector<uint8_t> sparseIndices = {2};
        std::vector<float> sparseValues = {9, 8, 7};
        int indexView = b.addView(sparseIndices.data(), 1);
        int valueView = b.addView(sparseValues.data(), 12);
        tinygltf::Accessor& p = b.model.accessors[size_t(positionIndex)];
        p.sparse.isSparse = true;
        p.sparse.count = 1;
        p.sparse.indices.bufferView = indexView;
        p.sparse.indices.byteOffset = 0;
        p.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
        p.sparse.values.bufferView = valueView;
        p.sparse.values.byteOffset = 0;
        if (!withBase) {
            // Without a buffer view, glTF defines the elements that the sparse list does not name
            // as zeros.
            position.bufferView = -1;
        }
        b.addNode(mesh);
        auto scene = loadGlb(b.model);
        ASSERT_EQ(scene->vertices.size(), 3u);
        EXPECT_EQ(scene->vertices[0].position.x, withBase ? 1.0f : 0.0f);
        EXPECT_EQ(scene->vertices[1].position.y, withBase ? 2.0f : 0.0f);
        EXPECT_EQ(scene->vertices[2].position.x, 9.0f);
        EXPECT_EQ(scene->vertices[2].position.z, 7.0f);
    }
}

TEST(SceneGeometry, InterleavedAttributesFollowTheViewStride)
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    // x, y, z, then one float of other data per element.
    std::vector<float> interleaved = {1, 2, 3, -1, 4, 5, 6, -1, 7, 8, 9, -1};
    // The stride of 16 covers three floats and the extra one. If the stride were ignored, vertex 1
    // would start at the first -1 and its x would not be 4.
    int view = b.addView(interleaved.data(), interleaved.size() * 4, 16);
    b.model.meshes[size_t(mesh)].primitives[0].attributes["POSITION"] =
        b.addAccessorOnView(view, 3, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
    b.addNode(mesh);
    auto scene = loadGlb(b.model);
    EXPECT_EQ(scene->vertices[1].position.x, 4.0f);
    EXPECT_EQ(scene->vertices[2].position.z, 9.0f);
}

} // namespace
