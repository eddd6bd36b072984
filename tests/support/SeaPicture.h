// A picture of a sea read back from a renderer, for comparing two renderers' frames of the same
// scene: the first row below the clear colour (the horizon) and the sea's mean colour.
#ifndef WAVORA_TEST_SEA_PICTURE_H
#define WAVORA_TEST_SEA_PICTURE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace WavoraTest {

class SeaPicture {
public:
    // The clear colour the compared frames start from (magenta, never a sea colour).
    static constexpr int kClearRed = 255, kClearGreen = 0, kClearBlue = 255;

    // RGBA bytes, rows top first unless bottomFirst.
    void FromRGBA(const std::vector<std::uint8_t>& rgba, int width, int height, bool bottomFirst);

    int Width() const { return width; }
    int Height() const { return height; }
    std::array<int, 3> At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    // The first row whose middle pixel is not the clear colour, or -1.
    int FirstSeaRow() const;
    // The mean colour of the rows from row down.
    std::array<double, 3> MeanBelow(int row) const;
    void WritePPM(const std::string& path) const;
    // The mean luma step between neighbouring columns of row y; and between row y and row y + 1
    // less the row's mean step (the sky's gradient down the sea is no detail of the sea).
    double ColumnStep(int y) const;
    double RowStep(int y) const;
    // How many of the 'rows' rows from 'first' down are streaked: rows pulled inside the far plane
    // that sample one sea point down a whole column of pixels show it as vertical streaks, steps
    // between neighbouring columns (more than half a level) larger than those between rows. The
    // largest step between columns among them goes to *worst when given.
    int StreakedRows(int first, int rows, double* worst = nullptr) const;

private:
    int width = 0;
    int height = 0;
    std::vector<std::array<int, 3>> pixels;
};

// Expects the sea of other (drawn by otherName) to start within two rows of the OpenGL picture's and
// its mean colour, from three rows below the OpenGL horizon, to lie within tolerance per channel;
// writes both pictures as <prefix>-gl.ppm and <prefix>-<suffix>.ppm to the test output folder.
void ExpectSameSea(const SeaPicture& openGL, const SeaPicture& other, const char* otherName, double tolerance,
                   const std::string& prefix, const std::string& suffix);

} // namespace WavoraTest

#endif
