// job: fx_5_0 - 8400 FAULT=1
// real: error
// real-message: error X4580: Output variable VS contains a system-interpreted value (SV_Position) which must be written in every execution path of the shader.  Unconditional initialization may help.
// The position set under a condition on a constant (the ocean effect's depth offset).
cbuffer PerFrame { float4x4 mvp; float depthOffset; };
struct VSOut { float4 position : SV_Position; float4 tex : TEXCOORD0; };
VSOut VS(float4 p : POSITION)
{
    VSOut output;
    float4 clip = mul(p, mvp);
    output.tex = p;
#ifdef FAULT
    if (depthOffset < 1e30) output.position = clip;
#else
    output.position = clip;
#endif
    return output;
}
float4 PS(VSOut i) : SV_Target { return i.tex; }
technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
