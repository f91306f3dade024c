// tinygltf, stb_image and stb_image_write implementations, kept apart because they compile
// slowly and are not our code (built without our warnings).
#define TINYGLTF_IMPLEMENTATION
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "TinyGltf.h"
