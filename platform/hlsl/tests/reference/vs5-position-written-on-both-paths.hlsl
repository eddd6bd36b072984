// job: vs_5_0 Main 400 -
// real: OK
// real-message: compiles: vs_5_0
struct Out { float4 p : SV_Position; float4 t : TEXCOORD0; };
Out Main(float4 p : POSITION)
{
    Out o;
    [branch] if (p.x > 0) o.p = p; else o.p = -p;
    // An output without a system value may stay unwritten on a path.
    [branch] if (p.y > 0) o.t = p;
    return o;
}
