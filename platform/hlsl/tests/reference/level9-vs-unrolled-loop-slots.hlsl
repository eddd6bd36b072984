// job: vs_4_0_level_9_1 Main 8400 -
// real: vs-slots
// real-message: error X5615: Compiled shader code uses too many instruction slots (303). Max. allowed by the target (vs_2_0) is 256.
float4 k[8];
float4 Main(float4 p : POSITION) : SV_Position
{
    float4 s = p;
    [unroll] for (int i = 0; i < 30; ++i) s = sin(s * k[0] + k[1]);
    return s;
}
