// Dialect switches shared by the Direct3D effect bodies (inserted by the shader generator).
//
// The library compiles every effect with "DX9" (Direct3D 9, shader model 3 effects) or with one
// of "DX11", "DX10" and "DX10LEVEL9" (fx_5_0 effects); these macros map textures, samplers,
// semantics and technique syntax onto the dialect.

// ---------------------------------------------------------------------------------------------
// Dialect of the effect.
#if defined(DX11) || defined(DX10) || defined(DX10LEVEL9)
#define WV_FX5 1
#elif !defined(DX9)
#error The effect needs DX9, DX10, DX10LEVEL9 or DX11 defined.
#endif

#ifdef WV_FX5
// A texture and its sampler; the library sets the texture by its name.
#define WV_TEXTURE2D(t, s, address) Texture2D t; SamplerState s { Filter = MIN_MAG_MIP_LINEAR; AddressU = address; AddressV = address; }
#define WV_TEXTURECUBE(t, s) TextureCube t; SamplerState s { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; }
#define WV_SAMPLE(t, s, uv) t.Sample(s, uv)
#define WV_SAMPLE_LOD(t, s, uv, lod) t.SampleLevel(s, uv, lod)
#define WV_SAMPLE_BIAS(t, s, uv, bias) t.SampleBias(s, uv, bias)
#define WV_SAMPLE_CUBE(t, s, d) t.Sample(s, d)
#define WV_SV_POSITION SV_Position
#define WV_SV_TARGET SV_Target
#else
#define WV_TEXTURE2D(t, s, address) texture t; sampler2D s = sampler_state { Texture = <t>; MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = LINEAR; AddressU = address; AddressV = address; }
#define WV_TEXTURECUBE(t, s) texture t; samplerCUBE s = sampler_state { Texture = <t>; MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; }
#define WV_SAMPLE(t, s, uv) tex2D(s, uv)
#define WV_SAMPLE_LOD(t, s, uv, lod) tex2Dlod(s, float4(uv, 0.0, lod))
#define WV_SAMPLE_BIAS(t, s, uv, bias) tex2Dbias(s, float4(uv, 0.0, bias))
#define WV_SAMPLE_CUBE(t, s, d) texCUBE(s, d)
#define WV_SV_POSITION POSITION
#define WV_SV_TARGET COLOR0
#endif
