// ID3DXEffect on the HLSL compiler: compilation, parameters, setters, pass rules, and pixels.
#include "D3D9TestSupport.h"

#include "standin/LiveObjects.h"

#include <functional>

using namespace D3D9Test;
using WavoraStandIn::ScopedLogCapture;

namespace {

constexpr const char* kLitEffect = R"(
float4x4 worldViewProj;
float3 lightDirection = {0, 0, -1};
float ambient = 0.25;
struct Material
{
    float4 tint;
    float shininess;
};
Material material;
float weights[NUM_WEIGHTS];
bool enabled = true;
int mode = 2;
texture diffuseMap;
sampler2D diffuseSampler = sampler_state
{
    Texture = <diffuseMap>;
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

void VS(float3 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0,
        out float4 outPos : POSITION, out float2 outUv : TEXCOORD0, out float light : TEXCOORD1)
{
    outPos = mul(float4(pos, 1), worldViewProj);
    outUv = uv;
    light = ambient + saturate(dot(normalize(normal), -lightDirection));
}

float4 PS(float2 uv : TEXCOORD0, float light : TEXCOORD1) : COLOR
{
    float4 t = tex2D(diffuseSampler, uv);
#if PS30
    return float4(t.rgb * light * material.tint.rgb, 1);
#else
    return float4(0, 0, 1, 1);
#endif
}

technique Lit
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PS();
        CullMode = NONE;
        ZEnable = FALSE;
    }
}
)";

const D3DXMACRO kMacros[] = {{"DX9", "1"}, {"PS30", "1"}, {"NUM_WEIGHTS", "4"}, {nullptr, nullptr}};

struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

class EffectTest : public DeviceTest {};

TEST_F(EffectTest, LitTexturedQuadThroughAnEffect)
{
    ID3DXEffect* effect = MakeEffect(kLitEffect, kMacros);
    ASSERT_NE(effect, nullptr);
    // A 2x1 texture: red on the left, green on the right (A8R8G8B8: B, G, R, A in memory).
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const std::uint8_t texels[8] = {0, 0, 255, 255, 0, 255, 0, 255};
    std::memcpy(locked.pBits, texels, sizeof(texels));
    texture->UnlockRect(0);

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ASSERT_EQ(effect->SetMatrix(effect->GetParameterByName(nullptr, "worldViewProj"), &identity), D3D_OK);
    // Light at 60 degrees from the normal: 0.25 ambient + 0.5 diffuse.
    const D3DXVECTOR4 light(0, -0.8660254f, -0.5f, 0);
    ASSERT_EQ(effect->SetVector(effect->GetParameterByName(nullptr, "lightDirection"), &light), D3D_OK);
    D3DXHANDLE material = effect->GetParameterByName(nullptr, "material");
    ASSERT_NE(material, nullptr);
    const D3DXVECTOR4 tint(1, 0.5f, 1, 1);
    ASSERT_EQ(effect->SetVector(effect->GetParameterByName(material, "tint"), &tint), D3D_OK);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "diffuseMap"), texture), D3D_OK);

    const LitVertex quad[] = {{-1, 1, 0.5f, 0, 0, 1, 0, 0}, {1, 1, 0.5f, 0, 0, 1, 1, 0},
                              {-1, -1, 0.5f, 0, 0, 1, 0, 1}, {1, -1, 0.5f, 0, 0, 1, 1, 1}};
    IDirect3DVertexBuffer9* vb = MakeVertexBuffer(quad, sizeof(quad));
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, vb, 0, sizeof(LitVertex));

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));  // the pass's state
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ASSERT_EQ(effect->EndPass(), D3D_OK);
    ASSERT_EQ(effect->End(), D3D_OK);
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));  // End restored the device state
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const auto frame = WavoraStandIn::D3D9LastFrame(device);
    ASSERT_EQ(frame.size(), kSize * kSize * 4);
    ExpectNear(At(frame, 10, 10), {191, 0, 0, 255}, 2, "lit red texel");
    ExpectNear(At(frame, 54, 50), {0, 96, 0, 255}, 2, "lit green texel, tinted");

    declaration->Release();
    vb->Release();
    effect->Release();
    texture->Release();
}

