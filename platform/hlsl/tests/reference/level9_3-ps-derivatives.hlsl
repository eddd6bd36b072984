// job: ps_4_0_level_9_3 PS 0 -
// real: OK
// real-message: compiles: ps_4_0, highest constant c-1, 0 def registers, 10 slots
Texture2D tx; SamplerState s;
float4 PS(float4 p: SV_Position, float2 t : TEXCOORD0) : SV_Target { return tx.Sample(s, t) + fwidth(t.x) + ddx(t.y); }
