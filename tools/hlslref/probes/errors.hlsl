// A fault that is no limit: an output the program does not write on every path.
// probe: vs_5_0 Unwritten 400 error
// probe: vs_5_0 Written 400 ok
struct Out { float4 p : SV_Position; };
Out Unwritten(float4 p : POSITION)
{
    Out o;
    [branch] if (p.x > 0) { o.p = p; return o; }
    return o;
}
Out Written(float4 p : POSITION) { Out o; o.p = p; return o; }
