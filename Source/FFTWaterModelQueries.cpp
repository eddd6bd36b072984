// FFTWaterModel's queries: the height and normal at a point (from the buffers, or from an
// end-to-end back end's read-back), the depth under it, the breaking waves near the shore, and the
// sprays of the foaming texels.
#include "FFTWaterModel.h"

#include "Configuration.h"
#include "Environment.h"
#include "FFT.h"
#include "Matrix3.h"
#include "ProjectedGrid.h"
#include "Vector4.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Wavora {

double WrapToRange(double a, double range)
{
    if (range == 0.0) return a;
    if (a < 0.0 && a > -1e-6) return 0.0;
    double wrapped = 0.0;
    if (range > 0.0 && std::isfinite(range) && a > -range * 0.9999999 && a < range * 0.9999999 &&
        a != 0.0) {
        // Within one range of 0, short of its ends (where a / range could round to -1 or 1), the
        // floor of a / range is 0 or -1 by the sign of a: the formula below without the division.
        wrapped = a > 0.0 ? a : a + range;
    } else {
        wrapped = a - range * std::floor(a / range);
    }
    // Rounding can land exactly on the range (a tiny negative a, or a just below a multiple).
    if (wrapped >= range || wrapped < 0.0) wrapped = 0.0;
    return wrapped;
}

namespace {

// Wraps a patch coordinate into [0, 1).
inline float WrapUnit(float s)
{
    if (s >= 1.0f) s -= 1.0f;
    if (s < 0.0f) s += 1.0f;
    if (s >= 1.0f || s < 0.0f) s = 0.0f;
    return s;
}

// trunc(count * s) clamped to the grid.
inline int CellIndex(float s, int count)
{
    const float scaled = static_cast<float>(count) * s;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= static_cast<float>(count)) return count - 1;
    // 0 < scaled < count here: its truncation is a cell of the grid.
    return static_cast<int>(scaled);
}

// a in (-1e-6, 0), by one unsigned comparison: the bit patterns of negative doubles order as their
// magnitudes, from -0 (0x8000000000000000) up. The compiler turns a pair of comparisons into a
// branch on the sign of a, which random query points mispredict half of the time; this test is
// nearly always false.
inline bool JustBelowZero(double a)
{
    const std::uint64_t negativeZero = 0x8000000000000000ull;
    const double limit = -1e-6;
    std::uint64_t bits = 0;
    std::uint64_t limitBits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    std::memcpy(&limitBits, &limit, sizeof limitBits);
    return bits - (negativeZero + 1) < limitBits - (negativeZero + 1);
}

// WrapToRange(a, range) to the bit, inline, for a positive, finite range whose short-path window
// (range * 0.9999999) is given. Query points fall on either side of 0 at random: the tests of a
// avoid branching on its sign, and the sign of a on the short path is a select rather than a
// branch (a + 0 is a there, as a is not 0). The long path's division is the divisor's.
inline double WrapQueryCoordinate(double a, const QueryDivisor<double>& range,
                                  double window)
{
    const double r = range.divisor;
    if (JustBelowZero(a)) return 0.0;
    double wrapped = 0.0;
    if ((a > -window) & (a < window) & (a != 0.0)) {
        wrapped = a + (a > 0.0 ? 0.0 : r);
    } else {
        wrapped = a - r * std::floor(range.Divide(a));
    }
    if (wrapped >= r || wrapped < 0.0) wrapped = 0.0;
    return wrapped;
}

// CellIndex for a patch coordinate that WrapUnit gave, in [0, 1) or NaN: count * s is exact (count
// is a power of two) and below count, so only the NaN and 0 case of CellIndex remains.
inline int UnitCell(float s, int count)
{
    const float scaled = static_cast<float>(count) * s;
    return scaled > 0.0f ? static_cast<int>(scaled) : 0;
}

// WrapUnit for s = u / size with u from the patch wrap, in [0, size) or NaN: s is in [0, 1] (u may
// round up to size), so only the wrap of 1 to 0 remains.
inline float PatchUnit(float s)
{
    return s >= 1.0f ? 0.0f : s;
}

