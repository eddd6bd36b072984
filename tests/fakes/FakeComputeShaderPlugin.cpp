// A fake DirectCompute plug-in: the real export and interface, no Direct3D. Its object has no
// destructor slot; the library ends it with Cleanup and returns its memory with Free.
#define WAVORA_BUILDING_PLUGIN
#include "FakePluginState.h"

namespace {

class FakeComputeShader final : public Wavora::IFFTComputeShader {
public:
    // Cleanup releases everything the object holds, the spray list included, because the
    // library never runs a destructor on it.
    void Cleanup() override { state.Cleanup(true); }
    bool IsCompatible(ID3D11Device* device) override { return device != nullptr; }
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
    bool SetOutputTextures(Wavora::D3D11TextureRecord* displacement,
                           Wavora::D3D11TextureRecord* slopeFoam) override
    {
        return state.SetTextures(FakePlugin::PointerBits(displacement),
                                 FakePlugin::PointerBits(slopeFoam));
    }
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

extern "C" Wavora::IFFTComputeShader* GetIFFTComputeShader(Wavora::Allocator* allocator)
{
    Wavora::SetCurrentAllocator(allocator);
    return new FakeComputeShader();
}
