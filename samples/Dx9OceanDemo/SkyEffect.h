// The sky box's effect, compiled by SkyBox.cpp with D3DXCreateEffect (no macros, flags 0). A header
// of its own so that the build can write the text out for the check with Microsoft's compiler
// (tools/hlslref).
#ifndef WAVORA_SAMPLE_DX9OCEANDEMO_SKY_EFFECT_H
#define WAVORA_SAMPLE_DX9OCEANDEMO_SKY_EFFECT_H

// w = 0 drops the camera's translation; .xyww puts every vertex on the far plane, behind the sea.
const char kSkyEffect[] =
    "float4x4 gViewProj : VIEWPROJECTION;\n"
    "float4x4 gWorld : WORLD;\n"
    "texture skyBox;\n"
    "\n"
    "samplerCUBE skySampler = sampler_state\n"
    "{\n"
    "    Texture = <skyBox>;\n"
    "    MinFilter = LINEAR;\n"
    "    MagFilter = LINEAR;\n"
    "    MipFilter = LINEAR;\n"
    "    AddressU = CLAMP;\n"
    "    AddressV = CLAMP;\n"
    "    AddressW = CLAMP;\n"
    "};\n"
    "\n"
    "struct VS_OUTPUT\n"
    "{\n"
    "    float4 position : POSITION;\n"
    "    float3 direction : TEXCOORD0;\n"
    "};\n"
    "\n"
    "VS_OUTPUT VS_Sky(float3 position : POSITION)\n"
    "{\n"
    "    VS_OUTPUT output;\n"
    "    output.position = mul(mul(float4(position, 0.0), gWorld), gViewProj).xyww;\n"
    "    output.direction = position;\n"
    "    return output;\n"
    "}\n"
    "\n"
    "float4 PS_Sky(float3 direction : TEXCOORD0) : COLOR0\n"
    "{\n"
    "    return texCUBE(skySampler, direction);\n"
    "}\n"
    "\n"
    "technique Default\n"
    "{\n"
    "    pass P1\n"
    "    {\n"
    "        VertexShader = compile vs_3_0 VS_Sky();\n"
    "        PixelShader = compile ps_3_0 PS_Sky();\n"
    "    }\n"
    "}\n";

#endif
