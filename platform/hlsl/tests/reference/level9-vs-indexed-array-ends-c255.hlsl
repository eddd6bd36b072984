// job: vs_4_0_level_9_3 VS 8400 -
// real: vs-constants
// real-message: error X4507: maximum vs_4_0_level_9_3 constant register index (256) exceeded - Try reducing number of constants referenced
float4 pad[252]; float4 c[3]; int n;
float4 VS(float4 p : POSITION) : SV_Position { float4 s = p; for (int i = 0; i < 3; ++i) { if (i >= n) break; s += c[i] * p; } return s; }
