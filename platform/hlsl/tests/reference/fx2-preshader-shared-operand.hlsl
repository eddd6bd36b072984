// job: fx_2_0 - 400 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c2, 0 def registers, 3 slots
float4 a; float4 b;
float4 PS(float4 t : TEXCOORD0) : COLOR { return t * a + (a - b) + (-b) * t.x; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
