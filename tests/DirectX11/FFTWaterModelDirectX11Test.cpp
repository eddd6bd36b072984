// The Direct3D 11 FFT water model on the stand-in: its two textures hold the CPU model's buffers
// texel for texel on square and oblong grids (read back from the device), a failed map skips the
// frame without leaving a texture mapped, a GPU back end gets unordered-access views and no staging
// copy, and the host's height map is copied back to system memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <d3d11.h>
#include <standin/D3D11StandIn.h>
#include <standin/FaultInjection.h>
#include <standin/LiveObjects.h>

#include "../FFTTestSupport.h"
#include "DLLModule.h"
#include "DirectX11/FFTWaterModelDirectX11.h"
#include "FFT.h"
#include "FFTComputeShader.h"
#include "OceanDirectX11TestSupport.h"
#include "Platform/Platform.h"

namespace {

using namespace OceanDX11Test;

Wavora::FFTWaterModelDirectX11* ModelOf(const OceanDirectX11& f)
{
    return dynamic_cast<Wavora::FFTWaterModelDirectX11*>(f.Grid()->GetWaterModel());
}

std::vector<float> Floats(ID3D11Texture2D* texture, UINT subresource)
{
    const std::vector<std::uint8_t> bytes = WavoraStandIn::ReadSubresource(texture, subresource);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D* texture)
{
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    return desc;
}

// The texels (RGB of four floats) that differ from the buffer (three floats per texel).
int Mismatches(const std::vector<float>& texels, const float* buffer, std::size_t count)
{
    if (texels.size() != count * 4) return -1;
    int bad = 0;
    for (std::size_t t = 0; t < count; ++t)
        for (int c = 0; c < 3; ++c) bad += texels[t * 4 + c] == buffer[t * 3 + c] ? 0 : 1;
    return bad;
}

TEST(FFTWaterModelDirectX11, TexturesHoldTheBuffersTexelForTexelOnSquareAndOblongGrids)
{
    // N rows (along y) by M columns (along x): the textures are M wide and N high.
    struct Grid {
        int rows, columns;
    };
    for (const Grid g : {Grid{32, 16}, Grid{16, 32}, Grid{32, 32}}) {
        SCOPED_TRACE(std::to_string(g.rows) + " x " + std::to_string(g.columns));
        WavoraTest::LogCapture log;
        OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP},
                         "fft-grid-dimension-x = " + std::to_string(g.rows) +
                             "\nfft-grid-dimension-y = " + std::to_string(g.columns) + "\ndo-foam = yes\n");
        SKIP_WITHOUT_DEVICE(f);
        ASSERT_NE(nullptr, f.ocean) << log.Text();
        Wavora::FFTWaterModelDirectX11* model = ModelOf(f);
        ASSERT_NE(nullptr, model);
        ASSERT_FALSE(model->IsEndToEnd());
        const Wavora::D3D11TextureRecord* d = model->GetDisplacementTexture();
        const Wavora::D3D11TextureRecord* s = model->GetSlopeFoamTexture();
        ASSERT_TRUE(d && s && d->texture && d->view && s->texture && s->view);

