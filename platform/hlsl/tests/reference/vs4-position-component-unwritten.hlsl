// job: vs_4_0 Main 0 -
// real: error
// real-message: error X4580: Output variable Main contains a system-interpreted value (SV_Position) which must be written in every execution path of the shader.  Unconditional initialization may help.
float4 Main(float4 p : POSITION) : SV_Position
{
    float4 r;
    r.xyz = p.xyz * 2.0;
    return r;
}
