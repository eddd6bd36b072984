// The ocean effects drawn on the GPU executor: a flat sea under a camera that looks at the
// horizon, through the projected grid of each dialect, with a sky cube map. Below the horizon the
// pixels are sea-coloured (lit, not the clear colour, brighter towards the horizon where the sky
// is reflected); above it the clear colour stays.
#include "GPUDevice.h"
#include "HLSLCompiler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSize = 64;

using Matrix = std::array<float, 16>;  // row by row, points as row vectors (p * M)

Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[static_cast<std::size_t>(i * 4 + j)] += a[static_cast<std::size_t>(i * 4 + k)] * b[static_cast<std::size_t>(k * 4 + j)];
    return r;
}

Matrix Inverse(const Matrix& m)
{
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) a[i][j] = j < 4 ? m[static_cast<std::size_t>(i * 4 + j)] : (j - 4 == i ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[pivot][j]);
        const double d = a[c][c];
        for (int j = 0; j < 8; ++j) a[c][j] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[static_cast<std::size_t>(i * 4 + j)] = static_cast<float>(a[i][j + 4]);
    return r;
}

const Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::string ReadResource(const std::string& name)
{
    std::ifstream in(std::string(WAVORA_RESOURCES_DIR) + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

gpu::Device* SharedDevice(std::string& reason)
{
    // Kept for the whole process: GL objects and the EGL display live until exit.
    static std::shared_ptr<gpu::Device>* device = nullptr;
    static std::string error;
    if (!device) device = new std::shared_ptr<gpu::Device>(gpu::Device::Create(kSize, kSize, error));
    reason = error;
    return device->get();
}

struct Dialect {
    const char* label;
    const char* file;
    hlsl::Dialect dialect;
    std::vector<hlsl::Macro> macros;
    bool ellipsoid = false;  // a curved world of the Earth's size
    bool patch = false;      // host geometry through the patch effect instead of the grid
};

void PrintTo(const Dialect& dialect, std::ostream* out) { *out << dialect.label; }

class EffectPixelTest : public ::testing::TestWithParam<Dialect> {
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
    }
    void TearDown() override
    {
        if (device) device->ClearState();
    }

    std::shared_ptr<gpu::Texture> Texture2D(gpu::Format format, int size, const std::vector<float>& texel)
    {
        gpu::TextureDesc desc;
        desc.width = desc.height = size;
        desc.format = format;
        std::string error;
        auto texture = device->CreateTexture(desc, error);
        EXPECT_TRUE(texture) << error;
        if (!texture) return texture;
        if (format == gpu::Format::RGBA32F) {
            std::vector<float> data;
            for (int i = 0; i < size * size; ++i) data.insert(data.end(), texel.begin(), texel.end());
            device->UpdateTexture(*texture, 0, 0, data.data(), 0);
        } else {
            std::vector<std::uint8_t> data;
            for (int i = 0; i < size * size; ++i)
                for (float c : texel) data.push_back(static_cast<std::uint8_t>(c * 255.0f + 0.5f));
            device->UpdateTexture(*texture, 0, 0, data.data(), 0);
        }
        return texture;
    }

    gpu::Device* device = nullptr;
};

TEST_P(EffectPixelTest, FlatSeaBelowTheHorizonReflectsTheSky)
{
    const Dialect& d = GetParam();
    const std::string source = ReadResource(d.file);
    ASSERT_FALSE(source.empty());
    hlsl::CompileResult compiled = hlsl::Compiler::Shared().CompileEffect(source.c_str(), source.size(), d.file,
                                                                          d.macros, d.dialect);
    ASSERT_TRUE(compiled.effect) << compiled.errors;
    const hlsl::Effect& effect = *compiled.effect;
    std::string error;
    auto program = device->CreateProgram(effect, effect.techniques.at(0).passes.at(0), error);
    ASSERT_TRUE(program) << error;

    // Camera 10 units above the sea, looking north along the horizon: over a flat Z-up sea at
    // level 0, or over a sphere of the Earth's radius (its pole axis along y, so that the local
    // frame at the camera is x east, y north, z up), where the view keeps no translation.
    const float height = 10.0f;
    const float radius = 6378137.0f;
    const float cameraZ = d.ellipsoid ? radius + height : height;
    // View (right-handed, looking down -z in eye space): x east, y up, z south.
    const Matrix view = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, d.ellipsoid ? 0.0f : -height, 0, 1};
    const float zn = 1.0f, zf = 20000.0f, scale = 1.0f / std::tan(0.5f * 1.0471976f);
    const Matrix projection = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
    const Matrix inverse = Inverse(Multiply(view, projection));

    gpu::ConstantSet constants(*device, compiled.effect);
    ASSERT_TRUE(constants.SetMatrix("modelview", view.data()));
    ASSERT_TRUE(constants.SetMatrix("projection", projection.data()));
    ASSERT_TRUE(constants.SetMatrix("invModelviewProj", inverse.data()));
    // The projector reaches a little beyond the screen, as the library's does for the waves'
    // height, so that displaced grid edges still cover it.
    const Matrix projector = {1.15f, 0, 0, 0, 0, 1.15f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!d.patch) {
        ASSERT_TRUE(constants.SetMatrix("gridScale", projector.data()));
    }
    for (const char* name : {"basis", "invBasis", "cubeMapMatrix", "planarReflectionMapMatrix",
                             "heightMapMatrix"})
        ASSERT_TRUE(constants.SetMatrix(name, kIdentity.data())) << name;
    struct Vector {
        const char* name;
        std::array<float, 4> value;
    };
    const float sun = 0.6f;  // the sun behind the camera: no glint in view
    if (d.ellipsoid) {
        for (const Vector& v : std::vector<Vector>{{"radii", {radius, radius, radius, 1}},
                                                   {"oneOverRadii", {1 / radius, 1 / radius, 1 / radius, 1}},
                                                   {"north", {0, 1, 0, 1}},
                                                   {"east", {1, 0, 0, 1}},
                                                   {"northPole", {0, 1, 0, 1}},
                                                   {"referenceLocation", {50000, 50000, 28147, 1}}})
            ASSERT_TRUE(constants.SetFloats(v.name, v.value.data(), 4)) << v.name;
    }
    for (const Vector& v : std::vector<Vector>{{"plane", {0, 0, 1, d.ellipsoid ? height : 0.0f}},
                                               {"cameraPos", {0, 0, cameraZ, 1}},
                                               {"floorPlanePoint", {0, 0, cameraZ - height - 1000, 1}},
                                               {"floorPlaneNormal", {0, 0, 1, 1}},
                                               {"fogColor", {0.7f, 0.75f, 0.8f, 1}},
                                               {"L", {0, -std::sqrt(1 - sun * sun), sun, 1}},
                                               {"lightColor", {1, 1, 0.95f, 1}},
                                               {"ambientColor", {0.45f, 0.5f, 0.55f, 1}},
                                               {"refractColor", {0.05f, 0.2f, 0.25f, 1}}})
        ASSERT_TRUE(constants.SetFloats(v.name, v.value.data(), 4)) << v.name;
    struct Scalar {
        const char* name;
        float value;
    };
    if (!d.patch) {
        const float gridSize = 33;
        ASSERT_TRUE(constants.SetFloats("gridSize", &gridSize, 1));
    }
    for (const Scalar& s : std::vector<Scalar>{{"antiAliasing", 1}, {"fogDensity", 3.912f / 50000.0f},
                                               {"fogDensityBelow", 3.912f / 50.0f}, {"planarHeight", 100},
                                               {"shininess", 20}, {"foamScale", 10}, {"foamBlend", 0.5f},
                                               {"time", 0.0f}})
        ASSERT_TRUE(constants.SetFloats(s.name, &s.value, 1)) << s.name;
    const std::int32_t yes = 1;
    ASSERT_TRUE(constants.SetInts("hasEnvMap", &yes, 1));
    if (effect.FindVariable("waves")) {
        // Two Gerstner swells of 1 m.
        const std::int32_t two = 2;
        ASSERT_TRUE(constants.SetInts("numWaves", &two, 1));
        for (int i = 0; i < 2; ++i) {
            const std::string wave = "waves[" + std::to_string(i) + "].";
            const float k = i == 0 ? 0.1f : 0.23f, amplitude = 0.5f, speed = std::sqrt(9.81f * k), q = 0.5f;
            const float direction[2] = {i == 0 ? 0.0f : 0.6f, i == 0 ? 1.0f : 0.8f};
            ASSERT_TRUE(constants.SetFloats(wave + "frequency", &k, 1));
            ASSERT_TRUE(constants.SetFloats(wave + "amplitude", &amplitude, 1));
            ASSERT_TRUE(constants.SetFloats(wave + "phaseSpeed", &speed, 1));
            ASSERT_TRUE(constants.SetFloats(wave + "steepness", &q, 1));
            ASSERT_TRUE(constants.SetFloats(wave + "direction", direction, 2));
        }
    } else {
        const float size[4] = {64, 64, 0, 0};
        ASSERT_TRUE(constants.SetFloats("textureSize", size, 4));
        const float lodBias[1] = {0};
        ASSERT_TRUE(constants.SetFloats("textureLODBias", lodBias, 1));
    }
    constants.Commit();

    // Textures: a calm FFT field with a gentle slope, grey noise, no foam, a sky-blue cube map.
    auto displacement = Texture2D(gpu::Format::RGBA32F, 8, {0, 0, 0.2f, 0});
    auto slopeFoam = Texture2D(gpu::Format::RGBA32F, 8, {0.05f, 0.02f, 0, 0});
    // Mid-grey noise as the generator stores it: 0.5 in bytes 0..127.
    auto grey = Texture2D(gpu::Format::RGBA8, 4, {0.25f, 0.25f, 0.25f, 0.25f});
    auto black = Texture2D(gpu::Format::RGBA8, 4, {0, 0, 0, 0});
    gpu::TextureDesc cubeDesc;
    cubeDesc.width = cubeDesc.height = 4;
    cubeDesc.cube = true;
    auto cube = device->CreateTexture(cubeDesc, error);
    ASSERT_TRUE(cube) << error;
    const std::uint8_t skyTexel[4] = {110, 160, 225, 255};
    std::vector<std::uint8_t> face;
    for (int i = 0; i < 16; ++i) face.insert(face.end(), skyTexel, skyTexel + 4);
    for (int f = 0; f < 6; ++f) device->UpdateTexture(*cube, f, 0, face.data(), 0);
    device->SetTexture("displacementMap", displacement.get());
    device->SetTexture("slopeFoamMap", slopeFoam.get());
    device->SetTexture("noiseTex", grey.get());
    for (const char* name : {"foamTex", "washTex", "heightMap", "planarReflectionMap", "displacementTexture"})
        device->SetTexture(name, black.get());
    device->SetTexture("cubeMap", cube.get());

    // The projected grid: 33 x 33 points over the grid square, two triangles a cell. Host
    // geometry for the patch effect: the same mesh laid on the sea ahead of the camera, 16 km
    // wide and 8 km deep, in absolute world coordinates.
    const int n = 33;
    std::vector<float> points;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = -1.0f + 2.0f * static_cast<float>(x) / (n - 1);
            const float v = -1.0f + 2.0f * static_cast<float>(y) / (n - 1);
            if (d.patch) {
                points.insert(points.end(), {8000.0f * u, 4000.0f * (v + 1.0f), 0.0f});
            } else {
                points.insert(points.end(), {u, v});
            }
        }
    if (d.patch) {
        ASSERT_TRUE(constants.SetMatrix("modelMatrix", kIdentity.data()));
    }
    constants.Commit();
    std::vector<std::uint32_t> indices;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const std::uint32_t a = static_cast<std::uint32_t>(y * n + x), b = a + 1, c = a + n, e = c + 1;
            indices.insert(indices.end(), {a, b, c, b, e, c});
        }
    auto vertexBuffer = device->CreateBuffer(points.size() * sizeof(float), points.data(), false);
    auto indexBuffer = device->CreateBuffer(indices.size() * sizeof(std::uint32_t), indices.data(), false);

    const float clear[4] = {1, 0, 1, 1};
    device->ClearRenderTarget(nullptr, clear);
    device->ClearDepthStencil(nullptr, true, 1.0f, true, 0);
    gpu::RasterizerDesc noCull;
    noCull.cull = gpu::Cull::None;
    device->SetRasterizerState(noCull);
    const std::uint32_t components = d.patch ? 3 : 2;
    device->SetInputLayout({{"POSITION", 0, d.patch ? gpu::VertexFormat::Float3 : gpu::VertexFormat::Float2, 0, 0}});
    device->SetVertexBuffer(0, vertexBuffer.get(), components * sizeof(float), 0);
    device->SetIndexBuffer(indexBuffer.get(), true, 0);
    device->SetProgram(program);
    ASSERT_TRUE(device->DrawIndexed(gpu::Topology::TriangleList, static_cast<std::uint32_t>(indices.size()), 0, 0))
        << device->LastError();
    const std::vector<std::uint8_t> image = device->ReadBackBuffer();
    {
        // The picture, for a look when the checks below fail.
        std::ofstream out(std::string(WAVORA_TEST_OUTPUT_DIR) + "/effect-" + d.label + ".ppm", std::ios::binary);
        out << "P6\n" << kSize << " " << kSize << "\n255\n";
        for (std::size_t i = 0; i < image.size(); i += 4) out.write(reinterpret_cast<const char*>(&image[i]), 3);
    }

    auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)) * 4;
        return std::array<int, 4>{image[i], image[i + 1], image[i + 2], image[i + 3]};
    };
    auto rowMean = [&](int y) {
        std::array<double, 3> sum{};
        for (int x = 0; x < kSize; ++x)
            for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += at(x, y)[static_cast<std::size_t>(c)];
        for (double& s : sum) s /= kSize;
        return sum;
    };
    // The horizon is the middle row: the rows above keep the clear colour.
    for (int y = 0; y < kSize / 2 - 2; ++y)
        for (int x = 0; x < kSize; x += 7) {
            const auto p = at(x, y);
            ASSERT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 255) << "sky pixel (" << x << ", " << y << ") is " << p[0]
                                                                 << ", " << p[1] << ", " << p[2];
        }
    // Below it, every pixel is sea: drawn, lit, blue-green rather than red.
    for (int y = kSize / 2 + 2; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const auto p = at(x, y);
            ASSERT_FALSE(p[0] == 255 && p[1] == 0 && p[2] == 255) << "undrawn sea pixel (" << x << ", " << y << ")";
            ASSERT_GT(p[0] + p[1] + p[2], 40) << "black sea pixel (" << x << ", " << y << ")";
            ASSERT_GT(p[2], p[0]) << "sea pixel (" << x << ", " << y << ") is " << p[0] << ", " << p[1] << ", " << p[2];
        }
    // Towards the horizon the sea reflects more of the sky (Fresnel): brighter and closer to the
    // sky's colour than the water straight below.
    const auto nearHorizon = rowMean(kSize / 2 + 3);
    const auto bottom = rowMean(kSize - 1);
    const double skyBlue = skyTexel[2];
    EXPECT_GT(nearHorizon[2], bottom[2] + 20) << "near the horizon " << nearHorizon[2] << ", below " << bottom[2];
    EXPECT_LT(std::fabs(nearHorizon[2] - skyBlue), std::fabs(bottom[2] - skyBlue));

    if (d.ellipsoid) return;
    // A ring wave 40 m ahead (wake space on flat worlds: the local frame, absolute coordinates)
    // changes the sea around it and nothing above the horizon.
    const std::int32_t on = 1;
    ASSERT_TRUE(constants.SetInts("doWakes", &on, 1));
    const float ringCentre[3] = {0, 40, 0};
    const float amplitude = 1.0f, ringRadius = 15.0f, k = 6.2831853f / 8.0f, quarter = 2.0f;
    ASSERT_TRUE(constants.SetFloats("circularWaves[0].position", ringCentre, 3));
    ASSERT_TRUE(constants.SetFloats("circularWaves[0].amplitude", &amplitude, 1));
    ASSERT_TRUE(constants.SetFloats("circularWaves[0].radius", &ringRadius, 1));
    ASSERT_TRUE(constants.SetFloats("circularWaves[0].k", &k, 1));
    ASSERT_TRUE(constants.SetFloats("circularWaves[0].halfWavelength", &quarter, 1));
    constants.Commit();
    device->ClearRenderTarget(nullptr, clear);
    device->ClearDepthStencil(nullptr, true, 1.0f, true, 0);
    ASSERT_TRUE(device->DrawIndexed(gpu::Topology::TriangleList, static_cast<std::uint32_t>(indices.size()), 0, 0))
        << device->LastError();
    const std::vector<std::uint8_t> waked = device->ReadBackBuffer();
    int changedAbove = 0, changedBelow = 0;
    for (std::size_t i = 0; i < image.size(); i += 4) {
        bool changed = false;
        for (std::size_t c = 0; c < 3; ++c) changed = changed || std::abs(image[i + c] - waked[i + c]) > 6;
        if (!changed) continue;
        if (i / 4 / kSize < kSize / 2 - 2) ++changedAbove;
        else ++changedBelow;
    }
    EXPECT_EQ(changedAbove, 0);
    EXPECT_GT(changedBelow, 30);

    // Each wake array is read by one stage or the other, whichever the dialect gives it: a Kelvin
    // wake (with the option) and a propeller wash change the sea below the horizon, each on top of
    // the ring. Direct3D 9 Gerstner seas with Kelvin wakes read the wakes in place of the washes;
    // feature level 9 draws the ring waves alone.
    const auto hasMacro = [&](const char* name) {
        for (const hlsl::Macro& m : d.macros)
            if (m.name == name) return true;
        return false;
    };
    const bool level9 = hasMacro("DX10LEVEL9");
    const bool kelvin = hasMacro("KELVIN_WAKES") && !level9;
    const bool washes = !level9 && !(kelvin && hasMacro("DX9") && effect.FindVariable("waves"));
    const auto changedBelowFrom = [&](const std::vector<std::uint8_t>& before, const char* what) {
        device->ClearRenderTarget(nullptr, clear);
        device->ClearDepthStencil(nullptr, true, 1.0f, true, 0);
        EXPECT_TRUE(device->DrawIndexed(gpu::Topology::TriangleList, static_cast<std::uint32_t>(indices.size()), 0, 0))
            << device->LastError();
        const std::vector<std::uint8_t> after = device->ReadBackBuffer();
        int above = 0, below = 0;
        for (std::size_t i = 0; i < after.size(); i += 4) {
            bool changed = false;
            for (std::size_t c = 0; c < 3; ++c) changed = changed || std::abs(before[i + c] - after[i + c]) > 6;
            if (!changed) continue;
            if (i / 4 / kSize < kSize / 2 - 2) ++above;
            else ++below;
        }
        EXPECT_EQ(above, 0) << what;
        return std::make_pair(below, after);
    };
    std::vector<std::uint8_t> previous = waked;
    if (kelvin) {
        // A ship 60 m ahead heading north, which passed 30 m ahead: its wedge opens towards the camera.
        const float passed[3] = {0, 30, 0}, ship[3] = {0, 60, 0}, wakeHeight = 0.5f;
        ASSERT_TRUE(constants.SetFloats("wakes[0].position", passed, 3));
        ASSERT_TRUE(constants.SetFloats("wakes[0].shipPosition", ship, 3));
        ASSERT_TRUE(constants.SetFloats("wakes[0].amplitude", &wakeHeight, 1));
        constants.Commit();
        const auto result = changedBelowFrom(previous, "Kelvin wake");
        EXPECT_GT(result.first, 30) << "Kelvin wake";
        previous = result.second;
    }
    if (washes) {
        // A wash 10 m wide from the propellers 50 m ahead back to 20 m ahead, the ship just past it.
        const float back[3] = {0, -30, 0}, propeller[3] = {0, 50, 0}, width = 10.0f, fromSource = 0.0f,
                    travelled = 100.0f;
        const std::vector<float> white = {0.5f, 0.5f, 0.5f, 0.5f};  // the wash texture's 1, as bytes 0..127
        auto washTexture = Texture2D(gpu::Format::RGBA8, 4, white);
        auto foamTexture = Texture2D(gpu::Format::RGBA8, 4, {1, 1, 1, 1});
        device->SetTexture("washTex", washTexture.get());
        device->SetTexture("foamTex", foamTexture.get());
        const auto plain = changedBelowFrom(previous, "foam texture");
        ASSERT_TRUE(constants.SetFloats("washes[0].deltaPos", back, 3));
        ASSERT_TRUE(constants.SetFloats("washes[0].propPosition", propeller, 3));
        ASSERT_TRUE(constants.SetFloats("washes[0].washWidth", &width, 1));
        ASSERT_TRUE(constants.SetFloats("washes[0].distFromSource", &fromSource, 1));
        ASSERT_TRUE(constants.SetFloats("washes[0].washLength", &travelled, 1));
        constants.Commit();
        const auto result = changedBelowFrom(plain.second, "propeller wash");
        EXPECT_GT(result.first, 30) << "propeller wash";
    }
}

