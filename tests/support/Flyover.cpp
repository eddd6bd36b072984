#include "Flyover.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Configuration.h"
#include "Environment.h"
#include "GLTestContext.h"

namespace WavoraTest {

namespace {

const double kPi = 3.14159265358979323846;
const double kFovY = 30.0 * kPi / 180.0;

double Luma(const std::array<int, 3>& p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

// The luminance of a picture, rows top first.
struct Luminance {
    int width = 0;
    int height = 0;
    std::vector<double> l;
    explicit Luminance(const SeaPicture& picture) : width(picture.Width()), height(picture.Height())
    {
        l.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) l[static_cast<std::size_t>(y) * width + x] = Luma(picture.At(x, y));
    }
    double At(int x, int y) const { return l[static_cast<std::size_t>(y) * width + x]; }
    double RowMean(int y, int x0 = 0, int x1 = -1) const
    {
        if (x1 < 0) x1 = width;
        double sum = 0.0;
        for (int x = x0; x < x1; ++x) sum += At(x, y);
        return x1 > x0 ? sum / (x1 - x0) : 0.0;
    }
};

// The mean of v (width x height) over the (2r + 1) x (2r + 1) values about each (fewer at the borders).
std::vector<double> BoxMeans(const std::vector<double>& v, int w, int h, int r)
{
    std::vector<double> sat(static_cast<std::size_t>(w + 1) * (h + 1), 0.0);
    auto at = [&](int x, int y) -> double& { return sat[static_cast<std::size_t>(y) * (w + 1) + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            at(x + 1, y + 1) = v[static_cast<std::size_t>(y) * w + x] + at(x + 1, y) + at(x, y + 1) - at(x, y);
    std::vector<double> means(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int xa = std::max(0, x - r), xb = std::min(w, x + r + 1);
            const int ya = std::max(0, y - r), yb = std::min(h, y + r + 1);
            means[static_cast<std::size_t>(y) * w + x] =
                (at(xb, yb) - at(xb, ya) - at(xa, yb) + at(xa, ya)) / ((xb - xa) * (yb - ya));
        }
    }
    return means;
}

// Secondary peak of the horizontal autocorrelation of v (rows [y0, y1) of a w-wide field, each row's
// mean removed, rows averaged): the largest value after the correlation first falls below zero.
double SecondaryPeak(const std::vector<double>& v, int w, int y0, int y1)
{
    const int maxLag = w / 2;
    if (maxLag < 2 || y1 <= y0) return 0.0;
    std::vector<double> sum(static_cast<std::size_t>(maxLag), 0.0);
    std::vector<double> row(static_cast<std::size_t>(w));
    for (int y = y0; y < y1; ++y) {
        double mean = 0.0;
        for (int x = 0; x < w; ++x) mean += row[x] = v[static_cast<std::size_t>(y) * w + x];
        mean /= w;
        for (double& r : row) r -= mean;
        for (int lag = 0; lag < maxLag; ++lag) {
            double c = 0.0;
            for (int x = 0; x + lag < w; ++x) c += row[x] * row[x + lag];
            sum[lag] += c / (w - lag);
        }
    }
    if (!(sum[0] > 0.0)) return 0.0;
    int lag = 1;
    while (lag < maxLag && sum[lag] > 0.0) ++lag;
    double peak = 0.0;
    for (; lag < maxLag; ++lag) peak = std::max(peak, sum[lag] / sum[0]);
    return peak;
}

// The luminance less its mean over a (2 r + 1)-pixel box.
std::vector<double> Detail(const Luminance& image, int r)
{
    const int w = image.width, h = image.height;
    std::vector<double> sat(static_cast<std::size_t>(w + 1) * (h + 1), 0.0);
    auto at = [&](int x, int y) -> double& { return sat[static_cast<std::size_t>(y) * (w + 1) + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) at(x + 1, y + 1) = image.At(x, y) + at(x, y + 1) + at(x + 1, y) - at(x, y);
    std::vector<double> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int xa = std::max(0, x - r), xb = std::min(w, x + r + 1);
            const int ya = std::max(0, y - r), yb = std::min(h, y + r + 1);
            const double mean = (at(xb, yb) - at(xa, yb) - at(xb, ya) + at(xa, ya)) / ((xb - xa) * (yb - ya));
            out[static_cast<std::size_t>(y) * w + x] = image.At(x, y) - mean;
        }
    return out;
}

} // namespace

std::string FlyoverView::Name() const
{
    char heading[32];
    if (turn == 0.0 || turn == 180.0 || std::fabs(turn) == 90.0)
        std::snprintf(heading, sizeof heading, "%s",
                      turn == 0.0 ? "sun" : turn == 180.0 ? "away" : turn > 0.0 ? "sunright" : "sunleft");
    else
        std::snprintf(heading, sizeof heading, "turned%.0f", turn);
    char name[80];
    std::snprintf(name, sizeof name, "%.0fm-%s-%s", height, heading, pitch == 0.0 ? "level" : "down");
    return name;
}

std::vector<FlyoverView> FlyoverViews()
{
    std::vector<FlyoverView> views;
    for (const double pitch : {0.0, 45.0})
        for (const double height : {25.0, 85.0, 165.0, 305.0, 1005.0, 2005.0})
            for (const double turn : {0.0, 180.0, 90.0, -90.0}) views.push_back({height, turn, pitch});
    return views;
}

void FlyoverSun(double toSun[3])
{
    const double s = 1.0 / std::sqrt(2.0);
    toSun[0] = 0.0;
    toSun[1] = s;
    toSun[2] = s;
}

void FlyoverCamera(const FlyoverView& view, int width, int height, bool direct3d, double viewMatrix[16],
                   double projection[16])
{
    // Facing the sun is facing +z; a positive turn faces towards +x, with the sun on the right.
    const double p = view.pitch * kPi / 180.0, a = view.turn * kPi / 180.0;
    const double f[3] = {std::sin(a) * std::cos(p), -std::sin(p), std::cos(a) * std::cos(p)};
    // Right = forward x up, up' = right x forward.
    double r[3] = {-f[2], 0.0, f[0]};
    const double rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    r[0] /= rl;
    r[2] /= rl;
    const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const double eye[3] = {0.0, view.height, 0.0};
    const double m[16] = {r[0], u[0], -f[0], 0.0, r[1], u[1], -f[1], 0.0, r[2], u[2], -f[2], 0.0,
                          -(r[0] * eye[0] + r[1] * eye[1] + r[2] * eye[2]),
                          -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]),
                          f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2], 1.0};
    std::copy(m, m + 16, viewMatrix);
    const double t = 1.0 / std::tan(kFovY / 2.0), aspect = double(width) / height;
    const double zn = kFlyoverNear, zf = kFlyoverFar;
    const double c = direct3d ? zf / (zn - zf) : (zf + zn) / (zn - zf);
    const double d = direct3d ? zn * zf / (zn - zf) : 2.0 * zf * zn / (zn - zf);
    const double pm[16] = {t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, c, -1, 0, 0, d, 0};
    std::copy(pm, pm + 16, projection);
}

