// job: ps_4_0_level_9_3 PS 0 -
// real: ps-inputs
// real-message: error X4506: ps_4_0_level_9_3 input limit (8) exceeded, shader uses 9 inputs.
struct V { float4 p : SV_Position; float4 t0:TEXCOORD0; float4 t1:TEXCOORD1; float4 t2:TEXCOORD2; float4 t3:TEXCOORD3; float4 t4:TEXCOORD4; float4 t5:TEXCOORD5; float4 t6:TEXCOORD6; float4 c: COLOR0; };
float4 PS(V v) : SV_Target { return v.t0+v.t1+v.t2+v.t3+v.t4+v.t5+v.t6+v.c; }
