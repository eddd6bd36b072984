// job: vs_5_0 Main 400 -
// real: OK
// real-message: compiles: vs_5_0
// The compiler takes a loop's variables for written, even when the loop may not run.
cbuffer C { int n; };
struct Out { float4 p : SV_Position; float4 t : TEXCOORD0; };
Out Main(float4 p : POSITION)
{
    Out o;
    o.t = p;
    for (int i = 0; i < n; ++i) o.p = p * i;
    return o;
}
