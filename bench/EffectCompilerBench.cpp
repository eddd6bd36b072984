// Benchmarks of the Direct3D stand-ins' effect compiler and GPU executor (reported, not a test):
// - compiling an ocean-sized fx_5_0 effect (about 500 lines) under 6 macro combinations, cold
//   (cache cleared before every round), from the memory cache and from the disk cache (a new
//   compiler each round); the "speedup" counters are cold time / cached time, measured in the
//   same run;
// - drawing a 512 x 512 vertex grid through that effect into a 512 x 512 back buffer on Mesa.
#include <benchmark/benchmark.h>

#include "GPUDevice.h"
#include "HLSLCompiler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// An effect of the size and kind of the ocean effects: constants, wave arrays sized by macros,
// a Gerstner sum, wakes, lighting helpers, feature switches and one technique.
std::string OceanEffect()
{
    std::string s = R"(
#define MAX_WAVES 16
#ifndef MAX_CIRCULAR_WAVES
#define MAX_CIRCULAR_WAVES 8
#endif
#define MAX_KELVIN_WAKES 8
#define MAX_PROP_WASHES 8

struct GerstnerWave { float frequency; float phaseSpeed; float amplitude; float2 direction; float steepness; };
struct CircularWave { float amplitude; float k; float halfWavelength; float radius; float4 position; };
struct KelvinWake { float3 position; float amplitude; float3 shipPosition; };
struct PropWash { float3 deltaPos; float washWidth; float3 propPosition; float distFromSource; float washLength; };

cbuffer Matrices
{
    float4x4 modelview;
    float4x4 projection;
    float4x4 invModelviewProj;
    float4x4 modelMatrix;
    float4 plane;
    float4 referenceLocation;
    float3 northPole;
    float3 eastPole;
    float planarHeight;
    float radius;
};

cbuffer Waves
{
    GerstnerWave waves[MAX_WAVES];
    int numWaves = 0;
    float time;
    CircularWave circularWaves[MAX_CIRCULAR_WAVES];
    KelvinWake wakes[MAX_KELVIN_WAKES];
    PropWash washes[MAX_PROP_WASHES];
    bool doWakes;
    float washLength = 1;
};

cbuffer Lighting
{
    float3 lightDirection = float3(0, 1, 0);
    float3 lightColor = float3(1, 1, 1);
    float3 ambientColor = float3(0.1, 0.1, 0.1);
    float3 refractColor = float3(0, 0.2, 0.3);
    float shininess = 50;
    float reflectivity = 0.5;
    float transparency = 0.1;
    float3 fogColor;
    float fogDensity = 0.0001;
    float3 viewer;
    float foamScale = 0.1;
    float hdrExposure = 1;
    float noiseAmplitude = 0.5;
    float invNoiseDistance = 0.001;
    float3 floorPlaneNormal;
};

Texture2D displacementTexture;
Texture2D slopeFoamTexture;
Texture2D foamTexture;
Texture2D noiseTexture;
Texture2D washTexture;
TextureCube cubeMap;
SamplerState linearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };
SamplerState linearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState DepthWrites { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState Solid { FillMode = SOLID; CullMode = NONE; };

struct VSIn { float2 position : POSITION; };
struct VSOut
{
    float4 position : SV_Position;
    float4 world : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float2 uv : TEXCOORD2;
    float fog : TEXCOORD3;
    float foam : TEXCOORD4;
};

float3 GerstnerDisplacement(float2 p, out float3 normal)
{
    float3 offset = float3(0, 0, 0);
    normal = float3(0, 1, 0);
    for (int i = 0; i < MAX_WAVES; ++i) {
        if (i >= numWaves) break;
        GerstnerWave w = waves[i];
        float phase = w.frequency * dot(w.direction, p) + w.phaseSpeed * time;
        float c = cos(phase);
        float s = sin(phase);
        offset.xz += w.steepness * w.amplitude * w.direction * c;
        offset.y += w.amplitude * s;
        normal.xz -= w.direction * w.frequency * w.amplitude * c;
        normal.y -= w.steepness * w.frequency * w.amplitude * s;
    }
    return offset;
}

float CircularDisplacement(float3 p)
{
    float h = 0;
    for (int i = 0; i < MAX_CIRCULAR_WAVES; ++i) {
        CircularWave c = circularWaves[i];
        float d = distance(p, c.position.xyz);
        if (d < c.radius) h += c.amplitude * cos(c.k * d) * (1 - d / c.radius);
    }
    return h;
}

float KelvinDisplacement(float3 p)
{
    float h = 0;
#ifdef KELVIN_WAKES
    for (int i = 0; i < MAX_KELVIN_WAKES; ++i) {
        float3 toShip = p - wakes[i].shipPosition;
        float3 toWake = p - wakes[i].position;
        h += wakes[i].amplitude * exp(-dot(toWake, toWake)) * saturate(1 - length(toShip) * 0.01);
    }
#endif
    return h;
}

float WashIntensity(float3 p)
{
    float intensity = 0;
#ifdef PROPELLER_WASH
    for (int i = 0; i < MAX_PROP_WASHES; ++i) {
        float3 d = p - washes[i].propPosition;
        float along = dot(d, normalize(washes[i].deltaPos));
        float across = length(d - along * normalize(washes[i].deltaPos));
        intensity += saturate(1 - across / washes[i].washWidth) * saturate(1 - along / washLength);
    }
#endif
    return intensity;
}
)";
    // Lighting and noise helpers, as a real effect grows them.
    for (int i = 0; i < 24; ++i) {
        const std::string n = std::to_string(i);
        s += "float3 Shade" + n + "(float3 n, float3 v, float3 c)\n{\n"
             "    float3 h = normalize(lightDirection + v * " + n + ".5);\n"
             "    float specular = pow(saturate(dot(n, h)), shininess + " + n + ");\n"
             "    float diffuse = saturate(dot(n, lightDirection));\n"
             "    float fresnel = reflectivity + (1 - reflectivity) * pow(1 - saturate(dot(n, v)), 5);\n"
             "    float3 result = lerp(c * diffuse + ambientColor, lightColor * specular, fresnel);\n"
             "    result += refractColor * transparency * " + n + ".0 * 0.01;\n"
             "    return result;\n}\n\n";
    }
    s += R"(
