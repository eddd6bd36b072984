// job: ps_4_0 PS 8400 -
// real: OK
// real-message: compiles: ps_4_0, highest constant c-1, 0 def registers, -1 slots
float a;
float F(float x) { if (a <= 0.0) return 0.0; return a * x; }
float4 PS(float4 p : SV_Position, float4 t : TEXCOORD0) : SV_Target { float h = t.z; if (t.w > 0.0) h += F(t.x); return float4(h, 0, 0, 1); }
