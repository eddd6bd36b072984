// The gallery: the shipped ocean (the staged resources and configuration, a 128 x 128 FFT sea over
// 1024 m, Pierson-Moskowitz wind from the samples' set-up) drawn under the samples' sky from every
// kind of camera a user reaches, on the headless compatibility context with the OPENGL_2 renderer.
// Every scene is seeded and drawn at fixed times, so the images are the same on every run. The
// images go to the tests' output folder; the test checks what a user would notice:
//   - no visible repeat of the wave patch seen from 500 m, where the waves still show;
//   - a steady, seamless horizon: no flicker from row to row or from frame to frame just below it,
//     no dark band between sky and sea, no dark contour lines on the sea;
//   - the sun's glint broken into glitter, not one saturated blob nor a repeating pattern;
//   - whitecaps that follow the wind (in the samples' 800 x 600 window too), with soft edges and
//     texture rather than slabs of flat white, a veil rather than flecks far away, streaks rather
//     than solid blobs in a storm;
//   - water, not black, seen from below the surface.
// The thresholds are written next to each check, with the values measured when they were chosen.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Configuration.h"
#include "Environment.h"
#include "FFTWaterModel.h"
#include "Flyover.h"
#include "GLTestContext.h"
#include "GallerySea.h"
#include "LogCapture.h"
#include "Matrix4.h"
#include "Ocean.h"
#include "TempDir.h"

using Wavora::Matrix4;
using Wavora::Vector3;
using WavoraTest::GLTestContext;
using Sea = WavoraTest::GallerySea;
using Sky = WavoraTest::GallerySky;

namespace {

const int kWidth = 320;
const int kHeight = 240;
const double kPi = 3.14159265358979323846;
const double kFovY = 30.0 * kPi / 180.0; // the samples' field of view

// ---------------------------------------------------------------------------------------------
// Cameras. The samples' world: y up, the sun 45 degrees up towards +z, the start camera 25 m up
// looking level towards -z.

Matrix4 LookAt(const Vector3& eye, const Vector3& forward)
{
    Vector3 f = forward;
    f.Normalize();
    Vector3 r = f.Cross(Vector3(0.0, 1.0, 0.0));
    r.Normalize();
    const Vector3 u = r.Cross(f);
    return Matrix4(r.x, u.x, -f.x, 0.0, r.y, u.y, -f.y, 0.0, r.z, u.z, -f.z, 0.0, -r.Dot(eye),
                   -u.Dot(eye), f.Dot(eye), 1.0);
}

Matrix4 Perspective(double zNear, double zFar)
{
    const double t = 1.0 / std::tan(kFovY / 2.0);
    const double aspect = double(kWidth) / kHeight; // the samples' 800 x 600 too
    return Matrix4(t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, (zFar + zNear) / (zNear - zFar), -1.0, 0, 0,
                   2.0 * zFar * zNear / (zNear - zFar), 0);
}

// A direction 'pitch' degrees below the horizontal, towards the sun (+z) or away from it (-z),
// turned 'yaw' degrees about the vertical (towards +x).
Vector3 Heading(double pitchDegrees, bool towardsSun, double yawDegrees = 0.0)
{
    const double p = pitchDegrees * kPi / 180.0;
    const double a = yawDegrees * kPi / 180.0;
    const double level = (towardsSun ? 1.0 : -1.0) * std::cos(p);
    return Vector3(level * std::sin(a), -std::sin(p), level * std::cos(a));
}

struct Scene {
    const char* name;
    double wind;      // m/s
    Vector3 eye;
    double pitch;     // degrees below the horizontal (negative: above)
    bool towardsSun;
    double yaw = 0.0; // degrees turned about the vertical from that heading
};

const Scene kScenes[] = {
    {"start", 10.0, Vector3(0.0, 25.0, 15.0), 0.0, false},
    {"sun-25m", 10.0, Vector3(0.0, 25.0, 0.0), 40.0, true},
    {"high-level", 10.0, Vector3(0.0, 500.0, 0.0), 0.0, false},
    {"high-30", 10.0, Vector3(0.0, 500.0, 0.0), 30.0, false},
    {"high-60", 10.0, Vector3(0.0, 500.0, 0.0), 60.0, false},
    {"sun-300m", 10.0, Vector3(0.0, 300.0, 0.0), 45.0, true},
    {"low-3m", 10.0, Vector3(0.0, 3.0, 0.0), 4.0, false},
    {"below", 10.0, Vector3(0.0, -6.0, 0.0), -10.0, false},
    {"wind-05", 5.0, Vector3(0.0, 80.0, 0.0), 35.0, false},
    {"wind-10", 10.0, Vector3(0.0, 80.0, 0.0), 35.0, false},
    {"wind-20", 20.0, Vector3(0.0, 80.0, 0.0), 35.0, false},
    {"storm-300m", 20.0, Vector3(0.0, 300.0, 0.0), 60.0, false},
};

// The screen row of the horizon (counted from the bottom) for a level or pitched camera on a
// flat sea: the direction of the horizon is level.
double HorizonRow(double pitchDegrees, int height = kHeight)
{
    const double t = 1.0 / std::tan(kFovY / 2.0);
    const double ndcY = std::tan(pitchDegrees * kPi / 180.0) * t;
    return (ndcY + 1.0) * 0.5 * height;
}

// ---------------------------------------------------------------------------------------------
// Images.

struct Image {
    int width = kWidth;
    int height = kHeight;
    std::vector<unsigned char> rgba; // bottom row first
    double Luma(int x, int y) const
    {
        const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    }
    const unsigned char* Pixel(int x, int y) const
    {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    double RowMean(int y) const
    {
        double sum = 0.0;
        for (int x = 0; x < width; ++x) sum += Luma(x, y);
        return sum / width;
    }
};

// Secondary peak of the horizontal autocorrelation of the luminance over the rows [y0, y1) and
// the columns [x0, x1) (all of them when x1 is 0): the largest value after the correlation first
// falls below zero (a repeating pattern brings it back up at its period). Each row's mean is
// removed; rows are averaged.
double SecondaryAutocorrelationPeak(const Image& image, int y0, int y1, int* lagOut, int x0 = 0,
                                    int x1 = 0)
{
    if (x1 <= x0) x1 = image.width;
    const int n = x1 - x0;
    const int maxLag = n / 2;
    if (maxLag < 2) return 0.0;
    std::vector<double> sum(static_cast<std::size_t>(maxLag), 0.0);
    for (int y = y0; y < y1; ++y) {
        std::vector<double> row(static_cast<std::size_t>(n));
        double mean = 0.0;
        for (int x = 0; x < n; ++x) mean += row[x] = image.Luma(x0 + x, y);
        mean /= n;
        for (double& v : row) v -= mean;
        for (int lag = 0; lag < maxLag; ++lag) {
            double c = 0.0;
            for (int x = 0; x + lag < n; ++x) c += row[x] * row[x + lag];
            sum[lag] += c / (n - lag);
        }
    }
    if (!(sum[0] > 0.0)) return 0.0;
    int lag = 1;
    while (lag < maxLag && sum[lag] > 0.0) ++lag;
    double peak = 0.0;
    int at = 0;
    for (; lag < maxLag; ++lag) {
        if (sum[lag] / sum[0] > peak) {
            peak = sum[lag] / sum[0];
            at = lag;
        }
    }
    if (lagOut) *lagOut = at;
    return peak;
}

// The image turned over its diagonal: columns become rows.
Image Transposed(const Image& image)
{
    Image out;
    out.width = image.height;
    out.height = image.width;
    out.rgba.resize(image.rgba.size());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::copy(image.Pixel(x, y), image.Pixel(x, y) + 4,
                      &out.rgba[(static_cast<std::size_t>(x) * out.width + y) * 4]);
        }
    }
    return out;
}

// Bright pixels (luminance above 'level') and their 4-connected blobs: the share of the largest.
struct Glint {
    int bright = 0;
    int blobs = 0;
    int largest = 0;
    int saturated = 0;
};

