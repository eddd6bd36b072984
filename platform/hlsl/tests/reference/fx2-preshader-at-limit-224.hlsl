// job: fx_2_0 - 400 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c223, 0 def registers, 9 slots
float4 c[217]; float4 a; float4 b;
float4 PS(float4 t : TEXCOORD0) : COLOR { return t * (a * b) + (a + b) + (a - b) * t.x + (a / b) * t.y + (b * b) * t.z + (a * a) * t.w + sqrt(a) * t.x + c[216] * t + c[0]; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
