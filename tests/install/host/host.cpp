// A host of the installed package: it sees the public headers only, reads the installed resources
// folder's configuration and simulates a sea without drawing it.
//   host <resources folder for the ocean>
#include <cmath>
#include <cstdio>

#include "Environment.h"
#include "Matrix4.h"
#include "Ocean.h"
#include "ResourceLoader.h"
#include "Vector3.h"
#include "WavoraTypes.h"
#include "WindFetch.h"

#if __has_include("GLFunctions.h") || __has_include("Platform/Platform.h") || \
    __has_include("ProjectedGridOpenGL.h") || __has_include("FFTWaterModel.h")
#error "A private header of the library is on the host's include path"
#endif

namespace {

// Whether an environment initialises on the resources folder (its "Wavora.config" loads).
bool Initialises(const char* resources)
{
    Wavora::ResourceLoader loader(resources);
    Wavora::Environment environment;
    return environment.Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, &loader, nullptr,
                                  false) == Wavora::Environment::INITIALIZE_OK;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: host <resources folder>\n");
        return 2;
    }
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

    Wavora::Ocean* ocean = Wavora::Ocean::Create(&environment, Wavora::FFT_JONSWAP, false, false);
    if (!ocean) return 1;
    Wavora::Matrix4 view;
    view.m[14] = -20.0;
    environment.SetCameraMatrix(view.m);
    bool ok = true;
    float height = 0.0f;
    for (int frame = 1; frame <= 5; ++frame) {
        ocean->UpdateSimulation(frame / 60.0);
        Wavora::Vector3 normal;
        ok = ocean->GetHeight(Wavora::Vector3(10.0, 0.0, 50.0), Wavora::Vector3(0.0, 0.0, -1.0),
                              height, normal, true, true, false, true) && ok;
    }
    delete ocean;
    if (!ok || !std::isfinite(height) || height == 0.0f) {
        std::fprintf(stderr, "no finite sea height (%g)\n", static_cast<double>(height));
        return 1;
    }
    std::printf("sea height %g\n", static_cast<double>(height));
    return 0;
}
