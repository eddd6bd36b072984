// job: vs_3_0 Main 0 -
// real: samplers
// real-message: error X4510: maximum vs_3_0 sampler register index (4) exceeded
sampler s[8];
float4 Main(float4 p : POSITION) : POSITION { return p + tex2Dlod(s[4], float4(p.xy, 0, 0)); }
