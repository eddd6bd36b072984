// job: ps_3_0 PS 0 -
// real: ps-constants
// real-message: error X4507: maximum ps_3_0 constant register index (224) exceeded - Try reducing number of constants referenced
float4 c[225];
float4 PS(float4 t : TEXCOORD0) : COLOR { return c[224] * t + c[0]; }