Glint MeasureGlint(const Image& image, double level)
{
    Glint g;
    const int w = image.width, h = image.height;
    std::vector<int> label(static_cast<std::size_t>(w) * h, 0);
    std::vector<int> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = image.Pixel(x, y);
            if (p[0] >= 250 && p[1] >= 250 && p[2] >= 250) ++g.saturated;
            if (image.Luma(x, y) <= level || label[y * w + x]) continue;
            ++g.blobs;
            int size = 0;
            stack.assign(1, y * w + x);
            label[y * w + x] = g.blobs;
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                ++size;
                const int px = at % w, py = at / w;
                const int next[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
                for (const auto& n : next) {
                    if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h) continue;
                    const int k = n[1] * w + n[0];
                    if (label[k] || image.Luma(n[0], n[1]) <= level) continue;
                    label[k] = g.blobs;
                    stack.push_back(k);
                }
            }
            g.bright += size;
            g.largest = std::max(g.largest, size);
        }
    }
    return g;
}

// Whitecaps: the pixels below row 'top' that the foam brightens by more than 40 levels against
// the same frame without foam ('plain'). Of those, the ones at a flat, saturated white (luminance
// 220 or more: the display's shoulder leaves the whitest foam at about 235), and how flat they
// are inside: of the whitecap pixels whose four neighbours are whitecap pixels too, the share
// whose 3 x 3 neighbourhood spans less than 6 levels (a slab of even white is all such pixels;
// bubbles, streaks and translucent edges are not). The solid share is that of the whitecap
// pixels whose whole 5 x 5 neighbourhood is whitecap: most pixels of a blob, few of streaks.
struct Whitecaps {
    int sea = 0;
    int white = 0;
    int faint = 0; // brightened by more than 5 levels
    int saturated = 0;
    int inner = 0; // whitecap pixels whose four neighbours are whitecap pixels too
    int flat = 0;  // inner pixels whose 3 x 3 neighbourhood spans less than 6 levels
    int boundary = 0; // whitecap pixels next to a pixel that is not one
    int hard = 0;     // boundary pixels that rise above that neighbour in one step (see below)
    int solid = 0;    // whitecap pixels whose 5 x 5 neighbourhood is all whitecap
    int flat5 = 0;    // whitecap pixels whose whole 5 x 5 neighbourhood spans less than 6 levels
    double Flat5Share() const { return double(flat5) / std::max(white, 1); }
    double SolidShare() const { return double(solid) / std::max(white, 1); }
    double FlatShare() const { return double(flat) / std::max(inner, 1); }
    double HardShare() const { return double(hard) / std::max(boundary, 1); }
    double Coverage() const { return double(white) / std::max(sea, 1); }
    double SaturatedShare() const { return double(saturated) / std::max(white, 1); }
};

Whitecaps MeasureWhitecaps(const Image& image, const Image& plain, int top)
{
    Whitecaps w;
    top = std::min(top, image.height);
    auto gain = [&](int x, int y) { return image.Luma(x, y) - plain.Luma(x, y); };
    auto isWhite = [&](int x, int y) { return gain(x, y) > 40.0; };
    for (int y = 0; y < top; ++y) {
        for (int x = 0; x < image.width; ++x) {
            ++w.sea;
            // Edges: a whitecap pixel next to one that is not; its step above that neighbour
            // against the brightest whitecap within 3 pixels (the whitecap's own brightness). A
            // cut-out edge climbs to the whitecap's brightness in one step, a soft one over
            // several pixels.
            if (isWhite(x, y)) {
                double step = 0.0;
                const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                for (const auto& n : next) {
                    if (n[0] < 0 || n[0] >= image.width || n[1] < 0 || n[1] >= top) continue;
                    if (!isWhite(n[0], n[1])) step = std::max(step, gain(x, y) - gain(n[0], n[1]));
                }
                if (step > 0.0) {
                    double peak = 0.0;
                    for (int v = std::max(0, y - 3); v <= std::min(top - 1, y + 3); ++v) {
                        for (int u = std::max(0, x - 3); u <= std::min(image.width - 1, x + 3); ++u)
                            peak = std::max(peak, gain(u, v));
                    }
                    ++w.boundary;
                    if (step > 0.6 * peak) ++w.hard;
                }
            }
            if (image.Luma(x, y) > plain.Luma(x, y) + 5.0) ++w.faint;
            if (!isWhite(x, y)) continue;
            ++w.white;
            if (image.Luma(x, y) >= 220.0) ++w.saturated;
            if (x >= 2 && y >= 2 && x + 2 < image.width && y + 2 < top) {
                bool all = true;
                for (int v = y - 2; v <= y + 2 && all; ++v)
                    for (int u = x - 2; u <= x + 2 && all; ++u) all = isWhite(u, v);
                if (all) ++w.solid;
                double low = 1e9, high = -1e9;
                for (int v = y - 2; v <= y + 2; ++v) {
                    for (int u = x - 2; u <= x + 2; ++u) {
                        low = std::min(low, image.Luma(u, v));
                        high = std::max(high, image.Luma(u, v));
                    }
                }
                if (high - low < 6.0) ++w.flat5;
            }
            if (x == 0 || y == 0 || x + 1 == image.width || y + 1 == top) continue;
            if (!isWhite(x - 1, y) || !isWhite(x + 1, y) || !isWhite(x, y - 1) || !isWhite(x, y + 1))
                continue;
            ++w.inner;
            double low = 1e9, high = -1e9;
            for (int v = y - 1; v <= y + 1; ++v) {
                for (int u = x - 1; u <= x + 1; ++u) {
                    low = std::min(low, image.Luma(u, v));
                    high = std::max(high, image.Luma(u, v));
                }
            }
            if (high - low < 6.0) ++w.flat;
        }
    }
    return w;
}

// The sea's contrast at two scales over the rows [0, top), relative to its mean luminance, with
// each row's mean removed (the steady change with distance is not a wave pattern): 'fine' is the
// RMS of the luminance about its 5 x 5 box mean, 'coarse' the RMS of that box mean about the
// 25 x 25 box mean.
struct Contrast {
    double fine = 0.0;
    double coarse = 0.0;
};

Contrast SeaContrast(const Image& image, int top)
{
    Contrast c;
    const int w = image.width;
    const int h = std::min(top, image.height);
    if (h < 25) return c;
    std::vector<double> l(static_cast<std::size_t>(w) * h);
    double mean = 0.0;
    for (int y = 0; y < h; ++y) {
        const double rowMean = image.RowMean(y);
        mean += rowMean;
        for (int x = 0; x < w; ++x) l[static_cast<std::size_t>(y) * w + x] = image.Luma(x, y) - rowMean;
    }
    mean /= h;
    // Summed-area table for the box means (clamped at the borders).
    std::vector<double> sat(static_cast<std::size_t>(w + 1) * (h + 1), 0.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            sat[static_cast<std::size_t>(y + 1) * (w + 1) + x + 1] =
                l[static_cast<std::size_t>(y) * w + x] + sat[static_cast<std::size_t>(y) * (w + 1) + x + 1] +
                sat[static_cast<std::size_t>(y + 1) * (w + 1) + x] - sat[static_cast<std::size_t>(y) * (w + 1) + x];
        }
    }
    auto box = [&](int x, int y, int r) {
        const int xa = std::max(0, x - r), xb = std::min(w, x + r + 1);
        const int ya = std::max(0, y - r), yb = std::min(h, y + r + 1);
        const double sum = sat[static_cast<std::size_t>(yb) * (w + 1) + xb] - sat[static_cast<std::size_t>(ya) * (w + 1) + xb] -
                           sat[static_cast<std::size_t>(yb) * (w + 1) + xa] + sat[static_cast<std::size_t>(ya) * (w + 1) + xa];
        return sum / ((xb - xa) * (yb - ya));
    };
    double fine = 0.0, coarse = 0.0;
    int n = 0;
    for (int y = 12; y < h - 12; ++y) {
        for (int x = 12; x < w - 12; ++x) {
            const double small = box(x, y, 2);
            const double d1 = l[static_cast<std::size_t>(y) * w + x] - small;
            const double d2 = small - box(x, y, 12);
            fine += d1 * d1;
            coarse += d2 * d2;
            ++n;
        }
    }
    if (n == 0 || !(mean > 0.0)) return c;
    c.fine = std::sqrt(fine / n) / mean;
    c.coarse = std::sqrt(coarse / n) / mean;
    return c;
}

