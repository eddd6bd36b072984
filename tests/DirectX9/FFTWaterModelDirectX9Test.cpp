// The Direct3D 9 FFT water model: the upload into both textures by the locked pitch, the effect
// parameters of the grid and patch effects, a lock that fails half way, a lost device with a
// good and a failed reset, and the system copy of the host's height map.
#include "DirectX9ModelTestSupport.h"

#include "standin/LiveObjects.h"

#include <cmath>

#include "DirectX9/FFTWaterModelDirectX9.h"
#include "Environment.h"
#include "FFTCUDA.h"
#include "FFTOpenCL.h"
#include "LogCapture.h"

namespace {

using Wavora::FFTWaterModelDirectX9;

const float kSentinel = -7.25f;

class FFTWaterModelDirectX9Test : public DirectX9ModelTest::DeviceFixture {
protected:
    // A scene with the flat FFT effects, a grid on it and a model on the grid's effects.
    void MakeModel(Wavora::Renderer renderer, const std::string& config = "")
    {
        MakeScene(renderer, {"flat-fft.fx", "flat-fft-patch.fx"}, {}, config);
        MakeGrid(Wavora::FFT_PHILLIPS);
        model.reset(new FFTWaterModelDirectX9(scene->environment, Wavora::FFT_PHILLIPS));
        ASSERT_TRUE(model->Initialize(grid->GetShader(), grid->GetPatchShader(), true, false));
    }

    void TearDown() override
    {
        model.reset();
        DeviceFixture::TearDown();
    }

    // Writes the sentinel into the fourth float of every texel of level 0.
    static void MarkFourthFloats(IDirect3DTexture9* texture, UINT columns, UINT rows)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT r = 0; r < rows; ++r) {
            float* texel = reinterpret_cast<float*>(static_cast<unsigned char*>(locked.pBits) + r * locked.Pitch);
            for (UINT c = 0; c < columns; ++c) texel[4 * c + 3] = kSentinel;
        }
        texture->UnlockRect(0);
    }

    // Level 0 holds the buffer in its first three floats and the sentinel in the fourth; the rows
    // are further apart than the texels they hold.
    void ExpectUploaded(IDirect3DTexture9* texture, const float* buffer)
    {
        const UINT columns = static_cast<UINT>(model->GetTextureWidth());
        const UINT rows = static_cast<UINT>(model->GetTextureHeight());
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_GT(static_cast<UINT>(locked.Pitch), columns * 16);
        int wrong = 0, touched = 0;
        for (UINT r = 0; r < rows; ++r) {
            const float* texel =
                reinterpret_cast<const float*>(static_cast<const unsigned char*>(locked.pBits) + r * locked.Pitch);
            for (UINT c = 0; c < columns; ++c, texel += 4) {
                const float* b = buffer + (static_cast<std::size_t>(r) * columns + c) * 3;
                wrong += texel[0] != b[0] || texel[1] != b[1] || texel[2] != b[2];
                touched += texel[3] != kSentinel;
            }
        }
        texture->UnlockRect(0);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(touched, 0);
    }

    std::unique_ptr<FFTWaterModelDirectX9> model;
};

