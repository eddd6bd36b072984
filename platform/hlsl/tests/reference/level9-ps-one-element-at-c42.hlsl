// job: ps_4_0_level_9_3 PS 8400 -
// real: OK
// real-message: compiles: ps_4_0, highest constant c0, 0 def registers, 2 slots
float4 pad[40]; float4 c[3];
float4 PS(float4 p : SV_Position, float4 t : TEXCOORD0) : SV_Target { return c[2] * t; }
