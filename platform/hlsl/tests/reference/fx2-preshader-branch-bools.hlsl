// job: fx_2_0 - 400 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c2, 1 def registers, 14 slots
float4 a; bool hb; float f; float g;
float4 PS(float4 t : TEXCOORD0) : COLOR { float4 r = t; if (hb) r *= a; if (!hb || f <= 0.0 || g <= 0.0) r += 2.0; return r; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