TEST_F(FFTWaterModelDirectX9Test, TheBuffersReachBothTexturesAndTheParametersBothEffects)
{
    MakeModel(Wavora::DIRECT3D9);
    const UINT columns = static_cast<UINT>(model->GetTextureWidth());
    const UINT rows = static_cast<UINT>(model->GetTextureHeight());
    MarkFourthFloats(model->GetDisplacementTexture(), columns, rows);
    MarkFourthFloats(model->GetSlopeFoamTexture(), columns, rows);
    ASSERT_TRUE(model->UpdateSimulation(1.25));
    ASSERT_TRUE(model->PrepShaders(1.25));
    ExpectUploaded(model->GetDisplacementTexture(), model->GetDisplacementBuffer());
    ExpectUploaded(model->GetSlopeFoamTexture(), model->GetSlopeFoamBuffer());
    // The waves are there: the heights are not all equal.
    float lowest = 1e9f, highest = -1e9f;
    for (UINT i = 0; i < columns * rows; ++i) {
        lowest = std::fmin(lowest, model->GetDisplacementBuffer()[3 * i + 2]);
        highest = std::fmax(highest, model->GetDisplacementBuffer()[3 * i + 2]);
    }
    EXPECT_GT(highest - lowest, 0.1f);

    ASSERT_TRUE(model->PrepPatchShaders(1.25));
    for (ID3DXEffect* fx : {static_cast<ID3DXEffect*>(grid->GetShader()), static_cast<ID3DXEffect*>(grid->GetPatchShader())}) {
        IDirect3DBaseTexture9* bound = nullptr;
        ASSERT_EQ(fx->GetTexture("displacementMap", &bound), D3D_OK);
        EXPECT_EQ(bound, model->GetDisplacementTexture());
        if (bound) bound->Release();
        ASSERT_EQ(fx->GetTexture("slopeFoamMap", &bound), D3D_OK);
        EXPECT_EQ(bound, model->GetSlopeFoamTexture());
        if (bound) bound->Release();
        D3DXVECTOR4 size, texels;
        ASSERT_EQ(fx->GetVector("textureSize", &size), D3D_OK);
        EXPECT_EQ(size.x, model->GetSizeX());
        EXPECT_EQ(size.z, 0.0f);
        ASSERT_EQ(fx->GetVector("fftGridSize", &texels), D3D_OK);
        EXPECT_EQ(texels.x, static_cast<float>(columns));
        EXPECT_EQ(texels.y, static_cast<float>(rows));
        float time = 0.0f, invDamping = 0.0f;
        ASSERT_EQ(fx->GetFloat("time", &time), D3D_OK);
        EXPECT_EQ(time, 1.25f);
        ASSERT_EQ(fx->GetFloat("invDampingDistance", &invDamping), D3D_OK);
        EXPECT_FLOAT_EQ(invDamping, 1.0f / model->GetDampingDistance());
    }
}

TEST_F(FFTWaterModelDirectX9Test, ANonSquareGridGetsTexturesOfItsOwnShape)
{
    // 16 rows of 64 cells: the textures are as wide as a row and as high as the rows, so the
    // upload neither overruns a texture nor leaves texels out.
    MakeModel(Wavora::DIRECT3D9, "fft-grid-dimension-x = 16\nfft-grid-dimension-y = 64\n");
    ASSERT_EQ(model->GetDimensionX(), 16);
    const UINT columns = static_cast<UINT>(model->GetTextureWidth());
    const UINT rows = static_cast<UINT>(model->GetTextureHeight());
    ASSERT_NE(columns, rows);
    D3DSURFACE_DESC desc;
    for (IDirect3DTexture9* texture : {model->GetDisplacementTexture(), model->GetSlopeFoamTexture()}) {
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, columns);
        EXPECT_EQ(desc.Height, rows);
        MarkFourthFloats(texture, columns, rows);
    }
    ASSERT_TRUE(model->UpdateSimulation(1.0));
    ASSERT_TRUE(model->PrepShaders(1.0));
    ExpectUploaded(model->GetDisplacementTexture(), model->GetDisplacementBuffer());
    ExpectUploaded(model->GetSlopeFoamTexture(), model->GetSlopeFoamBuffer());
}

TEST_F(FFTWaterModelDirectX9Test, ASecondLockThatFailsLeavesNeitherTextureLocked)
{
    MakeModel(Wavora::DIRECT3D9);
    ASSERT_TRUE(model->UpdateSimulation(0.5));
    WavoraTest::LogCapture log;
    {
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("IDirect3DTexture9::LockRect", 2));
        EXPECT_FALSE(model->PrepShaders(0.5));
        EXPECT_EQ(fault.Hits(), 1u);
    }
    EXPECT_TRUE(log.Contains("Failed to lock textures for writing.")) << log.Text();
    // The stand-in refuses a nested lock: both lock again, so neither was left locked.
    D3DLOCKED_RECT locked;
    for (IDirect3DTexture9* texture : {model->GetDisplacementTexture(), model->GetSlopeFoamTexture()}) {
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        texture->UnlockRect(0);
    }
    EXPECT_TRUE(model->PrepShaders(0.5));
}

