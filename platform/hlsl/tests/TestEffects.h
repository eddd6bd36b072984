// Small effects of both dialects shared by the compiler and executor tests.
#ifndef WAVORA_PLATFORM_HLSL_TEST_EFFECTS_H
#define WAVORA_PLATFORM_HLSL_TEST_EFFECTS_H

namespace WavoraTestEffects {

// fx_5_0: a cbuffer with a matrix, a struct array sized by a macro, loose globals with defaults,
// a texture and sampler, state objects and one technique. The vertex shader transforms by
// `modelview`; the pixel shader samples `displacementTexture` when `useTexture` is set.
inline constexpr const char* kFx5Effect = R"(
struct CircularWave {
    float amplitude;
    float k;
    float halfWavelength;
    float radius;
    float4 position;
};

struct Tail { float4 a; float b; };
struct KelvinWake { float3 position; float amplitude; float3 shipPosition; };

cbuffer PerFrame : register(b0)
{
    float4x4 modelview;
    float3 eye;
    float scale = 2.5;
    CircularWave circularWaves[MAX_CIRCULAR_WAVES];
    row_major float4x4 rowMat;
    float3x2 smallMat;
    float afterMat;
    Tail tail;
    float afterTail;
    KelvinWake wakes[2];
};

float4 tint < string UIName = "Tint colour"; > = float4(1, 0.5, 0.25, 1);
float unused : UNUSEDSEMANTIC = 7;
int numWaves = 3;
float2 pair[3] = { 1, -2, 3, 4, 5, 6 };
float last;
static float staticThing = 4;
bool useTexture;

Texture2D displacementTexture;
SamplerState linearSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = WRAP;
    AddressV = CLAMP;
};

BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
};
DepthStencilState NoDepthWrites { DepthEnable = TRUE; DepthWriteMask = ZERO; };
RasterizerState Solid { FillMode = SOLID; CullMode = BACK; };

struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };

VSOut VS(VSIn input)
{
    VSOut output;
    float4 p = mul(float4(input.pos, 1), modelview);
    p.z += circularWaves[1].k * 0 + afterMat * 0 + smallMat[0][0] * 0 + tail.b * afterTail + wakes[1].shipPosition.y * wakes[0].amplitude;
    p += mul(float4(0, 0, 0, 0), rowMat);
    output.pos = p;
    output.uv = input.uv * scale;
    return output;
}

float4 PS(VSOut input) : SV_Target
{
    float4 colour = tint + float4(pair[1], 0, 0) * last;
    if (useTexture) colour *= displacementTexture.Sample(linearSampler, input.uv);
    return colour;
}

technique11 ColorTech < string Note = "the default"; >
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthWrites, 0);
        SetRasterizerState(Solid);
    }
}
)";

// Shader model 3: a texture with a sampler_state, point size, tex2D and tex2Dlod.
inline constexpr const char* kSm3Effect = R"(
float4x4 worldViewProj;
float4 colour = {1, 0, 0, 1};
float pointSize = 8;
texture diffuseTex;
sampler2D diffuseSampler = sampler_state
{
    Texture = <diffuseTex>;
    MinFilter = POINT;
    MagFilter = POINT;
};

void VS(float4 pos : POSITION, float2 uv : TEXCOORD0,
        out float4 outPos : POSITION, out float2 outUv : TEXCOORD0, out float size : PSIZE)
{
    outPos = mul(pos, worldViewProj);
    outUv = uv;
    size = pointSize;
}

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return lerp(tex2D(diffuseSampler, uv), tex2Dlod(diffuseSampler, float4(uv, 0, 0)), 0.5) * colour;
}

technique ColorTech
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PS();
        AlphaBlendEnable = TRUE;
        ZWriteEnable = FALSE;
    }
}
)";

// A compute shader: output[i] = input[i] * factor + i.
inline constexpr const char* kComputeEffect = R"(
cbuffer Params { float factor; };
StructuredBuffer<float> inputValues;
RWStructuredBuffer<float> outputValues;

[numthreads(8, 1, 1)]
void Scale(uint3 id : SV_DispatchThreadID)
{
    outputValues[id.x] = inputValues[id.x] * factor + id.x;
}

technique11 Compute { pass P0 { SetComputeShader(CompileShader(cs_5_0, Scale())); } }
)";

// Points expanded into screen-space quads by a geometry shader.
inline constexpr const char* kGeometryEffect = R"(
float halfSize = 0.25;

struct VSOut { float4 pos : SV_Position; float4 colour : COLOR0; };
struct GSOut { float4 pos : SV_Position; float4 colour : COLOR0; float2 uv : TEXCOORD0; };

VSOut VS(float4 pos : POSITION, float4 colour : COLOR0)
{
    VSOut o;
    o.pos = pos;
    o.colour = colour;
    return o;
}

[maxvertexcount(4)]
void GS(point VSOut p[1], inout TriangleStream<GSOut> stream)
{
    const float2 corners[4] = { float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1) };
    for (int i = 0; i < 4; ++i) {
        GSOut o;
        o.pos = p[0].pos + float4(corners[i] * halfSize, 0, 0);
        o.colour = p[0].colour;
        o.uv = corners[i] * 0.5 + 0.5;
        stream.Append(o);
    }
}

float4 PS(GSOut i) : SV_Target { return i.colour; }

technique11 Sprites
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(CompileShader(gs_5_0, GS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
    }
}
)";

// A shader model 3 sky: a cube texture through a samplerCUBE, depth pinned to the far plane.
inline constexpr const char* kSkyEffect = R"(
float4x4 gViewProj : VIEWPROJECTION;
texture skyBox;
samplerCUBE skySampler = sampler_state
{
    Texture = <skyBox>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    AddressU = CLAMP;
};

struct VSOut { float4 pos : POSITION; float3 dir : TEXCOORD0; };

VSOut VS(float3 pos : POSITION)
{
    VSOut o;
    o.pos = mul(float4(pos, 1), gViewProj).xyww;
    o.dir = pos;
    return o;
}

float4 PS(float3 dir : TEXCOORD0) : COLOR
{
    return texCUBE(skySampler, dir);
}

technique Default
{
    pass P1
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PS();
        ZFunc = LESSEQUAL;
    }
}
)";

} // namespace WavoraTestEffects

#endif