double FlyoverHorizonRow(const FlyoverView& view, int height)
{
    const double t = 1.0 / std::tan(kFovY / 2.0);
    const double ndcY = std::tan(view.pitch * kPi / 180.0) * t;
    return (1.0 - ndcY) * 0.5 * height;
}

FlyoverMeasures MeasureFlyoverFrame(const SeaPicture& picture, const FlyoverView& view, const SeaPicture& markers,
                                    int markerRed, int markerGreen, int markerBlue)
{
    FlyoverMeasures m;
    const Luminance image(picture);
    const int w = image.width, hgt = image.height;
    if (w < 16 || hgt < 16) return m;
    const double horizon = FlyoverHorizonRow(view, hgt);
    const int h = static_cast<int>(std::floor(horizon));
    const bool horizonOnScreen = h >= 4 && h + 4 < hgt;
    // The sea's rows: from three rows under the horizon down (all of them when it is off the top).
    const int seaTop = std::min(hgt, std::max(0, h + 3));

    if (horizonOnScreen) {
        // Strips of a fortieth of the width (at least 4 columns): the largest step between
        // neighbouring strips beyond the larger of the steps on either side of it (a glint's path
        // brightening towards one side of the picture is a gradient of even steps, not a seam;
        // the seam lies where the view turns across the sun's vertical plane, at the centre
        // column 90 degrees from the sun).
        const int strip = std::max(4, w / 40);
        for (int y = h - 1; y <= h + 1; ++y) {
            m.halves = std::max(m.halves, std::fabs(image.RowMean(y, 0, w / 2) - image.RowMean(y, w - w / 2, w)));
            std::vector<double> steps;
            for (int x = strip; x + strip <= w; x += strip)
                steps.push_back(std::fabs(image.RowMean(y, x - strip, x) - image.RowMean(y, x, x + strip)));
            for (std::size_t k = 0; k < steps.size(); ++k) {
                const double before = k > 0 ? steps[k - 1] : 0.0, after = k + 1 < steps.size() ? steps[k + 1] : 0.0;
                m.seam = std::max(m.seam, steps[k] - std::max(before, after));
            }
        }
        for (int y = h - 1; y <= h + 1; ++y) {
            // How far the row breaks from the rows on each side of it: the change from the next row
            // less the change from that row to the one beyond (a step from sky to sea, or a sea
            // that brightens steadily up to the horizon under a darker sky, breaks on one side
            // only; a line breaks on both, the same way).
            const double row = image.RowMean(y);
            const double up = row - 2.0 * image.RowMean(y - 1) + image.RowMean(y - 2);
            const double down = row - 2.0 * image.RowMean(y + 1) + image.RowMean(y + 2);
            if (up * down > 0.0) m.line = std::max(m.line, std::min(std::fabs(up), std::fabs(down)));
            int dark = 0;
            for (int x = 0; x < w; ++x) {
                const double l = image.At(x, y);
                if (l + 5.0 <= image.At(x, y - 2) && l + 5.0 <= image.At(x, y + 2)) ++dark;
            }
            m.dotted = std::max(m.dotted, double(dark) / w);
        }
        m.streaked = picture.StreakedRows(h + 1, 24, &m.streakStep);
    }

    // Specks: the marker colour from the row under the horizon's row down.
    for (int y = std::max(0, h + 1); y < hgt; ++y) {
        int inRow = 0;
        for (int x = 0; x < w; ++x) {
            const auto p = markers.At(x, y);
            if (p[0] == markerRed && p[1] == markerGreen && p[2] == markerBlue) ++inRow;
        }
        m.specks += inRow;
        m.speckRows += inRow > 0 ? 1 : 0;
    }

    // The repeat: the lower half's detail, along rows and along columns.
    {
        const std::vector<double> detail = Detail(image, 12);
        const int y0 = std::max(seaTop, hgt / 2);
        const double rows = SecondaryPeak(detail, w, y0, hgt);
        std::vector<double> columns(static_cast<std::size_t>(w) * (hgt - y0));
        for (int y = y0; y < hgt; ++y)
            for (int x = 0; x < w; ++x)
                columns[static_cast<std::size_t>(x) * (hgt - y0) + (y - y0)] = detail[static_cast<std::size_t>(y) * w + x];
        m.repeat = std::max(rows, SecondaryPeak(columns, hgt - y0, 0, w));
    }

    // The centre: a quarter of the width and height.
    {
        double sum = 0.0;
        int n = 0;
        for (int y = hgt * 3 / 8; y < hgt * 5 / 8; ++y)
            for (int x = w * 3 / 8; x < w * 5 / 8; ++x, ++n) sum += image.At(x, y);
        m.centre = n ? sum / n : 0.0;
    }

    // Isolated specks and flat white, over the sea's rows.
    int sea = 0, isolated = 0, bright = 0, flat = 0;
    for (int y = std::max(seaTop, 2); y + 2 < hgt; ++y) {
        for (int x = 2; x + 2 < w; ++x) {
            ++sea;
            double sum = 0.0, low = 1e9, high = -1e9;
            for (int v = y - 2; v <= y + 2; ++v)
                for (int u = x - 2; u <= x + 2; ++u) {
                    const double l = image.At(u, v);
                    low = std::min(low, l);
                    high = std::max(high, l);
                    if (u != x || v != y) sum += l;
                }
            const double l = image.At(x, y);
            if (l > sum / 24.0 + 80.0) ++isolated;
            if (l >= 200.0) {
                ++bright;
                if (high - low < 6.0) ++flat;
            }
        }
    }
    m.isolated = sea ? double(isolated) / sea : 0.0;
    m.flatFoam = bright ? double(flat) / bright : 0.0;
    return m;
}