TEST_F(FFTWaterModelDirectX9Test, ALostDeviceReleasesBothTexturesAndTheResetMakesThemAgain)
{
    MakeModel(Wavora::DIRECT3D9);
    D3DSURFACE_DESC before[2], after[2];
    ASSERT_EQ(model->GetDisplacementTexture()->GetLevelDesc(0, &before[0]), D3D_OK);
    ASSERT_EQ(model->GetSlopeFoamTexture()->GetLevelDesc(0, &before[1]), D3D_OK);
    ASSERT_TRUE(model->UpdateSimulation(0.75));

    // Even the managed textures go, and nothing is drawn while they are gone.
    EXPECT_TRUE(model->D3D9DeviceLost());
    EXPECT_EQ(model->GetDisplacementTexture(), nullptr);
    EXPECT_EQ(model->GetSlopeFoamTexture(), nullptr);
    EXPECT_FALSE(model->PrepShaders(0.75));
    EXPECT_FALSE(model->PrepPatchShaders(0.75));

    ASSERT_TRUE(model->D3D9DeviceReset());
    ASSERT_NE(model->GetDisplacementTexture(), nullptr);
    ASSERT_EQ(model->GetDisplacementTexture()->GetLevelDesc(0, &after[0]), D3D_OK);
    ASSERT_EQ(model->GetSlopeFoamTexture()->GetLevelDesc(0, &after[1]), D3D_OK);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].Format, before[i].Format);
        EXPECT_EQ(after[i].Pool, before[i].Pool);
        EXPECT_EQ(after[i].Usage, before[i].Usage);
        EXPECT_EQ(after[i].Width, before[i].Width);
        EXPECT_EQ(after[i].Height, before[i].Height);
    }
    const UINT columns = static_cast<UINT>(model->GetTextureWidth());
    const UINT rows = static_cast<UINT>(model->GetTextureHeight());
    MarkFourthFloats(model->GetDisplacementTexture(), columns, rows);
    MarkFourthFloats(model->GetSlopeFoamTexture(), columns, rows);
    ASSERT_TRUE(model->PrepShaders(0.75));
    ExpectUploaded(model->GetDisplacementTexture(), model->GetDisplacementBuffer());
    ExpectUploaded(model->GetSlopeFoamTexture(), model->GetSlopeFoamBuffer());

    // A reset whose texture creation fails: the model stays without textures, refuses to prepare
    // and is deleted without a double release (the fixture checks that the device dies).
    EXPECT_TRUE(model->D3D9DeviceLost());
    WavoraTest::LogCapture log;
    {
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("D3DXCreateTexture", 2));
        EXPECT_FALSE(model->D3D9DeviceReset());
    }
    EXPECT_TRUE(log.Contains("Failed to create displacement and slope/foam textures")) << log.Text();
    EXPECT_EQ(model->GetDisplacementTexture(), nullptr);
    EXPECT_EQ(model->GetSlopeFoamTexture(), nullptr);
    EXPECT_FALSE(model->PrepShaders(1.0));
}

TEST_F(FFTWaterModelDirectX9Test, TheDefaultPoolRendererKeepsItsDynamicTexturesAcrossLossCalls)
{
    MakeModel(Wavora::DIRECT3D9_DEFAULT_POOL);
    EXPECT_TRUE(model->UsesDynamicTextures());
    IDirect3DTexture9* displacement = model->GetDisplacementTexture();
    D3DSURFACE_DESC desc;
    ASSERT_EQ(displacement->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_DYNAMIC));
    EXPECT_TRUE(model->D3D9DeviceLost());
    EXPECT_TRUE(model->D3D9DeviceReset());
    EXPECT_EQ(model->GetDisplacementTexture(), displacement);
    ASSERT_TRUE(model->UpdateSimulation(0.5));
    EXPECT_TRUE(model->PrepShaders(0.5));
}

// A model whose back end the test chooses.
class ModelWithBackEnd : public FFTWaterModelDirectX9 {
public:
    ModelWithBackEnd(Wavora::Environment* env) : FFTWaterModelDirectX9(env, Wavora::FFT_PHILLIPS) {}
    void ReplaceBackEnd(Wavora::FFT* backEnd)
    {
        delete fft;
        fft = backEnd;
    }
};

