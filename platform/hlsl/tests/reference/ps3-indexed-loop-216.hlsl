// job: ps_3_0 PS 400 -
// real: ps-constants
// real-message: error X4507: maximum ps_3_0 constant register index (224) exceeded - Try reducing number of constants referenced
float4 c[216]; float4 a; float4 b;
float4 PS(float4 t : TEXCOORD0) : COLOR { float4 s = t * (a * b) + (a + b) + (a - b) * t.x + (a / b) * t.y + (b * b) * t.z + (a * a) * t.w + sqrt(a) * t.x; for (int i = 0; i < 216; ++i) s += c[i] * t; return s; }
