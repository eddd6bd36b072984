// State and behaviour shared by the fake end-to-end plug-ins (CUDA, OpenCL, DirectCompute).
// Everything is compiled into each plug-in with hidden visibility; nothing here is exported.
#ifndef WAVORA_TEST_FAKE_PLUGIN_STATE_H
#define WAVORA_TEST_FAKE_PLUGIN_STATE_H

#include "Allocator.h"
#include "FFTPluginInterface.h"
#include "FakePluginEcho.h"

#include <cstdint>

namespace FakePlugin {

inline double PointerBits(const void* pointer)
{
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(pointer));
}

inline bool IsPowerOfTwo(unsigned int n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

// Results follow simple rules so that tests can ask for success or failure through the arguments:
// - Setup fails unless nx and ny are powers of two (2 or more);
// - TransformEndToEnd fails for a null H0;
// - UpdateOutputTextures succeeds only after a successful TransformEndToEnd;
// - SetOutputTextures fails when either texture is null (0 for OpenGL names);
// - D3D9DeviceLost succeeds only while Direct3D 9 textures are set; D3D9DeviceReset fails for a
//   null device.
class State {
public:
    State() : scratch(nullptr), transformed(false), d3d9TexturesSet(false)
    {
        for (int i = 0; i < ECHO_COUNT; ++i) echo[i] = Wavora::Vector3();
    }

    ~State() { ReleaseScratch(); }

    bool Setup(unsigned int nx, unsigned int ny, int transformCount, Wavora::ResourceLoader* loader,
               const Wavora::FFTSetupParameters* parameters)
    {
        echo[ECHO_LOADER].x = loader ? 1.0 : 0.0;
        echo[ECHO_LOADER].y += 1.0;
        echo[ECHO_SIZES] = Wavora::Vector3(nx, ny, transformCount);
        if (!parameters) return false;
        const Wavora::FFTSetupParameters& p = *parameters;
        echo[ECHO_WORLD] = Wavora::Vector3(p.worldSizeX, p.worldSizeY, p.worldUnits);
        echo[ECHO_FLAGS] = Wavora::Vector3(p.enableHeightReads, p.enableSpray, p.enableMultiGPU);
        echo[ECHO_SPRAY].x = p.sprayThreshold;
        echo[ECHO_SPRAY].y = p.graphicsAPI;
        echo[ECHO_DEVICES] = Wavora::Vector3(PointerBits(p.d3d9Device), PointerBits(p.d3d11Device),
                                             p.reserved);
        ReleaseScratch();
        scratch = Wavora::GetCurrentAllocator()->Allocate(SCRATCH_BYTES);
        return IsPowerOfTwo(nx) && IsPowerOfTwo(ny);
    }

    // releaseSprays: also return the spray list's storage (for objects that are never destroyed).
    void Cleanup(bool releaseSprays)
    {
        echo[ECHO_LOADER].z += 1.0;
        ReleaseScratch();
        if (releaseSprays) Wavora::SprayVector().swap(sprays);
    }

    bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness, float depth,
                           float loopPeriod, bool h0Changed)
    {
        echo[ECHO_TIME] = Wavora::Vector3(time, dt, choppiness);
        echo[ECHO_DEPTH] = Wavora::Vector3(depth, loopPeriod, h0Changed);
        echo[ECHO_H0].z += 1.0;
        transformed = h0 != nullptr;
        if (!h0) return false;
        echo[ECHO_H0].x = h0[0];
        echo[ECHO_H0].y = h0[1];
        return true;
    }

    bool UpdateOutputTextures() { return transformed; }

    bool SetTextures(double displacement, double slopeFoam)
    {
        echo[ECHO_TEXTURES] =
            Wavora::Vector3(displacement, slopeFoam, echo[ECHO_TEXTURES].z + 1.0);
        return displacement != 0.0 && slopeFoam != 0.0;
    }

    bool SetD3D9Textures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam)
    {
        d3d9TexturesSet = SetTextures(PointerBits(displacement), PointerBits(slopeFoam));
        return d3d9TexturesSet;
    }

    bool D3D9DeviceLost()
    {
        echo[ECHO_DEVICE_CALLS].x += 1.0;
        const bool ok = d3d9TexturesSet;
        d3d9TexturesSet = false;
        return ok;
    }

    bool D3D9DeviceReset(IDirect3DDevice9* device)
    {
        echo[ECHO_DEVICE_CALLS].y += 1.0;
        echo[ECHO_DEVICE_CALLS].z = PointerBits(device);
        return device != nullptr;
    }

    float SampleHeight(float u, float v, bool interpolate) { return Height(u, v, interpolate); }

    void SampleDisplacement(float u, float v, float* dx, float* dy, bool)
    {
        if (dx) *dx = 2.0f * u;
        if (dy) *dy = 3.0f * v;
    }

    const Wavora::SprayVector& GetSprays(bool parallel)
    {
        echo[ECHO_SPRAY].z = parallel ? 1.0 : 0.0;
        sprays.assign(echo, echo + ECHO_COUNT);
        return sprays;
    }

private:
    void ReleaseScratch()
    {
        if (scratch) Wavora::GetCurrentAllocator()->Free(scratch);
        scratch = nullptr;
    }

    void* scratch;
    bool transformed;
    bool d3d9TexturesSet;
    Wavora::Vector3 echo[ECHO_COUNT];
    Wavora::SprayVector sprays;
};

} // namespace FakePlugin

#endif
