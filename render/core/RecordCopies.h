#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Scene.h"
#include "constants.h"

// Keeps each frame slot's mapped copies of the scene's instance and light records current.
// A slot's first copy is whole; after it only records marked animated are rewritten, in
// place and in index order, since nothing else changes after loading. One per renderer.
class RecordCopies {
public:
    // Instances into `dst`, the slot's mapped instance buffer with room for
    // scene.instances.size() records (index i goes to record i). A scene without instances
    // copies nothing and leaves the slot waiting for its first whole copy. Returns the
    // number of records written.
    size_t updateInstances(const Scene& scene, uint32_t slot, MeshInstance* dst);

    // Point and spot lights into the slot's mapped light buffers, each with room for its
    // list; a pointer may be null when its list is empty. The first call of a slot copies
    // both lists whole (an empty list copies nothing) and marks the slot even when both
    // are empty. Returns the number of records written, point and spot lights together.
    size_t updateLights(const Scene& scene, uint32_t slot, PointLight* pointDst, SpotLight* spotDst);

    bool instancesUploaded(uint32_t slot) const;
    bool lightsUploaded(uint32_t slot) const;

private:
    std::array<bool, MAX_FRAMES_IN_FLIGHT> instancesUploadedFlags{};
    std::array<bool, MAX_FRAMES_IN_FLIGHT> lightsUploadedFlags{};
};
