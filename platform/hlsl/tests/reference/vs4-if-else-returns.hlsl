// job: vs_4_0 VS 8400 -
// real: OK
// real-message: compiles: vs_4_0, highest constant c-1, 0 def registers, -1 slots
float a; float4x4 M;
float F(float x) { if (a <= 0.0) return 0.0; else return a * x; }
float4 VS(float4 p : POSITION) : SV_Position { float h = p.z; if (p.w > 0.0) h += F(p.x); return mul(float4(p.xy, h, 1.0), M); }
