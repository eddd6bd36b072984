// job: vs_4_0_level_9_3 VS 0 -
// real: OK
// real-message: compiles: vs_4_0, highest constant c2, 0 def registers, 4 slots
float4 c[257];
float4 VS(float4 p : POSITION) : SV_Position { return c[256] * p + c[0]; }