// Periodic structure in the glint: the largest secondary autocorrelation peak along the rows and
// along the columns of the window around the bright pixels (a tiled texture's cells bring the
// correlation back up at their spacing; scattered sparkles do not).
double GlintPeriodicity(const Image& image, double level, int* lagOut)
{
    int x0 = image.width, x1 = 0, y0 = image.height, y1 = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.Luma(x, y) <= level) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y + 1);
        }
    }
    if (x1 - x0 < 16 || y1 - y0 < 16) return 0.0;
    int rowLag = 0, columnLag = 0;
    const double rows = SecondaryAutocorrelationPeak(image, y0, y1, &rowLag, x0, x1);
    const double columns = SecondaryAutocorrelationPeak(Transposed(image), x0, x1, &columnLag, y0, y1);
    if (lagOut) *lagOut = rows >= columns ? rowLag : -columnLag;
    return std::max(rows, columns);
}

// The brightest patch of sea below row 'top': the largest mean luminance of a 9 x 9 box (a glint
// is a patch of bright pixels, not a single sparkle).
double BrightestSea(const Image& image, int top)
{
    top = std::min(top, image.height);
    double best = 0.0;
    for (int y = 4; y + 4 < top; ++y) {
        for (int x = 4; x + 4 < image.width; ++x) {
            double sum = 0.0;
            for (int v = y - 4; v <= y + 4; ++v)
                for (int u = x - 4; u <= x + 4; ++u) sum += image.Luma(u, v);
            best = std::max(best, sum / 81.0);
        }
    }
    return best;
}

// The image's detail: the luminance less its mean over a (2 r + 1)-pixel box, as grey about 128
// (the broad change across a glint or toward the horizon is not a pattern).
Image HighPass(const Image& image, int r)
{
    const int w = image.width, h = image.height;
    std::vector<double> sat(static_cast<std::size_t>(w + 1) * (h + 1), 0.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            sat[static_cast<std::size_t>(y + 1) * (w + 1) + x + 1] =
                image.Luma(x, y) + sat[static_cast<std::size_t>(y) * (w + 1) + x + 1] +
                sat[static_cast<std::size_t>(y + 1) * (w + 1) + x] - sat[static_cast<std::size_t>(y) * (w + 1) + x];
        }
    }
    Image out = image;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int xa = std::max(0, x - r), xb = std::min(w, x + r + 1);
            const int ya = std::max(0, y - r), yb = std::min(h, y + r + 1);
            const double mean = (sat[static_cast<std::size_t>(yb) * (w + 1) + xb] -
                                 sat[static_cast<std::size_t>(ya) * (w + 1) + xb] -
                                 sat[static_cast<std::size_t>(yb) * (w + 1) + xa] +
                                 sat[static_cast<std::size_t>(ya) * (w + 1) + xa]) /
                                ((xb - xa) * (yb - ya));
            const double v = std::min(255.0, std::max(0.0, 128.0 + image.Luma(x, y) - mean));
            unsigned char* p = &out.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = p[1] = p[2] = static_cast<unsigned char>(std::lround(v));
        }
    }
    return out;
}

// The largest secondary autocorrelation peak of the detail in the rows [y0, y1), along the rows
// and along the columns (a tiled texture brings the correlation back up at its period).
double RepeatPeak(const Image& image, int y0, int y1, int* lagOut)
{
    const Image detail = HighPass(image, 24);
    int rowLag = 0, columnLag = 0;
    const double rows = SecondaryAutocorrelationPeak(detail, y0, y1, &rowLag);
    const double columns =
        SecondaryAutocorrelationPeak(Transposed(detail), 0, detail.width, &columnLag, y0, y1);
    if (lagOut) *lagOut = rows >= columns ? rowLag : -columnLag;
    return std::max(rows, columns);
}

// The mean step in luminance between neighbouring columns of row y, and between rows y and y + 1.
double ColumnStep(const Image& image, int y)
{
    double sum = 0.0;
    for (int x = 0; x + 1 < image.width; ++x) sum += std::fabs(image.Luma(x + 1, y) - image.Luma(x, y));
    return sum / (image.width - 1);
}

double RowStep(const Image& image, int y)
{
    double sum = 0.0;
    for (int x = 0; x < image.width; ++x) sum += std::fabs(image.Luma(x, y + 1) - image.Luma(x, y));
    return sum / image.width;
}

// The edge energy of what the foam adds to the picture (image against 'plain', the same frame
// without foam) below row 'top': the summed squared steps between neighbouring columns and
// between neighbouring rows.
std::pair<double, double> FoamEdgeEnergy(const Image& image, const Image& plain, int top)
{
    top = std::min(top, image.height);
    auto foam = [&](int x, int y) { return image.Luma(x, y) - plain.Luma(x, y); };
    double columns = 0.0, rows = 0.0;
    for (int y = 0; y + 1 < top; ++y) {
        for (int x = 0; x + 1 < image.width; ++x) {
            const double f = foam(x, y);
            columns += (foam(x + 1, y) - f) * (foam(x + 1, y) - f);
            rows += (foam(x, y + 1) - f) * (foam(x, y + 1) - f);
        }
    }
    return {columns, rows};
}

// The luminance of the picture's centre: its mean over the middle 'size' x 'size' pixels, and the
// shares of those pixels at 250 or more and below 120.
struct Centre {
    double mean = 0.0;
    double white = 0.0;
    double dark = 0.0;
};

Centre MeasureCentre(const Image& image, int size)
{
    Centre c;
    const int x0 = (image.width - size) / 2, y0 = (image.height - size) / 2;
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y0 + size); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.width, x0 + size); ++x) {
            const double l = image.Luma(x, y);
            c.mean += l;
            if (l >= 250.0) c.white += 1.0;
            if (l < 120.0) c.dark += 1.0;
            ++n;
        }
    }
    if (n == 0) return c;
    c.mean /= n;
    c.white /= n;
    c.dark /= n;
    return c;
}

// The share of the frame in isolated specks: pixels 80 levels brighter than the mean of the 24
// others of their 5 x 5 neighbourhood (a sparkle the picture resolves spans a few pixels and
// lifts its neighbours too; a pixel that flashes alone is aliasing).
double SpeckShare(const Image& image)
{
    int specks = 0;
    for (int y = 2; y + 2 < image.height; ++y) {
        for (int x = 2; x + 2 < image.width; ++x) {
            double sum = 0.0;
            for (int v = y - 2; v <= y + 2; ++v)
                for (int u = x - 2; u <= x + 2; ++u) sum += image.Luma(u, v);
            const double l = image.Luma(x, y);
            if (l - (sum - l) / 24.0 > 80.0) ++specks;
        }
    }
    return double(specks) / (double(image.width) * image.height);
}

// What the foam adds to the picture (image against 'plain', the same frame without foam), as grey.
Image FoamLayer(const Image& image, const Image& plain)
{
    Image out = image;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double v = std::min(255.0, std::max(0.0, image.Luma(x, y) - plain.Luma(x, y)));
            unsigned char* p = &out.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
            p[0] = p[1] = p[2] = static_cast<unsigned char>(std::lround(v));
        }
    }
    return out;
}

// Inside the crests' foam patches (where the foam layer's mean over 17 x 17 pixels reaches
// 'level'): the foam's steps across the wind (along the rows) against its steps along it. Bars
// along the wind side by side make the first several times the second; bubbly foam with streaks
// fading in and out of it has about as many of either.
double PatchBarring(const Image& foam, int y0, int y1, double level)
{
    const Image detail = HighPass(foam, 8);
    double across = 0.0, along = 0.0;
    for (int y = std::max(y0, 0); y + 1 < std::min(y1, foam.height); ++y) {
        for (int x = 0; x + 1 < foam.width; ++x) {
            if (foam.Luma(x, y) - (detail.Luma(x, y) - 128.0) < level) continue;
            across += std::abs(foam.Luma(x + 1, y) - foam.Luma(x, y));
            along += std::abs(foam.Luma(x, y + 1) - foam.Luma(x, y));
        }
    }
    return along > 0.0 ? across / along : 0.0;
}

// Crest patches drawn as slabs (WavoraTest::PatchPlateauShare) in the rows [y0, y1) of a foam layer.
double PatchPlateauShare(const Image& foam, int y0, int y1, double level)
{
    std::vector<double> luma(static_cast<std::size_t>(foam.width) * foam.height);
    for (int y = 0; y < foam.height; ++y)
        for (int x = 0; x < foam.width; ++x) luma[static_cast<std::size_t>(y) * foam.width + x] = foam.Luma(x, y);
    return WavoraTest::PatchPlateauShare(luma, foam.width, foam.height, y0, y1, level);
}

