// A fake CUDA plug-in: the real exports and interface, no GPU. FAKE_CUDA_COMPATIBLE sets the
// answer of its compatibility export.
#define WAVORA_BUILDING_PLUGIN
#include "FakePluginState.h"

namespace {

class FakeCUDA final : public Wavora::IFFTCUDA {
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
    bool SetOutputTextures(ID3D11Texture2D* displacement, ID3D11Texture2D* slopeFoam) override
    {
        return state.SetTextures(FakePlugin::PointerBits(displacement),
                                 FakePlugin::PointerBits(slopeFoam));
    }
    bool SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam) override
    {
        return state.SetD3D9Textures(displacement, slopeFoam);
    }
    bool SetOutputTextures(unsigned int displacement, unsigned int slopeFoam) override
    {
        return state.SetTextures(displacement, slopeFoam);
    }
    bool UpdateOutputTextures() override { return state.UpdateOutputTextures(); }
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

extern "C" Wavora::IFFTCUDA* GetIFFTCUDA(Wavora::Allocator* allocator)
{
    Wavora::SetCurrentAllocator(allocator);
    return new FakeCUDA();
}

extern "C" bool IsCompatible()
{
    return FAKE_CUDA_COMPATIBLE != 0;
}
