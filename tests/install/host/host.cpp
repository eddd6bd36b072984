// A host of the installed package: it sees the public headers only, reads the installed resources
// folder's configuration and simulates a sea without drawing it. Beyond the heights it uses what a
// host reaches through the public headers: the FFT back end chosen by the library, the swells and
// spectrum of the FFT water model, the wake manager with a circular wave and a Kelvin wake, and a
// setting changed at run time with Configuration::Set. It includes the library's headers as
// <Wavora/...>, with headers of its own under the same names (own/Vector3.h, own/Matrix4.h) first
// on its include path.
//   host <resources folder for the ocean> <expected back end: ipp or cpu>
// Exits 0 when every check holds; otherwise prints what failed and exits 1.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <Wavora/CircularWave.h>
#include <Wavora/Configuration.h>
#include <Wavora/Environment.h>
#include <Wavora/FFTWaterModel.h>
#include <Wavora/KelvinWake.h>
#include <Wavora/Matrix4.h>
#include <Wavora/Ocean.h>
#include <Wavora/ResourceLoader.h>
#include <Wavora/SwellDescription.h>
#include <Wavora/Vector3.h>
#include <Wavora/WakeManager.h>
#include <Wavora/WavoraTypes.h>
#include <Wavora/WindFetch.h>

// The host's own Vector3.h and Matrix4.h (own/, first on its include path): these includes get
// them, and the library's headers above still get the library's.
#include "Matrix4.h"
#include "Vector3.h"

static_assert(sizeof(Host::Vector3) == 3 * sizeof(float), "the host's own Vector3.h");
static_assert(sizeof(Host::Matrix4) == 16 * sizeof(float), "the host's own Matrix4.h");

#if __has_include("GLFunctions.h") || __has_include("Platform/Platform.h") || \
    __has_include("ProjectedGridOpenGL.h") || __has_include("FFTPluginProxy.h") || \
    __has_include("FFTIPP.h") || __has_include("DLLModule.h")
#error "A private header of the library is on the host's include path"
#endif

namespace {

const char* const kIPPName = "Intel Integrated Performance Primitives";
const char* const kCPUName = "CPU-based FFTSS library";

int g_failures = 0;

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++g_failures;
    }
}

// Whether an environment initialises on the resources folder (its "Wavora.config" loads).
bool Initialises(const char* resources)
{
    Wavora::ResourceLoader loader(resources);
    Wavora::Environment environment;
    return environment.Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, &loader, nullptr,
                                  false) == Wavora::Environment::INITIALIZE_OK;
}

float HeightAt(Wavora::Ocean* ocean, double x, double y, bool wakes)
{
    float height = 0.0f;
    Wavora::Vector3 normal;
    if (!ocean->GetHeight(Wavora::Vector3(x, y, 50.0), Wavora::Vector3(0.0, 0.0, -1.0), height, normal,
                          false, wakes, true, true) ||
        !std::isfinite(height)) {
        return NAN;
    }
    return height;
}

// The sea's heights along a line across the patch.
std::vector<float> Profile(Wavora::Ocean* ocean)
{
    std::vector<float> heights;
    for (int i = 0; i < 40; ++i) heights.push_back(HeightAt(ocean, 13.0 * i - 200.0, 7.0 * i - 100.0, false));
    return heights;
}

double LargestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        worst = std::fmax(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    }
    return worst;
}