TEST_F(EffectTest, AReleasedEffectLetsGoOfTheTexturesItsPassesUsed)
{
    ID3DXEffect* effect = MakeEffect(kLitEffect, kMacros);
    ASSERT_NE(effect, nullptr);
    // A default-pool texture: a reset is refused while it lives.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "diffuseMap"), texture), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);  // the pass takes the texture over
    ASSERT_EQ(effect->EndPass(), D3D_OK);
    ASSERT_EQ(effect->End(), D3D_OK);
    texture->AddRef();
    EXPECT_EQ(texture->Release(), 2u);  // the caller's and the pass's
    EXPECT_EQ(effect->Release(), 0u);
    EXPECT_EQ(texture->Release(), 0u);
    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
    EXPECT_EQ(device->Reset(&params), D3D_OK);
}

TEST_F(EffectTest, AnEffectThatDoesNotCompileGivesItsErrorsAndNoEffect)
{
    const char* broken = "float4 colour;\nfloat4 PS() : COLOR { return colour +; }\n"
                         "technique T { pass P { PixelShader = compile ps_3_0 PS(); } }\n";
    const std::size_t effectsBefore = WavoraStandIn::LiveObjectCount("ID3DXEffect");
    ID3DXEffect* effect = reinterpret_cast<ID3DXEffect*>(1);
    ID3DXBuffer* errors = nullptr;
    ScopedLogCapture log;
    EXPECT_EQ(D3DXCreateEffect(device, broken, static_cast<UINT>(std::strlen(broken)), nullptr, nullptr, 0, nullptr,
                               &effect, &errors),
              E_FAIL);
    EXPECT_EQ(effect, nullptr);
    ASSERT_NE(errors, nullptr);
    const std::string text = static_cast<const char*>(errors->GetBufferPointer());
    EXPECT_NE(text.find("(2)"), std::string::npos) << text;
    EXPECT_NE(text.find("error"), std::string::npos) << text;
    EXPECT_TRUE(log.Contains("does not compile"));
    errors->Release();
    EXPECT_EQ(WavoraStandIn::LiveObjectCount("ID3DXEffect"), effectsBefore);
    // #error from the macro list, and a missing NUM_WEIGHTS (array size not a constant).
    const char* guarded = "#ifndef DX9\n#error needs DX9\n#endif\ntechnique T { pass P { } }\n";
    EXPECT_EQ(D3DXCreateEffect(device, guarded, static_cast<UINT>(std::strlen(guarded)), nullptr, nullptr, 0, nullptr,
                               &effect, nullptr),
              E_FAIL);
    ID3DXEffect* good = nullptr;
    EXPECT_EQ(D3DXCreateEffect(device, guarded, static_cast<UINT>(std::strlen(guarded) + 1), kMacros, nullptr, 0,
                               nullptr, &good, nullptr),
              D3D_OK);  // the trailing NUL counted in the length is accepted
    if (good) good->Release();
    EXPECT_EQ(D3DXCreateEffect(device, kLitEffect, static_cast<UINT>(std::strlen(kLitEffect)), nullptr, nullptr, 0,
                               nullptr, &effect, nullptr),
              E_FAIL);
}

