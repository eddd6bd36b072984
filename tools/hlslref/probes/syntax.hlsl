// A syntax error.
// probe: ps_3_0 PS 0 error
float4 PS(float4 t : TEXCOORD0) : COLOR { return t + ; }
