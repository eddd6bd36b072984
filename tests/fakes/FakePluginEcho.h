// Shared by the fake FFT plug-ins and the tests that drive them.
//
// A fake end-to-end plug-in reports what it received through its spray list (the one channel the
// interface already has from plug-in to library): GetSprays returns an "echo" of the set-up
// parameters and of the last calls, one Vector3 per slot below.
#ifndef WAVORA_TEST_FAKE_PLUGIN_ECHO_H
#define WAVORA_TEST_FAKE_PLUGIN_ECHO_H

namespace FakePlugin {

enum EchoSlot {
    ECHO_SIZES = 0,        // (nx, ny, transformCount) of Setup
    ECHO_WORLD,            // (worldSizeX, worldSizeY, worldUnits)
    ECHO_FLAGS,            // (enableHeightReads, enableSpray, enableMultiGPU)
    ECHO_SPRAY,            // (sprayThreshold, graphicsAPI, the parallel flag of this GetSprays)
    ECHO_DEVICES,          // (d3d9Device, d3d11Device, reserved byte) as integers
    ECHO_TIME,             // (time, dt, choppiness) of the last TransformEndToEnd
    ECHO_DEPTH,            // (depth, loopPeriod, h0Changed) of the last TransformEndToEnd
    ECHO_H0,               // (h0[0], h0[1], number of TransformEndToEnd calls)
    ECHO_TEXTURES,         // (displacement, slopeFoam, number of SetOutputTextures calls)
    ECHO_DEVICE_CALLS,     // (D3D9DeviceLost calls, D3D9DeviceReset calls, last reset device)
    ECHO_LOADER,           // (loader given to Setup was non-null, Setup calls, Cleanup calls)
    ECHO_COUNT
};

// Size of the scratch block a fake takes from its allocator in Setup and returns in Cleanup, so
// that a recording allocator can tell Cleanup from the destructor.
const unsigned int SCRATCH_BYTES = 4321;

// The fake's height field: 1 + 100 u + 10 v (+ 0.5 when interpolating) inside [0, 1) x [0, 1),
// 0 outside, as the real plug-ins answer outside the patch.
inline float Height(float u, float v, bool interpolate)
{
    if (u < 0.0f || u >= 1.0f || v < 0.0f || v >= 1.0f) return 0.0f;
    return 1.0f + 100.0f * u + 10.0f * v + (interpolate ? 0.5f : 0.0f);
}

} // namespace FakePlugin

#endif
