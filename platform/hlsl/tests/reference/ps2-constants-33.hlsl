// job: ps_2_0 PS 0 -
// real: ps-constants
// real-message: error X5200: (Source param) Invalid register number: 32. Max allowed for this type is 31.
float4 c[33];
float4 PS(float4 t : TEXCOORD0) : COLOR { return c[32] * t + c[0]; }
