// job: ps_4_0_level_9_3 PS 0 -
// real: OK
// real-message: compiles: ps_4_0, highest constant c-1, 0 def registers, 9 slots
struct V { float4 p : SV_Position; float2 t0:TEXCOORD0; float2 t1:TEXCOORD1; float2 t2:TEXCOORD2; float2 t3:TEXCOORD3; float2 t4:TEXCOORD4; float2 t5:TEXCOORD5; float2 t6:TEXCOORD6; float2 t7: TEXCOORD7; float2 t8: TEXCOORD8;};
float4 PS(V v) : SV_Target { return (v.t0+v.t1+v.t2+v.t3+v.t4+v.t5+v.t6+v.t7+v.t8).xyxy; }