VSOut VS(VSIn input)
{
    VSOut o;
    float4 world = mul(float4(input.position.x, 0, input.position.y, 1), modelMatrix);
    float3 normal;
    float3 offset = GerstnerDisplacement(world.xz, normal);
    float2 uv = (world.xz + referenceLocation.xz) * 0.001;
    offset += displacementTexture.SampleLevel(linearWrap, uv, 0).xyz;
    if (doWakes) offset.y += CircularDisplacement(world.xyz) + KelvinDisplacement(world.xyz);
    world.xyz += offset;
    o.world = world;
    o.normal = normalize(normal);
    o.uv = uv;
    float4 view = mul(world, modelview);
    o.position = mul(view, projection);
    o.fog = exp(-fogDensity * length(view.xyz));
    o.foam = WashIntensity(world.xyz);
    return o;
}

float4 PS(VSOut input) : SV_Target
{
    float3 v = normalize(viewer - input.world.xyz);
    float3 n = normalize(input.normal + slopeFoamTexture.Sample(linearWrap, input.uv).xyz);
    float3 c = refractColor;
)";
    for (int i = 0; i < 24; ++i) s += "    c = Shade" + std::to_string(i) + "(n, v, c) * 0.5 + c * 0.5;\n";
    s += R"(
    float3 reflection = cubeMap.Sample(linearClamp, reflect(-v, n)).rgb;
    c = lerp(c, reflection, reflectivity);
    float foam = foamTexture.Sample(linearWrap, input.uv * foamScale).r * input.foam;
    foam += washTexture.Sample(linearWrap, input.uv).r * saturate(input.foam);
#ifdef BREAKING_WAVES
    foam += noiseTexture.Sample(linearWrap, input.uv * 7).r * noiseAmplitude;
#endif
    c = lerp(c, float3(1, 1, 1), saturate(foam));
    c = lerp(fogColor, c, input.fog);
#ifdef HDR
    c = 1 - exp(-c * hdrExposure);
#endif
    return float4(c, 1);
}

technique11 ColorTech
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthWrites, 0);
        SetRasterizerState(Solid);
    }
}
)";
    return s;
}

