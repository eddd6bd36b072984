// job: fx_2_0 - 400 -
// real: OK
// real-message: compiles: vs_3_0, highest constant c7, 0 def registers, 4 slots
float4x4 M; float4x4 N;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, mul(M, N)); }
technique T { pass P { VertexShader = compile vs_3_0 VS(); } }
