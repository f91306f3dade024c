#pragma once

#include <optional>
#include <string_view>

#include "SceneMath.h"

// The tone curves of shaders/postprocessing/tone_curve.glsl, mirrored in float for tests and
// tools; one does not change without the other. Each maps exposed scene-linear radiance to
// display-linear values in [0, 1] (the swapchain's sRGB format encodes them); negative input
// counts as 0.

enum class ToneCurve { Aces, Neutral, Agx, Linear };

// Narkowicz 2015, the fit of ACES the composite pass uses today.
Vec3 acesFilmic(Vec3 color);

// Khronos PBR Neutral: unchanged below 0.76 apart from a toe offset of at most 0.04.
Vec3 pbrNeutral(Vec3 color);

// Minimal AgX (Wrensch 2023), returned display-linear through the 2.2 power.
Vec3 agx(Vec3 color);

// Clamped to [0, 1], no curve.
Vec3 linearClamp(Vec3 color);

Vec3 applyToneCurve(ToneCurve curve, Vec3 color);

// "aces", "neutral", "agx" or "linear"; nothing for any other name, for the caller to report.
std::optional<ToneCurve> parseToneCurve(std::string_view name);