        // A CPU back end: a dynamic displacement texture, a default slope/foam chain written
        // through a staging copy, no unordered access.
        const D3D11_TEXTURE2D_DESC dd = DescOf(d->texture);
        EXPECT_EQ(UINT(g.columns), dd.Width);
        EXPECT_EQ(UINT(g.rows), dd.Height);
        EXPECT_EQ(DXGI_FORMAT_R32G32B32A32_FLOAT, dd.Format);
        EXPECT_EQ(1u, dd.MipLevels);
        EXPECT_EQ(D3D11_USAGE_DYNAMIC, dd.Usage);
        EXPECT_EQ(UINT(D3D11_CPU_ACCESS_WRITE), dd.CPUAccessFlags);
        EXPECT_EQ(UINT(D3D11_BIND_SHADER_RESOURCE), dd.BindFlags);
        const D3D11_TEXTURE2D_DESC sd = DescOf(s->texture);
        EXPECT_EQ(UINT(g.columns), sd.Width);
        EXPECT_EQ(UINT(g.rows), sd.Height);
        const UINT levels = static_cast<UINT>(std::log2(std::max(g.rows, g.columns))) + 1;
        EXPECT_EQ(levels, sd.MipLevels);
        EXPECT_EQ(D3D11_USAGE_DEFAULT, sd.Usage);
        EXPECT_EQ(UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET), sd.BindFlags);
        EXPECT_EQ(UINT(D3D11_RESOURCE_MISC_GENERATE_MIPS), sd.MiscFlags);
        ASSERT_NE(nullptr, s->staging);
        EXPECT_EQ(D3D11_USAGE_STAGING, DescOf(s->staging).Usage);
        EXPECT_EQ(levels, DescOf(s->staging).MipLevels);
        EXPECT_EQ(nullptr, d->staging);
        EXPECT_EQ(nullptr, d->unorderedView);
        EXPECT_EQ(nullptr, s->unorderedView);

        for (double t : {1.0, 2.0}) {
            const Image image = f.Draw(t);
            const std::size_t texels = std::size_t(g.rows) * g.columns;
            EXPECT_EQ(0, Mismatches(Floats(d->texture, 0), model->GetDisplacementBuffer(), texels)) << "t " << t;
            EXPECT_EQ(0, Mismatches(Floats(s->texture, 0), model->GetSlopeFoamBuffer(), texels)) << "t " << t;
            // The next level down is the chain rebuilt from the new slopes: the mean of 2 x 2 texels.
            const std::vector<float> top = Floats(s->texture, 0);
            const std::vector<float> next = Floats(s->texture, 1);
            ASSERT_EQ(texels, next.size());  // a quarter of the texels, four floats each
            const std::size_t w = std::size_t(g.columns);
            double worst = 0.0;
            for (std::size_t y = 0; y < std::size_t(g.rows) / 2; ++y)
                for (std::size_t x = 0; x < w / 2; ++x) {
                    const float mean = 0.25f * (top[((2 * y) * w + 2 * x) * 4] + top[((2 * y) * w + 2 * x + 1) * 4] +
                                                top[((2 * y + 1) * w + 2 * x) * 4] +
                                                top[((2 * y + 1) * w + 2 * x + 1) * 4]);
                    worst = std::max(worst, double(std::fabs(mean - next[(y * (w / 2) + x) * 4])));
                }
            EXPECT_LT(worst, 1e-4) << "t " << t;
        }
        // The sea's texture effect variables: the patch size and the grid's texel counts.
        ID3DX11Effect* effect = static_cast<ID3DX11Effect*>(f.Grid()->GetShader());
        float size[4] = {0, 0, 0, 0}, texelCounts[4] = {0, 0, 0, 0};
        effect->GetVariableByName("textureSize")->AsVector()->GetFloatVector(size);
        effect->GetVariableByName("fftGridSize")->AsVector()->GetFloatVector(texelCounts);
        EXPECT_EQ(256.0f, size[0]);
        EXPECT_EQ(256.0f, size[1]);
        EXPECT_EQ(float(g.columns), texelCounts[0]);
        EXPECT_EQ(float(g.rows), texelCounts[1]);
        float invDamping = 0.0f;
        effect->GetVariableByName("invDampingDistance")->AsScalar()->GetFloat(&invDamping);
        EXPECT_FLOAT_EQ(1.0f / model->GetDampingDistance(), invDamping);
        EXPECT_FALSE(RendererFailed(log)) << log.Text();
    }
}

TEST(FFTWaterModelDirectX11, AFailedMapSkipsTheFrameAndLeavesNothingMapped)
{
    // The first Map is the displacement texture's, the second the staging copy's.
    for (unsigned failing : {1u, 2u}) {
        SCOPED_TRACE("failing map " + std::to_string(failing));
        OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP});
        SKIP_WITHOUT_DEVICE(f);
        ASSERT_NE(nullptr, f.ocean);
        f.Draw(1.0);
        Image skipped;
        {
            WavoraTest::LogCapture log;
            WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("Map", failing));
            skipped = f.Draw(1.5);
            EXPECT_EQ(1u, fault.Hits());
            EXPECT_TRUE(log.Contains("Failed to map textures for writing.")) << log.Text();
        }
        // Nothing of the sea drawn in the failed frame.
        EXPECT_TRUE(skipped.IsClear(kWidth / 2, kHeight - 1));
        // The next frame maps both textures again and draws.
        WavoraTest::LogCapture log;
        const Image next = f.Draw(2.0);
        EXPECT_FALSE(next.IsClear(kWidth / 2, kHeight - 1));
        EXPECT_FALSE(RendererFailed(log)) << log.Text();
        Wavora::FFTWaterModelDirectX11* model = ModelOf(f);
        EXPECT_EQ(0, Mismatches(Floats(model->GetDisplacementTexture()->texture, 0), model->GetDisplacementBuffer(),
                                64u * 64u));
    }
}

