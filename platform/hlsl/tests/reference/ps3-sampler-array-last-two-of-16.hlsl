// job: ps_3_0 Main 0 -
// real: OK
// real-message: compiles: ps_3_0, 3 slots
sampler s[17];
float4 Main(float2 t : TEXCOORD0) : COLOR
{
    float4 r = 0;
    for (int k = 0; k < 2; ++k) r += tex2D(s[k + 14], t);
    return r;
}
