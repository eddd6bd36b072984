// job: vs_5_0 Main 400 -
// real: OK
// real-message: compiles: vs_5_0
struct Out { float4 p : SV_Position; float4 t : TEXCOORD0; };
Out Main(float4 p : POSITION)
{
    Out o;
    o.t = p;
    [flatten] if (p.x > 0) o.p = p;
    if (p.y > 0) o.t = -p;
    return o;
}
