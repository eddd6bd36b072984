// job: vs_5_0 Main 0 -
// real: OK
// real-message: compiles: vs_5_0
// Not preferring flow control, the compiler flattens the branch and selects between its sides.
struct Out { float4 p : SV_Position; float4 t : TEXCOORD0; };
Out Main(float4 p : POSITION)
{
    Out o;
    o.t = p;
    if (p.x > 0) o.p = p;
    return o;
}
