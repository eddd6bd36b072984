// A stand-in Direct3D 9 device with a resources folder and a projected grid on it, for the tests of
// the Direct3D 9 water and lighting models: they take their parameters from the grid's effects (or
// from small effects of the test's own) and their textures from the scene's folder.
#ifndef WAVORA_TEST_DIRECTX9_MODEL_TEST_SUPPORT_H
#define WAVORA_TEST_DIRECTX9_MODEL_TEST_SUPPORT_H

#include <d3d9.h>
#include <d3dx9.h>

#include "standin/D3D9StandIn.h"
#include "standin/FaultInjection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DirectX9/ProjectedGridDirectX9.h"
#include "DirectX9DeviceTestSupport.h"
#include "TestScene.h"

namespace DirectX9ModelTest {

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        DirectX9Test::CreateFactoryAndDevice(64, 64, d3d, device, params);
    }

    // Everything of the library must be gone by now: the device and the factory count down to 0.
    void TearDown() override
    {
        WavoraStandIn::ClearFaults();
        for (ID3DXEffect* effect : effects) effect->Release();
        effects.clear();
        grid.reset();
        scene.reset();
        DirectX9Test::ReleaseDeviceAndFactory(device, d3d);
    }

    // A scene on the device with the given staged files and files of the test's own.
    void MakeScene(Wavora::Renderer renderer, const std::vector<std::string>& staged,
                   const std::vector<std::pair<std::string, std::string> >& files = {},
                   const std::string& config = "", double worldUnits = 1.0)
    {
        grid.reset();
        scene.reset();
        WavoraTest::TestScene::Options options;
        options.renderer = renderer;
        options.device = device;
        options.config = "fft-grid-dimension-x = 32\nfft-grid-dimension-y = 32\nfft-force-cpu = yes\n" + config;
        options.stagedCopies = staged;
        options.files = files;
        options.worldUnits = worldUnits;
        options.windSpeed = 10.0;
        scene.reset(new WavoraTest::TestScene(options));
        ASSERT_EQ(scene->initializeResult, 0);
    }

    // A projected grid of the scene with its effects (flat, Gerstner or FFT).
    void MakeGrid(Wavora::WaterModelType type)
    {
        grid.reset(new Wavora::ProjectedGridDirectX9(false));
        ASSERT_TRUE(grid->Initialize(scene->environment, type, 16));
    }

    // An effect of the test's own, compiled with the Direct3D 9 dialect macros; released at the end.
    ID3DXEffect* Compile(const std::string& source)
    {
        static const D3DXMACRO macros[] = {{"DX9", "1"}, {"PS30", "1"}, {"VS30", "1"}, {nullptr, nullptr}};
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffect(device, source.c_str(), static_cast<UINT>(source.size()), macros,
                                            nullptr, 0, nullptr, &effect, &errors);
        if (errors) {
            ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        EXPECT_EQ(hr, D3D_OK);
        if (effect) effects.push_back(effect);
        return effect;
    }

    // The shaders and technique every small effect ends with.
    static std::string EffectTail()
    {
        return "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
               "float4 PS() : COLOR { return float4(1.0, 1.0, 1.0, 1.0); }\n"
               "technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n";
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    std::unique_ptr<WavoraTest::TestScene> scene;
    std::unique_ptr<Wavora::ProjectedGridDirectX9> grid;
    std::vector<ID3DXEffect*> effects;
};

} // namespace DirectX9ModelTest

#endif
