// job: fx_2_0 - 400 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c1, 0 def registers, 8 slots
float4 a; float b; float c;
float4 PS(float4 t : TEXCOORD0) : COLOR { float4 r = t; if (b > 0.5) r *= a; return r + c; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