// A folder with the resources and the shipped configuration, as the samples load them.
void StageSamplesWindow(const WavoraTest::TempDir& dir)
{
    WavoraTest::StageShippedOcean(dir);
}

// A folder with the gallery's resources and the shipped configuration with a lighter projected
// grid for the test's small images.
void StageGallery(const WavoraTest::TempDir& dir)
{
    WavoraTest::StageShippedOcean(dir, 256);
}

class OceanGallery : public ::testing::Test {
protected:
    void SetUp() override
    {
        gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, kWidth, kHeight);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    }

    // Draws the scene at the time t: the sea, then the sky behind it.
    Image Render(Sea& sea, const Scene& scene, double t, double zNear = 1.0)
    {
        const Matrix4 view = LookAt(scene.eye, Heading(scene.pitch, scene.towardsSun, scene.yaw));
        const Matrix4 projection = Perspective(zNear, 100000.0);
        sea.env->SetCameraMatrix(view.m);
        sea.env->SetProjectionMatrix(projection.m);
        gl->BindFramebuffer();
        gl->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        glDepthFunc(GL_LEQUAL);
        sea.ocean->Draw(t, true, true, true);
        gl->BindFramebuffer();
        sky.Draw(view, projection);
        Image image;
        image.width = gl->Width();
        image.height = gl->Height();
        image.rgba = gl->ReadPixels();
        return image;
    }

    // The same frame without whitecaps.
    Image RenderWithoutFoam(Sea& sea, const Scene& scene, double t, double zNear = 1.0)
    {
        Wavora::Configuration::Set("foam-blend", "0");
        Image image = Render(sea, scene, t, zNear);
        Wavora::Configuration::Set("foam-blend", "0.5");
        return image;
    }

    GLTestContext* gl = nullptr;
    Sky sky;
};

