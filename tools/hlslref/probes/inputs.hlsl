// Feature level 9: 8 pixel inputs (the position counts) and 16 vertex inputs.
// probe: ps_4_0_level_9_1 PS 0 ps-inputs
// probe: ps_4_0_level_9_3 PS 0 ps-inputs
// probe: ps_4_0 PS 0 ok
// probe: vs_4_0_level_9_3 VS 0 vs-inputs
struct PixelIn {
    float4 p : SV_Position;
    float4 a : TEXCOORD0; float4 b : TEXCOORD1; float4 c : TEXCOORD2; float4 d : TEXCOORD3;
    float4 e : TEXCOORD4; float4 f : TEXCOORD5; float4 g : TEXCOORD6; float4 h : TEXCOORD7;
};
float4 PS(PixelIn i) : SV_Target { return i.a + i.b + i.c + i.d + i.e + i.f + i.g + i.h + i.p; }
struct VertexIn {
    float4 a : TEXCOORD0; float4 b : TEXCOORD1; float4 c : TEXCOORD2; float4 d : TEXCOORD3;
    float4 e : TEXCOORD4; float4 f : TEXCOORD5; float4 g : TEXCOORD6; float4 h : TEXCOORD7;
    float4 i : TEXCOORD8; float4 j : TEXCOORD9; float4 k : TEXCOORD10; float4 l : TEXCOORD11;
    float4 m : TEXCOORD12; float4 n : TEXCOORD13; float4 o : TEXCOORD14; float4 q : TEXCOORD15;
    float4 r : TEXCOORD16;
};
float4 VS(VertexIn v) : SV_Position
{
    return v.a + v.b + v.c + v.d + v.e + v.f + v.g + v.h + v.i + v.j + v.k + v.l + v.m + v.n + v.o + v.q + v.r;
}
