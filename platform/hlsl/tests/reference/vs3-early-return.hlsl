// job: vs_3_0 VS 400 -
// real: OK
// real-message: compiles: vs_3_0, highest constant c5, 1 def registers, 20 slots
float a; float4x4 M;
float F(float x) { if (a <= 0.0) return 0.0; return a * x; }
float4 VS(float4 p : POSITION) : POSITION { float h = p.z; if (p.w > 0.0) h += F(p.x); return mul(float4(p.xy, h, 1.0), M); }
