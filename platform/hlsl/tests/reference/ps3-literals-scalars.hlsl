// job: ps_3_0 PS 0 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c1, 2 def registers, 4 slots
float4 a;
float4 PS(float4 t : TEXCOORD0) : COLOR { return float4(t.x*1.5+2.5, t.y*3.5, t.z*4.5+0.5, saturate(t.w)*5.5); }