TEST_F(OceanGallery, EveryCameraShowsAConvincingSea)
{
    WavoraTest::LogCapture log;
    ASSERT_TRUE(sky.Load()) << "the samples' sky faces are missing";
    WavoraTest::TempDir dir;
    StageGallery(dir);
    // The whitecaps of every wind scene together.
    Whitecaps allCaps;

    const double t = 30.0;
    std::unique_ptr<Sea> sea;
    double seaWind = -1.0;
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        if (scene.wind != seaWind) {
            sea.reset();
            sea.reset(new Sea(scene.wind, dir.Path(), sky.cubeMap));
            ASSERT_TRUE(sea->ok) << log.Text();
            seaWind = scene.wind;
        }
        const Image image = Render(*sea, scene, t);
        WavoraTest::WriteTestImage(std::string("gallery-") + scene.name + ".png", image.rgba.data(),
                                   kWidth, kHeight);
        const std::string name = scene.name;
        const double horizon = HorizonRow(scene.pitch);

        if (name == "high-60" || name == "high-30") {
            // Repeat: the sea below the horizon band, away from the bottom rows.
            const int top = std::min(kHeight, static_cast<int>(horizon) - 20);
            int lag = 0;
            const double peak = SecondaryAutocorrelationPeak(image, 0, std::max(top, 1), &lag);
            std::printf("[ MEASURE  ] %s: secondary autocorrelation peak %.3f at %d px\n",
                        scene.name, peak, lag);
            // Measured 0.000 (30 degrees) and 0.003 (60 degrees); 0.027 and 0.000 before.
            EXPECT_LT(peak, 0.25) << "the sea repeats every " << lag << " pixels";
            // The waves seen from afar: the open water's contrast at two scales.
            const Contrast c = SeaContrast(RenderWithoutFoam(*sea, scene, t), std::max(top, 1));
            std::printf("[ MEASURE  ] %s: sea contrast fine %.4f, coarse %.4f\n", scene.name, c.fine,
                        c.coarse);
            // Measured fine 0.048 and 0.036, coarse 0.071 and 0.111 at 30 and 60 degrees (before
            // the light in the water followed the waves: 0.049 and 0.006, 0.041 and 0.007, an
            // even blue from straight above).
            EXPECT_GT(c.coarse, 0.03) << "no waves seen from 500 m";
            EXPECT_GT(c.fine, 0.015) << "no fine pattern seen from 500 m";
        }

        if (name == "high-60" || name == "high-30" || name == "wind-20") {
            // Whitecaps seen from afar or in a storm: translucent patches whose brightness fades
            // towards their edges, not flakes of flat white cut out of the sea.
            const Image plain = RenderWithoutFoam(*sea, scene, t);
            const Whitecaps caps = MeasureWhitecaps(image, plain, static_cast<int>(horizon) - 4);
            std::printf("[ MEASURE  ] %s: whitecaps %.4f of the sea (faint %.4f), saturated %.3f, "
                        "hard edges %.3f of %d boundary pixels, solid %.3f\n", scene.name,
                        caps.Coverage(), double(caps.faint) / std::max(caps.sea, 1),
                        caps.SaturatedShare(), caps.HardShare(), caps.boundary, caps.SolidShare());
            // Measured (30 degrees, 60 degrees, 20 m/s): saturated 0.019, 0.019 and 0.056; hard
            // edges 0.15, 0.03 and 0.10. Before the foam grew whiter with the fold's depth:
            // saturated 0.004, 0.000 and 0.016; hard edges 0.14, 0.04 and 0.18 (the storm's thin
            // streaks). Before the breaking crests
            // were filtered over the pixel's footprint and a storm's foam drawn out into streaks:
            // saturated 0.004, 0.000 and 0.093, hard edges 0.49, 0.04 and 0.06
            // (at 30 degrees most boundary pixels belonged to flecks a row or two tall toward the
            // horizon, crests narrower than a pixel drawn all or nothing). Before that, with the
            // texture thresholded into flakes at any distance: saturated 0.099, 0.078 and 0.126;
            // hard edges 0.56, 0.18 and 0.08.
            EXPECT_GT(caps.faint, 0) << "no whitecaps at all";
            EXPECT_LT(caps.SaturatedShare(), name == "wind-20" ? 0.1 : 0.05)
                << "whitecaps of saturated white";
            if (name == "high-60") {
                EXPECT_LT(caps.HardShare(), 0.1) << "whitecaps with cut-out edges";
            } else if (name == "high-30") {
                EXPECT_LT(caps.HardShare(), 0.2) << "far whitecaps drawn as flecks with cut-out edges";
            } else {
                // A storm's whitecaps break into streaks behind the breaking crests; patches of
                // solid white a few wave cells wide have most of their pixels deep inside.
                // Measured 0.26, the dense breaking cores (0.11 before the foam followed the
                // fold's depth, 0.60 with blob-shaped patches).
                EXPECT_LT(caps.SolidShare(), 0.35) << "storm whitecaps drawn as solid blobs";
            }
        }

        if (name == "start" || name == "high-level" || name == "low-3m") {
            // The horizon band: the 12 rows below the horizon and the 12 above.
            const int h = std::min(kHeight - 16, static_cast<int>(std::floor(horizon)));
            const Image next = Render(*sea, scene, t + 1.0 / 30.0);
            double rowJump = 0.0, frameJump = 0.0, darkest = 1e9;
            for (int y = h - 12; y < h; ++y) {
                // Flicker from row to row: a row that stands out from both neighbours (a smooth
                // darkening away from the horizon does not count).
                rowJump = std::max(rowJump, std::fabs(2.0 * image.RowMean(y) - image.RowMean(y - 1) -
                                                      image.RowMean(y + 1)) * 0.5);
                double diff = 0.0;
                for (int x = 0; x < kWidth; ++x) diff += std::fabs(image.Luma(x, y) - next.Luma(x, y));
                frameJump = std::max(frameJump, diff / kWidth);
            }
            for (int y = h - 12; y < h + 12; ++y) darkest = std::min(darkest, image.RowMean(y));
            const double sky = image.RowMean(std::min(kHeight - 1, h + 16));
            const double water = image.RowMean(std::max(0, h - 20));
            // Dark contour lines from the reflections: sea pixels in the far band (40 rows below
            // the horizon) much darker than both vertical neighbours, on the frame without
            // whitecaps (the gaps between foam cells would count otherwise).
            Wavora::Configuration::Set("foam-blend", "0");
            const Image open = Render(*sea, scene, t);
            Wavora::Configuration::Set("foam-blend", "0.5");
            int lines = 0, seaPixels = 0;
            for (int y = std::max(1, h - 40); y < h - 1; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    ++seaPixels;
                    const double l = open.Luma(x, y);
                    if (l + 25.0 < open.Luma(x, y - 1) && l + 25.0 < open.Luma(x, y + 1)) ++lines;
                }
            }
            std::printf("[ MEASURE  ] %s: horizon row %.1f, row-to-row %.1f, frame-to-frame %.1f, "
                        "darkest row %.1f (sky %.1f, sea %.1f), contour pixels %.4f\n",
                        scene.name, horizon, rowJump, frameJump, darkest, sky, water,
                        seaPixels ? double(lines) / seaPixels : 0.0);
            // Measured (start, 500 m level, 3 m): row flicker 2.4, 2.0 and 9.9 levels (the last
            // is the one-row seam where the sea meets the sky); frame to frame 0.3, 0.2 and 1.7;
            // darkest row 183, 181 and 156 against sky and sea of 196/169, 196/165 and 196/146;
            // contour pixels 0%, 0% and 0.05%. Before the shaders and sky were mended: row
            // flicker 4.2, 33.4 and 14.3; darkest rows 178, 147 (a dark band) and 141; contour
            // pixels 0.10%, 0% and 0.79%.
            EXPECT_LT(rowJump, 12.0);
            EXPECT_LT(frameJump, 4.0);
            EXPECT_GT(darkest, 0.85 * std::min(sky, water)) << "a dark band along the horizon";
            EXPECT_LT(double(lines) / std::max(seaPixels, 1), 0.002) << "dark contour lines";
        }

        if (name == "sun-25m") {
            // The glint alone: the same frame without whitecaps.
            const Image glintOnly = RenderWithoutFoam(*sea, scene, t);
            const Glint g = MeasureGlint(glintOnly, 220.0);
            int lag = 0;
            const double periodic = GlintPeriodicity(glintOnly, 220.0, &lag);
            std::printf("[ MEASURE  ] %s: bright %d px in %d blobs, largest %d, saturated %d, "
                        "periodicity %.3f at %d px\n",
                        scene.name, g.bright, g.blobs, g.largest, g.saturated, periodic, lag);
            // Measured 2934 bright pixels in 1031 blobs, the largest 53, periodicity 0.000 (2061
            // in 446 blobs of worm-like contours, periodicity 0.022, before; one blob of 3553
            // pixels before that). Glitter drawn from the noise texture's lattice measured 0.126.
            EXPECT_GT(g.bright, 30) << "no sun glint";
            EXPECT_GE(g.blobs, 10) << "the glint is not broken into glitter";
            EXPECT_LT(g.largest, 0.5 * g.bright) << "one blob holds most of the glint";
            EXPECT_LT(periodic, 0.08) << "the glint repeats every " << lag << " pixels";
        }

        if (name.compare(0, 5, "wind-") == 0) {
            // Whitecaps: pixels that the foam brightens, against the same frame without foam.
            const Image plain = RenderWithoutFoam(*sea, scene, t);
            const Whitecaps caps =
                MeasureWhitecaps(image, plain, static_cast<int>(horizon) - 4);
            const double coverage = caps.Coverage();
            const auto* fft = dynamic_cast<const Wavora::FFTWaterModel*>(sea->ocean->GetWaterModel());
            std::printf("[ MEASURE  ] %s: whitecap coverage %.4f, faint %.4f (breaking below "
                        "Jacobian %.3f), saturated %.3f, flat %.3f\n", scene.name,
                        coverage, double(caps.faint) / std::max(caps.sea, 1),
                        fft ? fft->GetFoamJacobian() : 0.0f, caps.SaturatedShare(),
                        caps.FlatShare());
            allCaps.white += caps.white;
            allCaps.saturated += caps.saturated;
            allCaps.inner += caps.inner;
            allCaps.flat += caps.flat;
            // Measured 0.27%, 1.55% and 16.5% at 5, 10 and 20 m/s (14.2% at 20 m/s before a
            // storm's streaks ran out of the crests; 0.28%, 1.58% and 14.4%, and 0.25%, 1.15% and 15.4% before
            // the crests trailed froth and a storm's foam lay in windrows; 0.34%, 1.57% and 12.1% before
            // the foam followed the fold's depth; 0.33%, 1.67% and 13.9% before
            // far whitecaps became the breaking share of a pixel and a storm's foam streaks;
            // 0.27%, 1.23% and 13.5% with flakes thresholded out of the texture from afar; 0.13%,
            // 1.19% and 16.4% with flat slabs of white before that; none at all before that).
            if (scene.wind <= 5.0) {
                EXPECT_LT(coverage, 0.004);
            } else if (scene.wind <= 10.0) {
                EXPECT_GT(coverage, 0.002);
                EXPECT_LT(coverage, 0.03);
            } else {
                EXPECT_GT(coverage, 0.10);
            }
        }

        if (name == "below") {
            int black = 0;
            double sum = 0.0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const double l = image.Luma(x, y);
                    sum += l;
                    if (l < 12.0) ++black;
                }
            }
            const double blackShare = double(black) / (kWidth * kHeight);
            std::printf("[ MEASURE  ] %s: mean luminance %.1f, black share %.3f\n", scene.name,
                        sum / (kWidth * kHeight), blackShare);
            // Measured: no black pixels, mean 68 (before: 81% black, mean 24).
            EXPECT_LT(blackShare, 0.05) << "black seen from below the water";
            EXPECT_GT(sum / (kWidth * kHeight), 20.0);
        }
    }
    sea.reset();
    std::printf("[ MEASURE  ] whitecaps of every wind: %d px, saturated %.3f, flat %.3f\n", allCaps.white, allCaps.SaturatedShare(), allCaps.FlatShare());
    // Measured 5.3% saturated, 1.4% flat (1.5% and 0.1% before the foam followed the fold's
    // depth; 8.3% and 4.6% with solid storm patches; 12.1% and
    // 8.6% with flakes from afar; before that 58.7% saturated, 23.0% flat).
    EXPECT_LE(allCaps.SaturatedShare(), 0.2) << "whitecaps are saturated white slabs";
    EXPECT_LT(allCaps.FlatShare(), 0.12) << "whitecaps have no inner texture";
    EXPECT_EQ(0, log.Count("GL error")) << log.Text();
}

// The whitecaps' brightness against the depth of the fold beneath them. A breaking crest is
// brightest where the surface folds most (its Jacobian lowest) and thins into translucent foam
// where the Jacobian climbs back towards the threshold. The fold comes from a second render of the
// same sea through the same fragment shaders with the final colour replaced by the Jacobian that
// the foam follows; the shaders must still hold that final line and that Jacobian.
struct FoldBrightness {
    int pixels = 0;
    double correlation = 0.0; // of the whitecap pixels' brightening with their fold depth
    double shallow = 0.0;     // mean brightening of the tercile that folds least
    double deep = 0.0;        // and of the tercile that folds most
};

FoldBrightness MeasureFoldBrightness(const Image& image, const Image& plain, const Image& fold,
                                     int top)
{
    std::vector<std::pair<double, double>> caps; // (fold depth, brightening)
    top = std::min(top, image.height);
    for (int y = 0; y < top; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double gain = image.Luma(x, y) - plain.Luma(x, y);
            if (gain <= 40.0) continue;
            // Red and green hold (1 - Jacobian + 0.5) / 2, coarse and fine.
            const unsigned char* p = fold.Pixel(x, y);
            const double depth = (p[0] + p[1] / 255.0) / 255.0 * 2.0 - 0.5;
            caps.emplace_back(depth, gain);
        }
    }
    FoldBrightness f;
    f.pixels = static_cast<int>(caps.size());
    if (caps.size() < 30) return f;
    double mx = 0.0, my = 0.0;
    for (const auto& c : caps) {
        mx += c.first;
        my += c.second;
    }
    mx /= caps.size();
    my /= caps.size();
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (const auto& c : caps) {
        sxy += (c.first - mx) * (c.second - my);
        sxx += (c.first - mx) * (c.first - mx);
        syy += (c.second - my) * (c.second - my);
    }
    f.correlation = sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt(sxx * syy) : 0.0;
    std::sort(caps.begin(), caps.end());
    const std::size_t third = caps.size() / 3;
    for (std::size_t i = 0; i < third; ++i) {
        f.shallow += caps[i].second / third;
        f.deep += caps[caps.size() - 1 - i].second / third;
    }
    return f;
}

