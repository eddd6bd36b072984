// job: vs_4_0_level_9_3 VS 8400 -
// real: OK
// real-message: compiles: vs_4_0, highest constant c252, 1 def registers, 20 slots
float4 pad[247]; float4 c[3]; int n;
float4 VS(float4 p : POSITION) : SV_Position { float4 s = p; for (int i = 0; i < 3; ++i) { if (i >= n) break; s += c[i] * p; } return s; }
