// job: vs_4_0_level_9_3 Main 0 -
// real: OK
// real-message: compiles: vs_4_0_level_9_3, 18 slots
float4 Main(float4 a : TEXCOORD0, float4 b : TEXCOORD1, float4 c : TEXCOORD2, float4 d : TEXCOORD3,
            float4 e : TEXCOORD4, float4 f : TEXCOORD5, float4 g : TEXCOORD6, float4 h : TEXCOORD7,
            float4 i : TEXCOORD8, float4 j : TEXCOORD9, float4 k : TEXCOORD10, float4 l : TEXCOORD11,
            float4 m : TEXCOORD12, float4 n : TEXCOORD13, float4 o : TEXCOORD14, float4 q : POSITION) : SV_Position
{ return a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + q; }
