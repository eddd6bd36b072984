// job: fx_2_0 - 400 -
// real: ps-constants
// real-message: error X4507: maximum ps_3_0 constant register index (224) exceeded - Try reducing number of constants referenced
float4 c[218]; float4 a; float4 b;
float4 PS(float4 t : TEXCOORD0) : COLOR { return t * (a * b) + (a + b) + (a - b) * t.x + (a / b) * t.y + (b * b) * t.z + (a * a) * t.w + sqrt(a) * t.x + c[217] * t + c[0]; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
