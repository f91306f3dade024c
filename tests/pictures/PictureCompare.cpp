/*
 * Shrinks, measures and visualises 8-bit RGBA pictures, so that a rendered frame can be held
 * against a stored one. The measurements of compare go into a PictureDifference, which
 * withinThreshold judges and describe prints beside the same limits. Alpha is averaged when
 * halving but never counts as a difference. Both halve and compare index rgba from width and
 * height, so it must hold width * height * 4 bytes.
 */
#include "PictureCompare.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

Picture halve(const Picture& picture)
{
    Picture out;
    out.width = picture.width / 2;
    out.height = picture.height / 2;
    out.rgba.resize(size_t{out.width} * out.height * 4);
    const size_t stride = size_t{picture.width} * 4;
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            // With a width of 5 the last block starts at column 2 and reads columns 2 and 3, so
            // the right and lower neighbours exist for odd sizes too.
            const uint8_t* topLeft = &picture.rgba[2 * y * stride + 2 * x * 4];
            for (size_t c = 0; c < 4; ++c) {
                const int sum = topLeft[c] + topLeft[4 + c] + topLeft[stride + c] + topLeft[stride + 4 + c];
                // Adding 2 rounds halves up: a sum of 2 gives 1, and the largest sum, 1020, still
                // gives 255.
                out.rgba[(size_t{y} * out.width + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
    return out;
}

PictureDifference compare(const Picture& actual, const Picture& reference)
{
    if (actual.width != reference.width || actual.height != reference.height) {
        throw std::invalid_argument("pictures of different sizes");
    }
    PictureDifference difference;
    const size_t pixels = size_t{actual.width} * actual.height;
    uint64_t total = 0;
    size_t outside = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int pixelLargest = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int step = std::abs(int(actual.rgba[4 * i + c]) - int(reference.rgba[4 * i + c]));
            total += static_cast<uint64_t>(step);
            pixelLargest = std::max(pixelLargest, step);
        }
        // Judged by its worst channel, a pixel counts once however many channels are off.
        if (pixelLargest > OUTLIER_STEP) {
            ++outside;
        }
        // On a tie the first pixel in row order keeps the position.
        if (pixelLargest > difference.largest) {
            difference.largest = pixelLargest;
            difference.largestX = static_cast<uint32_t>(i % actual.width);
            difference.largestY = static_cast<uint32_t>(i / actual.width);
        }
    }
    difference.mean = pixels > 0 ? double(total) / double(pixels * 3) : 0.0;
    difference.fractionOutside = pixels > 0 ? double(outside) / double(pixels) : 0.0;
    return difference;
}

bool withinThreshold(const PictureDifference& difference)
{
    return difference.mean <= MAX_MEAN_DIFFERENCE && difference.fractionOutside <= MAX_FRACTION_OUTSIDE;
}

std::string describe(const PictureDifference& difference)
{
    std::ostringstream text;
    text << "mean difference " << difference.mean << " (limit " << MAX_MEAN_DIFFERENCE << "), largest "
         << difference.largest << " at (" << difference.largestX << ", " << difference.largestY << "), "
         << difference.fractionOutside * 100.0 << "% of pixels differ by more than " << OUTLIER_STEP << " (limit "
         << MAX_FRACTION_OUTSIDE * 100.0 << "%)";
    return text.str();
}

Picture differenceImage(const Picture& actual, const Picture& reference)
{
    // The loop leaves alpha at 255, so the result is opaque.
    Picture out{actual.width, actual.height, std::vector<uint8_t>(actual.rgba.size(), 255)};
    for (size_t i = 0; i + 3 < actual.rgba.size() && i + 3 < reference.rgba.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            const int step = std::abs(int(actual.rgba[i + c]) - int(reference.rgba[i + c]));
            // Steps of 64 and more saturate at 255.
            out.rgba[i + c] = static_cast<uint8_t>(std::min(255, step * 4));
        }
    }
    return out;
}
