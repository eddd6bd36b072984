// job: vs_5_0 Main 0 -
// real: error
// real-message: error X4580: Output variable Main contains a system-interpreted value (SV_Position) which must be written in every execution path of the shader.  Unconditional initialization may help.
// A return from inside the 'if' keeps it a branch whatever the flags.
struct Out { float4 p : SV_Position; float4 t : TEXCOORD0; };
Out Main(float4 p : POSITION)
{
    Out o;
    o.t = p;
    if (p.x > 0) return o;
    o.p = p;
    return o;
}