TEST_F(OceanGallery, WhitecapsAreBrightestWhereTheCrestFoldsDeepest)
{
    WavoraTest::LogCapture log;
    ASSERT_TRUE(sky.Load()) << "the samples' sky faces are missing";
    WavoraTest::TempDir dir;
    StageGallery(dir);
    // The same resources with the fragment shaders drawing the fold depth.
    WavoraTest::TempDir foldDir;
    StageGallery(foldDir);
    for (const char* file : {"ocean-frag-flat-fft.glsl", "ocean-frag-flat-fft-patch.glsl"}) {
        std::string source = WavoraTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + file);
        const std::string last = "WV_FRAG_COLOR = user_final_color(vec4(color, alpha));";
        const std::size_t at = source.find(last);
        ASSERT_NE(at, std::string::npos) << file << " no longer ends in its final colour";
        source.replace(at, last.size(),
                       "float foldDepth = clamp((1.5 - jacobian) * 0.5, 0.0, 1.0) * 255.0;\n"
                       "WV_FRAG_COLOR = vec4(floor(foldDepth) / 255.0, fract(foldDepth), 0.0, 1.0);");
        foldDir.Write(file, source);
    }
    const double t = 30.0;
    for (const Scene& scene : kScenes) {
        const std::string name = scene.name;
        if (name != "wind-10" && name != "wind-20" && name != "sun-25m") continue;
        SCOPED_TRACE(scene.name);
        Image image, plain, fold;
        {
            Sea sea(scene.wind, dir.Path(), sky.cubeMap);
            ASSERT_TRUE(sea.ok) << log.Text();
            image = Render(sea, scene, t);
            plain = RenderWithoutFoam(sea, scene, t);
        }
        {
            Sea sea(scene.wind, foldDir.Path(), sky.cubeMap);
            ASSERT_TRUE(sea.ok) << log.Text();
            fold = Render(sea, scene, t);
        }
        const int top = static_cast<int>(HorizonRow(scene.pitch)) - 4;
        const FoldBrightness f = MeasureFoldBrightness(image, plain, fold, top);
        std::printf("[ MEASURE  ] %s: %d whitecap px, brightening against fold depth: correlation "
                    "%.3f, shallowest third %.1f, deepest third %.1f levels\n",
                    scene.name, f.pixels, f.correlation, f.shallow, f.deep);
        // Measured (sun 25 m, 10 m/s and 20 m/s from 80 m): correlation 0.54, 0.83 and 0.53;
        // the deepest third 1.60, 2.36 and 1.66 times as bright as the shallowest (20 m/s: 0.44
        // and 1.60 once only a gale's tumbling front is solid, in a paler froth). Before the
        // foam followed the fold's depth (the storm's crests streaked as much as their trails):
        // 0.45, 0.74 and 0.26; 1.48, 2.28 and 1.34 times.
        // Facing the sun from 25 m the foam keeps the glint it lies in, as the water does, so
        // the brightening is the foam's own light alone: 1.43 times (correlation 0.44). It was
        // 1.5 and more while the glint was taken from under all foam, thin foam included (thin
        // foam then brightened the sea less than its own light, and the propeller's wash in the
        // glint was a darker trail).
        const double deeper = name == "sun-25m" ? 1.35 : 1.5;
        ASSERT_GE(f.pixels, 30) << "too few whitecaps to measure";
        EXPECT_GT(f.correlation, 0.4) << "whitecaps as bright on the fold's rim as on the crest";
        EXPECT_GT(f.deep, deeper * f.shallow) << "whitecaps evenly bright from crest to rim";
    }
    EXPECT_EQ(0, log.Count("GL error")) << log.Text();
}

// The samples' own window: 800 x 600, the shipped configuration (the full projected grid) and the
// samples' start camera with its 10 m near plane, and the gallery's wind camera at that size. The
// share of the sea that whitecaps cover follows the wind here as in the gallery's small frames.
TEST_F(OceanGallery, WhitecapsFollowTheWindInTheSamplesWindow)
{
    gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, 800, 600);
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    WavoraTest::LogCapture log;
    ASSERT_TRUE(sky.Load()) << "the samples' sky faces are missing";
    WavoraTest::TempDir dir;
    StageSamplesWindow(dir);
    const double t = 30.0;
    for (const double wind : {5.0, 10.0, 20.0}) {
        Sea sea(wind, dir.Path(), sky.cubeMap);
        ASSERT_TRUE(sea.ok) << log.Text();
        for (int camera = 0; camera < 2; ++camera) {
            const Scene scene = camera == 0
                                    ? Scene{"window-start", wind, Vector3(0.0, 25.0, 15.0), 0.0, false}
                                    : Scene{"window-80m", wind, Vector3(0.0, 80.0, 0.0), 35.0, false};
            SCOPED_TRACE(std::string(scene.name) + " " + std::to_string(wind));
            const Image image = Render(sea, scene, t, 10.0);
            const Image plain = RenderWithoutFoam(sea, scene, t, 10.0);
            const int top = static_cast<int>(HorizonRow(scene.pitch, image.height)) - 10;
            const Whitecaps caps = MeasureWhitecaps(image, plain, top);
            std::printf("[ MEASURE  ] %s at %.0f m/s, 800 x 600: whitecap coverage %.4f, saturated "
                        "%.3f, flat %.3f\n", scene.name, wind, caps.Coverage(),
                        caps.SaturatedShare(), caps.FlatShare());
            // Measured (start camera, 80 m camera): 0.15% and 0.22% at 5 m/s, 1.07% and 1.01%
            // at 10 m/s, 10.6% and 11.2% at 20 m/s, saturated up to 1.3%, with a gale's crests a
            // bright front in a paler marbled froth (10.2% and 12.0%, saturated up to 8.9%, while
            // they were even slabs; 11.1% and 13.7%,
            // saturated up to 7.9%, before a storm's crest sheets faded in from their rim; 10.4%
            // and 12.9%,
            // saturated up to 5.8%, before a storm's streaks ran out of the crests; 12.7% and
            // 14.4% earlier); saturated 1.7% to 7.1% (0.22% and 0.30%,
            // 1.33% and 1.24%, 11.2% and 11.8%, saturated 0.4% to 9% before the foam followed
            // the fold's depth; 0.21% and 0.29%, 1.74%
            // and 1.35%, 12.1% and 13.8%, saturated 1% to 13% with flecks far away and solid
            // storm patches; 0.16% and 0.29%, 1.38% and 1.32%, 11.3% and 13.8%, saturated 8% to
            // 17% with flakes from afar). Before: 0.08% and 0.12%, 2.16% and 1.19%, 15.5% and
            // 16.3%; saturated up to 77%.
            if (wind <= 5.0) {
                EXPECT_LT(caps.Coverage(), 0.004);
            } else if (wind <= 10.0) {
                EXPECT_GT(caps.Coverage(), 0.005);
                EXPECT_LT(caps.Coverage(), 0.02);
            } else {
                EXPECT_GT(caps.Coverage(), 0.10);
            }
            EXPECT_LE(caps.SaturatedShare(), 0.2);
            if (camera == 0 && wind == 10.0) {
                WavoraTest::WriteTestImage("gallery-window-start.png", image.rgba.data(),
                                           image.width, image.height);
            }
        }
    }
    EXPECT_EQ(0, log.Count("GL error")) << log.Text();
}


