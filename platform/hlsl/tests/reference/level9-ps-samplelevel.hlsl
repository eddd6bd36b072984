// job: ps_4_0_level_9_3 PS 0 -
// real: texlod
// real-message: error X4532: texlod not supported on this target
Texture2D tx; SamplerState s;
float4 PS(float4 p: SV_Position, float2 t : TEXCOORD0) : SV_Target { return tx.SampleLevel(s, t, 0); }
