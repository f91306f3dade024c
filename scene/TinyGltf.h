#pragma once

// The one way into tinygltf: every file sees the same configuration macros.
// Images are decoded by stb_image; writing (used by tests that build .glb fixtures) by
// stb_image_write. The implementation lives in TinyGltfImpl.cpp.
#include <tiny_gltf.h>
