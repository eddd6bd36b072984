// job: vs_4_0_level_9_3 Main 8400 -
// real: error
// real-message: error X4580: Output variable Main contains a system-interpreted value (SV_Position) which must be written in every execution path of the shader.  Unconditional initialization may help.
// Preferring flow control, the compiler keeps an 'if' without 'else' as a branch.
struct Out { float4 p : SV_Position; float4 t : TEXCOORD0; };
Out Main(float4 p : POSITION)
{
    Out o;
    o.t = p;
    if (p.x > 0) o.p = p;
    return o;
}
