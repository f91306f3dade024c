#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGBA pictures and how a rendered one is held against its reference.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // rows from the top
};

// The fixed 2 x 2 box filter both the references and the rendered pictures go through: each
// channel is the rounded mean of its four samples. Odd trailing rows and columns are dropped.
Picture halve(const Picture& picture);

struct PictureDifference {
    double mean = 0.0;     // mean absolute difference over all RGB channels, in 8-bit steps
    int largest = 0;       // the largest channel difference
    uint32_t largestX = 0; // where it is
    uint32_t largestY = 0;
    double fractionOutside = 0; // share of pixels with a channel difference above OUTLIER_STEP
};

// A pixel whose channels differ by more than this is visibly different.
constexpr int OUTLIER_STEP = 24;
// The driver compiles shaders for the host CPU, so pictures may differ slightly between
// machines: a rounding step here and there, and now and then a grazing shadow ray that goes
// the other way. A changed material moves far more than either limit.
constexpr double MAX_MEAN_DIFFERENCE = 0.5;
constexpr double MAX_FRACTION_OUTSIDE = 0.001;

// Both pictures must have the same size.
PictureDifference compare(const Picture& actual, const Picture& reference);
bool withinThreshold(const PictureDifference& difference);
std::string describe(const PictureDifference& difference);

// |actual - reference| per channel, amplified four times so that small steps show.
Picture differenceImage(const Picture& actual, const Picture& reference);