// a when pick is 1, b when it is 0, bit for bit, without a branch.
inline float Pick(int pick, float a, float b)
{
    std::uint32_t aBits = 0;
    std::uint32_t bBits = 0;
    std::memcpy(&aBits, &a, sizeof aBits);
    std::memcpy(&bBits, &b, sizeof bBits);
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(pick);
    const std::uint32_t bits = (aBits & mask) | (bBits & ~mask);
    float picked = 0.0f;
    std::memcpy(&picked, &bits, sizeof picked);
    return picked;
}

// The sample of one channel of an N x M x 3 buffer at patch coordinates (s, t) in cell (c, r):
// the cell's value, or with highResolution the linear interpolation over the triangle of the cell
// that holds the point. The point (fx, fy) lies in the upper triangle (p00, p10, p11) when fy > fx,
// else in the lower one (p00, p01, p11). With larger = the larger of the two and smaller = the
// other (as that test orders them), both read (1 - larger) p00 + (larger - smaller) pMiddle +
// smaller p11, chosen without a branch that random points would mispredict half of the time.
// stepX, stepY: 1 / M and 1 / N, exact powers of two, so that c / M
// is c * stepX.
struct CellSample {
    const float* p00;
    const float* pMiddle;
    const float* p11;
    float larger;
    float smaller;

    CellSample(const float* buffer, float s, float t, int c, int r, int M, int N, float stepX,
               float stepY, bool highResolution)
        : p00(buffer + (static_cast<std::size_t>(r) * M + c) * 3), pMiddle(p00), p11(p00),
          larger(0.0f), smaller(0.0f)
    {
        if (!highResolution) return;
        // The patch is periodic: the neighbours of the last column and row are the first ones.
        const int c1 = c + 1 < M ? c + 1 : 0;
        const int r1 = r + 1 < N ? r + 1 : 0;
        const float fx = (s - static_cast<float>(c) * stepX) * static_cast<float>(M);
        const float fy = (t - static_cast<float>(r) * stepY) * static_cast<float>(N);
        // The choice as arithmetic (the middle texel's row and column from 0 or 1, the weights
        // picked bit for bit by a mask), so that the compiler does not branch on it.
        const int upper = static_cast<int>(fy > fx);
        larger = Pick(upper, fy, fx);
        smaller = Pick(upper, fx, fy);
        const int rowMiddle = r + upper * (r1 - r);
        const int columnMiddle = c1 + upper * (c - c1);
        p11 = buffer + (static_cast<std::size_t>(r1) * M + c1) * 3;
        pMiddle = buffer + (static_cast<std::size_t>(rowMiddle) * M + columnMiddle) * 3;
    }

    float At(int channel, bool highResolution) const
    {
        if (!highResolution) return p00[channel];
        return (1.0f - larger) * p00[channel] + (larger - smaller) * pMiddle[channel] +
               smaller * p11[channel];
    }
};

} // namespace

float FFTWaterModel::SampleBuffer(const float* buffer, int channel, float s, float t,
                                  bool highResolution) const
{
    const CellSample cell(buffer, s, t, CellIndex(s, dimY), CellIndex(t, dimX), dimY, dimX,
                          cellStepX, cellStepY, highResolution);
    return cell.At(channel, highResolution);
}

void FFTWaterModel::SampleBufferPair(const float* buffer, float s, float t, bool highResolution,
                                     float& first, float& second) const
{
    const CellSample cell(buffer, s, t, CellIndex(s, dimY), CellIndex(t, dimX), dimY, dimX,
                          cellStepX, cellStepY, highResolution);
    first = cell.At(0, highResolution);
    second = cell.At(1, highResolution);
}

inline double FFTWaterModel::WrapPatchX(double a) const
{
    return wrapRangesUsable ? WrapQueryCoordinate(a, wrapRangeX, wrapWindowX)
                            : WrapToRange(a, sizeX);
}

inline double FFTWaterModel::WrapPatchY(double a) const
{
    return wrapRangesUsable ? WrapQueryCoordinate(a, wrapRangeY, wrapWindowY)
                            : WrapToRange(a, sizeY);
}

