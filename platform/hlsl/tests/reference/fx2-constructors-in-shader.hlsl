// job: fx_2_0 - 400 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c2, 1 def registers, 6 slots
float4 a; float4 b;
float4 PS(float4 t : TEXCOORD0) : COLOR { return t * float4(a.xyz, 1.0) + float4(a.x, b.y, 0.5, 2.0); }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
