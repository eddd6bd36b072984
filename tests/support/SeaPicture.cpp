#include "SeaPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace WavoraTest {

void SeaPicture::FromRGBA(const std::vector<std::uint8_t>& rgba, int pictureWidth, int pictureHeight,
                          bool bottomFirst)
{
    width = pictureWidth;
    height = pictureHeight;
    pixels.assign(static_cast<std::size_t>(width * height), {0, 0, 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t row = static_cast<std::size_t>(bottomFirst ? height - 1 - y : y);
            const std::size_t i = (row * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
            if (i + 3 < rgba.size()) pixels[static_cast<std::size_t>(y * width + x)] = {rgba[i], rgba[i + 1], rgba[i + 2]};
        }
}

int SeaPicture::FirstSeaRow() const
{
    for (int y = 0; y < height; ++y) {
        const auto p = At(width / 2, y);
        if (p[0] != kClearRed || p[1] != kClearGreen || p[2] != kClearBlue) return y;
    }
    return -1;
}

std::array<double, 3> SeaPicture::MeanBelow(int row) const
{
    std::array<double, 3> sum{};
    int n = 0;
    for (int y = row; y < height; ++y)
        for (int x = 0; x < width; ++x, ++n)
            for (std::size_t c = 0; c < 3; ++c) sum[c] += At(x, y)[c];
    if (n > 0)
        for (double& v : sum) v /= n;
    return sum;
}

void SeaPicture::WritePPM(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (const auto& p : pixels)
        for (int c : p) out.put(static_cast<char>(c));
}

namespace {

double Luma(const std::array<int, 3>& p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

} // namespace

double SeaPicture::ColumnStep(int y) const
{
    double sum = 0.0;
    for (int x = 0; x + 1 < width; ++x) sum += std::fabs(Luma(At(x + 1, y)) - Luma(At(x, y)));
    return width > 1 ? sum / (width - 1) : 0.0;
}

double SeaPicture::RowStep(int y) const
{
    if (width <= 0) return 0.0;
    double mean = 0.0;
    for (int x = 0; x < width; ++x) mean += Luma(At(x, y + 1)) - Luma(At(x, y));
    mean /= width;
    double sum = 0.0;
    for (int x = 0; x < width; ++x) sum += std::fabs(Luma(At(x, y + 1)) - Luma(At(x, y)) - mean);
    return sum / width;
}

int SeaPicture::StreakedRows(int first, int rows, double* worst) const
{
    int streaked = 0;
    double largest = 0.0;
    for (int y = std::max(first, 0); y < first + rows && y + 1 < height; ++y) {
        const double columns = ColumnStep(y);
        if (columns > 0.5 && columns > RowStep(y)) ++streaked;
        largest = std::max(largest, columns);
    }
    if (worst) *worst = largest;
    return streaked;
}

void ExpectSameSea(const SeaPicture& openGL, const SeaPicture& other, const char* otherName, double tolerance,
                   const std::string& prefix, const std::string& suffix)
{
    // Both pictures, for a look when the checks fail.
    openGL.WritePPM(std::string(WAVORA_TEST_OUTPUT_DIR) + "/" + prefix + "-gl.ppm");
    other.WritePPM(std::string(WAVORA_TEST_OUTPUT_DIR) + "/" + prefix + "-" + suffix + ".ppm");
    const int glRow = openGL.FirstSeaRow();
    const int otherRow = other.FirstSeaRow();
    ASSERT_GT(glRow, 0);
    EXPECT_NEAR(glRow, otherRow, 2);
    const std::array<double, 3> glMean = openGL.MeanBelow(glRow + 3);
    const std::array<double, 3> otherMean = other.MeanBelow(glRow + 3);
    std::printf("horizon row: OpenGL %d, %s %d; mean sea colour: OpenGL %.1f %.1f %.1f, %s %.1f %.1f %.1f\n",
                glRow, otherName, otherRow, glMean[0], glMean[1], glMean[2], otherName, otherMean[0], otherMean[1],
                otherMean[2]);
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(glMean[c], otherMean[c], tolerance)
            << "channel " << c << " (OpenGL " << glMean[0] << ", " << glMean[1] << ", " << glMean[2] << "; "
            << otherName << " " << otherMean[0] << ", " << otherMean[1] << ", " << otherMean[2] << ")";
}

} // namespace WavoraTest
