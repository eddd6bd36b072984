// job: vs_4_0 VS 8400 -
// real: error
// real-message: error X4580: Output variable VS contains a system-interpreted value (SV_Position) which must be written in every execution path of the shader.  Unconditional initialization may help.
float a; float4x4 M;
float F(float x) { [branch] if (a <= 0.0) return 0.0; return a * x; }
float4 VS(float4 p : POSITION) : SV_Position { float h = p.z; h = F(p.x); return mul(float4(p.xy, h, 1.0), M); }
