// The sheen albedo table of render/core/MaterialLobes.h (lobes::sheenAlbedoTable), uploaded from
// that table once per scene. Row y is sheen roughness (y + 0.5) / 32, column x is
// n.v = (x + 0.5) / 32.
#ifndef LUMENVALE_SHEEN_ALBEDO_GLSL
#define LUMENVALE_SHEEN_ALBEDO_GLSL

const int SHEEN_TABLE_SIZE = 32;
// A storage buffer, not a constant array: a dynamically indexed constant array is copied into
// every invocation's local memory on a software rasterizer, which cost the showcase five times
// its frame even though none of its materials has sheen.
layout(std430, set = MATERIAL_SET, binding = MATERIAL_BINDING_SHEEN_ALBEDO) readonly buffer SheenAlbedoBlock {
    float SHEEN_ALBEDO_TABLE[];
};

// Bilinear between texel centres, clamped to the edges, as lobes::sheenAlbedo reads it.
float sheenAlbedo(float nDotV, float sheenRoughness)
{
    const float last = float(SHEEN_TABLE_SIZE - 1);
    float x = clamp(clamp(nDotV, 0.0, 1.0) * float(SHEEN_TABLE_SIZE) - 0.5, 0.0, last);
    float y = clamp(clamp(sheenRoughness, 0.0, 1.0) * float(SHEEN_TABLE_SIZE) - 0.5, 0.0, last);
    int x0 = int(x);
    int y0 = int(y);
    int x1 = min(x0 + 1, SHEEN_TABLE_SIZE - 1);
    int y1 = min(y0 + 1, SHEEN_TABLE_SIZE - 1);
    float fx = x - float(x0);
    float fy = y - float(y0);
    float low = mix(SHEEN_ALBEDO_TABLE[y0 * SHEEN_TABLE_SIZE + x0], SHEEN_ALBEDO_TABLE[y0 * SHEEN_TABLE_SIZE + x1], fx);
    float high = mix(SHEEN_ALBEDO_TABLE[y1 * SHEEN_TABLE_SIZE + x0], SHEEN_ALBEDO_TABLE[y1 * SHEEN_TABLE_SIZE + x1], fx);
    return mix(low, high, fy);
}

#endif
