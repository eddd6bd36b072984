// job: vs_4_0_level_9_3 Main 8400 -
// real: OK
// real-message: compiles: vs_4_0_level_9_3, 19 slots
float4 k[32];
float4 Main(float4 p : POSITION) : SV_Position
{
    float4 s = p;
    for (int i = 0; i < 30; ++i) s = sin(s * k[i] + k[i + 1]);
    return s;
}
