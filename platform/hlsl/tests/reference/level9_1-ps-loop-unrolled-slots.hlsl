// job: ps_4_0_level_9_1 PS 0 -
// real: ps-slots
// real-message: error X5608: Compiled shader code uses too many arithmetic instruction slots (109). Max. allowed by the target (ps_2_0) is 64. Consider increasing optimization level to reduce instruction count.
float4 PS(float4 p: SV_Position, float4 t : TEXCOORD0) : SV_Target { float4 s = t; for (int i = 0; i < 12; ++i) s = sin(s * (i + 2)); return s; }
