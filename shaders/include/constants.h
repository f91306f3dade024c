// Numbers shared by the shaders and the C++ side: included from both, written once.
#ifndef LUMENVALE_CONSTANTS_H
#define LUMENVALE_CONSTANTS_H

// Frames the CPU may record ahead of the GPU; per-slot resources exist this many times.
#define MAX_FRAMES_IN_FLIGHT 2

#endif
