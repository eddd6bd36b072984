// job: ps_3_0 Main 0 -
// real: samplers
// real-message: error X4510: maximum number of samplers exceeded. ps_3_0 target can have a maximum of 16 samplers
sampler s[17];
float4 Main(float2 t : TEXCOORD0) : COLOR
{
    float4 r = 0;
    [unroll] for (int i = 0; i < 17; ++i) r += tex2D(s[i], t + i);
    return r;
}
