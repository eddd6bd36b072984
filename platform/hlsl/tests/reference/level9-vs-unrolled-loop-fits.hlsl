// job: vs_4_0_level_9_3 Main 8400 -
// real: OK
// real-message: compiles: vs_4_0_level_9_3, 203 slots
float4 k[8];
float4 Main(float4 p : POSITION) : SV_Position
{
    float4 s = p;
    [unroll] for (int i = 0; i < 20; ++i) s = sin(s * k[0] + k[1]);
    return s;
}