void ExpectAGoodHorizon(const FlyoverView& view, const FlyoverMeasures& m)
{
    SCOPED_TRACE(view.Name());
    if (view.Level()) {
        // Measured (OpenGL, 320 x 240 and 800 x 600) at most 1.2 levels between the halves, 3.7 for
        // a row standing out (the glint's path brightening up to the horizon), no dotted row, no
        // streaks. Before: halves 20-34 levels apart 90 degrees from the sun from 85 m up; a
        // dark row 19.7 and 12.9 levels under its neighbours facing away from 1 km and 2 km
        // (97% of it dotted), a bright one 12.6 facing the sun from 25 m.
        EXPECT_LT(m.seam, 4.0) << "a seam down the horizon row";
        EXPECT_LT(m.line, 6.0) << "a line along the horizon";
        EXPECT_LT(m.dotted, 0.15) << "a dotted line along the horizon";
        EXPECT_EQ(0, m.streaked) << "vertical streaks under the horizon";
    }
    // Measured none. Before: the rows between the horizon and the far plane's 100 km at the far
    // plane from about 1 km up (2 and 7 rows of 240 from 1 km and 2 km, 9 and 20 of 600).
    EXPECT_EQ(0, m.specks) << "sea under the horizon on the far plane, where the sky wins, on " << m.speckRows
                           << " rows";
}

