// The sky box's shaders, compiled by SkyBox.cpp with D3DX11CompileFromMemory: "VS_Sky" as vs_4_0
// and "PS_Sky" as ps_4_0, no macros, D3D10_SHADER_ENABLE_STRICTNESS. A header of its own so that
// the build can write the text out for the check with Microsoft's compiler (tools/hlslref).
#ifndef WAVORA_SAMPLE_DX11OCEANDEMO_SKY_SHADER_SOURCE_H
#define WAVORA_SAMPLE_DX11OCEANDEMO_SKY_SHADER_SOURCE_H

// w = 0 drops the camera translation; .xyww puts every vertex on the far plane. The cube position
// is the direction the cube map is sampled in.
const char kSkyShaderSource[] =
    "cbuffer MatrixBuffer\n"
    "{\n"
    "    float4x4 gViewProj : VIEWPROJECTION;\n"
    "};\n"
    "TextureCube skyBox;\n"
    "SamplerState linearClamp;\n"
    "struct SkyVertex\n"
    "{\n"
    "    float4 position : SV_POSITION;\n"
    "    float3 direction : TEXCOORD0;\n"
    "};\n"
    "SkyVertex VS_Sky(float3 position : POSITION)\n"
    "{\n"
    "    SkyVertex output;\n"
    "    output.position = mul(float4(position, 0.0), gViewProj).xyww;\n"
    "    output.direction = position;\n"
    "    return output;\n"
    "}\n"
    "float4 PS_Sky(SkyVertex input) : SV_TARGET\n"
    "{\n"
    "    return skyBox.Sample(linearClamp, input.direction);\n"
    "}\n";

#endif
