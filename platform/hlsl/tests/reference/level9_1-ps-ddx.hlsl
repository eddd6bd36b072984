// job: ps_4_0_level_9_1 PS 0 -
// real: derivatives
// real-message: error X4532: cannot map expression to pixel shader instruction set
Texture2D tx; SamplerState s;
float4 PS(float4 p: SV_Position, float2 t : TEXCOORD0) : SV_Target { return tx.Sample(s, t) + ddx(t.x); }
