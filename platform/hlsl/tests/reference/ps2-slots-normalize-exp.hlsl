// job: ps_2_0 PS 0 -
// real: ps-slots
// real-message: error X5608: Compiled shader code uses too many arithmetic instruction slots (101). Max. allowed by the target (ps_2_0) is 64. Consider increasing optimization level to reduce instruction count.
float4 k[4];
float4 PS(float4 t : TEXCOORD0) : COLOR { float4 s = t; s = normalize(s) * k[1] + exp(s) * 0.5; s = normalize(s) * k[2] + exp(s) * 0.5; s = normalize(s) * k[3] + exp(s) * 0.5; s = normalize(s) * k[0] + exp(s) * 0.5; s = normalize(s) * k[1] + exp(s) * 0.5; s = normalize(s) * k[2] + exp(s) * 0.5; s = normalize(s) * k[3] + exp(s) * 0.5; s = normalize(s) * k[0] + exp(s) * 0.5; s = normalize(s) * k[1] + exp(s) * 0.5; s = normalize(s) * k[2] + exp(s) * 0.5; return s; }