// Textures (each with one shader-resource view, no unordered-access view) that an ocean makes
// before its water model: the wake manager's spray and wake textures and the spray manager's spray
// texture.
constexpr unsigned kTexturesBeforeWaterModel = 3;

// Makes a second ocean on the fixture's environment while the water model's n-th call of the kind
// fails; expects it refused with the message and every object it made released.
void ExpectRefusedOcean(OceanDirectX11& f, const char* call, unsigned n, const char* message)
{
    SCOPED_TRACE(std::string(call) + " " + std::to_string(n));
    const std::size_t live = WavoraStandIn::LiveObjectCount();
    WavoraTest::LogCapture log;
    Wavora::Ocean* other = nullptr;
    {
        const bool madeBefore = std::string(call) == "CreateTexture2D" || std::string(call) == "CreateShaderResourceView";
        WavoraStandIn::ScopedFault fault(
            WavoraStandIn::FailNthCall(call, madeBefore ? n + kTexturesBeforeWaterModel : n));
        other = Wavora::Ocean::Create(f.scene->environment, Wavora::FFT_JONSWAP, true, false);
        EXPECT_EQ(1u, fault.Hits());
    }
    EXPECT_EQ(nullptr, other);
    delete other;
    EXPECT_TRUE(log.Contains(message)) << log.Text();
    EXPECT_TRUE(log.Contains("Water model failed to initialize.")) << log.Text();
    EXPECT_EQ(live, WavoraStandIn::LiveObjectCount());
}

TEST(FFTWaterModelDirectX11, ATextureOrViewThatCannotBeMadeFailsTheOceanWithItsMessage)
{
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP});
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean);
    // In the order of their creation: displacement, slope/foam, the staging copy.
    ExpectRefusedOcean(f, "CreateTexture2D", 1, "CreateTexture2D failed for the displacement texture.");
    ExpectRefusedOcean(f, "CreateTexture2D", 2, "CreateTexture2D failed for the slopeFoamTexture");
    ExpectRefusedOcean(f, "CreateTexture2D", 3, "CreateTexture2D failed on the slopeFoamTexture's staging texture.");
    ExpectRefusedOcean(f, "CreateShaderResourceView", 1,
                       "CreateShaderResourceView failed for the displacement texture.");
    ExpectRefusedOcean(f, "CreateShaderResourceView", 2, "CreateShaderResourceView failed for the slopeFoamTexture.");
    // The first ocean is untouched.
    EXPECT_FALSE(f.Draw(1.0).IsClear(kWidth / 2, kHeight - 1));
}

TEST(FFTWaterModelDirectX11, TheTexturesAreWrittenOncePerSimulationStep)
{
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP});
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean);
    Wavora::FFTWaterModelDirectX11* model = ModelOf(f);
    f.Draw(1.0);
    // The grid and patch effects prepared again for the same buffers (a patch host binding its
    // patches): nothing is mapped, and the variables still reach both effects.
    WavoraStandIn::ScopedFault fault(WavoraStandIn::FailEveryCall("Map"));
    EXPECT_TRUE(model->PrepPatchShaders(1.0));
    EXPECT_TRUE(model->PrepPatchShaders(1.0));
    EXPECT_TRUE(model->PrepShaders(1.0));
    EXPECT_EQ(0u, fault.Hits());
    // New buffers are written.
    WavoraTest::LogCapture log;
    ASSERT_TRUE(model->UpdateSimulation(2.0));
    EXPECT_FALSE(model->PrepShaders(2.0));
    EXPECT_EQ(1u, fault.Hits());
    EXPECT_TRUE(log.Contains("Failed to map textures for writing.")) << log.Text();
}

