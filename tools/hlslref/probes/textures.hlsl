// Texture reads the target cannot make: a chosen mip level below shader model 3, samples in a level 9
// vertex program, derivatives in level 9_1 pixel programs.
// probe: ps_4_0_level_9_1 Lod 0 texlod
// probe: ps_4_0_level_9_3 Lod 0 texlod
// probe: ps_4_0 Lod 0 ok
// probe: vs_4_0_level_9_3 VertexRead 0 texlod
// probe: vs_4_0 VertexRead 0 ok
// probe: ps_4_0_level_9_1 Derivatives 0 derivatives
// probe: ps_4_0_level_9_3 Derivatives 0 ok
Texture2D t;
SamplerState s;
float4 Lod(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return t.SampleLevel(s, uv, 2); }
float4 VertexRead(float4 p : POSITION) : SV_Position { return p + t.SampleLevel(s, p.xy, 0); }
float4 Derivatives(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return float4(ddx(uv), fwidth(uv)); }