TEST_F(EffectTest, ParametersByNameMemberAndElement)
{
    ID3DXEffect* effect = MakeEffect(kLitEffect, kMacros);
    ASSERT_NE(effect, nullptr);
    D3DXHANDLE material = effect->GetParameterByName(nullptr, "material");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "tint"), nullptr);  // members are not top level
    EXPECT_EQ(effect->GetParameterByName(nullptr, "Material"), nullptr);  // names are case-sensitive
    EXPECT_EQ(effect->GetParameterByName(nullptr, "missing"), nullptr);
    D3DXHANDLE tint = effect->GetParameterByName(material, "tint");
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(effect->GetParameterByName(material, "tint"), tint);  // handles are stable
    EXPECT_EQ(effect->GetParameterByName(material, "nothing"), nullptr);

    D3DXHANDLE weights = effect->GetParameterByName(nullptr, "weights");
    D3DXPARAMETER_DESC desc;
    ASSERT_EQ(effect->GetParameterDesc(weights, &desc), D3D_OK);
    EXPECT_EQ(desc.Elements, 4u);
    EXPECT_EQ(desc.Class, D3DXPC_SCALAR);
    EXPECT_EQ(desc.Type, D3DXPT_FLOAT);
    D3DXHANDLE last = effect->GetParameterElement(weights, 3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(effect->SetFloat(last, 2.5f), D3D_OK);
    float value = 0;
    ASSERT_EQ(effect->GetFloat(last, &value), D3D_OK);
    EXPECT_EQ(value, 2.5f);
    {
        ScopedLogCapture log;
        EXPECT_EQ(effect->GetParameterElement(weights, 4), nullptr);
        EXPECT_EQ(effect->GetParameterElement(last, 0), nullptr);  // an element is not an array
        EXPECT_TRUE(log.Contains("has no element 4"));
    }
    ASSERT_EQ(effect->GetParameterDesc(material, &desc), D3D_OK);
    EXPECT_EQ(desc.Class, D3DXPC_STRUCT);
    EXPECT_EQ(desc.StructMembers, 2u);
    ASSERT_EQ(effect->GetParameterDesc(effect->GetParameterByName(nullptr, "diffuseMap"), &desc), D3D_OK);
    EXPECT_EQ(desc.Type, D3DXPT_TEXTURE);
    ASSERT_EQ(effect->GetFloat("ambient", &value), D3D_OK);  // a name works as a handle; defaults read back
    EXPECT_EQ(value, 0.25f);
    effect->Release();
}

