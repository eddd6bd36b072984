// The check of a region of a sample's frame against the generated sky: "sky" regions show the sky
// box and nothing else, "sea" regions lit waves, "water" regions at least some water. Shared by the
// X helper and the scripted runs of the Direct3D 9 programs, which judge their frames alike.
#ifndef WAVORA_SAMPLES_SKY_REGION_CHECK_H
#define WAVORA_SAMPLES_SKY_REGION_CHECK_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include "TextureGen.h"

namespace SkyRegionCheck {

struct RegionResult {
    double skyDifference = 0.0;  // mean absolute difference from the expected sky, 0..1
    double meanColor[3] = {0.0, 0.0, 0.0};  // 0..1
    int pixels = 0;
    int otherPixels = 0;         // pixels that differ from the expected sky by more than 0.1
    double otherBrightness = 0.0;  // their mean brightness, 0..1
    double brightnessDeviation = 0.0;  // standard deviation of the pixels' brightness, 0..1
    double ripple = 0.0;         // mean brightness difference of neighbours along a row, 0..1
};

// Compares the pixels of a rectangle (normalised device coordinates) with the sky cube as seen
// along each pixel's view ray; tanHalf is the tangent of half the vertical field of view. The rays
// spread over the image's own aspect (width / height), or over aspectOfRays when it is given.
inline RegionResult MeasureRegion(const WavoraTextureGen::Image& image, double tanHalf, double x0, double x1,
                                  double y0, double y1, double aspectOfRays = 0.0)
{
    RegionResult result;
    const double aspect = aspectOfRays > 0.0 ? aspectOfRays
                                             : static_cast<double>(image.width) / static_cast<double>(image.height);
    double brightnessSum = 0.0, brightnessSquares = 0.0, rippleSum = 0.0;
    int neighbours = 0;
    for (int row = 0; row < image.height; row += 2) {
        const double ndcY = 1.0 - 2.0 * (row + 0.5) / image.height;
        if (ndcY < y0 || ndcY > y1) continue;
        double previous = -1.0;
        for (int column = 0; column < image.width; column += 2) {
            const double ndcX = 2.0 * (column + 0.5) / image.width - 1.0;
            if (ndcX < x0 || ndcX > x1) continue;
            const WavoraTextureGen::Direction direction = {ndcX * aspect * tanHalf, ndcY * tanHalf, -1.0};
            double expected[3];
            WavoraTextureGen::SkyColor(direction, expected);
            const std::uint8_t* pixel = image.Pixel(column, row);
            double difference = 0.0, brightness = 0.0;
            for (int c = 0; c < 3; c++) {
                const double value = pixel[c] / 255.0;
                difference += std::fabs(value - expected[c]) / 3.0;
                brightness += value / 3.0;
                result.meanColor[c] += value;
            }
            result.skyDifference += difference;
            if (difference > 0.1) {
                result.otherPixels++;
                result.otherBrightness += brightness;
            }
            brightnessSum += brightness;
            brightnessSquares += brightness * brightness;
            if (previous >= 0.0) {
                rippleSum += std::fabs(brightness - previous);
                neighbours++;
            }
            previous = brightness;
            result.pixels++;
        }
    }
    if (result.pixels) {
        result.skyDifference /= result.pixels;
        for (double& c : result.meanColor) c /= result.pixels;
        const double mean = brightnessSum / result.pixels;
        result.brightnessDeviation = std::sqrt(std::max(0.0, brightnessSquares / result.pixels - mean * mean));
    }
    if (neighbours) result.ripple = rippleSum / neighbours;
    if (result.otherPixels) result.otherBrightness /= result.otherPixels;
    return result;
}

inline bool IsRegionKind(const std::string& kind)
{
    return kind == "sky" || kind == "sea" || kind == "water";
}

// Whether a measured region shows what its kind asks for; any other kind asks only for pixels.
inline bool RegionPasses(const std::string& kind, const RegionResult& r)
{
    // The sky box samples the generator's sky with linear filtering: where only the sky is drawn
    // it stays within a few hundredths of it, and the water (about 0.1 away from the sky's haze
    // below the horizon) stands clearly apart.
    const double kSkyTolerance = 0.06;
    const double kSeaMinimumDifference = 0.04;
    const double kMinimumBrightness = 0.03;
    // Lit waves: the shading of their facets makes neighbouring pixels differ and spreads the
    // brightness over the region; a flat or unlit surface (one colour, or a smooth gradient) does not.
    const double kMinimumDeviation = 0.03;
    const double kMinimumRipple = 0.004;
    const double brightness = (r.meanColor[0] + r.meanColor[1] + r.meanColor[2]) / 3.0;
    bool ok = r.pixels > 0;
    if (kind == "sky") ok = ok && r.skyDifference <= kSkyTolerance;
    if (kind == "sea")
        ok = ok && r.skyDifference >= kSeaMinimumDifference && brightness >= kMinimumBrightness &&
             r.brightnessDeviation >= kMinimumDeviation && r.ripple >= kMinimumRipple;
    if (kind == "water") ok = ok && r.otherPixels * 10 >= r.pixels && r.otherBrightness >= kMinimumBrightness;
    return ok;
}

} // namespace SkyRegionCheck

#endif
