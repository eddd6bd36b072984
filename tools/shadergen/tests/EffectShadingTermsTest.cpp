// The Direct3D 11 FFT ocean effect's pixel stage drawn on its own on the GPU executor: a square of
// sea seen from a camera the test places, with wave fields, noise and foam textures of the test's
// own, so that one shading term at a time shows in the pixels read back (the same terms as the
// OpenGL renderer's, drawn by the effect's own text):
//   - a storm's foam lies in windrows, thin lines along the wind where a stretched noise crosses
//     its middle value; at light and moderate wind that noise changes no pixel, in a storm it
//     draws foam lines over much of the sea;
//   - a breaking crest leaves a trail of foam behind it, two cells and a half past its own foam;
//   - the smallest ripple octave (a 1.31 m tile) fades out once a pixel spans a tenth of its tile.
#include "GPUDevice.h"
#include "HLSLCompiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;
constexpr int kWidth = 160;
constexpr int kHeight = 32;

// The wave patch: 256 m drawn by 128 cells of 2 m.
const float kPatch = 256.0f;
const int kCells = 128;
const double kCell = kPatch / kCells;

std::string ReadResource(const std::string& name)
{
    std::ifstream in(std::string(WAVORA_RESOURCES_DIR) + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The square of sea: what the grid's vertex stage hands the pixel stage, for a flat world (z up)
// and a camera at a height above (eye), and a technique drawing it with the effect's pixel stage.
const char* const kIsolatedTechnique = R"(
float4 isolatedSquare; // origin x, y; span x, y
float4 isolatedEye;    // x, y, height
VSOutput IsolatedVS(float2 corner : POSITION)
{
    VSOutput o = (VSOutput)0;
    float2 p = isolatedSquare.xy + (corner * 0.5 + 0.5) * isolatedSquare.zw;
    o.position = float4(corner, 0.5, 1.0);
    o.rel = float3(p - isolatedEye.xy, -isolatedEye.z);
    o.local = float3(p, 0.0);
    o.tex = p;
    o.misc = float4(1000.0, 0.0, 0.0, 0.0); // deep water, no crest light, no vertex foam
    o.clip = float4(0.0, 0.0, 1.0, 0.0);
    return o;
}
technique11 Isolated
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, IsolatedVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, OceanPS()));
    }
}
)";

// What one picture is drawn from (noise bytes as the OpenGL renderer uploads them, 0..255 for
// 0..1; the Direct3D textures hold them as 0..127).
struct Inputs {
    double pixelSize = 0.5;
    double foamBlend = 0.5;
    double eyeHeight = 60.0;
    double eyeSouth = 0.0;
    double foamDeviation = 0.25;
    double deviationsBelow = 2.3;
    std::array<int, 4> noise = {128, 128, 128, 128};
    int patternedChannel = -1;
    std::vector<float> displacementX;
};

struct Picture {
    std::vector<double> luma;  // rows top first
    double At(int x, int y) const { return luma[static_cast<std::size_t>(y * kWidth + x)]; }
};