// Spray particles: one particle thrown up in front of the camera. Direct3D 11 expands it into a
// camera-facing quad of its world size, Direct3D 9 into a point sprite of the same size on screen;
// both show the sprite tinted by the ambient light where the particle flies, and nothing for a
// particle not yet emitted.
class ParticlePixelTest : public EffectPixelTest {};

TEST_P(ParticlePixelTest, AParticleInFlightShowsItsSpriteAtItsPlace)
{
    const Dialect& d = GetParam();
    const std::string source = ReadResource("particle.fx");
    ASSERT_FALSE(source.empty());
    hlsl::CompileResult compiled = hlsl::Compiler::Shared().CompileEffect(source.c_str(), source.size(), "particle.fx",
                                                                          d.macros, d.dialect);
    ASSERT_TRUE(compiled.effect) << compiled.errors;
    const hlsl::Effect& effect = *compiled.effect;
    const bool dx9 = d.dialect == hlsl::Dialect::ShaderModel3;
    std::string error;
    auto program = device->CreateProgram(effect, effect.techniques.at(0).passes.at(0), error, dx9);
    ASSERT_TRUE(program) << error;

    // The camera at the origin looking north; the particle 20 units ahead.
    const Matrix view = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const float zn = 1.0f, zf = 1000.0f, scale = 1.0f / std::tan(0.5f * 1.0471976f);
    const Matrix projection = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
    gpu::ConstantSet constants(*device, compiled.effect);
    ASSERT_TRUE(constants.SetMatrix("modelView", view.data()));
    ASSERT_TRUE(constants.SetMatrix("mvProj", Multiply(view, projection).data()));
    ASSERT_TRUE(constants.SetMatrix("invModelView", Inverse(view).data()));
    const float g[4] = {0, 0, -9.81f, 1}, ambient[4] = {0.8f, 0.9f, 1.0f, 1}, zero[4] = {0, 0, 0, 1};
    ASSERT_TRUE(constants.SetFloats("g", g, 4));
    ASSERT_TRUE(constants.SetFloats("lightColor", ambient, 4));
    ASSERT_TRUE(constants.SetFloats("cameraPos", zero, 4));
    ASSERT_TRUE(constants.SetFloats("refOffset", zero, 4));
    const float now = 0.25f, one = 1.0f;
    ASSERT_TRUE(constants.SetFloats("time", &now, 1));
    ASSERT_TRUE(constants.SetFloats("transparency", &one, 1));
    if (dx9) {
        const float inverseWidth = 1.0f / kSize;
        ASSERT_TRUE(constants.SetFloats("invSizeFactor", &inverseWidth, 1));
    }
    constants.Commit();

    // A white sprite, opaque inside a disc.
    gpu::TextureDesc desc;
    desc.width = desc.height = 8;
    auto sprite = device->CreateTexture(desc, error);
    ASSERT_TRUE(sprite) << error;
    std::vector<std::uint8_t> texels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float dx = x - 3.5f, dy = y - 3.5f;
            const std::uint8_t a = dx * dx + dy * dy < 12.0f ? 255 : 0;
            texels.insert(texels.end(), {a, a, a, a});
        }
    device->UpdateTexture(*sprite, 0, 0, texels.data(), 0);
    device->SetTexture("sprayTexture", sprite.get());

    // Size 4 world units: the Direct3D 11 vertex holds half of it, Direct3D 9 the size times the
    // viewport width. Emitted at time 0, rising at 5 units a second; the second particle is
    // emitted later than now and is not drawn.
    const float sizeValue = dx9 ? 4.0f * kSize : 2.0f;
    const float particles[2][8] = {{0, 20, 0, 0, 0, 0, 5, sizeValue}, {0, 20, -6, 10, 0, 0, 5, sizeValue}};
    auto buffer = device->CreateBuffer(sizeof(particles), particles, false);
    const float clear[4] = {0, 0, 0, 0};
    device->ClearRenderTarget(nullptr, clear);
    device->ClearDepthStencil(nullptr, true, 1.0f, true, 0);
    gpu::RasterizerDesc noCull;
    noCull.cull = gpu::Cull::None;
    device->SetRasterizerState(noCull);
    device->SetInputLayout({{"POSITION", 0, gpu::VertexFormat::Float4, 0, 0},
                            {"NORMAL", 0, gpu::VertexFormat::Float4, 0, 16}});
    device->SetVertexBuffer(0, buffer.get(), sizeof(particles[0]), 0);
    device->SetProgram(program);
    ASSERT_TRUE(device->Draw(gpu::Topology::PointList, 2, 0)) << device->LastError();
    const std::vector<std::uint8_t> image = device->ReadBackBuffer();

    // Where it should be: 0.25 s after its emission, 5 * 0.25 - 0.5 * 9.81 * 0.0625 units up.
    const float rise = 5.0f * now - 0.5f * 9.81f * now * now;
    const float centreY = (0.5f - 0.5f * rise * scale / 20.0f) * kSize;
    const float radiusPixels = 0.5f * 4.0f * scale / 20.0f * 0.5f * kSize;  // half the size, on screen
    int lit = 0;
    double sumX = 0, sumY = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)) * 4;
            if (image[i + 2] < 128) continue;
            ++lit;
            sumX += x + 0.5;
            sumY += y + 0.5;
            // The ambient tint: blue above red.
            EXPECT_GE(image[i + 2], image[i]);
        }
    // The disc covers about 3/4 of the sprite's square.
    const double square = 4.0 * radiusPixels * radiusPixels;
    EXPECT_GT(lit, 0.4 * square);
    EXPECT_LT(lit, 1.1 * square);
    ASSERT_GT(lit, 0);
    EXPECT_NEAR(sumX / lit, 0.5 * kSize, 1.0);
    EXPECT_NEAR(sumY / lit, centreY, 1.0);
}

