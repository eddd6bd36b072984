// Outputs with a system value written on some paths only: preferring flow control (as the
// families compile), an 'if' without 'else' stays a branch and the position it leaves unwritten is
// refused; otherwise the branch is flattened. A loop's variables count as written.
// probe: vs_5_0 IfWithoutElse 400 error
// probe: vs_5_0 IfWithoutElse 0 ok
// probe: vs_4_0_level_9_3 IfWithoutElse 8400 error
// probe: vs_5_0 BothBranches 400 ok
// probe: vs_5_0 EarlyReturn 400 error
// probe: vs_5_0 InALoop 400 ok
// probe: vs_5_0 Flattened 400 ok
cbuffer PerFrame { float depthOffset; int n; };
struct Out { float4 p : SV_Position; float4 t : TEXCOORD0; };
Out IfWithoutElse(float4 p : POSITION)
{
    Out o;
    o.t = p;
    if (depthOffset < 1e30) o.p = p;
    return o;
}
Out BothBranches(float4 p : POSITION)
{
    Out o;
    o.t = p;
    if (depthOffset < 1e30) o.p = p; else o.p = -p;
    return o;
}
Out EarlyReturn(float4 p : POSITION)
{
    Out o;
    o.t = p;
    if (p.x > 0) return o;
    o.p = p;
    return o;
}
Out InALoop(float4 p : POSITION)
{
    Out o;
    o.t = p;
    for (int i = 0; i < n; ++i) o.p = p * i;
    return o;
}
Out Flattened(float4 p : POSITION)
{
    Out o;
    o.t = p;
    [flatten] if (depthOffset < 1e30) o.p = p;
    return o;
}