TEST(FFTWaterModelDirectX11, AGPUBackEndWritesThroughUnorderedAccessViewsWithoutAStagingCopy)
{
    FFTTest::Resources paths;
    const std::string plugin = paths.PluginPath("WavoraComputeShader").substr(paths.Path().size());
    const std::string bytes = WavoraTest::ReadFile(FFTTest::FakePath("FakeWavoraComputeShader"));
    ASSERT_FALSE(bytes.empty());
    WavoraTest::LogCapture log;
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP}, "disable-cuda = yes\n", 14.0, D3D_FEATURE_LEVEL_11_0,
                     {{plugin, bytes}});
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean) << log.Text();
    Wavora::FFTWaterModelDirectX11* model = ModelOf(f);
    ASSERT_NE(nullptr, model);
    ASSERT_TRUE(model->IsEndToEnd()) << log.Text();
    EXPECT_TRUE(log.Contains("(INFO) Using FFTComputeShader.")) << log.Text();
    const Wavora::D3D11TextureRecord* d = model->GetDisplacementTexture();
    const Wavora::D3D11TextureRecord* s = model->GetSlopeFoamTexture();
    ASSERT_TRUE(d && s);
    EXPECT_EQ(D3D11_USAGE_DEFAULT, DescOf(d->texture).Usage);
    EXPECT_EQ(0u, DescOf(d->texture).CPUAccessFlags);
    EXPECT_EQ(UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS), DescOf(d->texture).BindFlags);
    EXPECT_EQ(UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS),
              DescOf(s->texture).BindFlags);
    EXPECT_NE(nullptr, d->unorderedView);
    EXPECT_NE(nullptr, s->unorderedView);
    EXPECT_EQ(nullptr, d->staging);
    EXPECT_EQ(nullptr, s->staging);
    // The frame draws from what the back end wrote (nothing here: a calm sea) without mapping.
    const Image image = f.Draw(1.0);
    EXPECT_FALSE(image.IsClear(kWidth / 2, kHeight - 1));
    EXPECT_FALSE(RendererFailed(log)) << log.Text();

    ExpectRefusedOcean(f, "CreateUnorderedAccessView", 1,
                       "CreateUnorderedAccessView failed on the displacement texture.");
    ExpectRefusedOcean(f, "CreateUnorderedAccessView", 2, "CreateUnorderedAccessView failed for the sloepFoamTexture.");
}

int ReportsFeatureLevel11(ID3D11Device*)
{
    return 0xb000;
}

// Installs a feature-level query for the DirectCompute back end while it lives.
class FeatureLevelQueryScope {
public:
    explicit FeatureLevelQueryScope(Wavora::FFTComputeShader::FeatureLevelQuery query)
        : saved_(Wavora::FFTComputeShader::GetFeatureLevelQuery())
    {
        Wavora::FFTComputeShader::SetFeatureLevelQuery(query);
    }
    ~FeatureLevelQueryScope() { Wavora::FFTComputeShader::SetFeatureLevelQuery(saved_); }
    FeatureLevelQueryScope(const FeatureLevelQueryScope&) = delete;
    FeatureLevelQueryScope& operator=(const FeatureLevelQueryScope&) = delete;

private:
    Wavora::FFTComputeShader::FeatureLevelQuery saved_;
};

TEST(FFTWaterModelDirectX11, BelowFeatureLevel11AGPUBackEndGetsNoUnorderedAccessViews)
{
    // A back end that takes a 10_0 device (the selection itself never picks one there).
    FeatureLevelQueryScope query(&ReportsFeatureLevel11);
    FFTTest::Resources paths;
    const std::string plugin = paths.PluginPath("WavoraComputeShader").substr(paths.Path().size());
    WavoraTest::LogCapture log;
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP}, "disable-cuda = yes\n", 14.0, D3D_FEATURE_LEVEL_10_0,
                     {{plugin, WavoraTest::ReadFile(FFTTest::FakePath("FakeWavoraComputeShader"))}});
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean) << log.Text();
    Wavora::FFTWaterModelDirectX11* model = ModelOf(f);
    ASSERT_TRUE(model->IsEndToEnd());
    for (const Wavora::D3D11TextureRecord* r : {model->GetDisplacementTexture(), model->GetSlopeFoamTexture()}) {
        EXPECT_NE(nullptr, r->view);
        EXPECT_EQ(nullptr, r->unorderedView);
        EXPECT_EQ(nullptr, r->staging);
        EXPECT_EQ(0u, DescOf(r->texture).BindFlags & D3D11_BIND_UNORDERED_ACCESS);
    }
    EXPECT_FALSE(f.Draw(1.0).IsClear(kWidth / 2, kHeight - 1));
    EXPECT_FALSE(RendererFailed(log)) << log.Text();
}

