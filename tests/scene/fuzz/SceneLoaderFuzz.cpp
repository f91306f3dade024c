// Any byte string given to the loader either loads or is refused with an exception; the
// animator and the CPU deformer then run over whatever loaded. Sanitizers catch everything
// else.
#include <cstdint>
#include <iostream>
#include <stdexcept>

#include "SceneAnimator.h"
#include "SceneDeformer.h"
#include "SceneLoader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::cerr.rdbuf(nullptr); // the per-primitive warning line would flood the log
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        SceneLoader loader;
        std::unique_ptr<Scene> scene = loader.loadFromMemory(data, size, "fuzz.glb");
        SceneAnimator animator;
        for (float t : {-1.0f, 0.0f, 0.7f, 1e6f}) {
            animator.update(*scene, t);
            for (const DeformedInstance& deformed : scene->deformedInstances) {
                deformInstance(*scene, deformed);
            }
        }
    } catch (const std::runtime_error&) {
        // Refused: the expected outcome for most inputs.
    }
    return 0;
}
