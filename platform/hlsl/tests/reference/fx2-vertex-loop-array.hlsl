// job: fx_2_0 - 400 -
// real: OK
// real-message: compiles: vs_3_0, highest constant c26, 2 def registers, 35 slots
struct W { float k; float s; float2 d; }; W w[8]; int n;
float4 VS(float4 p : POSITION) : POSITION { float4 r = p; for (int i = 0; i < 8; ++i) { if (i >= n) break; r.x += sin(w[i].k * 2.0 * dot(w[i].d, p.xy)) * w[i].s; } return r; }
technique T { pass P { VertexShader = compile vs_3_0 VS(); } }