TEST_F(EffectTest, SettersRefuseTheWrongTypeAndChangeNothing)
{
    ID3DXEffect* effect = MakeEffect(kLitEffect, kMacros);
    ASSERT_NE(effect, nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DXHANDLE ambient = effect->GetParameterByName(nullptr, "ambient");
    D3DXHANDLE map = effect->GetParameterByName(nullptr, "diffuseMap");
    D3DXHANDLE lightDirection = effect->GetParameterByName(nullptr, "lightDirection");
    D3DXHANDLE matrix = effect->GetParameterByName(nullptr, "worldViewProj");
    D3DXHANDLE weights = effect->GetParameterByName(nullptr, "weights");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR4 v(1, 2, 3, 4);
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
    };
    const Case cases[] = {
        {"SetFloat on a texture", [&] { return effect->SetFloat(map, 1); }},
        {"SetTexture on a float", [&] { return effect->SetTexture(ambient, texture); }},
        {"SetMatrix on a vector", [&] { return effect->SetMatrix(lightDirection, &identity); }},
        {"SetVector on a matrix", [&] { return effect->SetVector(matrix, &v); }},
        {"SetFloat on an array", [&] { return effect->SetFloat(weights, 1); }},
        {"SetFloat on a struct", [&] { return effect->SetFloat(effect->GetParameterByName(nullptr, "material"), 1); }},
        {"SetFloat on a null handle", [&] { return effect->SetFloat(nullptr, 1); }},
        {"SetFloatArray too long", [&] {
             const float five[5] = {1, 2, 3, 4, 5};
             return effect->SetFloatArray(weights, five, 5);
         }},
    };
    for (const Case& c : cases) {
        ScopedLogCapture log;
        EXPECT_EQ(c.call(), D3DERR_INVALIDCALL) << c.what;
        EXPECT_EQ(log.Lines().size(), 1u) << c.what << ": " << log.Text();
    }
    float value = 0;
    effect->GetFloat(ambient, &value);
    EXPECT_EQ(value, 0.25f);
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    ASSERT_EQ(effect->GetTexture(map, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    // The right types work; SetTexture holds a reference; bool and int take their values.
    EXPECT_EQ(effect->SetTexture(map, texture), D3D_OK);
    EXPECT_EQ(texture->Release(), 1u);
    ASSERT_EQ(effect->GetTexture(map, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    bound->Release();
    EXPECT_EQ(effect->SetBool("enabled", FALSE), D3D_OK);
    EXPECT_EQ(effect->SetInt("mode", 7), D3D_OK);
    INT mode = 0;
    effect->GetInt("mode", &mode);
    EXPECT_EQ(mode, 7);
    effect->Release();
}

TEST_F(EffectTest, AfterEndTheEffectAloneHoldsItsTexturesAndLetsGoOfThemAtOnce)
{
    // A texture drawn with in a pass stays the effect's for the next pass; setting the parameter
    // to null or releasing the effect then drops the last reference at once, so that a
    // default-pool texture can be released before a Reset.
    for (bool releaseEffect : {false, true}) {
        SCOPED_TRACE(releaseEffect ? "effect released" : "parameter set to null");
        ID3DXEffect* effect = MakeEffect(kLitEffect, kMacros);
        ASSERT_NE(effect, nullptr);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
                  D3D_OK);
        D3DXHANDLE map = effect->GetParameterByName(nullptr, "diffuseMap");
        ASSERT_EQ(effect->SetTexture(map, texture), D3D_OK);
        UINT passes = 0;
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
            ASSERT_EQ(effect->BeginPass(0), D3D_OK);
            ASSERT_EQ(effect->EndPass(), D3D_OK);
            ASSERT_EQ(effect->End(), D3D_OK);
        }
        IDirect3DBaseTexture9* bound = nullptr;
        ASSERT_EQ(effect->GetTexture(map, &bound), D3D_OK);
        EXPECT_EQ(bound, texture);
        if (bound) bound->Release();
        texture->AddRef();
        EXPECT_EQ(texture->Release(), 2u);  // ours and the effect's
        if (releaseEffect) {
            effect->Release();
        } else {
            ASSERT_EQ(effect->SetTexture(map, nullptr), D3D_OK);
        }
        EXPECT_EQ(texture->Release(), 0u);
        if (!releaseEffect) effect->Release();
    }
}

TEST_F(EffectTest, BeginPassCommitAndEndFollowTheirStateRules)
{
    ID3DXEffect* effect = MakeEffect(kColourEffect);
    ASSERT_NE(effect, nullptr);
    ScopedLogCapture log;
    EXPECT_EQ(effect->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->EndPass(), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->End(), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->CommitChanges(), D3DERR_INVALIDCALL);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    EXPECT_EQ(effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->BeginPass(1), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->CommitChanges(), D3DERR_INVALIDCALL);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    EXPECT_EQ(effect->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->CommitChanges(), D3D_OK);
    IDirect3DVertexShader9* vs = nullptr;
    device->GetVertexShader(&vs);
    EXPECT_NE(vs, nullptr);  // the pass set its shaders
    if (vs) vs->Release();
    ASSERT_EQ(effect->EndPass(), D3D_OK);
    ASSERT_EQ(effect->End(), D3D_OK);
    EXPECT_EQ(log.Lines().size(), 8u) << log.Text();
    effect->Release();
}

TEST_F(EffectTest, ValuesSetInsideAPassWaitForCommitChanges)
{
    ID3DXEffect* effect = MakeEffect(kColourEffect);
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    effect->SetMatrix("worldViewProj", &identity);
    const float left[] = {-1, 1, 0.5f, 0, 1, 0.5f, -1, -1, 0.5f, 0, -1, 0.5f};
    const float right[] = {0, 1, 0.5f, 1, 1, 0.5f, 0, -1, 0.5f, 1, -1, 0.5f};
    IDirect3DVertexBuffer9* leftVb = MakeVertexBuffer(left, sizeof(left));
    IDirect3DVertexBuffer9* rightVb = MakeVertexBuffer(right, sizeof(right));
    device->SetFVF(D3DFVF_XYZ);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    const D3DXVECTOR4 red(1, 0, 0, 1), green(0, 1, 0, 1);
    effect->SetVector("colour", &red);
    effect->Begin(nullptr, 0);
    effect->BeginPass(0);
    device->SetStreamSource(0, leftVb, 0, 12);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    effect->SetVector("colour", &green);
    device->SetStreamSource(0, rightVb, 0, 12);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);  // still red
    ASSERT_EQ(effect->CommitChanges(), D3D_OK);
    device->SetStreamSource(0, leftVb, 0, 12);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);  // now green
    effect->EndPass();
    effect->End();
    device->EndScene();
    const auto image = WavoraStandIn::D3D9ReadBackBuffer(device);
    ExpectNear(At(image, 10, 32), {0, 255, 0, 255}, 1, "left, after the commit");
    ExpectNear(At(image, 50, 32), {255, 0, 0, 255}, 1, "right, before the commit");
    leftVb->Release();
    rightVb->Release();
    effect->Release();
}

