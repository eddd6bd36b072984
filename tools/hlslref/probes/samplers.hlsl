// Samplers: 16 in pixel programs, 4 in vs_3_0.
// probe: ps_3_0 PS 0 samplers
// probe: vs_3_0 VS 0 samplers
// probe: vs_3_0 FourInVS 0 ok
sampler s[17];
float4 PS(float2 t : TEXCOORD0) : COLOR { float4 r = 0; [unroll] for (int i = 0; i < 17; ++i) r += tex2D(s[i], t + i); return r; }
float4 VS(float4 p : POSITION) : POSITION
{
    float4 r = p;
    [unroll] for (int i = 0; i < 5; ++i) r += tex2Dlod(s[i], float4(p.xy + i, 0, 0));
    return r;
}
float4 FourInVS(float4 p : POSITION) : POSITION
{
    float4 r = p;
    [unroll] for (int i = 0; i < 4; ++i) r += tex2Dlod(s[i], float4(p.xy + i, 0, 0));
    return r;
}
