// Instruction slots: 256 in feature level 9 vertex programs, 64 arithmetic in ps_2_0 and level 9_1.
// probe: vs_4_0_level_9_1 VS 0 vs-slots
// probe: vs_4_0_level_9_3 VS 0 vs-slots
// probe: vs_4_0 VS 0 ok
// probe: ps_2_0 PS 0 ps-slots
// probe: ps_4_0_level_9_1 PS 0 ps-slots
// probe: ps_4_0_level_9_3 PS 0 ok
float4 k[8];
float4 VS(float4 p : POSITION) : SV_Position
{
    float4 s = p;
    [unroll] for (int i = 0; i < 120; ++i) s = sin(s * k[i % 8] + k[(i + 3) % 8]);
    return s;
}
float4 PS(float4 p : SV_Position, float4 t : TEXCOORD0) : SV_Target
{
    float4 s = t;
    [unroll] for (int i = 0; i < 30; ++i) s = sin(s * k[i % 8] + k[(i + 3) % 8]);
    return s;
}
