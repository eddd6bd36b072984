// job: vs_4_0 Main 0 -
// real: OK
// real-message: compiles: vs_4_0
float4 Main(float4 p : POSITION) : SV_Position
{
    float4 r;
    r.x = p.x; r.y = p.y; r.z = p.z;
    r.w = 1.0;
    return r * 2.0;
}
