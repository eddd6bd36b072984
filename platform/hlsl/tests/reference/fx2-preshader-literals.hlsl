// job: fx_2_0 - 400 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c3, 1 def registers, 6 slots
float4 a; float b; float c;
float4 PS(float4 t : TEXCOORD0) : COLOR { return t * 0.25 + a * 3.0 + t.x * 7.0 + t.y * b * 9.0 + 1.0/c * t.z; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