class EffectShading : public ::testing::Test {
protected:
    static gpu::Device* SharedDevice(std::string& reason)
    {
        // Kept for the whole process: GL objects and the EGL display live until exit.
        static std::shared_ptr<gpu::Device>* device = nullptr;
        static std::string error;
        if (!device) device = new std::shared_ptr<gpu::Device>(gpu::Device::Create(kWidth, kHeight, error));
        reason = error;
        return device->get();
    }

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
        const std::string source = ReadResource("flat-fft.fx") + kIsolatedTechnique;
        compiled = hlsl::Compiler::Shared().CompileEffect(
            source.c_str(), source.size(), "flat-fft.fx",
            {{"DX11", "1"}, {"PS30", "1"}, {"MAX_KELVIN_WAKES", "1"}, {"MAX_CIRCULAR_WAVES", "1"},
             {"MAX_PROP_WASHES", "1"}},
            hlsl::Dialect::Effects5);
        ASSERT_TRUE(compiled.effect) << compiled.errors;
        const hlsl::Technique* isolated = nullptr;
        for (const hlsl::Technique& t : compiled.effect->techniques)
            if (t.name == "Isolated") isolated = &t;
        ASSERT_NE(nullptr, isolated);
        std::string error;
        program = device->CreateProgram(*compiled.effect, isolated->passes.at(0), error);
        ASSERT_TRUE(program) << error;
    }

    void TearDown() override
    {
        if (device) device->ClearState();
    }

    std::shared_ptr<gpu::Texture> Texture(gpu::Format format, int size, const void* data)
    {
        gpu::TextureDesc desc;
        desc.width = desc.height = size;
        desc.format = format;
        std::string error;
        auto texture = device->CreateTexture(desc, error);
        EXPECT_TRUE(texture) << error;
        if (texture) device->UpdateTexture(*texture, 0, 0, data, 0);
        return texture;
    }

    Picture Draw(const Inputs& in)
    {
        gpu::ConstantSet constants(*device, compiled.effect);
        const float span[2] = {static_cast<float>(in.pixelSize * kWidth), static_cast<float>(in.pixelSize * kHeight)};
        const float square[4] = {13.0f, 7.0f, span[0], span[1]};
        const float eye[4] = {13.0f + 0.5f * span[0], 7.0f + 0.5f * span[1] - static_cast<float>(in.eyeSouth),
                              static_cast<float>(in.eyeHeight), 0.0f};
        EXPECT_TRUE(constants.SetFloats("isolatedSquare", square, 4));
        EXPECT_TRUE(constants.SetFloats("isolatedEye", eye, 4));
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (const char* name : {"basis", "invBasis", "cubeMapMatrix", "planarReflectionMapMatrix"})
            constants.SetMatrix(name, identity);
        struct Vector {
            const char* name;
            std::array<float, 4> value;
        };
        const float foamJacobian = static_cast<float>(1.0 - in.deviationsBelow * in.foamDeviation);
        for (const Vector& v : std::vector<Vector>{{"fogColor", {0.5f, 0.5f, 0.5f, 1}},
                                                   {"L", {0.0f, -0.6f, 0.8f, 0}},
                                                   {"lightColor", {1, 1, 1, 1}},
                                                   {"ambientColor", {0.4f, 0.6f, 0.6f, 1}},
                                                   {"refractColor", {0.05f, 0.2f, 0.25f, 1}},
                                                   {"textureSize", {kPatch, kPatch, 0, 0}},
                                                   {"fftGridSize", {float(kCells), float(kCells), 0, 0}},
                                                   {"foamDirection", {1, 0, 0, 0}}})
            EXPECT_TRUE(constants.SetFloats(v.name, v.value.data(), 4)) << v.name;
        struct Scalar {
            const char* name;
            float value;
        };
        for (const Scalar& s : std::vector<Scalar>{{"fogDensity", 0.0f},
                                                   {"fogDensityBelow", 0.01f},
                                                   {"planarReflectionBlend", 0.0f},
                                                   {"antiAliasing", 0.0f},
                                                   {"shininess", 20.0f},
                                                   {"foamScale", 10.0f},
                                                   {"foamBlend", static_cast<float>(in.foamBlend)},
                                                   {"planarReflectionDisplacementScale", 0.0f},
                                                   {"noiseAmplitude", 0.0f},
                                                   {"invNoiseDistance", 0.0f},
                                                   {"textureLODBias", 0.0f},
                                                   {"foamJacobian", foamJacobian},
                                                   {"foamDeviation", static_cast<float>(in.foamDeviation)},
                                                   {"time", 0.0f}})
            EXPECT_TRUE(constants.SetFloats(s.name, &s.value, 1)) << s.name;
        const std::int32_t no = 0;
        for (const char* name : {"hasEnvMap", "hasPlanarReflectionMap", "doWakes"}) constants.SetInts(name, &no, 1);
        constants.Commit();

        std::vector<float> displacement(static_cast<std::size_t>(kCells * kCells * 4), 0.0f);
        if (!in.displacementX.empty()) {
            for (int y = 0; y < kCells; ++y)
                for (int x = 0; x < kCells; ++x)
                    displacement[static_cast<std::size_t>((y * kCells + x) * 4)] =
                        in.displacementX[static_cast<std::size_t>(x)];
        }
        const std::vector<float> slopeFoam(static_cast<std::size_t>(kCells * kCells * 4), 0.0f);
        const int noiseSize = 64;
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(noiseSize * noiseSize * 4));
        std::uint32_t state = 12345u;
        for (std::size_t i = 0; i < noise.size(); ++i) {
            const int channel = static_cast<int>(i % 4);
            state = state * 1664525u + 1013904223u;
            const int value = channel == in.patternedChannel ? static_cast<int>(state >> 24) : in.noise[channel];
            noise[i] = static_cast<std::uint8_t>((value * 127 + 127) / 255);
        }
        const int foamSize = 4;
        std::vector<std::uint8_t> foam(static_cast<std::size_t>(foamSize * foamSize * 4), 153);
        std::vector<std::uint8_t> black(static_cast<std::size_t>(foamSize * foamSize * 4), 0);
        auto displacementMap = Texture(gpu::Format::RGBA32F, kCells, displacement.data());
        auto slopeFoamMap = Texture(gpu::Format::RGBA32F, kCells, slopeFoam.data());
        auto noiseTex = Texture(gpu::Format::RGBA8, noiseSize, noise.data());
        auto foamTex = Texture(gpu::Format::RGBA8, foamSize, foam.data());
        auto blackTex = Texture(gpu::Format::RGBA8, foamSize, black.data());
        gpu::TextureDesc cubeDesc;
        cubeDesc.width = cubeDesc.height = foamSize;
        cubeDesc.cube = true;
        std::string error;
        auto cube = device->CreateTexture(cubeDesc, error);
        EXPECT_TRUE(cube) << error;
        for (int f = 0; f < 6 && cube; ++f) device->UpdateTexture(*cube, f, 0, black.data(), 0);
        device->SetTexture("displacementMap", displacementMap.get());
        device->SetTexture("slopeFoamMap", slopeFoamMap.get());
        device->SetTexture("noiseTex", noiseTex.get());
        device->SetTexture("foamTex", foamTex.get());
        for (const char* name : {"washTex", "heightMap", "planarReflectionMap", "displacementTexture"})
            device->SetTexture(name, blackTex.get());
        device->SetTexture("cubeMap", cube.get());

        const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        auto vertices = device->CreateBuffer(sizeof corners, corners, false);
        const float clear[4] = {1, 0, 1, 1};
        device->ClearRenderTarget(nullptr, clear);
        device->ClearDepthStencil(nullptr, true, 1.0f, true, 0);
        gpu::RasterizerDesc noCull;
        noCull.cull = gpu::Cull::None;
        device->SetRasterizerState(noCull);
        device->SetInputLayout({{"POSITION", 0, gpu::VertexFormat::Float2, 0, 0}});
        device->SetVertexBuffer(0, vertices.get(), 2 * sizeof(float), 0);
        device->SetProgram(program);
        EXPECT_TRUE(device->Draw(gpu::Topology::TriangleStrip, 4, 0)) << device->LastError();
        const std::vector<std::uint8_t> image = device->ReadBackBuffer();
        Picture picture;
        for (std::size_t i = 0; i + 3 < image.size(); i += 4)
            picture.luma.push_back(0.299 * image[i] + 0.587 * image[i + 1] + 0.114 * image[i + 2]);
        EXPECT_EQ(picture.luma.size(), static_cast<std::size_t>(kWidth * kHeight));
        return picture;
    }

    gpu::Device* device = nullptr;
    hlsl::CompileResult compiled;
    std::shared_ptr<gpu::ShaderProgram> program;
};