// --- The host's height map ----------------------------------------------------------------------

ID3D11ShaderResourceView* HeightMap(ID3D11Device* device, ID3D11DeviceContext* context, DXGI_FORMAT format,
                                    UINT mipLevels, const std::vector<float>& heights, UINT width, UINT height)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mipLevels;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (mipLevels == 1 ? 0 : D3D11_BIND_RENDER_TARGET);
    desc.MiscFlags = mipLevels == 1 ? 0 : D3D11_RESOURCE_MISC_GENERATE_MIPS;
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, &texture));
    if (!texture) return nullptr;
    context->UpdateSubresource(texture, 0, nullptr, heights.data(), width * 4, 0);
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, &view));
    texture->Release();
    return view;
}

TEST(FFTWaterModelDirectX11, TheHeightMapIsCopiedExactlyAndAFailedCopyKeepsNone)
{
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP});
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean);
    Wavora::FFTWaterModelDirectX11* model = ModelOf(f);
    ASSERT_NE(nullptr, model);
    const UINT width = 8, height = 4;
    std::vector<float> heights(width * height);
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = -100.0f + 7.5f * float(i);
    Wavora::Environment* env = f.scene->environment;

    // One level, and a whole chain (which the copy must match to be a copy at all).
    for (UINT levels : {1u, 0u}) {
        SCOPED_TRACE("mip levels " + std::to_string(levels));
        ID3D11ShaderResourceView* view =
            HeightMap(f.host.device, f.host.context, DXGI_FORMAT_R32_FLOAT, levels, heights, width, height);
        ASSERT_NE(nullptr, view);
        env->SetHeightMap(view, Wavora::Matrix4());
        WavoraTest::LogCapture log;
        model->UpdateHeightMap(env);
        EXPECT_EQ("", log.Text());
        ASSERT_NE(nullptr, model->GetHeightMapCopy());
        EXPECT_EQ(int(width), model->GetHeightMapWidth());
        EXPECT_EQ(int(height), model->GetHeightMapHeight());
        EXPECT_EQ(heights, std::vector<float>(model->GetHeightMapCopy(), model->GetHeightMapCopy() + heights.size()));
        env->SetHeightMap(nullptr, Wavora::Matrix4());
        view->Release();
    }

    // A map of another format: logged, and the earlier copy is gone rather than left behind.
    ID3D11ShaderResourceView* bytes =
        HeightMap(f.host.device, f.host.context, DXGI_FORMAT_R8G8B8A8_UNORM, 1, heights, width, height);
    ASSERT_NE(nullptr, bytes);
    env->SetHeightMap(bytes, Wavora::Matrix4());
    {
        WavoraTest::LogCapture log;
        model->UpdateHeightMap(env);
        EXPECT_TRUE(log.Contains("Height map not in expected R32_FLOAT format; system copy failed.")) << log.Text();
    }
    EXPECT_EQ(nullptr, model->GetHeightMapCopy());
    EXPECT_EQ(0, model->GetHeightMapWidth());

    // A staging copy that cannot be made: logged, no copy, nothing leaked (the live-object count).
    ID3D11ShaderResourceView* view =
        HeightMap(f.host.device, f.host.context, DXGI_FORMAT_R32_FLOAT, 1, heights, width, height);
    env->SetHeightMap(view, Wavora::Matrix4());
    model->UpdateHeightMap(env);
    ASSERT_NE(nullptr, model->GetHeightMapCopy());
    const std::size_t live = WavoraStandIn::LiveObjectCount();
    for (const char* call : {"CreateTexture2D", "Map"}) {
        SCOPED_TRACE(call);
        WavoraTest::LogCapture log;
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall(call, 1));
        model->UpdateHeightMap(env);
        EXPECT_EQ(1u, fault.Hits());
        EXPECT_TRUE(log.Contains("Height map system copy failed.")) << log.Text();
        EXPECT_EQ(nullptr, model->GetHeightMapCopy());
        EXPECT_EQ(live, WavoraStandIn::LiveObjectCount());
    }
    env->SetHeightMap(nullptr, Wavora::Matrix4());
    view->Release();
    bytes->Release();
}

} // namespace