std::vector<Dialect> ParticleDialects()
{
    return {{"Direct3D11", "particle.fx", hlsl::Dialect::Effects5, {{"DX11", "1"}, {"PS30", "1"}}},
            {"Direct3D9", "particle.fx", hlsl::Dialect::ShaderModel3, {{"DX9", "1"}, {"PS30", "1"}, {"VS30", "1"}}}};
}

INSTANTIATE_TEST_SUITE_P(Dialects, ParticlePixelTest, ::testing::ValuesIn(ParticleDialects()),
                         [](const ::testing::TestParamInfo<Dialect>& param) { return std::string(param.param.label); });

std::vector<hlsl::Macro> Counts()
{
    return {{"MAX_KELVIN_WAKES", "25"}, {"MAX_CIRCULAR_WAVES", "25"}, {"MAX_PROP_WASHES", "25"}};
}

std::vector<Dialect> Dialects()
{
    std::vector<hlsl::Macro> dx11 = {{"DX11", "1"}, {"PS30", "1"}};
    std::vector<hlsl::Macro> dx9 = {{"DX9", "1"}, {"PS30", "1"}, {"VS30", "1"}};
    for (const hlsl::Macro& m : Counts()) {
        dx11.push_back(m);
        dx9.push_back(m);
    }
    // Every option: under Direct3D 9 the Gerstner pixel stage then takes its slopes and frame from
    // the vertex stage. Feature level 9: no vertex texture reads, slopes and foam per pixel.
    std::vector<hlsl::Macro> dx9All = dx9;
    std::vector<hlsl::Macro> level9 = {{"DX10LEVEL9", "1"}, {"PS30", "1"}};
    for (const hlsl::Macro& m : Counts()) level9.push_back(m);
    std::vector<hlsl::Macro> level9All = level9;
    for (const char* option : {"PROPELLER_WASH", "KELVIN_WAKES", "HDR", "BREAKING_WAVES"}) {
        dx9All.push_back({option, "1"});
        level9All.push_back({option, "1"});
    }
    return {{"Direct3D11_FFT", "flat-fft.fx", hlsl::Dialect::Effects5, dx11},
            {"Direct3D9_Gerstner", "flat-gerstner.fx", hlsl::Dialect::ShaderModel3, dx9},
            {"Direct3D11_EllipsoidGerstner", "ellipsoid-gerstner.fx", hlsl::Dialect::Effects5, dx11, true},
            {"Direct3D9_EllipsoidFFT", "ellipsoid-fft.fx", hlsl::Dialect::ShaderModel3, dx9, true},
            {"Direct3D11_FlatPatch", "flat-fft-patch.fx", hlsl::Dialect::Effects5, dx11, false, true},
            {"Direct3D9_GerstnerEveryOption", "flat-gerstner.fx", hlsl::Dialect::ShaderModel3, dx9All},
            {"Direct3D9_FFTEveryOption", "flat-fft.fx", hlsl::Dialect::ShaderModel3, dx9All},
            {"Direct3D11Level9_FFT", "flat-fft.fx", hlsl::Dialect::Effects5, level9},
            {"Direct3D11Level9_EllipsoidGerstner", "ellipsoid-gerstner.fx", hlsl::Dialect::Effects5, level9All, true},
            {"Direct3D11Level9_FFTEveryOption", "flat-fft.fx", hlsl::Dialect::Effects5, level9All}};
}

INSTANTIATE_TEST_SUITE_P(Dialects, EffectPixelTest, ::testing::ValuesIn(Dialects()),
                         [](const ::testing::TestParamInfo<Dialect>& param) { return std::string(param.param.label); });

} // namespace
