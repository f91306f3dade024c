#pragma once

#include "SceneMath.h"
#include "PngWriter.h"

// The four maps of a textured surface; occlusion is single-channel.
struct SurfaceMaps {
    Image8 baseColor;         // RGB
    Image8 normal;            // RGB, tangent space, green up the image
    Image8 metallicRoughness; // G roughness, B metalness
    Image8 occlusion;         // grey
};

// All generators are pure functions of their arguments and tile seamlessly.
SurfaceMaps makePavingMaps(uint32_t size);
SurfaceMaps makeBrickMaps(uint32_t size);
// Sixteen bits per channel so that the gentle slopes of the dimples do not band.
Image16 makeHammeredNormalMap(uint32_t size);
// Equirectangular: u is the longitude (the same mapping as makeSphere's UVs), v = 0 the zenith.
Image8 makeSkyTexture(uint32_t width, uint32_t height, Vec3d towardsSun);
// RGBA with a hard alpha edge, for alpha-masked foliage cards.
Image8 makeLeafTexture(uint32_t size);
// RGBA bars with transparent holes.
Image8 makeGrilleTexture(uint32_t size);