// The sea as a user flying over it sees it, in the samples' 800 x 600 window with the shipped
// configuration: the sun's glint from 300 m and 1 km, the horizon seen level from 300 m to 2 km.
TEST_F(OceanGallery, TheSeaSeenFromAltitude)
{
    gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, 800, 600);
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    WavoraTest::LogCapture log;
    ASSERT_TRUE(sky.Load()) << "the samples' sky faces are missing";
    WavoraTest::TempDir dir;
    StageSamplesWindow(dir);
    const double t = 30.0;
    Sea sea(10.0, dir.Path(), sky.cubeMap);
    ASSERT_TRUE(sea.ok) << log.Text();

    // The sun's glint, 45 degrees down towards the sun, against the same view turned 90 degrees
    // away from it; both without whitecaps.
    for (const double height : {300.0, 1000.0}) {
        SCOPED_TRACE(height);
        const Scene sun{"sun", 10.0, Vector3(0.0, height, 0.0), 45.0, true};
        const Scene side{"side", 10.0, Vector3(0.0, height, 0.0), 45.0, true, 90.0};
        const Image image = Render(sea, sun, t, 10.0);
        const Image glint = RenderWithoutFoam(sea, sun, t, 10.0);
        const Image sideways = RenderWithoutFoam(sea, side, t, 10.0);
        char name[64];
        std::snprintf(name, sizeof name, "gallery-window-sun-%.0fm.png", height);
        WavoraTest::WriteTestImage(name, image.rgba.data(), image.width, image.height);
        const int top = static_cast<int>(HorizonRow(45.0, image.height)) - 4;
        const double bright = BrightestSea(glint, top);
        const double away = BrightestSea(sideways, top);
        int lag = 0;
        const double repeat = RepeatPeak(glint, 0, image.height / 2, &lag);
        std::printf("[ MEASURE  ] sun from %.0f m: brightest sea %.1f (90 degrees away %.1f), lower "
                    "half repeat %.3f at %d px\n", height, bright, away, repeat, lag);
        // Measured 222 and 219 against 60 and 67 (before the lobe took the slopes a pixel no
        // longer draws and kept the sun's brightness: 131 and 105); repeat 0.092 and 0.040
        // (0.195 at 46 px from 300 m, the ripples' tile repeating every 23 pixels, before).
        EXPECT_GT(bright, 180.0) << "no bright glint from " << height << " m";
        EXPECT_GT(bright, 2.5 * away) << "the glint no brighter than the sea away from the sun";
        EXPECT_LT(repeat, 0.15) << "the sea repeats every " << lag << " pixels";
    }

    // Level: the rows under the horizon. A row pulled onto the far plane samples the same sea
    // point down a whole column of pixels and shows it as a vertical streak: steps between
    // neighbouring columns larger than those between neighbouring rows.
    for (const double height : {300.0, 1000.0, 2000.0}) {
        SCOPED_TRACE(height);
        const Scene level{"level", 10.0, Vector3(0.0, height, 0.0), 0.0, false};
        const Image image = Render(sea, level, t, 10.0);
        char name[64];
        std::snprintf(name, sizeof name, "gallery-window-level-%.0fm.png", height);
        WavoraTest::WriteTestImage(name, image.rgba.data(), image.width, image.height);
        const int h = static_cast<int>(HorizonRow(0.0, image.height));
        int streaked = 0;
        double worst = 0.0;
        for (int y = h - 1; y >= h - 40; --y) {
            const double columns = ColumnStep(image, y);
            if (columns > 1.0 && columns > RowStep(image, y)) ++streaked;
            worst = std::max(worst, columns);
        }
        std::printf("[ MEASURE  ] level from %.0f m: %d streaked rows under the horizon, largest "
                    "step between columns %.1f\n", height, streaked, worst);
        // Measured none from every height, steps at most 1.6 (3, 11 and 22 rows, steps up to 1.7,
        // 4.1 and 6.1, before).
        EXPECT_EQ(0, streaked) << "vertical streaks under the horizon from " << height << " m";
    }
    EXPECT_EQ(0, log.Count("GL error")) << log.Text();
}

// A storm seen from 300 m: its foam lies in streaks along the wind. And whitecaps from 80 m and
// 300 m: textured, not flat slabs, and trailing froth rather than compact balls.
TEST_F(OceanGallery, FoamFromAltitude)
{
    gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, 800, 600);
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    WavoraTest::LogCapture log;
    ASSERT_TRUE(sky.Load()) << "the samples' sky faces are missing";
    WavoraTest::TempDir dir;
    StageSamplesWindow(dir);
    const double t = 30.0;
    for (const double wind : {10.0, 20.0}) {
        Sea sea(wind, dir.Path(), sky.cubeMap);
        ASSERT_TRUE(sea.ok) << log.Text();
        for (const double height : {80.0, 300.0}) {
            for (const double pitch : {35.0, 60.0}) {
                SCOPED_TRACE(std::to_string(wind) + " m/s, " + std::to_string(height) + " m, " +
                             std::to_string(pitch) + " degrees");
                // The wind blows towards -z: along the picture's columns, then (turned 90
                // degrees) along its rows. The two views together cancel the foreshortening.
                double ratio = 1.0;
                Whitecaps caps;
                for (const double yaw : {0.0, 90.0}) {
                    const Scene scene{"foam", wind, Vector3(0.0, height, 0.0), pitch, false, yaw};
                    const Image image = Render(sea, scene, t, 10.0);
                    const Image plain = RenderWithoutFoam(sea, scene, t, 10.0);
                    const int top = static_cast<int>(HorizonRow(pitch, image.height)) - 4;
                    const auto energy = FoamEdgeEnergy(image, plain, top);
                    ratio *= yaw == 0.0 ? energy.first / std::max(energy.second, 1e-9)
                                        : energy.second / std::max(energy.first, 1e-9);
                    if (yaw == 0.0) {
                        caps = MeasureWhitecaps(image, plain, top);
                        char name[64];
                        std::snprintf(name, sizeof name, "gallery-window-foam-%.0f-%.0fm-%.0f.png", wind,
                                      height, pitch);
                        WavoraTest::WriteTestImage(name, image.rgba.data(), image.width, image.height);
                    }
                }
                const double anisotropy = std::sqrt(ratio);
                // The froth: of the pixels the foam brightens by more than 5 levels, the share it
                // brightens by less than the whitecaps' 40.
                const double froth = double(caps.faint - caps.white) / std::max(caps.faint, 1);
                std::printf("[ MEASURE  ] %.0f m/s from %.0f m, %.0f degrees down: foam edges across "
                            "/ along the wind %.2f, whitecaps %.4f, froth %.3f, flat (5 x 5) %.3f, "
                            "saturated %.3f\n", wind, height, pitch, anisotropy, caps.Coverage(), froth,
                            caps.Flat5Share(), caps.SaturatedShare());
                // Measured at 20 m/s from 300 m: 2.56 at 35 degrees down, 1.83 at 60 (2.52 and
                // 1.68 while a gale's crests were even slabs; 1.38 and 1.14, shapeless patches,
                // before the storm's foam lay in windrows).
                if (wind >= 20.0 && height >= 300.0) {
                    EXPECT_GT(anisotropy, 1.5) << "storm foam not drawn out along the wind";
                }
                // Whitecaps with the froth they leave behind them, not compact white balls:
                // measured 0.95, 0.86 and 0.91 at 10 m/s from 80 m (35 degrees down) and 300 m
                // (35 and 60 degrees down); 0.58, 0.54 and 0.50 before the crests left a trail.
                if (wind <= 10.0 && caps.white > 100) {
                    EXPECT_GT(froth, 0.75) << "whitecaps without a trail of froth";
                }
                // Measured at most 0.005 (at most 0.009 before).
                EXPECT_LT(caps.Flat5Share(), 0.05) << "whitecaps drawn as flat slabs";
            }
        }
    }
    EXPECT_EQ(0, log.Count("GL error")) << log.Text();
}


