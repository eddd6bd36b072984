// job: vs_5_0 Main 0 -
// real: OK
// real-message: compiles: vs_5_0
float4 Main(float4 p : POSITION) : SV_Position
{
    float4 r;
    [flatten] if (p.x > 0) r = p;
    return r;
}
