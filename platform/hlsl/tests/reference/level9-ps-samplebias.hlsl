// job: ps_4_0_level_9_3 PS 0 -
// real: OK
// real-message: compiles: ps_4_0, highest constant c0, 1 def registers, 3 slots
Texture2D tx; SamplerState s;
float4 PS(float4 p: SV_Position, float2 t : TEXCOORD0) : SV_Target { return tx.SampleBias(s, t, 1.0); }
