// The Direct3D 11 particle system on the stand-in device with the library's particle effect: the
// vertex buffer's bytes after bursts and batches (ring order, zero-filled start), the particles
// drawn where their ballistic flight puts them and gone after their lifetime, the blend state the
// settings ask for, and what a system without its objects refuses.

#include "DirectX11SprayTestSupport.h"

#include <cctype>

#include <standin/FaultInjection.h>
#include <standin/LiveObjects.h>

#include "DirectX11/ParticleSystemDirectX11.h"
#include "DirectX11/SprayManagerDirectX11.h"
#include "LogCapture.h"
#include "ProjectedGrid.h"
#include "RandomNumberGenerator.h"

namespace {

using Wavora::ParticleSystemDirectX11;
using Wavora::Vector3;

const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

bool IsNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Every occurrence of name as a whole word (not inside a longer name) replaced.
std::string ReplaceWord(const std::string& text, const std::string& name, const std::string& replacement)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at > 0 && IsNameCharacter(text[at - 1])) || (end < text.size() && IsNameCharacter(text[end]))) continue;
        out.append(text, from, at - from).append(replacement);
        from = end;
        at = end - 1;
    }
    return out.append(text, from, std::string::npos);
}

std::vector<float> Floats(ID3D11Buffer* buffer)
{
    const std::vector<std::uint8_t> bytes = WavoraStandIn::ReadBufferBytes(buffer);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// A scene with the library's particle effect and the spray texture, a base grid, and the effect
// and texture built as the spray manager builds them.
class ParticleSystemDirectX11Test : public WavoraTest::DirectX11SprayTest {
protected:
    void SetUp() override
    {
        DirectX11SprayTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Wavora::ParticleSystem::ResetTimeBase();
        Build("");
    }

    void TearDown() override
    {
        system.reset();
        Wavora::SprayManagerDirectX11::ReleaseTexture(texture);
        if (effect) effect->Release();
        effect = nullptr;
        grid.reset();
        DirectX11SprayTest::TearDown();
    }

    void Build(const std::string& config)
    {
        system.reset();
        Wavora::SprayManagerDirectX11::ReleaseTexture(texture);
        if (effect) effect->Release();
        effect = nullptr;
        grid.reset();
        // The configuration is loaded by the first live environment: the old scene goes first.
        scene.reset();
        MakeScene(config, {"particle.fx", "spray.bmp"});
        scene->environment->GetRandomNumberGenerator()->SetRandomSeed(7);
        effect = Wavora::SprayManagerDirectX11::CompileEffect("particle.fx", scene->environment);
        ASSERT_NE(nullptr, effect);
        ASSERT_TRUE(Wavora::SprayManagerDirectX11::LoadTexture(scene->environment, "spray.bmp", &texture, "load",
                                                               "create"));
        grid.reset(new Wavora::ProjectedGrid(false));
        system.reset(new ParticleSystemDirectX11(scene->environment));
    }

    // One frame: the camera 40 m south of the origin at 4 m, looking north; the system drawn.
    WavoraTest::Frame DrawFrame(double time)
    {
        LookAt(Vector3(0, -40, 4), Vector3(0, 0, 4));
        BeginFrame(kBlack);
        EXPECT_TRUE(system->Draw(time));
        return Present();
    }

    std::unique_ptr<Wavora::ProjectedGrid> grid;
    std::unique_ptr<ParticleSystemDirectX11> system;
    ID3DX11Effect* effect = nullptr;
    Wavora::D3D11TextureRecord* texture = nullptr;
};

TEST_F(ParticleSystemDirectX11Test, BufferStartsZeroedBatchesFollowTheRingAndBurstsRewriteEverySlot)
{
    ASSERT_TRUE(system->Initialize(texture, effect, 8, grid.get()));
    EXPECT_EQ(std::vector<float>(64, 0.0f), Floats(system->GetVertexBuffer()));

    const Vector3 up(0, 0, 1);
    Wavora::ParticlePositionList batch;
    for (int i = 0; i < 5; ++i) batch.push_back(Vector3(i + 1.0, 2.0 * i, 0.5));
    // No variation: every particle starts at its position with velocity up x 3 and size 0.4.
    system->EmitBatch(10.0, &batch, &up, 0.0f, 3.0f, 0.0f, 0.0f, 0.4f, 0.0f);
    std::vector<float> v = Floats(system->GetVertexBuffer());
    for (int i = 0; i < 5; ++i) {
        const float* p = &v[static_cast<std::size_t>(i) * 8];
        EXPECT_FLOAT_EQ(static_cast<float>(i + 1), p[0]) << "slot " << i;
        EXPECT_FLOAT_EQ(static_cast<float>(2 * i), p[1]) << "slot " << i;
        EXPECT_FLOAT_EQ(0.5f, p[2]) << "slot " << i;
        EXPECT_FLOAT_EQ(0.0f, p[3]) << "start time: the first emission sets the time base";
        EXPECT_FLOAT_EQ(0.0f, p[4]);
        EXPECT_FLOAT_EQ(3.0f, p[6]);
        EXPECT_FLOAT_EQ(0.2f, p[7]) << "half the size";
    }
    for (std::size_t i = 5 * 8; i < 64; ++i) ASSERT_EQ(0.0f, v[i]) << "float " << i;
    EXPECT_EQ(5, system->GetNextParticle());

    // Five more reach the end of the ring: only slots 5 and 6 are written, slot 7 stays empty and
    // the cursor returns to the start.
    Wavora::ParticlePositionList more;
    for (int i = 0; i < 5; ++i) more.push_back(Vector3(-10.0 - i, 0, 0));
    system->EmitBatch(11.0, &more, &up, 0.0f, 3.0f, 0.0f, 0.0f, 0.4f, 0.0f);
    v = Floats(system->GetVertexBuffer());
    EXPECT_FLOAT_EQ(1.0f, v[0]) << "slot 0 kept";
    EXPECT_FLOAT_EQ(-10.0f, v[5 * 8]);
    EXPECT_FLOAT_EQ(1.0f, v[5 * 8 + 3]) << "start time 11 - 10";
    EXPECT_FLOAT_EQ(-11.0f, v[6 * 8]);
    for (std::size_t i = 7 * 8; i < 64; ++i) EXPECT_EQ(0.0f, v[i]) << "float " << i;
    EXPECT_EQ(0, system->GetNextParticle());

    // A burst rewrites every slot from one point; the cursor is left alone.
    const Vector3 from(4, 5, 6);
    system->Emit(12.0, &up, 0.0f, 2.0f, 0.0f, &from, 0.0f, 1.0f, 0.0f);
    v = Floats(system->GetVertexBuffer());
    for (int i = 0; i < 8; ++i) {
        const float* p = &v[static_cast<std::size_t>(i) * 8];
        EXPECT_FLOAT_EQ(4.0f, p[0]);
        EXPECT_FLOAT_EQ(5.0f, p[1]);
        EXPECT_FLOAT_EQ(6.0f, p[2]);
        EXPECT_FLOAT_EQ(2.0f, p[3]);
        EXPECT_FLOAT_EQ(2.0f, p[6]);
        EXPECT_FLOAT_EQ(0.5f, p[7]);
    }
    EXPECT_EQ(0, system->GetNextParticle());
    EXPECT_DOUBLE_EQ(12.0, system->GetStartTime());
    EXPECT_GT(system->GetEndTime(), 12.0);
}

TEST_F(ParticleSystemDirectX11Test, ABurstDrawsWhereItsFlightPutsItAndIsGoneAfterItsLifetime)
{
    ASSERT_TRUE(system->Initialize(texture, effect, 16, grid.get()));
    EXPECT_EQ(0, WavoraTest::FindBright(DrawFrame(0.0), 60).count) << "an empty buffer draws nothing";

    // Straight up at 8 m/s from 2 m: airborne for 2 x 8 / 9.81 = 1.63 s.
    const Vector3 up(0, 0, 1), from(0, 0, 2);
    system->Emit(10.0, &up, 0.0f, 8.0f, 0.0f, &from, 0.0f, 3.0f, 0.0f);
    for (double age : {0.3, 0.8, 1.3}) {
        const WavoraTest::Frame frame = DrawFrame(10.0 + age);
        const WavoraTest::BrightSpot spot = WavoraTest::FindBright(frame, 60);
        double x = 0.0, y = 0.0;
        PixelOf(Vector3(0, 0, 2 + 8 * age - 0.5 * 9.81 * age * age), x, y);
        ASSERT_GT(spot.count, 4) << "age " << age;
        EXPECT_NEAR(x, spot.x, 1.5) << "age " << age;
        EXPECT_NEAR(y, spot.y, 1.5) << "age " << age;
        if (age == 0.8) frame.Write("ParticleSystemDirectX11Burst");
    }
    EXPECT_EQ(0, WavoraTest::FindBright(DrawFrame(12.0), 60).count) << "after its lifetime";
}

TEST_F(ParticleSystemDirectX11Test, BlendStateFollowsThePureAdditiveAndAlphaMaskSettings)
{
    struct Case {
        const char* config;
        D3D11_BLEND destination;
        UINT8 mask;
    };
    for (const Case& c : {Case{"", D3D11_BLEND_INV_SRC_ALPHA, 15},
                          Case{"particles-pure-additive-blend = yes\n", D3D11_BLEND_ONE, 15},
                          Case{"alpha-mask = yes\n", D3D11_BLEND_INV_SRC_ALPHA, 7},
                          Case{"particles-pure-additive-blend = yes\nalpha-mask = yes\n", D3D11_BLEND_ONE, 7}}) {
        Build(c.config);
        ASSERT_TRUE(system->Initialize(texture, effect, 4, grid.get())) << c.config;
        D3D11_BLEND_DESC blend{};
        system->GetBlendState()->GetDesc(&blend);
        EXPECT_TRUE(blend.RenderTarget[0].BlendEnable) << c.config;
        EXPECT_EQ(D3D11_BLEND_ONE, blend.RenderTarget[0].SrcBlend) << c.config;
        EXPECT_EQ(c.destination, blend.RenderTarget[0].DestBlend) << c.config;
        EXPECT_EQ(c.mask, blend.RenderTarget[0].RenderTargetWriteMask) << c.config;
        D3D11_DEPTH_STENCIL_DESC depth{};
        system->GetDepthStencilState()->GetDesc(&depth);
        EXPECT_TRUE(depth.DepthEnable);
        EXPECT_EQ(D3D11_DEPTH_WRITE_MASK_ZERO, depth.DepthWriteMask) << "particles never write depth";
    }
    // After a draw the blend state is the default again.
    LookAt(Vector3(0, -40, 4), Vector3(0, 0, 4));
    BeginFrame(kBlack);
    ASSERT_TRUE(system->Draw(0.0));
    ID3D11BlendState* bound = nullptr;
    FLOAT factor[4] = {1, 1, 1, 1};
    UINT mask = 0;
    context->OMGetBlendState(&bound, factor, &mask);
    EXPECT_EQ(nullptr, bound);
    EXPECT_EQ(0xFFFFFFFFu, mask);
    if (bound) bound->Release();
}

TEST_F(ParticleSystemDirectX11Test, MissingObjectsAreRefusedAndAnEffectWithoutHeightMapStillDraws)
{
    const Vector3 up(0, 0, 1), from(0, 0, 2);
    struct Case {
        bool texture, effect, grid;
    };
    for (const Case& c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
        ParticleSystemDirectX11 refused(scene->environment);
        EXPECT_FALSE(refused.Initialize(c.texture ? texture : nullptr, c.effect ? effect : nullptr, 8,
                                        c.grid ? grid.get() : nullptr));
        EXPECT_EQ(nullptr, refused.GetVertexBuffer());
        EXPECT_EQ(0, refused.GetMaxParticles());
        // Such a system emits and draws nothing, without failing.
        refused.Emit(1.0, &up, 0.0f, 1.0f, 0.0f, &from, 0.0f, 1.0f, 0.0f);
        EXPECT_FALSE(refused.Draw(1.0));
    }
    {
        ParticleSystemDirectX11 refused(scene->environment);
        WavoraTest::LogCapture log;
        EXPECT_FALSE(refused.Initialize(texture, effect, -1, grid.get()));
        EXPECT_EQ(nullptr, refused.GetVertexBuffer());
    }

    // A particle effect of the host's own, without "heightMap", "hasHeightMap" and "heightMapMatrix".
    const std::string source =
        "float4x4 modelView; float4x4 mvProj; float4x4 invModelView;\n"
        "float4 g; float4 lightColor; float4 cameraPos; float4 refOffset;\n"
        "float time; float transparency;\n"
        "Texture2D sprayTexture;\n"
        "float4 VS(float4 position : POSITION, float4 velocity : NORMAL) : SV_Position\n"
        "{ return mul(float4(position.xyz - refOffset.xyz + velocity.xyz * (time - position.w), 1.0), mvProj); }\n"
        "float4 PS(float4 p : SV_Position) : SV_Target { return lightColor * transparency; }\n"
        "technique11 ColorTech { pass P0 {\n"
        "  SetVertexShader(CompileShader(vs_5_0, VS())); SetGeometryShader(NULL);\n"
        "  SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    std::ofstream(scene->dir.Path() + "/plain-particle.fx") << source;
    ID3DX11Effect* plain = Wavora::SprayManagerDirectX11::CompileEffect("plain-particle.fx", scene->environment);
    ASSERT_NE(nullptr, plain);
    {
        ParticleSystemDirectX11 bare(scene->environment);
        EXPECT_TRUE(bare.Initialize(texture, plain, 4, grid.get()));
        bare.Emit(1.0, &up, 0.0f, 1.0f, 0.0f, &from, 0.0f, 1.0f, 0.0f);
        LookAt(Vector3(0, -40, 4), Vector3(0, 0, 4));
        BeginFrame(kBlack);
        EXPECT_TRUE(bare.Draw(1.0));
        // Unsized points: one pixel where the burst starts.
        const WavoraTest::BrightSpot spot = WavoraTest::FindBright(Present(), 200);
        double x = 0.0, y = 0.0;
        PixelOf(from, x, y);
        ASSERT_GT(spot.count, 0);
        EXPECT_NEAR(x, spot.x, 1.0);
        EXPECT_NEAR(y, spot.y, 1.0);
    }

    // The same effect without one of the variables a particle system needs: the effect library
    // hands back an invalid variable for the missing name, which must not pass for a found one.
    for (const char* name : {"mvProj", "modelView", "invModelView", "time", "g", "lightColor",
                             "sprayTexture", "transparency", "cameraPos", "refOffset"}) {
        // Declaration and uses renamed together, so the effect still compiles.
        const std::string lacking =
            ReplaceWord(source, name, std::string("unused_") + name);
        const std::string file = std::string("lacking-") + name + ".fx";
        std::ofstream(scene->dir.Path() + "/" + file) << lacking;
        ID3DX11Effect* partial = Wavora::SprayManagerDirectX11::CompileEffect(file.c_str(), scene->environment);
        ASSERT_NE(nullptr, partial) << name << "\n" << lacking;
        ParticleSystemDirectX11 refused(scene->environment);
        WavoraTest::LogCapture log;
        EXPECT_FALSE(refused.Initialize(texture, partial, 4, grid.get())) << name;
        EXPECT_NE(std::string::npos, log.Text().find("Could not find expected uniform parameters in particle shader."))
            << name;
        EXPECT_FALSE(refused.Draw(1.0)) << name;
        partial->Release();
    }
    plain->Release();
}

TEST_F(ParticleSystemDirectX11Test, CreationFailuresAreLoggedAFailedMapKeepsTheBufferAndNothingLeaks)
{
    const std::size_t baseline = WavoraStandIn::LiveObjectCount();
    struct Case {
        const char* call;
        unsigned nth;
        const char* message;
    };
    for (const Case& c : {Case{"CreateBuffer", 1, "Failed to create vertex buffer."},
                          Case{"CreateBuffer", 2, "Failed to create staging buffer."},
                          Case{"CreateDepthStencilState", 1, "Failed to create particle depth stencil state."},
                          Case{"CreateRasterizerState", 1, "Failed to create particle rasterizer state."},
                          Case{"CreateBlendState", 1, "Failed to create particle blend state"},
                          Case{"CreateInputLayout", 1, "Failed to create input layout for DX11 particle shader."}}) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.nth));
        WavoraTest::LogCapture log;
        {
            ParticleSystemDirectX11 failing(scene->environment);
            WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall(c.call, c.nth));
            EXPECT_FALSE(failing.Initialize(texture, effect, 8, grid.get()));
            EXPECT_EQ(1u, fault.Hits());
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
            // A system that did not set up draws nothing and emits nothing, without failing.
            const Vector3 up(0, 0, 1), from(0, 0, 2);
            failing.Emit(1.0, &up, 0.0f, 1.0f, 0.0f, &from, 0.0f, 1.0f, 0.0f);
            EXPECT_FALSE(failing.Draw(1.0));
        }
        EXPECT_EQ(baseline, WavoraStandIn::LiveObjectCount()) << WavoraStandIn::LeakReport();
    }

    ASSERT_TRUE(system->Initialize(texture, effect, 4, grid.get()));
    const Vector3 up(0, 0, 1), from(1, 2, 3), elsewhere(7, 8, 9);
    system->Emit(10.0, &up, 0.0f, 2.0f, 0.0f, &from, 0.0f, 1.0f, 0.0f);
    const std::vector<float> emitted = Floats(system->GetVertexBuffer());
    {
        WavoraTest::LogCapture log;
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailEveryCall("Map"));
        system->Emit(11.0, &up, 0.0f, 2.0f, 0.0f, &elsewhere, 0.0f, 1.0f, 0.0f);
        Wavora::ParticlePositionList batch = {elsewhere};
        system->EmitBatch(11.0, &batch, &up, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ(2u, fault.Hits());
        EXPECT_EQ(2, log.Count("Failed to map vertex buffer for particles.")) << log.Text();
    }
    EXPECT_EQ(emitted, Floats(system->GetVertexBuffer())) << "the burst before the failures is kept";
    system->Emit(12.0, &up, 0.0f, 2.0f, 0.0f, &elsewhere, 0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(7.0f, Floats(system->GetVertexBuffer())[0]) << "the next emission works again";

    // An effect whose pass cannot be applied draws nothing this frame.
    {
        WavoraTest::LogCapture log;
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailEveryCall("Apply"));
        LookAt(Vector3(0, -40, 4), Vector3(0, 0, 4));
        BeginFrame(kBlack);
        EXPECT_FALSE(system->Draw(12.5));
        EXPECT_TRUE(log.Contains("Failed to apply DX11 particle shader.")) << log.Text();
    }
}

