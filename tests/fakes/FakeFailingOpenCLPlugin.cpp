// A fake OpenCL plug-in whose GPU work breaks down while the sea is running: set-up succeeds and
// the first end-to-end transform too, every later transform fails (as a lost or hung device
// would). The library is expected to give up the GPU back end and rebuild the water model on the
// CPU. Otherwise it behaves like the ordinary fake OpenCL plug-in.
#define WAVORA_BUILDING_PLUGIN
#include "FakePluginState.h"
#include "WavoraTypes.h"

namespace {

class FailingOpenCL final : public Wavora::IFFTOpenCL {
public:
    FailingOpenCL() : transforms(0) {}

    void Cleanup() override { state.Cleanup(false); }
    bool Setup(unsigned int nx, unsigned int ny, int transformCount, Wavora::ResourceLoader* loader,
               const Wavora::FFTSetupParameters* parameters) override
    {
        return state.Setup(nx, ny, transformCount, loader, parameters);
    }
    bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness, float depth,
                           float loopPeriod, bool h0Changed) override
    {
        const bool ok =
            state.TransformEndToEnd(h0, time, dt, choppiness, depth, loopPeriod, h0Changed);
        return ok && ++transforms <= 1;
    }
    bool UpdateOutputTextures() override { return state.UpdateOutputTextures(); }
    bool SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam) override
    {
        return state.SetD3D9Textures(displacement, slopeFoam);
    }
    bool SetOutputTextures(unsigned int displacement, unsigned int slopeFoam) override
    {
        return state.SetTextures(displacement, slopeFoam);
    }
    bool D3D9DeviceLost() override { return state.D3D9DeviceLost(); }
    bool D3D9DeviceReset(IDirect3DDevice9* device) override { return state.D3D9DeviceReset(device); }
    float SampleHeight(float u, float v, bool interpolate) override
    {
        return state.SampleHeight(u, v, interpolate);
    }
    void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate) override
    {
        state.SampleDisplacement(u, v, dx, dy, interpolate);
    }
    const Wavora::SprayVector& GetSprays(bool parallel) override { return state.GetSprays(parallel); }

private:
    FakePlugin::State state;
    int transforms;
};

} // namespace

extern "C" Wavora::IFFTOpenCL* GetIFFTOpenCL(Wavora::Allocator* allocator)
{
    Wavora::SetCurrentAllocator(allocator);
    return new FailingOpenCL();
}

extern "C" bool IsCompatibleOpenCL(int)
{
    return true;
}