float FFTWaterModel::GetHeight(const Vector3& point, ProjectedGrid* grid, Vector3& normal,
                               bool highResolution)
{
    const int M = dimY;
    const int N = dimX;
    if (!environment || !grid || sizeX == 0.0f || sizeY == 0.0f || M == 0 || N == 0) return 0.0f;

    // Shallow water flattens the waves, and breaking waves rise near the shore.
    float scale = 1.0f;
    float breaking = 0.0f;
    if (grid->GetBreakingWaves()) {
        const float d = GetDepthAtPoint(point, grid);
        const float surge = environment->GetBreakingWavesParameters().surgeDepth;
        if (surge > 0.0f) {
            scale = std::min(surge, d) / surge;
            if (time > 0.0) breaking = GetBreakingWaveHeight(point, grid, d, static_cast<float>(time));
        }
    }

    // The local frame of the patch: curved systems lay the patch out along it, flat ones along
    // the grid's basis.
    const bool curved = IsCurvedCoordinateSystem(environment->GetCoordinateSystem());
    Vector3 up;
    Vector3 e1;
    Vector3 e2;
    if (curved) {
        up = environment->GetUpVector();
        e1 = grid->GetPoleAxis().Cross(up);
        if (e1.SquaredLength() < 1e-10) e1 = Vector3(1.0, 0.0, 0.0).Cross(up);
        e1.Normalize();
        e2 = up.Cross(e1);
        e2.Normalize();
    }

    double u = 0.0;
    double v = 0.0;
    if (curved) {
        const Vector3& c = environment->GetCameraPosition();
        const Vector3 m(std::fmod(c.x + 50000.0, 100000.0), std::fmod(c.y + 50000.0, 100000.0),
                        std::fmod(c.z + 50000.0, 100000.0));
        const Vector3 p = point + m;
        u = WrapPatchX(e1.Dot(p));
        v = WrapPatchY(e2.Dot(p));
    } else {
        const Vector3 l = grid->GetBasis() * point;
        u = WrapPatchX(l.x);
        v = WrapPatchY(l.y);
    }

    const float s = wrapRangesUsable ? PatchUnit(patchX.Divide(static_cast<float>(u)))
                                     : WrapUnit(patchX.Divide(static_cast<float>(u)));
    const float t = wrapRangesUsable ? PatchUnit(patchY.Divide(static_cast<float>(v)))
                                     : WrapUnit(patchY.Divide(static_cast<float>(v)));

    float height = 0.0f;
    float slopeX = 0.0f;
    float slopeY = 0.0f;

    if (fft && fft->IsEndToEnd()) {
        // The back end's read-back displacements are the raw transform results; the drawn surface
        // (and the CPU buffers) scale them by the choppiness.
        float dx = 0.0f;
        float dy = 0.0f;
        fft->SampleDisplacement(s, t, &dx, &dy, highResolution);
        dx *= choppiness;
        dy *= choppiness;
        const float s2 = WrapUnit(static_cast<float>(wrapRangeX.Divide(WrapPatchX(u - dx))));
        const float t2 = WrapUnit(static_cast<float>(wrapRangeY.Divide(WrapPatchY(v - dy))));
        height = fft->SampleHeight(s2, t2, highResolution) * scale + breaking;
        fft->GetSlope(s2, t2, &slopeX, &slopeY, environment, highResolution);
        slopeX *= scale;
        slopeY *= scale;
    } else if (displacement) {
        // SampleBufferPair and SampleBuffer in place: every coordinate here came out of WrapUnit,
        // so the cells are UnitCell's, and the height's cell is the slopes' centre cell.
        const CellSample shift(displacement, s, t, UnitCell(s, M), UnitCell(t, N), M, N, cellStepX,
                               cellStepY, highResolution);
        const float dx = shift.At(0, highResolution);
        const float dy = shift.At(1, highResolution);
        const float s2 = WrapUnit(static_cast<float>(wrapRangeX.Divide(WrapPatchX(u - dx))));
        const float t2 = WrapUnit(static_cast<float>(wrapRangeY.Divide(WrapPatchY(v - dy))));
        const int row = UnitCell(t2, N);
        const int column = UnitCell(s2, M);
        const CellSample cell(displacement, s2, t2, column, row, M, N, cellStepX, cellStepY,
                              highResolution);
        height = cell.At(2, highResolution) * scale + breaking;

        const int columnPlus = UnitCell(WrapUnit(s2 + cellStepX), M);
        const int columnMinus = UnitCell(WrapUnit(s2 - cellStepX), M);
        const int rowPlus = UnitCell(WrapUnit(t2 + cellStepY), N);
        const int rowMinus = UnitCell(WrapUnit(t2 - cellStepY), N);
        const auto H = [this, M](int r, int c) {
            return displacement[(static_cast<std::size_t>(r) * M + c) * 3 + 2];
        };
        slopeX = slopeDivisorX.Divide((H(row, columnPlus) - H(row, columnMinus)) * scale);
        slopeY = slopeDivisorY.Divide((H(rowPlus, column) - H(rowMinus, column)) * scale);
    }

    Vector3 n(-slopeX, -slopeY, 1.0);
    n.Normalize();
    if (curved) {
        Vector3 world = e1 * n.x + e2 * n.y + up * n.z;
        world.Normalize();
        normal = world;
    } else {
        normal = grid->GetInverseBasis() * n;
    }
    return height;
}

