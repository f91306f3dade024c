// The viewer with an error raised inside the frame loop, after a few frames are in flight:
// the run must still wait for the GPU before tearing down, and report the error.
#include "Application.h"

#include <stdexcept>

int main()
{
    return runViewer(nullptr, [](Application&, uint64_t frame) {
        if (frame == 5) throw std::runtime_error("injected failure in frame 5");
    });
}
