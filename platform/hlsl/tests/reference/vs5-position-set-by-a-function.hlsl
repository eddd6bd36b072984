// job: vs_5_0 Main 400 -
// real: error
// real-message: error X4580: Output variable Main contains a system-interpreted value (SV_Position) which must be written in every execution path of the shader.  Unconditional initialization may help.
struct Out { float4 p : SV_Position; float4 t : TEXCOORD0; };
void SetPosition(inout Out o, float4 p) { if (p.x > 0) o.p = p; }
Out Main(float4 p : POSITION)
{
    Out o;
    o.t = p;
    SetPosition(o, p);
    return o;
}
