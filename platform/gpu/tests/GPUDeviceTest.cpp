// The GPU executor on Mesa: effects of both dialects drawn and dispatched, pixels read back.
#include "GPUDevice.h"
#include "HLSLCompiler.h"
#include "TestEffects.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kSize = 64;

using Pixel = std::array<int, 4>;

struct Vertex {
    float x, y, z;
    float u, v;
};

// The process's device (kept alive: GL objects and the EGL display live until exit).
gpu::Device* SharedDevice(std::string& reason)
{
    static std::shared_ptr<gpu::Device>* device = nullptr;
    static std::string error;
    if (!device) {
        std::shared_ptr<gpu::Device> created = gpu::Device::Create(kSize, kSize, error);
        device = new std::shared_ptr<gpu::Device>(created);
    }
    reason = error;
    return device->get();
}

class GPUDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        device = SharedDevice(reason);
        if (!device) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "no OpenGL 4.5 context in CI: " << reason;
            GTEST_SKIP() << "no OpenGL 4.5 context: " << reason;
        }
        device->ClearState();
        const float black[4] = {0, 0, 0, 0};
        device->ClearRenderTarget(nullptr, black);
        device->ClearDepthStencil(nullptr, true, 1.0f, true, 0);
    }

    std::shared_ptr<const hlsl::Effect> Compile(const char* source, hlsl::Dialect dialect,
                                                const std::vector<hlsl::Macro>& macros = {})
    {
        hlsl::CompileResult r = hlsl::Compiler::Shared().CompileEffect(source, std::strlen(source), "test.fx",
                                                                       macros, dialect);
        EXPECT_TRUE(r.effect) << r.errors;
        return r.effect;
    }

    std::shared_ptr<gpu::ShaderProgram> Program(const hlsl::Effect& effect, bool pointSprites = false)
    {
        std::string error;
        auto program = device->CreateProgram(effect, effect.techniques.at(0).passes.at(0), error, pointSprites);
        EXPECT_TRUE(program) << error;
        return program;
    }

    // A quad from (x0,y0) to (x1,y1) in clip space at depth z, clockwise on screen (or not).
    std::shared_ptr<gpu::Buffer> Quad(float x0, float y0, float x1, float y1, float z, bool clockwise = true)
    {
        // Top-left, top-right, bottom-left / top-right, bottom-right, bottom-left.
        const Vertex tl{x0, y1, z, 0, 0}, tr{x1, y1, z, 1, 0}, bl{x0, y0, z, 0, 1}, br{x1, y0, z, 1, 1};
        std::vector<Vertex> v = clockwise ? std::vector<Vertex>{tl, tr, bl, tr, br, bl}
                                          : std::vector<Vertex>{tl, bl, tr, tr, bl, br};
        return device->CreateBuffer(v.size() * sizeof(Vertex), v.data(), false);
    }

    void UseQuadLayout(gpu::Buffer* buffer)
    {
        device->SetInputLayout({{"POSITION", 0, gpu::VertexFormat::Float3, 0, 0},
                                {"TEXCOORD", 0, gpu::VertexFormat::Float2, 0, 12}});
        device->SetVertexBuffer(0, buffer, sizeof(Vertex), 0);
    }

    Pixel At(const std::vector<std::uint8_t>& image, int x, int y)  // y counted from the top
    {
        const std::size_t i = (static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)) * 4;
        return {image[i], image[i + 1], image[i + 2], image[i + 3]};
    }

    static void ExpectNear(const Pixel& actual, const Pixel& expected, const char* what)
    {
        bool close = true;
        for (int c = 0; c < 4; ++c)
            close = close && std::abs(actual[static_cast<std::size_t>(c)] - expected[static_cast<std::size_t>(c)]) <= 2;
        EXPECT_TRUE(close) << what << ": (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                           << actual[3] << "), expected (" << expected[0] << ", " << expected[1] << ", "
                           << expected[2] << ", " << expected[3] << ")";
    }

    void TearDown() override
    {
        if (device) device->ClearState();  // the objects of this test die with it
    }

    gpu::Device* device = nullptr;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

