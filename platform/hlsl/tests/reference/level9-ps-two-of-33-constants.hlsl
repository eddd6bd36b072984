// job: ps_4_0_level_9_3 PS 0 -
// real: OK
// real-message: compiles: ps_4_0, highest constant c1, 0 def registers, 3 slots
float4 c[33];
float4 PS(float4 p: SV_Position, float4 t : TEXCOORD0) : SV_Target { return c[32] * t + c[0]; }
