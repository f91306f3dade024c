/*
 * Fills a frame slot's mapped record buffers through one template, which either copies a whole
 * list or walks it for animated records. Instances and lights keep separate flags per slot, and a
 * slot's flag selects the mode. Record i lands at index i either way, so a partial pass overwrites
 * what the whole copy placed.
 */
#include "RecordCopies.h"

#include <cassert>
#include <cstring>
#include <vector>

namespace {

// Whole list on the first copy, animated records only afterwards.
template <typename Record>
size_t copyRecords(const std::vector<Record>& records, Record* dst, bool whole)
{
    // An empty vector may hand out a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (records.empty()) {
        return 0;
    }
    if (whole) {
        std::memcpy(dst, records.data(), records.size() * sizeof(Record));
        return records.size();
    }
    size_t written = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].animated != 0) {
            std::memcpy(dst + i, &records[i], sizeof(Record));
            ++written;
        }
    }
    return written;
}

} // namespace

size_t RecordCopies::updateInstances(const Scene& scene, uint32_t slot, MeshInstance* dst)
{
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    if (scene.instances.empty()) {
        return 0;
    }
    size_t written = copyRecords(scene.instances, dst, !instancesUploadedFlags[slot]);
    instancesUploadedFlags[slot] = true;
    return written;
}

size_t RecordCopies::updateLights(const Scene& scene, uint32_t slot, PointLight* pointDst, SpotLight* spotDst)
{
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    // Read once before both copies, so the two lists share one mode.
    bool whole = !lightsUploadedFlags[slot];
    size_t written = copyRecords(scene.pointLights, pointDst, whole) + copyRecords(scene.spotLights, spotDst, whole);
    lightsUploadedFlags[slot] = true;
    return written;
}

bool RecordCopies::instancesUploaded(uint32_t slot) const
{
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    return instancesUploadedFlags[slot];
}

bool RecordCopies::lightsUploaded(uint32_t slot) const
{
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    return lightsUploadedFlags[slot];
}
