// A fake OpenCL plug-in: the real exports and interface, no OpenCL. Compatible with every renderer
// but Direct3D 11 (the plug-in has no Direct3D 11 path).
#define WAVORA_BUILDING_PLUGIN
#include "FakePluginState.h"
#include "WavoraTypes.h"

namespace {

class FakeOpenCL final : public Wavora::IFFTOpenCL {
public:
    void Cleanup() override { state.Cleanup(false); }
    bool Setup(unsigned int nx, unsigned int ny, int transformCount, Wavora::ResourceLoader* loader,
               const Wavora::FFTSetupParameters* parameters) override
    {
        return state.Setup(nx, ny, transformCount, loader, parameters);
    }
    bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness, float depth,
                           float loopPeriod, bool h0Changed) override
    {
        return state.TransformEndToEnd(h0, time, dt, choppiness, depth, loopPeriod, h0Changed);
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
};

} // namespace

extern "C" Wavora::IFFTOpenCL* GetIFFTOpenCL(Wavora::Allocator* allocator)
{
    Wavora::SetCurrentAllocator(allocator);
    return new FakeOpenCL();
}

extern "C" bool IsCompatibleOpenCL(int renderer)
{
    return renderer != static_cast<int>(Wavora::DIRECT3D11);
}