const std::vector<std::vector<hlsl::Macro>>& MacroSets()
{
    static const std::vector<std::vector<hlsl::Macro>> sets = {
        {{"DX11", ""}},
        {{"DX11", ""}, {"HDR", ""}},
        {{"DX11", ""}, {"BREAKING_WAVES", ""}},
        {{"DX11", ""}, {"HDR", ""}, {"BREAKING_WAVES", ""}},
        {{"DX11", ""}, {"KELVIN_WAKES", ""}, {"PROPELLER_WASH", ""}},
        {{"DX11", ""}, {"HDR", ""}, {"KELVIN_WAKES", ""}, {"PROPELLER_WASH", ""}, {"BREAKING_WAVES", ""}},
    };
    return sets;
}

bool CompileAll(hlsl::Compiler& compiler, const std::string& source, bool& cached)
{
    cached = true;
    for (const auto& macros : MacroSets()) {
        hlsl::CompileResult r = compiler.CompileEffect(source.c_str(), source.size(), "ocean.fx", macros,
                                                       hlsl::Dialect::Effects5);
        if (!r.effect) {
            std::fprintf(stderr, "%s", r.errors.c_str());
            return false;
        }
        cached = cached && r.fromCache;
    }
    return true;
}

double ColdSeconds(const std::string& source)
{
    hlsl::Compiler compiler;
    bool cached = false;
    const auto start = std::chrono::steady_clock::now();
    CompileAll(compiler, source, cached);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CompileOceanEffectCold(benchmark::State& state)
{
    const std::string source = OceanEffect();
    state.counters["lines"] = static_cast<double>(std::count(source.begin(), source.end(), '\n'));
    hlsl::Compiler compiler;
    for (auto _ : state) {
        compiler.ClearCache();
        bool cached = true;
        if (!CompileAll(compiler, source, cached) || cached) {
            state.SkipWithError("compile failed or came from the cache");
            return;
        }
    }
    state.counters["effects"] = benchmark::Counter(6.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CompileOceanEffectCold)->Unit(benchmark::kMillisecond);

void BM_CompileOceanEffectCached(benchmark::State& state)
{
    const std::string source = OceanEffect();
    const double cold = ColdSeconds(source);
    hlsl::Compiler compiler;
    bool cached = false;
    if (!CompileAll(compiler, source, cached)) {
        state.SkipWithError("compile failed");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!CompileAll(compiler, source, cached) || !cached) {
            state.SkipWithError("not served from the cache");
            return;
        }
    }
    const double warm = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    state.counters["speedup"] = cold / warm;
}
BENCHMARK(BM_CompileOceanEffectCached)->Unit(benchmark::kMicrosecond);

const char* kFlatEffect = R"(
cbuffer Matrices { float4x4 modelMatrix; float4x4 modelview; float4x4 projection; };
float4 tint = float4(0, 0.3, 0.5, 1);
float4 VS(float2 p : POSITION) : SV_Position
{
    return mul(mul(mul(float4(p.x, 0, p.y, 1), modelMatrix), modelview), projection);
}
float4 PS() : SV_Target { return tint; }
technique11 ColorTech { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";

// state.range(0): 1 draws through the ocean effect, 0 through a flat-colour effect (the
// executor's own cost with the least shading).
void BM_CompileOceanEffectFromDisk(benchmark::State& state)
{
    const std::string source = OceanEffect();
    const double cold = ColdSeconds(source);
    const std::string folder = WAVORA_BENCH_EFFECT_CACHE_DIR;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    {
        hlsl::Compiler writer;
        writer.SetDiskCacheFolder(folder);
        bool cached = false;
        if (!CompileAll(writer, source, cached)) {
            state.SkipWithError("compile failed");
            return;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        hlsl::Compiler reader;
        reader.SetDiskCacheFolder(folder);
        bool cached = false;
        if (!CompileAll(reader, source, cached) || !cached) {
            state.SkipWithError("not served from the disk cache");
            return;
        }
    }
    const double warm = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    state.counters["speedup"] = cold / warm;
}
BENCHMARK(BM_CompileOceanEffectFromDisk)->Unit(benchmark::kMicrosecond);

void BM_DrawGrid512(benchmark::State& state)
{
    constexpr int kGrid = 512;
    std::string error;
    std::shared_ptr<gpu::Device> device = gpu::Device::Create(kGrid, kGrid, error);
    if (!device) {
        state.SkipWithError(("no OpenGL 4.5 context: " + error).c_str());
        return;
    }
    const std::string source = state.range(0) ? OceanEffect() : std::string(kFlatEffect);
    hlsl::CompileResult r = hlsl::Compiler::Shared().CompileEffect(source.c_str(), source.size(), "ocean.fx",
                                                                   MacroSets()[0], hlsl::Dialect::Effects5);
    if (!r.effect) {
        state.SkipWithError(r.errors.c_str());
        return;
    }
    auto program = device->CreateProgram(*r.effect, r.effect->techniques[0].passes[0], error);
    if (!program) {
        state.SkipWithError(error.c_str());
        return;
    }
    gpu::ConstantSet constants(*device, r.effect);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float projection[16] = {1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1};  // xz plane to the screen
    constants.SetMatrix("modelMatrix", identity);
    constants.SetMatrix("modelview", identity);
    constants.SetMatrix("projection", projection);
    const std::int32_t four = 4;
    constants.SetInts("numWaves", &four, 1);
    for (int i = 0; i < 4; ++i) {
        const std::string w = "waves[" + std::to_string(i) + "].";
        const float frequency = 2.0f + static_cast<float>(i), amplitude = 0.01f, steepness = 0.5f;
        const float direction[2] = {0.6f, 0.8f};
        constants.SetFloats(w + "frequency", &frequency, 1);
        constants.SetFloats(w + "amplitude", &amplitude, 1);
        constants.SetFloats(w + "steepness", &steepness, 1);
        constants.SetFloats(w + "direction", direction, 2);
    }
    constants.Commit();

    std::vector<float> vertices;
    vertices.reserve(static_cast<std::size_t>(kGrid) * kGrid * 2);
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            vertices.push_back(static_cast<float>(x) / (kGrid - 1) * 2 - 1);
            vertices.push_back(static_cast<float>(y) / (kGrid - 1) * 2 - 1);
        }
    std::vector<std::uint32_t> indices;
    indices.reserve(static_cast<std::size_t>(kGrid - 1) * (kGrid - 1) * 6);
    for (std::uint32_t y = 0; y + 1 < kGrid; ++y)
        for (std::uint32_t x = 0; x + 1 < kGrid; ++x) {
            const std::uint32_t i = y * kGrid + x;
            indices.insert(indices.end(), {i, i + 1, i + kGrid, i + 1, i + kGrid + 1, i + kGrid});
        }
    auto vertexBuffer = device->CreateBuffer(vertices.size() * sizeof(float), vertices.data(), false);
    auto indexBuffer = device->CreateBuffer(indices.size() * sizeof(std::uint32_t), indices.data(), false);
    device->SetProgram(program);
    device->SetInputLayout({{"POSITION", 0, gpu::VertexFormat::Float2, 0, 0}});
    device->SetVertexBuffer(0, vertexBuffer.get(), 2 * sizeof(float), 0);
    device->SetIndexBuffer(indexBuffer.get(), true, 0);
    gpu::RasterizerDesc noCull;
    noCull.cull = gpu::Cull::None;
    device->SetRasterizerState(noCull);
    const float clear[4] = {0, 0, 0, 1};
    // The first draw JIT-compiles the shaders in the driver: keep it out of the timing.
    device->DrawIndexed(gpu::Topology::TriangleList, static_cast<std::uint32_t>(indices.size()), 0, 0);
    device->Finish();
    for (auto _ : state) {
        device->ClearRenderTarget(nullptr, clear);
        device->ClearDepthStencil(nullptr, true, 1.0f, true, 0);
        if (!device->DrawIndexed(gpu::Topology::TriangleList, static_cast<std::uint32_t>(indices.size()), 0, 0)) {
            state.SkipWithError(device->LastError().c_str());
            break;
        }
        device->Finish();
    }
    state.counters["triangles"] = static_cast<double>(indices.size() / 3);
    device->ClearState();
}
BENCHMARK(BM_DrawGrid512)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
