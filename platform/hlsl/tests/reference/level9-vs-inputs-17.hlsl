// job: vs_4_0_level_9_1 Main 0 -
// real: vs-inputs
// real-message: error X4506: vs_4_0_level_9_1 input limit (16) exceeded, shader uses 17 inputs.
struct V {
    float4 a : TEXCOORD0; float4 b : TEXCOORD1; float4 c : TEXCOORD2; float4 d : TEXCOORD3;
    float4 e : TEXCOORD4; float4 f : TEXCOORD5; float4 g : TEXCOORD6; float4 h : TEXCOORD7;
    float4 i : TEXCOORD8; float4 j : TEXCOORD9; float4 k : TEXCOORD10; float4 l : TEXCOORD11;
    float4 m : TEXCOORD12; float4 n : TEXCOORD13; float4 o : TEXCOORD14; float4 q : TEXCOORD15;
    float4 r : POSITION;
};
float4 Main(V v) : SV_Position
{ return v.a + v.b + v.c + v.d + v.e + v.f + v.g + v.h + v.i + v.j + v.k + v.l + v.m + v.n + v.o + v.q + v.r; }
