// The device's vertex constants end at c255; shader model 2 and 3 compiles do not check it.
// probe: vs_3_0 VS 0 vs-constants
// probe: vs_2_0 VS 0 vs-constants
// probe: vs_3_0 AtTheLimit 0 ok
// probe: vs_4_0_level_9_3 Level9 0 vs-constants
float4 k[300];
float4 m[256];
float4 VS(float4 p : POSITION, float i : TEXCOORD0) : POSITION { return p * k[(int)i] + k[299]; }
float4 AtTheLimit(float4 p : POSITION, float i : TEXCOORD0) : POSITION { return p * m[(int)i] + m[255]; }
float4 Level9(float4 p : POSITION, float i : TEXCOORD0) : SV_Position { return p * k[(int)i] + k[299]; }
