// job: vs_3_0 Main 0 -
// real: OK
// real-message: compiles: vs_3_0, 16 slots
sampler s[8];
float4 Main(float4 p : POSITION) : POSITION
{
    float4 r = p;
    for (int i = 0; i < 4; ++i) r += tex2Dlod(s[i], float4(p.xy + i, 0, 0));
    return r;
}
