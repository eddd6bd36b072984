// job: ps_3_0 PS 0 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c1, 1 def registers, 5 slots
float4 a;
float4 PS(float4 t : TEXCOORD0) : COLOR { return lerp(t, a, 0.25) + float4(1,0,0,1) * t.x + (t.y > 0 ? 1.0 : 0.0); }