// The swells and the spectrum of the FFT water model behind Ocean::GetWaterModel. The model builds
// its swell bins (and takes its spreading) from the environment whenever its spectrum is rebuilt,
// so a host adds and clears swells on the environment and asks the model for a new spectrum.
void CheckSwells(Wavora::Ocean* ocean, Wavora::Environment& environment)
{
    Check(ocean->GetWaterModelType() == Wavora::FFT_JONSWAP, "the ocean runs the JONSWAP FFT model");
    Wavora::FFTWaterModel* model = static_cast<Wavora::FFTWaterModel*>(ocean->GetWaterModel());
    if (!model) {
        Check(false, "the ocean has a water model");
        return;
    }
    // Each step moves the clock by a millisecond (an update at an unchanged time does nothing); the
    // sea itself moves by a few millimetres meanwhile.
    double t = 3.0;
    ocean->UpdateSimulation(t);
    const std::vector<float> calm = Profile(ocean);

    // A 2 m swell of 120 m wavelength from the north-east raises and lowers the whole line.
    Wavora::SwellDescription swell;
    swell.wavelength = 120.0f;
    swell.height = 2.0f;
    swell.direction = 0.7f;
    environment.AddSwell(swell);
    model->RegenerateSpectrum();
    ocean->UpdateSimulation(t += 1e-3);
    const std::vector<float> withSwell = Profile(ocean);
    const double change = LargestDifference(calm, withSwell);
    std::printf("largest change of the sea under the swell: %g m\n", change);
    Check(std::isfinite(change) && change > 0.5, "the swell changes the sea by a good part of its height");

    // Without it the sea is the calm one again.
    environment.ClearSwells();
    model->ClearSwells();
    model->RegenerateSpectrum();
    ocean->UpdateSimulation(t += 1e-3);
    const double back = LargestDifference(calm, Profile(ocean));
    std::printf("largest difference from the sea before the swell once it is cleared: %g m\n", back);
    Check(std::isfinite(back) && back < 0.05 * change, "clearing the swell gives the sea without it back");

    // Likewise the spreading: the rebuild takes the environment's choice.
    environment.SetOmnidirectionalSpectrum(true);
    model->SetOmnidirectional(true);
    model->RegenerateSpectrum();
    model->UpdateHeightMap(&environment);
    ocean->UpdateSimulation(t += 1e-3);
    const double omni = LargestDifference(calm, Profile(ocean));
    Check(std::isfinite(omni) && omni > 0.05, "an omnidirectional sea differs from the wind-driven one");
}