// A height map of the sea floor (world x, y from -50 to 50 over the texture, heights in its red
// channel): spray below the floor is hidden, spray above it drawn.
TEST_F(ParticleSystemDirectX11Test, SprayBelowTheSeaFloorOfTheHeightMapIsHidden)
{
    ASSERT_TRUE(system->Initialize(texture, effect, 16, grid.get()));
    const Vector3 up(0, 0, 1), from(0, 0, 2);
    system->Emit(10.0, &up, 0.0f, 8.0f, 0.0f, &from, 0.0f, 3.0f, 0.0f);
    const double worldToTexture[16] = {0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 1, 0, 0.5, 0.5, 0, 1};
    for (float floor : {-100.0f, 100.0f}) {
        SCOPED_TRACE(floor);
        const float heights[4] = {floor, floor, floor, floor};
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = 2;
        desc.Height = 2;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R32_FLOAT;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        const D3D11_SUBRESOURCE_DATA init = {heights, 8, 0};
        ID3D11Texture2D* map = nullptr;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, &init, &map));
        ID3D11ShaderResourceView* view = nullptr;
        ASSERT_EQ(S_OK, device->CreateShaderResourceView(map, nullptr, &view));
        map->Release();
        scene->environment->SetHeightMap(view, Wavora::Matrix4(worldToTexture));

        const int bright = WavoraTest::FindBright(DrawFrame(10.5), 60).count;
        if (floor < 0.0f) {
            EXPECT_GT(bright, 4) << "above the floor";
        } else {
            EXPECT_EQ(0, bright) << "below the floor";
        }
        scene->environment->SetHeightMap(nullptr, Wavora::Matrix4());
        context->ClearState();
        view->Release();
    }
    // Without a height map the burst is drawn again.
    EXPECT_GT(WavoraTest::FindBright(DrawFrame(10.5), 60).count, 4);
}

} // namespace