// The sun's glint seen 45 degrees down towards the sun as the camera climbs, in the samples'
// 800 x 600 window with the shipped configuration. The same facets seen from
// further away average to the same light: the glint's mean over the picture's centre (200 x 200
// pixels, inside the glint's patch from every height) stays the same from 85 m to 305 m. Near the
// camera the glint is glitter, sparkles the picture resolves, not pixels flashing alone.
TEST_F(OceanGallery, TheGlintKeepsItsLightFromEveryHeight)
{
    gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, 800, 600);
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    WavoraTest::LogCapture log;
    ASSERT_TRUE(sky.Load()) << "the samples' sky faces are missing";
    WavoraTest::TempDir dir;
    StageSamplesWindow(dir);
    const double t = 30.0;
    Sea sea(10.0, dir.Path(), sky.cubeMap);
    ASSERT_TRUE(sea.ok) << log.Text();
    double low = 1e9, high = 0.0;
    for (const double height : {25.0, 85.0, 125.0, 165.0, 205.0, 305.0, 1005.0}) {
        SCOPED_TRACE(height);
        const Scene sun{"sun", 10.0, Vector3(0.0, height, 0.0), 45.0, true};
        const Image image = Render(sea, sun, t, 10.0);
        char name[64];
        std::snprintf(name, sizeof name, "gallery-glint-%.0fm.png", height);
        WavoraTest::WriteTestImage(name, image.rgba.data(), image.width, image.height);
        const Centre c = MeasureCentre(image, 200);
        const double specks = SpeckShare(image);
        std::printf("[ MEASURE  ] glint from %.0f m: centre mean %.1f, %.3f at 250 or more, %.3f "
                    "below 120; isolated specks %.4f of the frame\n",
                    height, c.mean, c.white, c.dark, specks);
        if (height >= 85.0 && height <= 305.0) {
            low = std::min(low, c.mean);
            high = std::max(high, c.mean);
        }
        // Isolated specks measured 0.60% of the frame from 25 m and 0.55% from 85 m (6.4% and
        // 5.7%, binary flashes of single pixels, before the glitter was the lobe on the facets).
        if (height <= 85.0) {
            EXPECT_LT(specks, 0.01) << "the glitter is pixel noise";
        }
    }
    std::printf("[ MEASURE  ] glint from 85 m to 305 m: centre mean %.1f to %.1f\n", low, high);
    // Measured 157, 176, 185, 192 and 193 at 85, 125, 165, 205 and 305 m (189 from 1005 m, 123
    // from 25 m), with the foam keeping the glint it lies in (157, 158, 180, 186 and 188 while
    // the glint was taken from under the foam). Before the lobe kept its light at every width: 100, 105, 109, 140 and 196 (199
    // from 1005 m), the near lobe dimmed to a fifth with the glitter in its place and the far one
    // brightened with the distance, no glint patch at 125 m and 165 m.
    ASSERT_GT(high, 0.0);
    EXPECT_GT(low, 0.8 * high) << "the glint's light changes with the height";
    EXPECT_EQ(0, log.Count("GL error")) << log.Text();
}

// A storm's foam seen from 305 m: streaks along the wind (the wind blows towards -z, along the
// picture's columns), irregularly spaced across it: no strong secondary autocorrelation peak of
// the foam's detail across the wind (evenly spaced bars bring it back up at their spacing) nor
// along it (bars that start and stop on common lines), and the foam's edges lie along the wind.
TEST_F(OceanGallery, StormFoamLiesInIrregularStreaks)
{
    gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, 800, 600);
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    WavoraTest::LogCapture log;
    ASSERT_TRUE(sky.Load()) << "the samples' sky faces are missing";
    WavoraTest::TempDir dir;
    StageSamplesWindow(dir);
    const double t = 30.0;
    Sea sea(20.0, dir.Path(), sky.cubeMap);
    ASSERT_TRUE(sea.ok) << log.Text();
    for (const double pitch : {35.0, 60.0}) {
        SCOPED_TRACE(pitch);
        const Scene scene{"storm", 20.0, Vector3(0.0, 305.0, 0.0), pitch, false};
        const Image image = Render(sea, scene, t, 10.0);
        const Image plain = RenderWithoutFoam(sea, scene, t, 10.0);
        const Image foam = FoamLayer(image, plain);
        char name[64];
        std::snprintf(name, sizeof name, "gallery-storm-foam-%.0f.png", pitch);
        WavoraTest::WriteTestImage(name, image.rgba.data(), image.width, image.height);
        std::snprintf(name, sizeof name, "gallery-storm-foam-%.0f-layer.png", pitch);
        WavoraTest::WriteTestImage(name, foam.rgba.data(), foam.width, foam.height);
        const int top = std::min(image.height, static_cast<int>(HorizonRow(pitch, image.height)) - 4);
        // The foam's detail (less its mean over 17 x 17 pixels: the foam thins toward the
        // horizon and gathers on the crests).
        const Image detail = HighPass(foam, 8);
        int acrossLag = 0, alongLag = 0;
        const double across = SecondaryAutocorrelationPeak(detail, 0, top, &acrossLag);
        const double along =
            SecondaryAutocorrelationPeak(Transposed(detail), 0, detail.width, &alongLag, 0, top);
        // The foam's edges across against along the wind, the view turned 90 degrees as well to
        // cancel the foreshortening (as in FoamFromAltitude).
        const auto energy = FoamEdgeEnergy(image, plain, top);
        const Scene turned{"storm", 20.0, Vector3(0.0, 305.0, 0.0), pitch, false, 90.0};
        const auto turnedEnergy =
            FoamEdgeEnergy(Render(sea, turned, t, 10.0), RenderWithoutFoam(sea, turned, t, 10.0), top);
        const double banded = std::sqrt(energy.first / std::max(energy.second, 1e-9) *
                                        turnedEnergy.second / std::max(turnedEnergy.first, 1e-9));
        const Whitecaps caps = MeasureWhitecaps(image, plain, top);
        // Inside the crests' patches, in the nearer half of the frame (where a bar spans several
        // pixels).
        const double barring = PatchBarring(foam, 0, top / 2, 100.0);
        const double plateau = PatchPlateauShare(foam, 0, top / 2, 100.0);
        std::printf("[ MEASURE  ] storm foam from 305 m, %.0f degrees down: repeat across the wind "
                    "%.3f at %d px, along it %.3f at %d px; edges across / along the wind %.2f; "
                    "whitecaps %.4f, hard edges %.3f; steps across / along the wind in the crests' "
                    "patches %.2f, at their brightest %.3f\n",
                    pitch, across, acrossLag, along, alongLag, banded, caps.Coverage(),
                    caps.HardShare(), barring, plateau);
        // Measured: repeat across the wind 0.064 and 0.039, along it 0.005 and 0.004, edges
        // across / along 2.56 and 1.83 at 35 and 60 degrees down (0.033, 0.045; 0.009, 0.004;
        // 2.35, 1.73 while the crests were even slabs of white; 0.044, 0.059; 0.021, 0.004;
        // 2.30, 1.73 with the crests' streaks cut off by their outline; 0.080, 0.053; 0.005,
        // 0.006; 2.52, 1.70 with the windrows' bars and dashes, whose spacing these frames do not
        // bring out as a peak: the check guards against a comb of one spacing).
        ASSERT_GT(caps.faint, 1000) << "no storm foam";
        EXPECT_LT(across, 0.2) << "storm foam in evenly spaced bars every " << acrossLag << " px";
        EXPECT_LT(along, 0.2) << "storm foam bars start and stop every " << alongLag << " px";
        EXPECT_GT(banded, 1.5) << "storm foam in blocks rather than streaks along the wind";
        // The crests' patches hold no comb of bars along the wind that stop at their outline: the
        // steps across the wind inside them measured 0.69 and 0.86 at 35 and 60 degrees down once
        // the windrows herded the foam between the crests only (0.82 and 0.92 while they barred
        // the crests' sheets too; 0.77 and 0.90 once
        // the streaks ran out of the crest each to its own length); 1.03 and 1.15 with the streaks
        // cut off by the crest's outline, 1.16 and 1.18 before the streaks were irregular lines.
        EXPECT_LT(barring, 0.95) << "storm crests drawn as combs of bars along the wind";
        // The crests' patches fade in from their rim rather than being cut out of the sea as
        // slabs of white: the share of their boundary pixels that climb to the patch's brightness
        // in one step measured 0.186 and 0.206 at 35 and 60 degrees down with the froth thinning
        // into the water about its holes (0.167 and 0.292 once the sheet faded in with how far
        // the crest breaks around the pixel; 0.216 and 0.349 with the sheet solid up to its
        // outline).
        EXPECT_LT(caps.HardShare(), pitch < 45.0 ? 0.19 : 0.32)
            << "storm crests drawn as hard-edged slabs";
        // Nor are they even slabs of white inside: only the front where the crest tumbles is
        // solid, in a paler marbled froth. The share of the patches' pixels near their brightest
        // measured 0.271 and 0.405 at 35 and 60 degrees down; 0.552 and 0.470 while the sheet was
        // solid wherever the crest folded past the threshold.
        EXPECT_LT(plateau, pitch < 45.0 ? 0.40 : 0.45) << "storm crests drawn as even slabs of white";
    }
    EXPECT_EQ(0, log.Count("GL error")) << log.Text();
}

} // namespace
