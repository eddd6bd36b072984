// job: vs_4_0_level_9_3 VS 8400 -
// real: OK
// real-message: compiles: vs_4_0, highest constant c1, 0 def registers, 3 slots
float4 c[300];
float4 VS(float4 p : POSITION) : SV_Position { return c[257] * p; }
