// job: ps_3_0 PS 0 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c1, 1 def registers, 4 slots
float4 a;
float4 PS(float4 t : TEXCOORD0) : COLOR { return t*-1.5 + a*1.5 + t.x*-2.0; }