struct Difference {
    int pixels = 0;
    double largest = 0.0;
};

Difference Compare(const Picture& a, const Picture& b)
{
    Difference d;
    for (std::size_t i = 0; i < a.luma.size() && i < b.luma.size(); ++i) {
        const double step = std::fabs(a.luma[i] - b.luma[i]);
        d.largest = std::max(d.largest, step);
        if (step > 1.0) ++d.pixels;
    }
    return d;
}

// A crest breaking along a line across the wind: the horizontal displacement along x squeezes the
// surface about column 'at' (in cells), where its Jacobian falls from 1 to 1 - depth (a Gaussian
// of 'width' cells), evenly on either side; each texel holds the displacement at its centre.
std::vector<float> BreakingCrest(double at, double width, double depth)
{
    const double area = depth * width * std::sqrt(kPi);
    std::vector<float> out(kCells);
    for (int x = 0; x < kCells; ++x) {
        double d = x + 0.5 - at;
        d -= kCells * std::round(d / kCells);
        out[static_cast<std::size_t>(x)] =
            static_cast<float>(kCell * (-0.5 * area * std::erf(d / width) + area * d / kCells));
    }
    return out;
}

TEST_F(EffectShading, WindrowsAppearOnlyInAStorm)
{
    // From higher up (half a metre a pixel) over a sea that breaks nowhere, so that the only foam
    // a storm has there is the windrows' own. Their lines lie where the noise's first or third
    // channel crosses its middle value: the first is held well off it, the third is either held
    // low (no line anywhere) or patterned (lines across the picture), and the fading channel
    // (the second) lets every line through. At this size the ripples read neither channel, so
    // the third channel's pattern must draw the same sea unless the wind is a storm's.
    struct Wind {
        const char* label;
        double deviationsBelow;
        bool storm;
    };
    // About 5, 8 and 20 m/s: whitecaps over 1%, 5% and a quarter of the sea.
    const Wind winds[] = {{"light", 2.3, false}, {"moderate", 1.65, false}, {"storm", 0.67, true}};
    for (const Wind& wind : winds) {
        SCOPED_TRACE(wind.label);
        Inputs in;
        in.pixelSize = 0.5;
        in.deviationsBelow = wind.deviationsBelow;
        in.noise = {40, 255, 0, 128};
        const Picture none = Draw(in);
        in.patternedChannel = 2;
        const Picture lines = Draw(in);
        in.foamBlend = 0.0;
        const Picture bareLines = Draw(in);
        in.patternedChannel = -1;
        const Picture bare = Draw(in);
        // Without foam the pattern changes no pixel: what it draws is foam.
        const Difference unfoamed = Compare(bare, bareLines);
        EXPECT_EQ(0, unfoamed.pixels) << "the pattern shows without foam (by up to " << unfoamed.largest << ")";
        const Difference rows = Compare(none, lines);
        std::printf("[ MEASURE  ] %s wind: windrow lines change %d pixels by up to %.1f levels\n", wind.label,
                    rows.pixels, rows.largest);
        if (wind.storm) {
            EXPECT_GT(rows.pixels, kWidth * kHeight / 8) << "no windrows in a storm";
            EXPECT_GT(rows.largest, 20.0) << "no windrows in a storm";
        } else {
            EXPECT_EQ(0, rows.pixels) << "windrows without a storm (by up to " << rows.largest << " levels)";
        }
        // A crest breaking across the middle of the picture: the windrows herd a storm's crest
        // foam into their lines, but in lighter wind the crest's own foam (the columns where it
        // breaks most, which the foam of the trail behind it does not outshine) is the same
        // whatever the lines' noise.
        Inputs crest;
        crest.pixelSize = 0.5;
        crest.deviationsBelow = wind.deviationsBelow;
        crest.displacementX = BreakingCrest((13.0 + 0.5 * crest.pixelSize * kWidth) / kCell, 1.5, 0.9);
        crest.noise = in.noise;
        const Picture crestNone = Draw(crest);
        crest.patternedChannel = 2;
        const Picture crestLines = Draw(crest);
        crest.foamBlend = 0.0;
        const Picture crestBare = Draw(crest);
        Difference core, foamed;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = kWidth / 2 - 2; x < kWidth / 2 + 2; ++x) {
                const double step = std::fabs(crestNone.At(x, y) - crestLines.At(x, y));
                core.largest = std::max(core.largest, step);
                if (step > 1.0) ++core.pixels;
                foamed.largest = std::max(foamed.largest, crestLines.At(x, y) - crestBare.At(x, y));
            }
        }
        std::printf("[ MEASURE  ] %s wind: the lines change %d pixels of the crest's core by up to %.1f levels "
                    "(its foam %.1f levels)\n", wind.label, core.pixels, core.largest, foamed.largest);
        EXPECT_GT(foamed.largest, 20.0) << "no crest foam";
        if (!wind.storm) {
            EXPECT_EQ(0, core.pixels) << "windrows in the crest's foam without a storm (by up to " << core.largest
                                      << " levels)";
        }
    }
}

