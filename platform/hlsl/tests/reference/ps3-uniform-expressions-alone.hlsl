// job: ps_3_0 PS 0 -
// real: OK
// real-message: compiles: ps_3_0, highest constant c4, 1 def registers, 20 slots
float4 a; float4 b; float c; float d;
float4 PS(float4 t : TEXCOORD0) : COLOR { return t * (a*b) + (a.x*2.0) + c*c + d*d + sin(c) + (a.yz*b.xy).xyxy; }
