// The build's family switches: a family folder added through wavora_add_renderer_family() puts its
// table into the Ocean's factory table through its macro, and Ocean::Create builds through it.
//
// This program links tests/fakes/DirectX9, a test-only family in the Direct3D 9 slot, with its own
// copy of the family table built with the library's families plus that one.
#include "RendererFamily.h"

#include <gtest/gtest.h>

#include "Ocean.h"
#include "OceanTestSupport.h"
#include "ProjectedGrid.h"

#ifdef WAVORA_TEST_FAKE_DIRECTX9_FAMILY
#include "DirectX9/DirectX9RendererFamily.h"
#endif

namespace {

#ifdef WAVORA_TEST_FAKE_DIRECTX9_FAMILY

TEST(RendererFamilyBuild, ASwitchedOnFamilyFillsItsRowsForEveryRendererValueOfTheFamily)
{
    const Wavora::RendererFamily& fake = Wavora::GetDirectX9RendererFamily();
    for (Wavora::Renderer renderer : {Wavora::DIRECT3D9, Wavora::DIRECT3D9_DEFAULT_POOL}) {
        const Wavora::RendererFamily* row = Wavora::GetRendererFamily(renderer);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->CreateProjectedGrid, fake.CreateProjectedGrid);
        EXPECT_EQ(row->CreateWakeManager, fake.CreateWakeManager);
        EXPECT_EQ(row->CreateGerstnerWaterModel, fake.CreateGerstnerWaterModel);
        EXPECT_EQ(row->CreateFFTWaterModel, fake.CreateFFTWaterModel);
    }
    // A family that is switched off keeps an empty row.
#ifndef WAVORA_RENDERER_DIRECTX11
    const Wavora::RendererFamily* d3d11 = Wavora::GetRendererFamily(Wavora::DIRECT3D11);
    ASSERT_NE(d3d11, nullptr);
    EXPECT_EQ(d3d11->CreateProjectedGrid, nullptr);
    EXPECT_EQ(d3d11->CreateFFTWaterModel, nullptr);
#endif
}

TEST(RendererFamilyBuild, TheLibrarysOwnFamiliesStayInstalledBesideIt)
{
    const Wavora::RendererFamily* gl = Wavora::GetRendererFamily(Wavora::OPENGL_CORE_B);
    ASSERT_NE(gl, nullptr);
#ifdef WAVORA_RENDERER_OPENGL
    EXPECT_NE(gl->CreateProjectedGrid, nullptr);
    EXPECT_NE(gl->CreateSprayManager, nullptr);
    EXPECT_NE(gl->CreateLightingModel, nullptr);
#else
    EXPECT_EQ(gl->CreateProjectedGrid, nullptr);
#endif
    const Wavora::RendererFamily* base = Wavora::GetRendererFamily(Wavora::NO_RENDERER);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->CreateProjectedGrid, Wavora::GetBaseRendererFamily().CreateProjectedGrid);
}

TEST(RendererFamilyBuild, OceanCreateBuildsItsComponentsThroughTheSwitchedOnFamily)
{
    static int device;
    OceanTest::Scene::Options options;
    options.renderer = Wavora::DIRECT3D9;
    options.device = &device;
    OceanTest::Scene scene(options);
    ASSERT_EQ(scene.initializeResult, 0);

    const FakeDirectX9Family::Counts before = FakeDirectX9Family::GetCounts();
    Wavora::Ocean* ocean = Wavora::Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false);
    ASSERT_NE(ocean, nullptr);
    const FakeDirectX9Family::Counts after = FakeDirectX9Family::GetCounts();
    EXPECT_EQ(after.grids, before.grids + 1);
    EXPECT_EQ(after.wakeManagers, before.wakeManagers + 1);
    EXPECT_EQ(after.fftModels, before.fftModels + 1);
    ASSERT_NE(ocean->GetProjectedGrid(), nullptr);
    EXPECT_NE(ocean->GetWaterModel(), nullptr);
    EXPECT_EQ(ocean->GetSprayManager(), nullptr);
    delete ocean;
}

#else

TEST(RendererFamilyBuild, ARealDirect3D9FamilyIsBuilt)
{
    GTEST_SKIP() << "The Direct3D 9 family is compiled into the library, so the test-only family is not.";
}

#endif

} // namespace
