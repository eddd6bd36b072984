// The Gerstner water model: a small set of Gerstner waves with random wavelengths around a median
// wavelength and random directions around the wind. The grid shaders evaluate the waves from
// per-frame parameters; this class builds the wave table, rescales the amplitudes from the wind
// every frame (PrepShaders) and answers height queries on the CPU. The renderer subclasses bind the
// table to their shader, so the model needs a shader: there is no Gerstner model without a
// renderer.
//
// Configuration keys read by Initialize:
//   "num-gerstner-waves"                     int    4    number of waves
//   "gerstner-wave-steepness"                float  0.7  total steepness shared by the waves
//   "gerstner-median-wavelength-meters"      double 100  divided by the world units
//   "gerstner-median-amplitude-meters"       double 3    divided by the world units
//   "gerstner-directional-variance-degrees"  double 20   full width of the direction spread
//
// Wave convention (shared with the FFT model and the shaders): the phase of a wave is
// k (dir . (u, v)) + omega t with dir = (sin a, cos a), so its crests travel towards -dir.
#ifndef WAVORA_GERSTNER_WATER_MODEL_H
#define WAVORA_GERSTNER_WATER_MODEL_H

#include "WaterModel.h"

namespace Wavora {

// One wave: eight floats, in the order the shaders receive them.
struct GerstnerWave {
    float amplitude;  // A, world units
    float omega;      // angular frequency, radians per second
    float k;          // wave number 2 pi / wavelength
    float dirX;       // sin(angle + wind direction)
    float dirY;       // cos(angle + wind direction)
    float steepness;  // Gerstner steepness Q
    float angle;      // direction offset from the wind, radians
    float wavelength; // L, world units
};

class GerstnerWaterModel : public WaterModel {
public:
    // The WaterModel constructor; no waves until Initialize.
    explicit GerstnerWaterModel(Environment* env);
    ~GerstnerWaterModel() override;

    // The seed the environment's generator is restarted with before the wave table is drawn: the
    // default generator's own starting seed, so an environment's first ocean is not changed by it.
    static const unsigned int kWaveTableSeed = 1u;

    // Builds the wave table from the configuration and the environment's random generator,
    // restarted at kWaveTableSeed (two draws per wave: wavelength, then direction offset). Needs a
    // non-null shader (the patch shader is not used). False, with the reason logged, for a null
    // shader, no environment, a wave count below 1 or a median wavelength that is not positive.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader, bool enableHeightReads,
                    bool noGPGPU) override;

    // Stores the time, rescales the amplitudes from the wind speed at the camera and turns the
    // waves around the wind direction. False without an environment.
    bool PrepShaders(double time) override;

    // Height of the wave sum at the point (the point is not displaced horizontally) and the
    // surface normal in the world frame. highResolution is ignored. 0 (normal untouched) without an
    // environment or grid.
    float GetHeight(const Vector3& point, ProjectedGrid* grid, Vector3& normal,
                    bool highResolution) override;

    int GetNumWaves() const { return numWaves; }
    // The numWaves records (null before Initialize).
    const GerstnerWave* GetWaves() const { return waves; }
    double GetMedianWavelength() const { return medianWavelength; }
    double GetMedianAmplitude() const { return medianAmplitude; }
    double GetAmplitudeScale() const { return amplitudeScale; }
    double GetTime() const { return time; }

    // The local wave frame at a point: (u, v) coordinates of the point and the unit vectors of the
    // local x, y and up axes in the world frame (the FFT model uses the same frame). Flat worlds
    // take the grid's basis; curved worlds east = pole x up (or (1, 0, 0) x up at the poles) and
    // north = up x east.
    bool GetLocalFrame(const Vector3& point, ProjectedGrid* grid, double& u, double& v,
                       Vector3& xAxis, Vector3& yAxis, Vector3& upAxis) const;

protected:
    // Fields after those of WaterModel, in this order.
    int numWaves;            // number of waves
    GerstnerWave* waves;     // numWaves records (array new)
    double medianWavelength; // world units
    double medianAmplitude;  // world units
    double amplitudeScale;   // amplitude per unit of wavelength
    double time;             // time of the last PrepShaders, seconds
};

} // namespace Wavora

#endif