TEST_F(GPUDeviceTest, Fx5QuadTakesItsColourFromTheConstantBuffer)
{
    auto effect = Compile(WavoraTestEffects::kFx5Effect, hlsl::Dialect::Effects5, {{"MAX_CIRCULAR_WAVES", "4"}});
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    gpu::ConstantSet constants(*device, effect);
    ASSERT_TRUE(constants.SetMatrix("modelview", kIdentity));
    constants.Commit();  // tint keeps its default (1, 0.5, 0.25, 1)
    device->SetProgram(program);
    // Indexed: four corners, two clockwise triangles.
    const Vertex corners[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    const std::uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    auto vertices = device->CreateBuffer(sizeof(corners), corners, false);
    auto indexBuffer = device->CreateBuffer(sizeof(indices), indices, false);
    UseQuadLayout(vertices.get());
    device->SetIndexBuffer(indexBuffer.get(), false, 0);
    ASSERT_TRUE(device->DrawIndexed(gpu::Topology::TriangleList, 6, 0, 0)) << device->LastError();
    const auto image = device->ReadBackBuffer();
    ExpectNear(At(image, 0, 0), {255, 128, 64, 255}, "top-left");
    ExpectNear(At(image, 63, 63), {255, 128, 64, 255}, "bottom-right");

    // A new tint through the set.
    const float green[4] = {0, 1, 0, 1};
    ASSERT_TRUE(constants.SetFloats("tint", green, 4));
    device->ClearDepthStencil(nullptr, true, 1.0f, false, 0);
    EXPECT_FALSE(constants.SetFloats("tint", green, 5));     // longer than the variable
    EXPECT_FALSE(constants.SetFloats("modelview", green, 4)); // matrices go through SetMatrix
    EXPECT_FALSE(constants.SetFloats("nothing", green, 1));
    constants.Commit();
    ASSERT_TRUE(device->DrawIndexed(gpu::Topology::TriangleList, 6, 0, 0));
    ExpectNear(At(device->ReadBackBuffer(), 32, 32), {0, 255, 0, 255}, "green");
    EXPECT_FALSE(device->DrawIndexed(gpu::Topology::TriangleList, 7, 0, 0));  // past the index buffer
}

TEST_F(GPUDeviceTest, TexturesAndRenderTargetsComeOutUpright)
{
    auto effect = Compile(WavoraTestEffects::kFx5Effect, hlsl::Dialect::Effects5, {{"MAX_CIRCULAR_WAVES", "4"}});
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    gpu::ConstantSet constants(*device, effect);
    const float white[4] = {1, 1, 1, 1};
    const float one = 1;
    const std::int32_t yes = 1;
    ASSERT_TRUE(constants.SetMatrix("modelview", kIdentity));
    ASSERT_TRUE(constants.SetFloats("tint", white, 4));
    ASSERT_TRUE(constants.SetFloats("scale", &one, 1));
    ASSERT_TRUE(constants.SetInts("useTexture", &yes, 1));
    constants.Commit();

    // 2x2, rows top first: red, green / blue, white.
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::string error;
    gpu::TextureDesc desc;
    desc.width = desc.height = 2;
    desc.cpuCopy = true;
    auto texture = device->CreateTexture(desc, error);
    ASSERT_TRUE(texture) << error;
    device->UpdateTexture(*texture, 0, 0, texels, 0);
    EXPECT_EQ(texture->CpuCopy(0, 0), std::vector<std::uint8_t>(texels, texels + 16));
    EXPECT_EQ(device->ReadTexture(*texture, 0, 0), std::vector<std::uint8_t>(texels, texels + 16));
    gpu::SamplerDesc pointDesc;
    pointDesc.minFilter = pointDesc.magFilter = pointDesc.mipFilter = gpu::Filter::Point;
    auto point = device->CreateSampler(pointDesc);
    device->SetTexture("displacementTexture", texture.get());
    device->SetSampler("linearSampler", point.get());
    device->SetProgram(program);
    auto quad = Quad(-1, -1, 1, 1, 0.5f);
    UseQuadLayout(quad.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    auto image = device->ReadBackBuffer();
    ExpectNear(At(image, 8, 8), {255, 0, 0, 255}, "top-left texel");
    ExpectNear(At(image, 56, 8), {0, 255, 0, 255}, "top-right texel");
    ExpectNear(At(image, 8, 56), {0, 0, 255, 255}, "bottom-left texel");
    ExpectNear(At(image, 56, 56), {255, 255, 255, 255}, "bottom-right texel");

    // Render the texture into a render target, sample the target: still upright.
    gpu::TextureDesc targetDesc;
    targetDesc.width = targetDesc.height = kSize;
    targetDesc.renderTarget = true;
    auto target = device->CreateTexture(targetDesc, error);
    ASSERT_TRUE(target) << error;
    device->SetRenderTargets({target.get()}, nullptr);
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    const auto targetBytes = device->ReadTexture(*target, 0, 0);
    ExpectNear(At(targetBytes, 8, 8), {255, 0, 0, 255}, "render target top-left");
    device->SetRenderTargets({}, nullptr);
    device->SetTexture("displacementTexture", target.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    image = device->ReadBackBuffer();
    ExpectNear(At(image, 8, 8), {255, 0, 0, 255}, "resampled top-left");
    ExpectNear(At(image, 8, 56), {0, 0, 255, 255}, "resampled bottom-left");

    // A viewport on the top-left quadrant counts y from the top.
    gpu::Viewport quarter;
    quarter.width = quarter.height = kSize / 2;
    device->SetViewport(quarter);
    const float black[4] = {0, 0, 0, 0};
    device->ClearRenderTarget(nullptr, black);
    device->ClearDepthStencil(nullptr, true, 1.0f, false, 0);
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    image = device->ReadBackBuffer();
    ExpectNear(At(image, 4, 4), {255, 0, 0, 255}, "viewport top-left");
    ExpectNear(At(image, 28, 28), {255, 255, 255, 255}, "viewport bottom-right");
    ExpectNear(At(image, 48, 48), {0, 0, 0, 0}, "outside the viewport");
}

TEST_F(GPUDeviceTest, MatrixDepthBlendAndCullStatesFollowDirect3D)
{
    auto effect = Compile(WavoraTestEffects::kFx5Effect, hlsl::Dialect::Effects5, {{"MAX_CIRCULAR_WAVES", "4"}});
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    gpu::ConstantSet constants(*device, effect);
    device->SetProgram(program);
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};

    // mul(v, M) with a scale and a translation in the last row: the quad lands in the top-right
    // quadrant. A transposed upload would leave it in place or lose it.
    const float m[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    ASSERT_TRUE(constants.SetMatrix("modelview", m));
    ASSERT_TRUE(constants.SetFloats("tint", red, 4));
    constants.Commit();
    auto full = Quad(-1, -1, 1, 1, 0.5f);
    UseQuadLayout(full.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    auto image = device->ReadBackBuffer();
    ExpectNear(At(image, 48, 16), {255, 0, 0, 255}, "top-right quadrant");
    ExpectNear(At(image, 16, 48), {0, 0, 0, 0}, "bottom-left quadrant");
    ExpectNear(At(image, 16, 16), {0, 0, 0, 0}, "top-left quadrant");

    // Depth: a near quad hides a far one drawn later; without the test the later one wins.
    ASSERT_TRUE(constants.SetMatrix("modelview", kIdentity));
    constants.Commit();
    auto nearQuad = Quad(-1, -1, 1, 1, 0.2f);
    auto farQuad = Quad(-1, -1, 1, 1, 0.8f);
    UseQuadLayout(nearQuad.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    ASSERT_TRUE(constants.SetFloats("tint", green, 4));
    constants.Commit();
    UseQuadLayout(farQuad.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    ExpectNear(At(device->ReadBackBuffer(), 32, 32), {255, 0, 0, 255}, "near quad kept");
    gpu::DepthStencilDesc noDepth;
    noDepth.depthEnable = false;
    device->SetDepthStencilState(noDepth);
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    ExpectNear(At(device->ReadBackBuffer(), 32, 32), {0, 255, 0, 255}, "depth test off");
    // Depth 0..1: z = 1.2 is clipped, z = 0.99 is drawn.
    const float black[4] = {0, 0, 0, 0};
    device->ClearRenderTarget(nullptr, black);
    auto beyond = Quad(-1, -1, 1, 1, 1.2f);
    UseQuadLayout(beyond.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    ExpectNear(At(device->ReadBackBuffer(), 32, 32), {0, 0, 0, 0}, "beyond the far plane");
    auto almost = Quad(-1, -1, 1, 1, 0.99f);
    UseQuadLayout(almost.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    ExpectNear(At(device->ReadBackBuffer(), 32, 32), {0, 255, 0, 255}, "inside 0..1");

    // Blending: half-transparent red over blue.
    const float blue[4] = {0, 0, 1, 1};
    device->ClearRenderTarget(nullptr, blue);
    const float halfRed[4] = {1, 0, 0, 0.5f};
    ASSERT_TRUE(constants.SetFloats("tint", halfRed, 4));
    constants.Commit();
    gpu::BlendDesc alpha;
    alpha.enable = true;
    alpha.srcColor = gpu::Blend::SrcAlpha;
    alpha.destColor = gpu::Blend::InvSrcAlpha;
    device->SetBlendState(alpha);
    UseQuadLayout(full.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    ExpectNear(At(device->ReadBackBuffer(), 32, 32), {128, 0, 128, 128}, "blended");
    device->SetBlendState(gpu::BlendDesc());

    // Culling: clockwise is front by default; counter-clockwise quads are culled as back faces.
    struct CullCase {
        bool clockwise;
        gpu::Cull cull;
        bool frontCounterClockwise;
        bool drawn;
    };
    const CullCase cases[] = {
        {true, gpu::Cull::Back, false, true},   {false, gpu::Cull::Back, false, false},
        {true, gpu::Cull::Front, false, false}, {false, gpu::Cull::Front, false, true},
        {false, gpu::Cull::Back, true, true},   {true, gpu::Cull::Back, true, false},
        {false, gpu::Cull::None, false, true},
    };
    ASSERT_TRUE(constants.SetFloats("tint", red, 4));
    constants.Commit();
    for (const CullCase& c : cases) {
        device->ClearRenderTarget(nullptr, black);
        gpu::RasterizerDesc rs;
        rs.cull = c.cull;
        rs.frontCounterClockwise = c.frontCounterClockwise;
        device->SetRasterizerState(rs);
        auto quad = Quad(-1, -1, 1, 1, 0.5f, c.clockwise);
        UseQuadLayout(quad.get());
        ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
        const Pixel p = At(device->ReadBackBuffer(), 32, 32);
        EXPECT_EQ(p[0], c.drawn ? 255 : 0) << "clockwise " << c.clockwise << " cull " << static_cast<int>(c.cull)
                                           << " frontCCW " << c.frontCounterClockwise;
    }

    // Scissor rectangles count y from the top too.
    gpu::RasterizerDesc scissored;
    scissored.scissor = true;
    device->SetRasterizerState(scissored);
    device->SetScissor(0, 0, 16, 16);
    device->ClearRenderTarget(nullptr, black);
    UseQuadLayout(full.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    image = device->ReadBackBuffer();
    ExpectNear(At(image, 4, 4), {255, 0, 0, 255}, "inside the scissor");
    ExpectNear(At(image, 4, 60), {0, 0, 0, 0}, "below the scissor");
}

TEST_F(GPUDeviceTest, ComputeShaderGivesExactResults)
{
    auto effect = Compile(WavoraTestEffects::kComputeEffect, hlsl::Dialect::Effects5);
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->IsCompute());
    constexpr int kCount = 256;
    std::vector<float> input(kCount);
    for (int i = 0; i < kCount; ++i) input[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.25f - 7.0f;
    auto in = device->CreateBuffer(kCount * sizeof(float), input.data(), false);
    auto out = device->CreateBuffer(kCount * sizeof(float), nullptr, false);
    gpu::ConstantSet constants(*device, effect);
    const float factor = 3;
    ASSERT_TRUE(constants.SetFloats("factor", &factor, 1));
    constants.Commit();
    device->SetStorageBuffer("inputValues", in.get());
    device->SetStorageBuffer("outputValues", out.get());
    device->SetProgram(program);
    EXPECT_FALSE(device->Draw(gpu::Topology::TriangleList, 3, 0));  // not a drawing program
    ASSERT_TRUE(device->Dispatch(kCount / 8, 1, 1)) << device->LastError();
    std::vector<float> result(kCount);
    ASSERT_TRUE(device->ReadBuffer(*out, 0, result.size() * sizeof(float), result.data()));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(result[static_cast<std::size_t>(i)], input[static_cast<std::size_t>(i)] * 3.0f + static_cast<float>(i)) << i;
}

TEST_F(GPUDeviceTest, GeometryShaderExpandsPointsIntoQuads)
{
    auto effect = Compile(WavoraTestEffects::kGeometryEffect, hlsl::Dialect::Effects5);
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    gpu::ConstantSet constants(*device, effect);
    constants.Commit();  // halfSize 0.25 by default
    struct Point {
        float position[4];
        float colour[4];
    };
    const Point points[2] = {{{-0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 1}}, {{0.5f, -0.5f, 0.5f, 1}, {0, 1, 0, 1}}};
    auto buffer = device->CreateBuffer(sizeof(points), points, false);
    device->SetInputLayout({{"POSITION", 0, gpu::VertexFormat::Float4, 0, 0},
                            {"COLOR", 0, gpu::VertexFormat::Float4, 0, 16}});
    device->SetVertexBuffer(0, buffer.get(), sizeof(Point), 0);
    gpu::RasterizerDesc noCull;
    noCull.cull = gpu::Cull::None;
    device->SetRasterizerState(noCull);
    device->SetProgram(program);
    ASSERT_TRUE(device->Draw(gpu::Topology::PointList, 2, 0)) << device->LastError();
    const auto image = device->ReadBackBuffer();
    // Each point becomes a 0.5 x 0.5 clip-space quad: 16 x 16 pixels.
    int red = 0, green = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Pixel p = At(image, x, y);
            if (p[0] == 255 && p[1] == 0) ++red;
            if (p[1] == 255 && p[0] == 0) ++green;
        }
    EXPECT_EQ(red, 16 * 16);
    EXPECT_EQ(green, 16 * 16);
    ExpectNear(At(image, 16, 16), {255, 0, 0, 255}, "first point, top-left");
    ExpectNear(At(image, 48, 48), {0, 255, 0, 255}, "second point, bottom-right");
}

TEST_F(GPUDeviceTest, ShaderModel3PointSpritesHaveTheirSizeAndUprightCoordinates)
{
    auto effect = Compile(WavoraTestEffects::kSm3Effect, hlsl::Dialect::ShaderModel3);
    ASSERT_TRUE(effect);
    auto program = Program(*effect, true);
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->WritesPointSize());
    gpu::ConstantSet constants(*device, effect);
    ASSERT_TRUE(constants.SetMatrix("worldViewProj", kIdentity));
    const float white[4] = {1, 1, 1, 1};
    ASSERT_TRUE(constants.SetFloats("colour", white, 4));
    constants.Commit();  // pointSize 8 by default
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::string error;
    gpu::TextureDesc desc;
    desc.width = desc.height = 2;
    auto texture = device->CreateTexture(desc, error);
    ASSERT_TRUE(texture) << error;
    device->UpdateTexture(*texture, 0, 0, texels, 0);
    gpu::SamplerDesc pointDesc;
    pointDesc.minFilter = pointDesc.magFilter = pointDesc.mipFilter = gpu::Filter::Point;
    auto sampler = device->CreateSampler(pointDesc);
    ASSERT_EQ(program->Samplers().size(), 1u);
    EXPECT_EQ(program->Samplers()[0].texture, "diffuseTex");
    device->SetTexture("diffuseTex", texture.get());
    device->SetSampler("diffuseSampler", sampler.get());
    const float centre[6] = {0, 0, 0.5f, 1, 0, 0};  // position float4 + texcoord float2
    auto buffer = device->CreateBuffer(sizeof(centre), centre, false);
    device->SetInputLayout({{"POSITION", 0, gpu::VertexFormat::Float4, 0, 0},
                            {"TEXCOORD", 0, gpu::VertexFormat::Float2, 0, 16}});
    device->SetVertexBuffer(0, buffer.get(), sizeof(centre), 0);
    device->SetProgram(program);
    ASSERT_TRUE(device->Draw(gpu::Topology::PointList, 1, 0)) << device->LastError();
    const auto image = device->ReadBackBuffer();
    int covered = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) covered += At(image, x, y)[3] != 0 ? 1 : 0;
    EXPECT_EQ(covered, 8 * 8);
    ExpectNear(At(image, 29, 29), {255, 0, 0, 255}, "sprite top-left");
    ExpectNear(At(image, 34, 29), {0, 255, 0, 255}, "sprite top-right");
    ExpectNear(At(image, 29, 34), {0, 0, 255, 255}, "sprite bottom-left");
}

TEST_F(GPUDeviceTest, ShaderModel3SkySamplesTheCubeFaceItLooksAt)
{
    auto effect = Compile(WavoraTestEffects::kSkyEffect, hlsl::Dialect::ShaderModel3);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->techniques.at(0).passes.at(0).name, "P1");
    EXPECT_EQ(effect->FindVariable("gViewProj")->semantic, "VIEWPROJECTION");
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    ASSERT_EQ(program->Samplers().size(), 1u);
    EXPECT_EQ(program->Samplers()[0].texture, "skyBox");
    gpu::ConstantSet constants(*device, effect);
    ASSERT_TRUE(constants.SetMatrix("gViewProj", kIdentity));
    constants.Commit();

    // One colour per face, in the order +X, -X, +Y, -Y, +Z, -Z.
    const std::uint8_t colours[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                        {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};
    std::string error;
    gpu::TextureDesc desc;
    desc.width = desc.height = 4;
    desc.cube = true;
    auto cube = device->CreateTexture(desc, error);
    ASSERT_TRUE(cube) << error;
    for (int face = 0; face < 6; ++face) {
        std::vector<std::uint8_t> texels;
        for (int i = 0; i < 16; ++i) texels.insert(texels.end(), colours[face], colours[face] + 4);
        device->UpdateTexture(*cube, face, 0, texels.data(), 0);
    }
    device->SetTexture("skyBox", cube.get());
    device->SetProgram(program);
    gpu::DepthStencilDesc lessEqual;
    lessEqual.depthFunc = gpu::Comparison::LessEqual;  // the pass's ZFunc; depth is 1 everywhere
    device->SetDepthStencilState(lessEqual);
    struct Case {
        float z;
        int face;
    };
    for (const Case& c : {Case{1.0f, 4}, Case{-1.0f, 5}}) {
        // The winding flips with w: draw both sides.
        gpu::RasterizerDesc noCull;
        noCull.cull = gpu::Cull::None;
        device->SetRasterizerState(noCull);
        auto quad = Quad(-0.2f, -0.2f, 0.2f, 0.2f, c.z);
        UseQuadLayout(quad.get());
        ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
        const Pixel expected = {colours[c.face][0], colours[c.face][1], colours[c.face][2], colours[c.face][3]};
        ExpectNear(At(device->ReadBackBuffer(), 32, 32), expected, c.z > 0 ? "+Z face" : "-Z face");
        device->SetVertexBuffer(0, nullptr, 0, 0);
    }
}

TEST_F(GPUDeviceTest, StripsLinesAndASeparateDepthTarget)
{
    auto effect = Compile(WavoraTestEffects::kFx5Effect, hlsl::Dialect::Effects5, {{"MAX_CIRCULAR_WAVES", "4"}});
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    gpu::ConstantSet constants(*device, effect);
    ASSERT_TRUE(constants.SetMatrix("modelview", kIdentity));
    const float red[4] = {1, 0, 0, 1};
    ASSERT_TRUE(constants.SetFloats("tint", red, 4));
    constants.Commit();
    device->SetProgram(program);

    // A colour target with its own depth buffer.
    std::string error;
    gpu::TextureDesc colourDesc;
    colourDesc.width = colourDesc.height = kSize;
    colourDesc.renderTarget = true;
    gpu::TextureDesc depthDesc = colourDesc;
    depthDesc.format = gpu::Format::D32F;
    auto colour = device->CreateTexture(colourDesc, error);
    auto depth = device->CreateTexture(depthDesc, error);
    ASSERT_TRUE(colour && depth) << error;
    device->SetRenderTargets({colour.get()}, depth.get());
    const float black[4] = {0, 0, 0, 0};
    device->ClearRenderTarget(colour.get(), black);
    device->ClearDepthStencil(depth.get(), true, 0.5f, false, 0);

    // Triangle strip: top-left, top-right, bottom-left, bottom-right; the right half is nearer
    // than the cleared depth only where z < 0.5.
    const Vertex strip[4] = {{-1, 1, 0.25f, 0, 0}, {1, 1, 0.75f, 1, 0}, {-1, -1, 0.25f, 0, 1}, {1, -1, 0.75f, 1, 1}};
    auto stripBuffer = device->CreateBuffer(sizeof(strip), strip, false);
    UseQuadLayout(stripBuffer.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleStrip, 4, 0)) << device->LastError();
    auto image = device->ReadTexture(*colour, 0, 0);
    ExpectNear(At(image, 4, 32), {255, 0, 0, 255}, "left: z 0.25 passes");
    ExpectNear(At(image, 60, 32), {0, 0, 0, 0}, "right: z 0.75 fails");
    const auto depthBytes = device->ReadTexture(*depth, 0, 0);
    float stored = 0;
    std::memcpy(&stored, depthBytes.data() + (32 * kSize + 2) * 4, 4);
    EXPECT_NEAR(stored, 0.25f + 0.5f * 2.5f / kSize, 0.02f);

    // A line list across the middle row.
    device->ClearRenderTarget(colour.get(), black);
    device->ClearDepthStencil(depth.get(), true, 1.0f, false, 0);
    const Vertex line[2] = {{-1, 0.01f, 0.5f, 0, 0}, {1, 0.01f, 0.5f, 0, 0}};
    auto lineBuffer = device->CreateBuffer(sizeof(line), line, false);
    UseQuadLayout(lineBuffer.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::LineList, 2, 0)) << device->LastError();
    image = device->ReadTexture(*colour, 0, 0);
    int lit = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) lit += At(image, x, y)[0] == 255 ? 1 : 0;
    EXPECT_GE(lit, kSize - 1);
    EXPECT_LE(lit, kSize + 1);
}

TEST_F(GPUDeviceTest, StencilAndColourWriteMask)
{
    auto effect = Compile(WavoraTestEffects::kFx5Effect, hlsl::Dialect::Effects5, {{"MAX_CIRCULAR_WAVES", "4"}});
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    gpu::ConstantSet constants(*device, effect);
    ASSERT_TRUE(constants.SetMatrix("modelview", kIdentity));
    const float red[4] = {1, 0, 0, 1};
    ASSERT_TRUE(constants.SetFloats("tint", red, 4));
    constants.Commit();
    device->SetProgram(program);

    // Pass 1 writes stencil 7 on the left half only, with colour writes masked off.
    gpu::DepthStencilDesc mark;
    mark.depthEnable = false;
    mark.stencilEnable = true;
    mark.front.func = mark.back.func = gpu::Comparison::Always;
    mark.front.pass = mark.back.pass = gpu::StencilOp::Replace;
    mark.reference = 7;
    device->SetDepthStencilState(mark);
    gpu::BlendDesc noColour;
    noColour.writeMask = 0;
    device->SetBlendState(noColour);
    auto left = Quad(-1, -1, 0, 1, 0.5f);
    UseQuadLayout(left.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    ExpectNear(At(device->ReadBackBuffer(), 16, 32), {0, 0, 0, 0}, "colour masked");

    // Pass 2 draws everywhere where stencil equals 7, writing red and alpha only.
    gpu::DepthStencilDesc test = mark;
    test.front.func = test.back.func = gpu::Comparison::Equal;
    test.front.pass = test.back.pass = gpu::StencilOp::Keep;
    device->SetDepthStencilState(test);
    gpu::BlendDesc redAndAlpha;
    redAndAlpha.writeMask = 1 | 8;
    device->SetBlendState(redAndAlpha);
    const float white[4] = {1, 1, 1, 1};
    ASSERT_TRUE(constants.SetFloats("tint", white, 4));
    constants.Commit();
    auto full = Quad(-1, -1, 1, 1, 0.5f);
    UseQuadLayout(full.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    const auto image = device->ReadBackBuffer();
    ExpectNear(At(image, 16, 32), {255, 0, 0, 255}, "stencil 7, red and alpha written");
    ExpectNear(At(image, 48, 32), {0, 0, 0, 0}, "stencil 0");
}

TEST_F(GPUDeviceTest, ComputeShaderWritesATextureThroughAnImage)
{
    const char* source = R"(
RWTexture2D<float4> target;
[numthreads(4, 4, 1)]
void Fill(uint3 id : SV_DispatchThreadID)
{
    target[id.xy] = float4(id.x / 8.0, id.y / 8.0, 0.5, 1);
}
technique11 T { pass P { SetComputeShader(CompileShader(cs_5_0, Fill())); } }
)";
    auto effect = Compile(source, hlsl::Dialect::Effects5);
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    ASSERT_EQ(program->Resources().size(), 1u);
    EXPECT_TRUE(program->Resources()[0].image);
    std::string error;
    gpu::TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = gpu::Format::RGBA32F;
    auto texture = device->CreateTexture(desc, error);
    ASSERT_TRUE(texture) << error;
    device->SetStorageTexture("target", texture.get());
    device->SetProgram(program);
    ASSERT_TRUE(device->Dispatch(2, 2, 1)) << device->LastError();
    const auto bytes = device->ReadTexture(*texture, 0, 0);
    ASSERT_EQ(bytes.size(), 8u * 8u * 16u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float texel[4];
            std::memcpy(texel, bytes.data() + (static_cast<std::size_t>(y) * 8 + static_cast<std::size_t>(x)) * 16, 16);
            EXPECT_EQ(texel[0], static_cast<float>(x) / 8.0f);
            EXPECT_EQ(texel[1], static_cast<float>(y) / 8.0f);  // row 0 is the top row, y = 0
            EXPECT_EQ(texel[2], 0.5f);
        }
}

TEST_F(GPUDeviceTest, StagesSharingATextureAgreeOnItsUnit)
{
    // The vertex stage displaces by a height texture that the pixel stage also shows; a second
    // pair used only by the pixel stage comes first there.
    const char* source = R"(
Texture2D heights;
Texture2D tint;
SamplerState pointSampler { Filter = MIN_MAG_MIP_POINT; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VSOut o;
    o.pos = float4(pos.xy, pos.z + heights.SampleLevel(pointSampler, uv, 0).a * 0.1, 1);
    o.uv = uv;
    return o;
}
float4 PS(VSOut i) : SV_Target
{
    return tint.Sample(pointSampler, i.uv) * heights.Sample(pointSampler, i.uv);
}
technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";
    auto effect = Compile(source, hlsl::Dialect::Effects5);
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->Samplers().size(), 2u);
    std::string error;
    gpu::TextureDesc desc;
    desc.width = desc.height = 1;
    auto heights = device->CreateTexture(desc, error);
    auto tint = device->CreateTexture(desc, error);
    ASSERT_TRUE(heights && tint) << error;
    const std::uint8_t grey[4] = {128, 255, 255, 0};
    const std::uint8_t red[4] = {255, 0, 255, 255};
    device->UpdateTexture(*heights, 0, 0, grey, 0);
    device->UpdateTexture(*tint, 0, 0, red, 0);
    device->SetTexture("heights", heights.get());
    device->SetTexture("tint", tint.get());
    device->SetProgram(program);
    auto quad = Quad(-1, -1, 1, 1, 0.5f);
    UseQuadLayout(quad.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    ExpectNear(At(device->ReadBackBuffer(), 32, 32), {128, 0, 255, 0}, "product of both textures");
}

// Render targets created one after another as earlier ones are released each receive the draws
// aimed at them (a GL implementation may hand a released texture's name out again).
TEST_F(GPUDeviceTest, ARenderTargetMadeAfterAnotherWasReleasedReceivesItsDraws)
{
    auto effect = Compile(WavoraTestEffects::kFx5Effect, hlsl::Dialect::Effects5, {{"MAX_CIRCULAR_WAVES", "4"}});
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    gpu::ConstantSet constants(*device, effect);
    ASSERT_TRUE(constants.SetMatrix("modelview", kIdentity));
    device->SetProgram(program);
    const Vertex strip[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    auto stripBuffer = device->CreateBuffer(sizeof(strip), strip, false);
    UseQuadLayout(stripBuffer.get());

    gpu::TextureDesc desc;
    desc.width = desc.height = kSize;
    desc.renderTarget = true;
    const float black[4] = {0, 0, 0, 0};
    for (int round = 0; round < 70; ++round) {  // past the framebuffer cache's size
        std::string error;
        auto target = device->CreateTexture(desc, error);
        ASSERT_TRUE(target) << error;
        device->SetRenderTargets({target.get()}, nullptr);
        device->ClearRenderTarget(target.get(), black);
        const float tint[4] = {round % 2 ? 1.0f : 0.0f, round % 2 ? 0.0f : 1.0f, 0.2f * (round % 6), 1};
        ASSERT_TRUE(constants.SetFloats("tint", tint, 4));
        constants.Commit();
        ASSERT_TRUE(device->Draw(gpu::Topology::TriangleStrip, 4, 0)) << device->LastError();
        const auto image = device->ReadTexture(*target, 0, 0);
        const Pixel expected = {round % 2 ? 255 : 0, round % 2 ? 0 : 255,
                                static_cast<int>(0.2f * (round % 6) * 255.0f + 0.5f), 255};
        ExpectNear(At(image, 32, 32), expected, ("round " + std::to_string(round)).c_str());
        device->SetRenderTargets({}, nullptr);
    }
}

// A shader model 3 pixel shader that reads COLOR0 from the vertex shader and returns COLOR0 draws
// to the back buffer (target 0), even after a function with COLOR0 in and out parameters.
TEST_F(GPUDeviceTest, ShaderModel3PixelShaderReturningItsColourInputDrawsIt)
{
    const char* source = R"(
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VSOut VS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VSOut o;
    o.pos = float4(pos, 1);
    o.col = float4(1, 0.5, 0.25, 1);
    o.uv = float2(1, 1);
    return o;
}
void PassThrough(float4 c : COLOR0, out float4 o : COLOR0) { o = c; }
float4 PS(float4 c : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return c * uv.x; }
technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";
    auto effect = Compile(source, hlsl::Dialect::ShaderModel3);
    ASSERT_TRUE(effect);
    auto program = Program(*effect);
    ASSERT_TRUE(program);
    device->SetProgram(program);
    auto quad = Quad(-1, -1, 1, 1, 0.5f);
    UseQuadLayout(quad.get());
    ASSERT_TRUE(device->Draw(gpu::Topology::TriangleList, 6, 0)) << device->LastError();
    ExpectNear(At(device->ReadBackBuffer(), 32, 32), {255, 128, 64, 255}, "the vertex colour");
}
