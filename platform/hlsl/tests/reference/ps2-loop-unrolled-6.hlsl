// job: ps_2_0 PS 0 -
// real: OK
// real-message: compiles: ps_2_0, highest constant c4, 5 def registers, 55 slots
float4 PS(float4 t : TEXCOORD0) : COLOR { float4 s = t; for (int i = 0; i < 6; ++i) s = sin(s * (i + 2)); return s; }