TEST_F(EffectTest, ShaderModel2FallbackFollowsTheMacroList)
{
    const char* source = R"(
float4 VS(float4 pos : POSITION) : POSITION { return pos; }
float4 PS() : COLOR
{
#ifdef PS30
    return float4(1, 0, 0, 1);
#else
    return float4(0, 1, 0, 1);
#endif
}
technique T
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS();
#ifdef PS30
        PixelShader = compile ps_3_0 PS();
#else
        PixelShader = compile ps_2_0 PS();
#endif
    }
}
)";
    const float quad[] = {-1, 1, 0.5f, 1, 1, 1, 0.5f, 1, -1, -1, 0.5f, 1, 1, -1, 0.5f, 1};
    IDirect3DVertexBuffer9* vb = MakeVertexBuffer(quad, sizeof(quad));
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    const D3DXMACRO ps30[] = {{"DX9", nullptr}, {"PS30", nullptr}, {nullptr, nullptr}};
    const D3DXMACRO ps20[] = {{"DX9", nullptr}, {nullptr, nullptr}};
    struct Case {
        const D3DXMACRO* macros;
        Pixel expected;
    };
    for (const Case& c : {Case{ps30, {255, 0, 0, 255}}, Case{ps20, {0, 255, 0, 255}}}) {
        ID3DXEffect* effect = MakeEffect(source, c.macros);
        ASSERT_NE(effect, nullptr);
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vb, 0, 16);
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        effect->Begin(nullptr, 0);
        effect->BeginPass(0);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        effect->EndPass();
        effect->End();
        device->EndScene();
        ExpectNear(At(WavoraStandIn::D3D9ReadBackBuffer(device), 32, 32), c.expected, 1, "centre");
        effect->Release();
    }
    declaration->Release();
    vb->Release();
}

TEST_F(EffectTest, PointSpritesHaveTheirSizeAndUprightCoordinates)
{
    const char* sprites = R"(
float4x4 worldViewProj;
float pointSize = 8;
void VS(float4 pos : POSITION, out float4 outPos : POSITION, out float size : PSIZE)
{
    outPos = mul(pos, worldViewProj);
    size = pointSize;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR { return float4(uv.x, uv.y, 0, 1); }
technique Sprites { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";
    ID3DXEffect* effect = MakeEffect(sprites);
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    effect->SetMatrix("worldViewProj", &identity);
    const float centre[] = {0, 0, 0.5f, 1};
    IDirect3DVertexBuffer9* vb = MakeVertexBuffer(centre, sizeof(centre));
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, vb, 0, 16);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    effect->Begin(nullptr, 0);
    effect->BeginPass(0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK);
    effect->EndPass();
    effect->End();
    device->EndScene();
    const auto image = WavoraStandIn::D3D9ReadBackBuffer(device);
    int covered = 0;
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) covered += At(image, x, y)[3] != 0 ? 1 : 0;
    EXPECT_EQ(covered, 64);
    EXPECT_LT(At(image, 28, 28)[0], 40);   // u near 0 at the left
    EXPECT_LT(At(image, 28, 28)[1], 40);   // v near 0 at the top
    EXPECT_GT(At(image, 35, 35)[0], 200);
    EXPECT_GT(At(image, 35, 35)[1], 200);
    declaration->Release();
    vb->Release();
    effect->Release();
}

} // namespace
