// job: vs_4_0_level_9_3 Main 0 -
// real: OK
// real-message: compiles: vs_4_0_level_9_3, 2 slots
float4 Main(float4 p : POSITION) : SV_Position
{
    float4 r;
    if (p.x > 0) r = p;
    return r;
}