// A host without a renderer drives the wake manager itself: it gives it the environment and
// advances it with its own clock. The circular wave raises the water on its ring; the Kelvin wake,
// placed by the host with its own ship position, is kept and drawn nearest first.
void CheckWakes(Wavora::Ocean* ocean, Wavora::Environment& environment)
{
    Wavora::WakeManager* wakes = ocean->GetWakeManager();
    if (!wakes) {
        Check(false, "the ocean has a wake manager");
        return;
    }
    Check(wakes->Initialize(nullptr, nullptr, &environment), "the wake manager initialises");

    const double t = 5.0;
    ocean->UpdateSimulation(t);
    const double ringX = 40.0 + 30.0, ringY = -20.0;
    const float before = HeightAt(ocean, ringX, ringY, true);

    // The disturbances' class-wide settings are the producer's (a ship object, say): here a
    // circular wave of up to 1 m that never decays, and no fade-in.
    Wavora::CircularWave::amplitudeScale = 1.0;
    Wavora::CircularWave::maximumAmplitude = 1.0;
    Wavora::CircularWave::minimumAmplitude = 0.01;
    Wavora::CircularWave::fadeInTime = 0.0;

    Wavora::CircularWave* wave = new Wavora::CircularWave();
    wave->position = Wavora::Vector3(40.0, -20.0, 0.0);
    wave->startRadius = 30.0;
    wave->velocity = 0.0;
    wave->wavelength = 20.0;
    wave->startTime = t - 10.0;
    wave->decayExponent = 0.0;
    wakes->AddDisturbance(wave);  // the manager owns it from here on

    Wavora::KelvinWake* kelvin = new Wavora::KelvinWake();
    kelvin->position = Wavora::Vector3(-60.0, 10.0, 0.0);
    kelvin->hasShipPosition = true;
    kelvin->shipPosition = Wavora::Vector3(-20.0, 10.0, 0.0);
    kelvin->amplitude = 0.5;
    wakes->AddDisturbance(kelvin);

    wakes->Update(environment.GetCameraPosition(), t, &environment);
    Check(wakes->GetSources().size() == 2, "the wake manager keeps both wakes");
    const float after = HeightAt(ocean, ringX, ringY, true);
    const float seaOnly = HeightAt(ocean, ringX, ringY, false);
    std::printf("height on the ring: %g without the wave, %g with it\n", static_cast<double>(before),
                static_cast<double>(after));
    Check(std::fabs(seaOnly - before) < 1e-4, "without wakes the height stays the sea's own");
    Check(std::fabs(after - before - 1.0f) < 1e-3, "the circular wave raises the water on its ring by its 1 m");
    const float atCentre = HeightAt(ocean, 40.0, -20.0, true) - HeightAt(ocean, 40.0, -20.0, false);
    Check(std::fabs(atCentre) < 1e-6, "the wave adds nothing at its centre");

    int circular = 0, kelvinWakes = 0;
    for (const Wavora::WaterDisturbance* d : wakes->GetRenderList()) {
        if (d->type == Wavora::CIRCULAR_WAVE) ++circular;
        if (d->type == Wavora::KELVIN_WAKE) {
            ++kelvinWakes;
            Check(static_cast<const Wavora::KelvinWake*>(d)->amplitude == 0.5, "the Kelvin wake keeps its amplitude");
        }
    }
    Check(circular == 1 && kelvinWakes == 1, "both wakes are in the render list");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "ipp") != 0 && std::strcmp(argv[2], "cpu") != 0)) {
        std::fprintf(stderr, "usage: host <resources folder> ipp|cpu\n");
        return 2;
    }
    const bool expectIPP = std::strcmp(argv[2], "ipp") == 0;
    if (!Initialises(WAVORA_INSTALLED_RESOURCES)) {
        std::fprintf(stderr, "the installed resources folder %s does not initialise\n",
                     WAVORA_INSTALLED_RESOURCES);
        return 1;
    }

    Wavora::ResourceLoader loader(argv[1]);
    Wavora::Environment environment;
    if (environment.Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, &loader, nullptr, false) !=
        Wavora::Environment::INITIALIZE_OK) {
        return 1;
    }
    Wavora::WindFetch wind;
    wind.SetWind(10.0, 0.8);
    environment.AddWindFetch(wind);
    Wavora::Matrix4 view;
    view.m[14] = -20.0;
    environment.SetCameraMatrix(view.m);

    Wavora::Ocean* ocean = Wavora::Ocean::Create(&environment, Wavora::FFT_JONSWAP, false, false);
    if (!ocean) return 1;
    const char* technique = ocean->GetFFTTechniqueName();
    std::printf("FFT back end: %s\n", technique ? technique : "(none)");
    Check(technique && std::strcmp(technique, expectIPP ? kIPPName : kCPUName) == 0,
          "the expected FFT back end runs the sea");

    bool ok = true;
    float height = 0.0f;
    for (int frame = 1; frame <= 5; ++frame) {
        ocean->UpdateSimulation(frame / 60.0);
        height = HeightAt(ocean, 10.0, 0.0, false);
        ok = std::isfinite(height) && ok;
    }
    Check(ok && height != 0.0f, "a finite, moving sea height");
    std::printf("sea height %g\n", static_cast<double>(height));

    CheckSwells(ocean, environment);
    CheckWakes(ocean, environment);
    delete ocean;

    // A setting changed while the library runs: the next ocean no longer takes the IPP back end.
    Wavora::Configuration::Set("disable-ipp", "yes");
    Wavora::Ocean* second = Wavora::Ocean::Create(&environment, Wavora::FFT_JONSWAP, false, false);
    Check(second != nullptr, "a second ocean is made");
    if (second) {
        const char* name = second->GetFFTTechniqueName();
        Check(name && std::strcmp(name, kCPUName) == 0, "with disable-ipp set, the CPU back end runs");
        delete second;
    }

    if (g_failures) {
        std::fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
