// job: fx_2_0 - 400 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c5, 0 def registers, 6 slots
float4 a; float4 b; float c; float d;
float4 PS(float4 t : TEXCOORD0) : COLOR { return t * (a*b) + (a.x*2.0) + c*c + d*d + sin(c) + (a.yz*b.xy).xyxy; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