TEST_F(FFTWaterModelDirectX9Test, BackEndsThatWriteTheTexturesThemselvesGetDynamicDefaultPoolTextures)
{
    MakeScene(Wavora::DIRECT3D9, {"flat-fft.fx", "flat-fft-patch.fx"});
    MakeGrid(Wavora::FFT_PHILLIPS);
    struct Case {
        const char* what;
        Wavora::FFT* backEnd;  // null: the CPU back end the model chose
        D3DPOOL pool;
        DWORD usage;
    };
    const Case cases[] = {
        {"CPU", nullptr, D3DPOOL_MANAGED, 0},
        {"CUDA", new Wavora::FFTCUDA(), D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC},
        {"OpenCL", new Wavora::FFTOpenCL(), D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelWithBackEnd model(scene->environment);
        ASSERT_TRUE(model.Initialize(grid->GetShader(), grid->GetPatchShader(), false, false));
        if (c.backEnd) {
            // A proxy without its plug-in takes no textures, but they are made all the same.
            model.ReplaceBackEnd(c.backEnd);
            WavoraTest::LogCapture log;
            EXPECT_FALSE(model.AllocateTextures());
            EXPECT_TRUE(log.Contains("No DLL interface present")) << log.Text();
        }
        EXPECT_EQ(model.UsesDynamicTextures(), c.backEnd != nullptr);
        D3DSURFACE_DESC desc;
        ASSERT_NE(model.GetDisplacementTexture(), nullptr);
        ASSERT_EQ(model.GetDisplacementTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Pool, c.pool);
        EXPECT_EQ(desc.Usage, c.usage);
        ASSERT_EQ(model.GetSlopeFoamTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Pool, c.pool);
        EXPECT_EQ(desc.Usage, c.usage | D3DUSAGE_AUTOGENMIPMAP);
        // A lost device takes both away, whatever their pool.
        const std::size_t textures = WavoraStandIn::LiveObjectCount("IDirect3DTexture9");
        model.D3D9DeviceLost();
        EXPECT_EQ(WavoraStandIn::LiveObjectCount("IDirect3DTexture9"), textures - 2);
    }
}

// A back end that writes the textures itself through graphics interop (here: not at all) and
// needs no plug-in: the model gives it dynamic default-pool textures under DIRECT3D9.
class InteropBackEnd : public Wavora::FFTCUDA {
public:
    using Wavora::FFTCUDA::SetOutputTextures;
    bool SetOutputTextures(IDirect3DTexture9*, IDirect3DTexture9*) override { return true; }
    bool UpdateOutputTextures() override { return true; }
    bool IsEndToEnd() override { return true; }
    bool D3D9DeviceLost() override { return true; }
    bool D3D9DeviceReset() override { return true; }
};

TEST_F(FFTWaterModelDirectX9Test, ALostDeviceTakesTheDefaultPoolTexturesOutOfBothEffectsSoTheDeviceResets)
{
    MakeScene(Wavora::DIRECT3D9, {"flat-fft.fx", "flat-fft-patch.fx"});
    MakeGrid(Wavora::FFT_PHILLIPS);
    ModelWithBackEnd model(scene->environment);
    ASSERT_TRUE(model.Initialize(grid->GetShader(), grid->GetPatchShader(), false, false));
    model.ReplaceBackEnd(new InteropBackEnd());
    ASSERT_TRUE(model.AllocateTextures());
    ASSERT_TRUE(model.UsesDynamicTextures());
    // A frame sets both textures into the grid and the patch effect.
    ASSERT_TRUE(model.PrepShaders(0.5));
    ASSERT_TRUE(model.PrepPatchShaders(0.5));

    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::Lost);
    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
    const std::size_t textures = WavoraStandIn::LiveObjectCount("IDirect3DTexture9");
    grid->D3D9DeviceLost();
    EXPECT_TRUE(model.D3D9DeviceLost());
    EXPECT_EQ(WavoraStandIn::LiveObjectCount("IDirect3DTexture9"), textures - 2) << WavoraStandIn::LeakReport();
    ASSERT_EQ(device->Reset(&params), D3D_OK) << "a default-pool texture of the model survived";
    grid->D3D9DeviceReset();

    ASSERT_TRUE(model.D3D9DeviceReset());
    ASSERT_NE(model.GetDisplacementTexture(), nullptr);
    EXPECT_TRUE(model.PrepShaders(1.0));
    EXPECT_TRUE(model.PrepPatchShaders(1.0));
}