std::string DescribeFlyoverFrame(const FlyoverView& view, const FlyoverMeasures& m)
{
    char line[320];
    std::snprintf(line, sizeof line,
                  "%-18s halves %5.1f seam %5.1f line %5.1f dotted %.2f specks %4d on %2d rows, streaked %2d (step %.1f), "
                  "repeat %.3f, centre %5.1f, isolated %.4f, flat white %.3f",
                  view.Name().c_str(), m.halves, m.seam, m.line, m.dotted, m.specks, m.speckRows, m.streaked, m.streakStep,
                  m.repeat, m.centre, m.isolated, m.flatFoam);
    return line;
}

double PatchPlateauShare(const std::vector<double>& foam, int width, int height, int y0, int y1, double level)
{
    if (width <= 0 || height <= 0 || foam.size() != static_cast<std::size_t>(width) * height) return 1.0;
    const std::vector<double> wide = BoxMeans(foam, width, height, 8), smooth = BoxMeans(foam, width, height, 2);
    std::vector<double> inside;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (wide[i] >= level) inside.push_back(smooth[i]);
        }
    }
    if (inside.size() < 100) return 1.0;
    std::vector<double> sorted = inside;
    const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 95 / 100);
    std::nth_element(sorted.begin(), nth, sorted.end());
    const double peak = *nth;
    const auto near = std::count_if(inside.begin(), inside.end(), [&](double v) { return v >= 0.85 * peak; });
    return static_cast<double>(near) / static_cast<double>(inside.size());
}

std::vector<double> FoamLayer(const SeaPicture& withFoam, const SeaPicture& withoutFoam)
{
    const int w = withFoam.Width(), h = withFoam.Height();
    std::vector<double> foam(static_cast<std::size_t>(w) * h, 0.0);
    if (withoutFoam.Width() != w || withoutFoam.Height() != h) return foam;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            foam[static_cast<std::size_t>(y) * w + x] =
                std::min(255.0, std::max(0.0, Luma(withFoam.At(x, y)) - Luma(withoutFoam.At(x, y))));
    return foam;
}

void LightLikeTheFlyover(Wavora::Environment* environment)
{
    double toSun[3];
    FlyoverSun(toSun);
    environment->SetDirectionalLight(Wavora::Vector3(toSun[0], toSun[1], toSun[2]), Wavora::Vector3(1.0, 1.0, 1.0));
    environment->SetAmbientLight(Wavora::Vector3(0.3941176470588236, 0.6, 0.611764705882353));
}

void AimLikeTheFlyover(Wavora::Environment* environment, const FlyoverView& view, int width, int height,
                       bool direct3d)
{
    double camera[16], projection[16];
    FlyoverCamera(view, width, height, direct3d, camera, projection);
    environment->SetCameraMatrix(camera);
    environment->SetProjectionMatrix(projection);
}

void ExpectGaleCrestsNotSlabs(Wavora::Environment* environment, int width, int height, bool direct3d,
                              const std::function<SeaPicture()>& draw, const std::string& prefix)
{
    for (const double pitch : {35.0, 60.0}) {
        SCOPED_TRACE(pitch);
        const FlyoverView view{305.0, 180.0, pitch};
        AimLikeTheFlyover(environment, view, width, height, direct3d);
        Wavora::Configuration::Set("foam-blend", "0.5");
        const SeaPicture withFoam = draw();
        Wavora::Configuration::Set("foam-blend", "0");
        const SeaPicture withoutFoam = draw();
        Wavora::Configuration::Set("foam-blend", "0.5");
        ASSERT_EQ(width, withFoam.Width());
        ASSERT_EQ(height, withFoam.Height());
        WriteFlyoverFrame(withFoam, prefix + "-305m-" + std::to_string(static_cast<int>(pitch)) + ".png");
        const int top = std::max(0, static_cast<int>(FlyoverHorizonRow(view, height)) + 4);
        const double plateau =
            PatchPlateauShare(FoamLayer(withFoam, withoutFoam), width, height, (top + height) / 2, height, 100.0);
        std::printf("[ MEASURE  ] gale from 305 m, %.0f degrees down: crest patches at their brightest %.3f\n",
                    pitch, plateau);
        EXPECT_LT(plateau, 0.45) << "a gale's crests drawn as even slabs of white";
    }
}

void ClearOpenGLDepth(float depth)
{
    glClearDepth(depth);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
}

void WriteFlyoverFrame(const SeaPicture& picture, const std::string& fileName)
{
    const int w = picture.Width(), h = picture.Height();
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto p = picture.At(x, y);
            unsigned char* out = &rgba[(static_cast<std::size_t>(h - 1 - y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(p[static_cast<std::size_t>(c)]);
        }
    WriteTestImage(fileName, rgba.data(), w, h);
}

} // namespace WavoraTest
