// job: ps_3_0 PS 400 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c219, 0 def registers, 27 slots
float4 c[218]; float4 a; float4 b;
float4 PS(float4 t : TEXCOORD0) : COLOR { return t * (a * b) + (a + b) + (a - b) * t.x + (a / b) * t.y + (b * b) * t.z + (a * a) * t.w + sqrt(a) * t.x + c[217] * t + c[0]; }