float FFTWaterModel::GetDepthAtPoint(const Vector3& point, ProjectedGrid* grid)
{
    if (!grid) return 1000.0f;

    // The grid's depth (ProjectedGrid::GetDepth without the floor normal, which is not needed).
    const WaterModel* model = grid->GetWaterModel();
    const float result = model ? model->depth : 0.0f;

    if (heightMapCopy && environment && heightMapWidth > 0 && heightMapHeight > 0) {
        const Vector4 texture = heightMapMatrix * Vector4(point, 1.0);
        const double hx = texture.x;
        const double hy = texture.y;
        if (hx >= 0.0 && hx <= 1.0 && hy >= 0.0 && hy <= 1.0) {
            // Texture coordinate 1 is the far edge of the last texel.
            const int x = std::min(static_cast<int>(hx * heightMapWidth), heightMapWidth - 1);
            const int y = std::min(static_cast<int>(hy * heightMapHeight), heightMapHeight - 1);
            const float floor =
                heightMapCopy[static_cast<std::size_t>(y) * heightMapWidth + static_cast<std::size_t>(x)];
            return static_cast<float>(environment->GetSeaLevel()) - floor;
        }
    }
    return result;
}

float FFTWaterModel::GetBreakingWaveHeight(const Vector3& point, ProjectedGrid* grid, float depthHere,
                                           float timeNow)
{
    if (!grid || !heightMapCopy || !environment) return 0.0f;
    const BreakingWavesParameters& bw = environment->GetBreakingWavesParameters();
    const float L = bw.wavelength;
    const float V = bw.wavelengthVariance;
    const float A = bw.amplitude;
    const float W = bw.surgeDepth;
    const float sigma = bw.steepnessVariance;
    const float omegaB = bw.phaseConstant;
    const float kappa = bw.kexp;
    if (A <= 0.0f || L <= 0.0f || kappa <= 0.0f) return 0.0f;

    const float d = std::max(depthHere, 1.0f);
    const float m = std::max(d, W);
    const float halfL = L / 2.0f;
    const float Lp = L + V * ((d - halfL) / halfL + (d + 10.0f * m));
    if (Lp <= 0.0f) return 0.0f;

    const Matrix3& basis = grid->GetBasis();
    const Vector3 p = basis * point;
    const Vector3 q = basis * bw.direction;
    const float x = static_cast<float>(p.x * q.x + p.y * q.y);

    const float b = (std::sin(6.2831855f * x / Lp + omegaB * timeNow) + 1.0f) / 2.0f;
    const float halfKappa = kappa / 2.0f;
    const float e = (1.0f + sigma) * (d - halfKappa) / halfKappa + kappa;
    return A * std::pow(b, e);
}

const SprayVector& FFTWaterModel::GetSprays()
{
    if (fft && fft->IsEndToEnd()) return fft->GetSprays();

    float threshold = 1.0f;
    Configuration::GetFloatValue("fft-spray-threshold", threshold);
    sprays.clear();
    if (!displacement || !slopeFoam) return sprays;

    const int M = dimY;
    const int N = dimX;
    const std::size_t limit = sprays.max_size();
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) {
            const std::size_t p = static_cast<std::size_t>(i) * M + j;
            if (!(slopeFoam[p * 3 + 2] > threshold)) continue;
            if (sprays.size() >= limit) return sprays;
            const float* disp = displacement + p * 3;
            // The texel's own position in the patch, plus its displacement.
            const float x = static_cast<float>(j) / static_cast<float>(M) * sizeX + disp[0];
            const float y = static_cast<float>(i) / static_cast<float>(N) * sizeY + disp[1];
            sprays.push_back(Vector3(x, y, disp[2]));
        }
    }
    return sprays;
}

} // namespace Wavora