TEST_F(EffectShading, ABreakingCrestLeavesATrailOfFoamBehindIt)
{
    // As in the OpenGL renderer's test: a fifth of a metre a pixel (10 pixels a cell), light wind,
    // the waves running east (+x), the crest in the middle of the picture.
    Inputs in;
    in.pixelSize = 0.2;
    in.deviationsBelow = 2.3;
    in.displacementX = BreakingCrest((13.0 + 0.5 * in.pixelSize * kWidth) / kCell, 1.0, 1.2);
    const Picture foamed = Draw(in);
    in.foamBlend = 0.0;
    const Picture bare = Draw(in);

    const int y = kHeight / 2;
    const int pixelsPerCell = static_cast<int>(std::lround(kCell / in.pixelSize));
    auto gain = [&](int x) { return foamed.At(x, y) - bare.At(x, y); };
    auto trail = [&](double cells) {
        const int d = static_cast<int>(std::lround(cells * pixelsPerCell));
        double sum = 0.0;
        for (int k = -2; k <= 2; ++k) sum += gain(kWidth / 2 - 1 - d + k) - gain(kWidth / 2 + d + k);
        return sum / 5.0;
    };
    auto reach = [&](int direction) {
        int far = -1;
        for (int d = 0; d < kWidth / 2; ++d)
            if (gain(direction > 0 ? kWidth / 2 + d : kWidth / 2 - 1 - d) > 4.0) far = d;
        return (far + 0.5) / pixelsPerCell;
    };
    const double ahead = reach(+1), behind = reach(-1);
    std::printf("[ MEASURE  ] crest foam %.1f levels, reaching %.2f cells ahead of the crest and %.2f behind it; "
                "trail (levels):", gain(kWidth / 2), ahead, behind);
    for (double cells = 0.5; cells <= 5.01; cells += 0.5) std::printf(" %.1f cells %.1f,", cells, trail(cells));
    std::printf("\n");
    EXPECT_GT(gain(kWidth / 2), 100.0) << "no crest to leave a trail";
    ASSERT_LT(behind, kWidth / 2.0 / pixelsPerCell - 0.5) << "the foam reaches the picture's edge";
    for (double cells : {1.0, 2.0, 3.0}) EXPECT_GT(trail(cells), 10.0) << "no trail " << cells << " cells behind";
    for (double cells : {1.0, 2.0, 3.0}) EXPECT_LT(trail(cells), 120.0);
    EXPECT_GT(trail(3.5), 8.0) << "the trail ends short of three cells and a half behind the crest";
    EXPECT_GT(behind - ahead, 2.9) << "the trail ends " << behind - ahead << " cells past the crest's foam";
    EXPECT_LT(behind - ahead, 4.5) << "the trail ends " << behind - ahead << " cells past the crest's foam";
    EXPECT_LT(trail(5.0), 1.0) << "the trail does not end";
}

TEST_F(EffectShading, TheSmallestRippleOctaveFadesOutOnceAPixelSpansATenthOfItsTile)
{
    struct Case {
        double pixelSize;
        bool shows;
    };
    for (const Case& c : {Case{0.02, true}, Case{0.12, false}, Case{0.16, false}, Case{0.22, false}}) {
        SCOPED_TRACE(c.pixelSize);
        Inputs in;
        in.pixelSize = c.pixelSize;
        in.foamBlend = 0.0;
        in.eyeHeight = 20.0;
        in.eyeSouth = 100.0;
        const Picture flat = Draw(in);
        in.patternedChannel = 3;
        const Picture rippled = Draw(in);
        const Difference d = Compare(flat, rippled);
        std::printf("[ MEASURE  ] %.2f m a pixel: the smallest octave changes %d pixels by up to %.1f levels\n",
                    c.pixelSize, d.pixels, d.largest);
        if (c.shows) {
            EXPECT_GT(d.pixels, kWidth * kHeight / 4) << "the smallest ripples do not show close up";
        } else {
            EXPECT_EQ(0, d.pixels) << "the smallest ripples still drawn (by up to " << d.largest << " levels)";
        }
    }
}

} // namespace
