// job: ps_2_0 PS 0 -
// real: texlod
// real-message: error X4532: texlod not supported on this target
sampler s;
float4 PS(float2 t : TEXCOORD0) : COLOR { return tex2Dlod(s, float4(t,0,0)) + ddx(t.x); }
