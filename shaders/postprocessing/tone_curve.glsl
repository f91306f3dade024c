// The filmic tone curve of the composite pass, in an include of its own so it can be
// checked on its own.
#ifndef LUMENVALE_TONE_CURVE_GLSL
#define LUMENVALE_TONE_CURVE_GLSL

// Narkowicz 2015, "ACES Filmic Tone Mapping Curve" (fit of the ACES RRT+ODT).
vec3 acesFilmic(vec3 x)
{
    const float a = 2.51;
    const float b = 0.03;
    const float c = 2.43;
    const float d = 0.59;
    const float e = 0.14;
    x = max(x, vec3(0.0));
    return clamp((x * (a * x + b)) / (x * (c * x + d) + e), 0.0, 1.0);
}

#endif
