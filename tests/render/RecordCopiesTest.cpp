/*
 * Checks which records RecordCopies writes to a slot's buffer: all of them on the slot's first
 * update, later only those marked animated. The tests call updateInstances or updateLights on byte
 * buffers that stand for mapped memory and compare the returned number of copies. Some move the
 * whole scene between updates, so that a missing or needless copy shows in the bytes. Each slot
 * has its own first update, and instances and lights are tracked apart.
 */
#include "RecordCopies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestScenes.h"

namespace {

// A slot's mapped buffer of `Record`s, filled with a byte no record has.
template <typename Record>
struct MappedRecords {
    explicit MappedRecords(size_t count) : bytes(count * sizeof(Record), 0xCD) {}
    Record* data() { return reinterpret_cast<Record*>(bytes.data()); }
    // Compares raw bytes, padding included, so the record must have been copied as a whole block
    // and not field by field.
    bool holds(size_t index, const Record& want) const
    {
        return std::memcmp(bytes.data() + index * sizeof(Record), &want, sizeof(Record)) == 0;
    }
    std::vector<unsigned char> bytes;
};

// One instance per list entry, whose value is the animated flag. Instance i stands at x = i, so a
// record written to the wrong index does not match.
Scene sceneWithInstances(std::initializer_list<int32_t> animated)
{
    Scene scene;
    for (int32_t a : animated) {
        testscene::addInstance(scene, 0, {static_cast<float>(scene.instances.size()), 0, 0}, a);
    }
    return scene;
}

// Moves static records as well as animated ones: a static record copied by mistake would otherwise
// have the same bytes as before. Element 13 is the y translation, as in testscene::translation.
void moveAll(Scene& scene, float dy)
{
    for (MeshInstance& instance : scene.instances) {
        instance.model[13] += dy;
    }
    for (PointLight& light : scene.pointLights) {
        light.position.y += dy;
    }
    for (SpotLight& light : scene.spotLights) {
        light.position.y += dy;
    }
}

TEST(RecordCopies, InstancesWholeOnEachSlotsFirstUpdateThenAnimatedOnly)
{
    Scene scene = sceneWithInstances({0, 1, 0, 1});
    // Keeps the state before the move, which slot 0 must still hold for its static instances.
    const Scene loaded = scene;
    RecordCopies copies;
    MappedRecords<MeshInstance> slot0(4), slot1(4);

    EXPECT_EQ(copies.updateInstances(scene, 0, slot0.data()), 4u);
    EXPECT_TRUE(copies.instancesUploaded(0));
    EXPECT_FALSE(copies.instancesUploaded(1));

    moveAll(scene, 1.0f);
    // Slot 1 is first filled after the move, so even its static instances have the moved
    // positions, while slot 0 gets only the two animated ones.
    EXPECT_EQ(copies.updateInstances(scene, 1, slot1.data()), 4u) << "slot 1's first copy is whole";
    EXPECT_EQ(copies.updateInstances(scene, 0, slot0.data()), 2u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        bool animated = scene.instances[i].animated != 0;
        EXPECT_TRUE(slot0.holds(i, animated ? scene.instances[i] : loaded.instances[i]));
        EXPECT_TRUE(slot1.holds(i, scene.instances[i]));
    }
}

TEST(RecordCopies, StaticSceneCopiesNothingAfterTheFirstUpdates)
{
    Scene scene = sceneWithInstances({0, 0});
    scene.pointLights.resize(2);
    RecordCopies copies;
    MappedRecords<MeshInstance> instances(2);
    MappedRecords<PointLight> points(2);
    EXPECT_EQ(copies.updateInstances(scene, 0, instances.data()), 2u);
    // The scene has no spot lights, so there is no spot buffer to pass.
    EXPECT_EQ(copies.updateLights(scene, 0, points.data(), nullptr), 2u);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(copies.updateInstances(scene, 0, instances.data()), 0u);
        EXPECT_EQ(copies.updateLights(scene, 0, points.data(), nullptr), 0u);
    }
}

// An empty instance list leaves the slot unmarked, whereas updateLights marks the slot even when
// there are no lights.
TEST(RecordCopies, SceneWithoutInstancesCopiesNothingAndWaits)
{
    Scene scene;
    RecordCopies copies;
    EXPECT_EQ(copies.updateInstances(scene, 0, nullptr), 0u);
    EXPECT_FALSE(copies.instancesUploaded(0));
}

TEST(RecordCopies, LightsWholeFirstThenAnimatedOnly)
{
    Scene scene;
    scene.pointLights.resize(3);
    scene.spotLights.resize(2);
    scene.pointLights[1].animated = 1;
    scene.spotLights[0].animated = 1;
    for (size_t i = 0; i < 3; ++i) {
        // Intensities 1, 2 and 3 make the point lights differ, so a swapped record is noticed.
        scene.pointLights[i].intensity = static_cast<float>(i + 1);
    }
    const Scene loaded = scene;
    RecordCopies copies;
    MappedRecords<PointLight> points(3);
    MappedRecords<SpotLight> spots(2);

    // Both kinds count towards the result: 3 + 2 on the first update, then 1 + 1 for the animated
    // ones.
    EXPECT_EQ(copies.updateLights(scene, 1, points.data(), spots.data()), 5u);
    EXPECT_TRUE(copies.lightsUploaded(1));
    EXPECT_FALSE(copies.lightsUploaded(0));

    moveAll(scene, 2.0f);
    EXPECT_EQ(copies.updateLights(scene, 1, points.data(), spots.data()), 2u);
    EXPECT_TRUE(points.holds(0, loaded.pointLights[0]));
    EXPECT_TRUE(points.holds(1, scene.pointLights[1]));
    EXPECT_TRUE(points.holds(2, loaded.pointLights[2]));
    EXPECT_TRUE(spots.holds(0, scene.spotLights[0]));
    EXPECT_TRUE(spots.holds(1, loaded.spotLights[1]));
}

TEST(RecordCopies, NoLightsStillMarksTheSlot)
{
    Scene scene;
    RecordCopies copies;
    EXPECT_EQ(copies.updateLights(scene, 0, nullptr, nullptr), 0u);
    EXPECT_TRUE(copies.lightsUploaded(0));
}

} // namespace
