// job: vs_4_0_level_9_3 Main 0 -
// real: vs-inputs
// real-message: error X4506: vs_4_0_level_9_3 input limit (16) exceeded, shader uses 17 inputs.
struct V {
    float2 a : TEXCOORD0; float2 b : TEXCOORD1; float2 c : TEXCOORD2; float2 d : TEXCOORD3;
    float2 e : TEXCOORD4; float2 f : TEXCOORD5; float2 g : TEXCOORD6; float2 h : TEXCOORD7;
    float2 i : TEXCOORD8; float2 j : TEXCOORD9; float2 k : TEXCOORD10; float2 l : TEXCOORD11;
    float2 m : TEXCOORD12; float2 n : TEXCOORD13; float2 o : TEXCOORD14; float2 q : TEXCOORD15;
    float4 p : POSITION;
};
float4 Main(V v) : SV_Position { return v.p; }
