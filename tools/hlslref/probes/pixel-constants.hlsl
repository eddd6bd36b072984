// Pixel constants: c0-c223 in ps_3_0, c0-c31 in shader model 2 and feature level 9 pixel programs.
// probe: ps_3_0 Sum240 0 ps-constants
// probe: ps_3_0 Sum40 0 ok
// probe: ps_2_0 Sum40 0 ps-constants
// probe: ps_2_0 Literals 0 ps-constants
// probe: ps_4_0_level_9_1 Sum40Level9 0 ps-constants
// probe: ps_4_0_level_9_3 Sum40Level9 0 ps-constants
float4 big[240];
float4 k[40];
float4 Sum240(float4 t : TEXCOORD0) : COLOR { float4 s = 0; for (int i = 0; i < 240; i++) s += big[i] * t; return s; }
float4 Sum40(float4 t : TEXCOORD0) : COLOR { float4 s = 0; [unroll] for (int i = 0; i < 40; i++) s += k[i] * t; return s; }
float4 Sum40Level9(float4 p : SV_Position, float4 t : TEXCOORD0) : SV_Target { return Sum40(t); }
// 32 registers read and literals that need one more.
float4 Literals(float4 t : TEXCOORD0) : COLOR
{
    return k[0] * t + k[31] * 1.37 + 0.25 * t.yzwx + 0.3 * t.zwxy + 0.7 * t.wxyz + 0.11 * t + 0.13 * t.x;
}