TEST_F(FFTWaterModelDirectX9Test, BothEffectsAreRequired)
{
    MakeScene(Wavora::DIRECT3D9, {"flat-fft.fx", "flat-fft-patch.fx"});
    MakeGrid(Wavora::FFT_PHILLIPS);
    for (bool withGrid : {false, true}) {
        WavoraTest::LogCapture log;
        FFTWaterModelDirectX9 fft(scene->environment, Wavora::FFT_PHILLIPS);
        EXPECT_FALSE(fft.Initialize(withGrid ? grid->GetShader() : nullptr, withGrid ? nullptr : grid->GetPatchShader(),
                                    false, false));
        EXPECT_TRUE(log.Contains("Null shader passed into FFTWaterModelDirectX9::Initialize"));
        EXPECT_EQ(fft.GetDisplacementTexture(), nullptr);
    }
}

// --- Height map ------------------------------------------------------------------------------

struct HeightMapCase {
    const char* what;
    D3DFORMAT format;
    DWORD usage;
    D3DPOOL pool;
    const char* failingCall;  // a stand-in call made to fail, or null
    const char* message;      // null: the copy succeeds
};

TEST_F(FFTWaterModelDirectX9Test, TheHeightMapIsCopiedFromLockableAndRenderTargetTexturesOnly)
{
    MakeModel(Wavora::DIRECT3D9);
    const char* notCopyable = "System copy of height map texture failed; is it lockable? It should either be a "
                              "render target texture, or not created in the default pool.";
    const HeightMapCase cases[] = {
        {"managed", D3DFMT_R32F, 0, D3DPOOL_MANAGED, nullptr, nullptr},
        {"render target", D3DFMT_R32F, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, nullptr, nullptr},
        {"default pool, not a render target", D3DFMT_R32F, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, nullptr, notCopyable},
        {"wrong format", D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, nullptr,
         "Height map texture not D3DFMT_R32F; system copy failed."},
        {"system surface fails to lock", D3DFMT_R32F, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
         "IDirect3DSurface9::LockRect", "System memory copy of height map failed."},
        {"no system surface", D3DFMT_R32F, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, "CreateOffscreenPlainSurface",
         "Failed to create system memory surface to copy height map."},
    };
    const UINT width = 8, height = 4;
    const std::size_t surfaces = WavoraStandIn::LiveObjectCount("IDirect3DSurface9");
    for (const HeightMapCase& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(width, height, 1, c.usage, c.format, c.pool, &texture, nullptr), D3D_OK);
        if (c.format == D3DFMT_R32F && !(c.usage & D3DUSAGE_RENDERTARGET)) {
            // Known heights: row r, column x holds r * 100 + x.
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
            for (UINT r = 0; r < height; ++r)
                for (UINT x = 0; x < width; ++x)
                    reinterpret_cast<float*>(static_cast<unsigned char*>(locked.pBits) + r * locked.Pitch)[x] =
                        static_cast<float>(r * 100 + x);
            texture->UnlockRect(0);
        }
        scene->environment->SetHeightMap(texture, Wavora::Matrix4());
        WavoraTest::LogCapture log;
        std::unique_ptr<WavoraStandIn::ScopedFault> fault;
        if (c.failingCall) fault.reset(new WavoraStandIn::ScopedFault(WavoraStandIn::FailNthCall(c.failingCall, 1)));
        model->UpdateHeightMap(scene->environment);
        fault.reset();
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
            EXPECT_EQ(model->GetHeightMapCopy(), nullptr);
        } else {
            EXPECT_TRUE(log.Text().empty()) << log.Text();
            ASSERT_NE(model->GetHeightMapCopy(), nullptr);
            EXPECT_EQ(model->GetHeightMapWidth(), static_cast<int>(width));
            EXPECT_EQ(model->GetHeightMapHeight(), static_cast<int>(height));
            if (c.pool == D3DPOOL_MANAGED) {
                EXPECT_EQ(model->GetHeightMapCopy()[0], 0.0f);
                EXPECT_EQ(model->GetHeightMapCopy()[width * 3 + 5], 305.0f);
            }
        }
        scene->environment->SetHeightMap(nullptr, Wavora::Matrix4());
        // Whatever the path, no surface is left alive and only the host's reference to the texture.
        EXPECT_EQ(WavoraStandIn::LiveObjectCount("IDirect3DSurface9"), surfaces) << WavoraStandIn::LeakReport();
        EXPECT_EQ(texture->Release(), 0u);
    }
    // Without a height map the copy is dropped and nothing is logged.
    WavoraTest::LogCapture log;
    model->UpdateHeightMap(scene->environment);
    EXPECT_EQ(model->GetHeightMapCopy(), nullptr);
    EXPECT_TRUE(log.Text().empty());
}

} // namespace
