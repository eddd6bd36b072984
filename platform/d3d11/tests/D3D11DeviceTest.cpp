// The Direct3D 11 stand-in's device and context: feature levels, refusals of bad descriptions,
// reference rules of binding, the state snapshot, Map and copies on real bytes, and a draw read
// back from the presented frame.
#include "D3D11TestSupport.h"

#include <d3dcompiler.h>

#include <cstring>

#include "standin/ComObject.h"
#include "standin/FaultInjection.h"
#include "standin/LiveObjects.h"
#include "standin/Log.h"

namespace {

ULONG Refs(IUnknown* object)
{
    return WavoraStandIn::ComObjectBase::FromInterface(object)->RefCount();
}

TEST_F(D3D11Test, DeviceIsCreatedAtEachFeatureLevelAndRefusesOthers)
{
    for (D3D_FEATURE_LEVEL level : {D3D_FEATURE_LEVEL_9_3, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_1,
                                    D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_11_1}) {
        ID3D11Device* d = nullptr;
        ID3D11DeviceContext* c = nullptr;
        D3D_FEATURE_LEVEL got{};
        ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &d,
                                          &got, &c));
        EXPECT_EQ(level, got);
        EXPECT_EQ(level, d->GetFeatureLevel());
        ID3D11Device* parent = nullptr;
        c->GetDevice(&parent);
        EXPECT_EQ(d, parent);
        parent->Release();
        c->Release();
        EXPECT_EQ(0u, d->Release());
    }
    // The default list starts at 11_0.
    ID3D11Device* d = nullptr;
    D3D_FEATURE_LEVEL got{};
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &d,
                                      &got, nullptr));
    EXPECT_EQ(D3D_FEATURE_LEVEL_11_0, got);
    d->Release();

    WavoraStandIn::ScopedLogCapture log;
    const D3D_FEATURE_LEVEL tooLow = D3D_FEATURE_LEVEL_9_1;
    EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &tooLow, 1,
                                              D3D11_SDK_VERSION, &d, nullptr, nullptr));
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 1234, &d,
                                              nullptr, nullptr));
    EXPECT_TRUE(log.Contains("D3D11CreateDevice"));
}

struct BadBuffer {
    const char* name;
    D3D11_BUFFER_DESC desc;
};

TEST_F(D3D11Test, BadBufferDescriptionsAreRefusedWithALogLineAndNothingCreated)
{
    const BadBuffer cases[] = {
        {"zero size", {0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}},
        {"constant buffer not a multiple of 16", {20, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0}},
        {"constant with vertex binding",
         {64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}},
        {"staging with bind flags",
         {64, D3D11_USAGE_STAGING, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0}},
        {"dynamic without CPU write", {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}},
        {"default with CPU access",
         {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0}},
        {"immutable without data", {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}},
        {"structured without stride",
         {64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 0}},
    };
    const std::size_t live = WavoraStandIn::LiveObjectCount();
    for (const BadBuffer& c : cases) {
        WavoraStandIn::ScopedLogCapture log;
        ID3D11Buffer* b = reinterpret_cast<ID3D11Buffer*>(0x1);
        EXPECT_EQ(E_INVALIDARG, device->CreateBuffer(&c.desc, nullptr, &b)) << c.name;
        EXPECT_EQ(nullptr, b) << c.name;
        EXPECT_TRUE(log.Contains("ID3D11Device::CreateBuffer")) << c.name;
    }
    EXPECT_EQ(live, WavoraStandIn::LiveObjectCount());
}

TEST_F(D3D11Test, BadTextureDescriptionsAreRefused)
{
    struct Case {
        const char* name;
        UINT width, height, mips;
        DXGI_FORMAT format;
        D3D11_USAGE usage;
        UINT bind, cpu, misc;
    };
    const Case cases[] = {
        {"zero width", 0, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0},
        {"too many mips", 4, 4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0},
        {"GENERATE_MIPS without RTV", 4, 4, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
         D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_GENERATE_MIPS},
        {"staging with bind", 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, D3D11_BIND_SHADER_RESOURCE,
         D3D11_CPU_ACCESS_READ, 0},
        {"depth format as render target", 4, 4, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_USAGE_DEFAULT,
         D3D11_BIND_RENDER_TARGET, 0, 0},
        {"colour format as depth", 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL,
         0, 0},
        {"dynamic with mips", 4, 4, 3, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
         D3D11_CPU_ACCESS_WRITE, 0},
    };
    for (const Case& c : cases) {
        WavoraStandIn::ScopedLogCapture log;
        D3D11_TEXTURE2D_DESC d{c.width, c.height, c.mips, 1, c.format, {1, 0}, c.usage, c.bind, c.cpu, c.misc};
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(E_INVALIDARG, device->CreateTexture2D(&d, nullptr, &t)) << c.name;
        EXPECT_EQ(nullptr, t) << c.name;
        EXPECT_TRUE(log.Contains("CreateTexture2D")) << c.name;
    }
    // A UAV binding needs feature level 11_0.
    Recreate(D3D_FEATURE_LEVEL_10_0);
    D3D11_TEXTURE2D_DESC d{4, 4, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0, 0};
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(E_INVALIDARG, device->CreateTexture2D(&d, nullptr, &t));
}

TEST_F(D3D11Test, MipLevelsZeroMakesAFullChainAndCubeMapsHaveSixFaces)
{
    ID3D11Texture2D* t = MakeTexture(16, 4, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0,
                                     D3D11_RESOURCE_MISC_GENERATE_MIPS);
    D3D11_TEXTURE2D_DESC d{};
    t->GetDesc(&d);
    EXPECT_EQ(5u, d.MipLevels);

    ID3D11Texture2D* cube = MakeTexture(8, 8, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(cube, nullptr, &view));
    D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
    view->GetDesc(&vd);
    EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURECUBE, vd.ViewDimension);
    ID3D11Resource* back = nullptr;
    view->GetResource(&back);
    EXPECT_EQ(static_cast<ID3D11Resource*>(cube), back);
    back->Release();
    view->Release();
}

TEST_F(D3D11Test, BindingTakesAReferenceUnbindingReleasesAndGettersAddOne)
{
    ID3D11Buffer* vb = MakeBuffer(64, D3D11_BIND_VERTEX_BUFFER);
    ID3D11Buffer* cb = MakeBuffer(64, D3D11_BIND_CONSTANT_BUFFER);
    const ULONG vbRefs = Refs(vb), cbRefs = Refs(cb);
    const UINT stride = 16, offset = 0;
    context->IASetVertexBuffers(3, 1, &vb, &stride, &offset);
    context->PSSetConstantBuffers(13, 1, &cb);
    EXPECT_EQ(vbRefs + 1, Refs(vb));
    EXPECT_EQ(cbRefs + 1, Refs(cb));
    // Binding the same object again changes nothing.
    context->PSSetConstantBuffers(13, 1, &cb);
    EXPECT_EQ(cbRefs + 1, Refs(cb));

    ID3D11Buffer* got = nullptr;
    UINT gotStride = 0, gotOffset = 0;
    context->IAGetVertexBuffers(3, 1, &got, &gotStride, &gotOffset);
    EXPECT_EQ(vb, got);
    EXPECT_EQ(16u, gotStride);
    EXPECT_EQ(vbRefs + 2, Refs(vb));
    got->Release();

    ID3D11Buffer* none = nullptr;
    context->IASetVertexBuffers(3, 1, &none, &stride, &offset);
    context->PSSetConstantBuffers(13, 1, &none);
    EXPECT_EQ(vbRefs, Refs(vb));
    EXPECT_EQ(cbRefs, Refs(cb));

    // ClearState releases everything.
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    context->ClearState();
    EXPECT_EQ(vbRefs, Refs(vb));
}

TEST_F(D3D11Test, ViewportAndScissorGettersReportTheNumberBound)
{
    D3D11_VIEWPORT vps[3] = {{0, 0, 10, 10, 0, 1}, {1, 2, 3, 4, 0, 1}, {5, 6, 7, 8, 0.5f, 1}};
    context->RSSetViewports(3, vps);
    UINT count = 0;
    context->RSGetViewports(&count, nullptr);
    EXPECT_EQ(3u, count);
    D3D11_VIEWPORT out[16] = {};
    count = 16;
    context->RSGetViewports(&count, out);
    EXPECT_EQ(3u, count);
    EXPECT_EQ(0.5f, out[2].MinDepth);
    D3D11_RECT rect{1, 2, 3, 4};
    context->RSSetScissorRects(1, &rect);
    count = 16;
    D3D11_RECT rects[16] = {};
    context->RSGetScissorRects(&count, rects);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(4, rects[0].bottom);
}

TEST_F(D3D11Test, SnapshotEqualsAfterASaveAndRestoreOfTheFullState)
{
    // Fill every category at odd counts and high slots.
    ID3D11Buffer* vb = MakeBuffer(64, D3D11_BIND_VERTEX_BUFFER);
    ID3D11Buffer* ib = MakeBuffer(64, D3D11_BIND_INDEX_BUFFER);
    ID3D11Buffer* cb = MakeBuffer(64, D3D11_BIND_CONSTANT_BUFFER);
    ID3D11Texture2D* tex = MakeTexture(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE);
    ID3D11ShaderResourceView* srv = nullptr;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(tex, nullptr, &srv));
    owned.push_back(srv);
    D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_WRAP,
                          D3D11_TEXTURE_ADDRESS_WRAP, 0, 1, D3D11_COMPARISON_NEVER, {0, 0, 0, 0}, 0, 1000};
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(S_OK, device->CreateSamplerState(&sd, &sampler));
    owned.push_back(sampler);
    D3D11_RASTERIZER_DESC rd{D3D11_FILL_WIREFRAME, D3D11_CULL_NONE, TRUE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
    ID3D11RasterizerState* rs = nullptr;
    ASSERT_EQ(S_OK, device->CreateRasterizerState(&rd, &rs));
    owned.push_back(rs);
    ID3D11ClassLinkage* linkage = nullptr;
    ASSERT_EQ(S_OK, device->CreateClassLinkage(&linkage));
    owned.push_back(linkage);
    ID3D11ClassInstance* instance = nullptr;
    ASSERT_EQ(S_OK, linkage->CreateClassInstance("C", 0, 0, 0, 0, &instance));
    owned.push_back(instance);
    BindBackBuffer(true);

    const UINT strides[2] = {12, 20}, offsets[2] = {0, 4};
    ID3D11Buffer* vbs[2] = {vb, vb};
    context->IASetVertexBuffers(14, 2, vbs, strides, offsets);
    context->IASetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 8);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetConstantBuffers(13, 1, &cb);
    context->GSSetShaderResources(127, 1, &srv);
    context->DSSetSamplers(15, 1, &sampler);
    context->PSSetShader(nullptr, &instance, 1);
    context->RSSetState(rs);
    D3D11_RECT rects[3] = {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}};
    context->RSSetScissorRects(3, rects);
    const FLOAT factor[4] = {0.25f, 0.5f, 0.75f, 1};
    context->OMSetBlendState(nullptr, factor, 0x0f);
    context->OMSetDepthStencilState(nullptr, 7);

    const WavoraStandIn::D3D11StateSnapshot before = WavoraStandIn::CaptureState(context);
    EXPECT_EQ("5", before.Value("IA.topology"));
    EXPECT_FALSE(before.Value("GS.srv[127]").empty());
    EXPECT_FALSE(before.Value("PS.instance[0]").empty());
    EXPECT_EQ("7", before.Value("OM.stencilRef"));

    // Save everything through the getters, scramble, restore: the snapshot comes back equal and
    // every reference count with it.
    const ULONG vbRefs = Refs(vb);
    ID3D11Buffer* savedVbs[32] = {};
    UINT savedStrides[32] = {}, savedOffsets[32] = {};
    context->IAGetVertexBuffers(0, 32, savedVbs, savedStrides, savedOffsets);
    ID3D11Buffer* savedIb = nullptr;
    DXGI_FORMAT savedFormat{};
    UINT savedIbOffset = 0;
    context->IAGetIndexBuffer(&savedIb, &savedFormat, &savedIbOffset);
    D3D11_PRIMITIVE_TOPOLOGY savedTopology{};
    context->IAGetPrimitiveTopology(&savedTopology);
    ID3D11Buffer* savedCb[14] = {};
    context->VSGetConstantBuffers(0, 14, savedCb);
    ID3D11ShaderResourceView* savedSrv[128] = {};
    context->GSGetShaderResources(0, 128, savedSrv);
    ID3D11SamplerState* savedSamplers[16] = {};
    context->DSGetSamplers(0, 16, savedSamplers);
    ID3D11PixelShader* savedPs = nullptr;
    ID3D11ClassInstance* savedInstances[10] = {};
    UINT savedInstanceCount = 10;
    context->PSGetShader(&savedPs, savedInstances, &savedInstanceCount);
    EXPECT_EQ(1u, savedInstanceCount);
    ID3D11RasterizerState* savedRs = nullptr;
    context->RSGetState(&savedRs);
    UINT scissorCount = 16;
    D3D11_RECT savedRects[16];
    context->RSGetScissorRects(&scissorCount, savedRects);
    UINT viewportCount = 16;
    D3D11_VIEWPORT savedViewports[16];
    context->RSGetViewports(&viewportCount, savedViewports);
    ID3D11RenderTargetView* savedRtv[8] = {};
    ID3D11DepthStencilView* savedDsv = nullptr;
    context->OMGetRenderTargets(8, savedRtv, &savedDsv);
    ID3D11BlendState* savedBlend = nullptr;
    FLOAT savedFactor[4];
    UINT savedMask = 0;
    context->OMGetBlendState(&savedBlend, savedFactor, &savedMask);
    ID3D11DepthStencilState* savedDs = nullptr;
    UINT savedRef = 0;
    context->OMGetDepthStencilState(&savedDs, &savedRef);
    EXPECT_EQ(vbRefs + 2, Refs(vb));

    context->ClearState();
    EXPECT_NE(before, WavoraStandIn::CaptureState(context));

    context->IASetVertexBuffers(0, 32, savedVbs, savedStrides, savedOffsets);
    context->IASetIndexBuffer(savedIb, savedFormat, savedIbOffset);
    context->IASetPrimitiveTopology(savedTopology);
    context->VSSetConstantBuffers(0, 14, savedCb);
    context->GSSetShaderResources(0, 128, savedSrv);
    context->DSSetSamplers(0, 16, savedSamplers);
    context->PSSetShader(savedPs, savedInstances, savedInstanceCount);
    context->RSSetState(savedRs);
    context->RSSetScissorRects(scissorCount, savedRects);
    context->RSSetViewports(viewportCount, savedViewports);
    context->OMSetRenderTargets(8, savedRtv, savedDsv);
    context->OMSetBlendState(savedBlend, savedFactor, savedMask);
    context->OMSetDepthStencilState(savedDs, savedRef);
    auto release = [](auto** objects, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (objects[i]) objects[i]->Release();
    };
    release(savedVbs, 32);
    release(&savedIb, 1);
    release(savedCb, 14);
    release(savedSrv, 128);
    release(savedSamplers, 16);
    release(&savedPs, 1);
    release(savedInstances, savedInstanceCount);
    release(&savedRs, 1);
    release(savedRtv, 8);
    release(&savedDsv, 1);
    release(&savedBlend, 1);
    release(&savedDs, 1);

    const WavoraStandIn::D3D11StateSnapshot after = WavoraStandIn::CaptureState(context);
    EXPECT_EQ(before, after) << before.Difference(after);
    EXPECT_EQ(vbRefs, Refs(vb));
}

TEST_F(D3D11Test, MapIsRefusedOnDefaultResourcesAndPadsTheRowPitch)
{
    ID3D11Texture2D* def = MakeTexture(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE);
    D3D11_MAPPED_SUBRESOURCE m{};
    {
        WavoraStandIn::ScopedLogCapture log;
        EXPECT_EQ(E_INVALIDARG, context->Map(def, 0, D3D11_MAP_WRITE_DISCARD, 0, &m));
        EXPECT_EQ(nullptr, m.pData);
        EXPECT_TRUE(log.Contains("ID3D11DeviceContext::Map"));
    }
    ID3D11Texture2D* dyn = MakeTexture(5, 3, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DYNAMIC,
                                       D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE);
    EXPECT_EQ(E_INVALIDARG, context->Map(dyn, 0, D3D11_MAP_WRITE, 0, &m));  // dynamic needs discard
    ASSERT_EQ(S_OK, context->Map(dyn, 0, D3D11_MAP_WRITE_DISCARD, 0, &m));
    EXPECT_EQ(0u, m.RowPitch % 256);
    EXPECT_GE(m.RowPitch, 5u * 16u);
    EXPECT_EQ(E_INVALIDARG, context->Map(dyn, 0, D3D11_MAP_WRITE_DISCARD, 0, &m));  // already mapped
    context->Unmap(dyn, 0);
    ASSERT_EQ(S_OK, context->Map(dyn, 0, D3D11_MAP_WRITE_DISCARD, 0, &m));
    for (UINT y = 0; y < 3; ++y) {
        float* row = reinterpret_cast<float*>(static_cast<std::uint8_t*>(m.pData) + y * m.RowPitch);
        for (UINT x = 0; x < 20; ++x) row[x] = static_cast<float>(y * 100 + x);
    }
    context->Unmap(dyn, 0);
    const std::vector<std::uint8_t> bytes = WavoraStandIn::ReadSubresource(dyn, 0);
    ASSERT_EQ(3u * 5u * 16u, bytes.size());
    float v[60];
    std::memcpy(v, bytes.data(), sizeof(v));
    EXPECT_EQ(219.0f, v[59]);
    EXPECT_EQ(100.0f, v[20]);

    // Staging: write, copy to a default texture, copy back to a readable staging one.
    ID3D11Texture2D* up = MakeTexture(5, 3, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_STAGING, 0,
                                      D3D11_CPU_ACCESS_WRITE | D3D11_CPU_ACCESS_READ);
    ID3D11Texture2D* gpu = MakeTexture(5, 3, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE);
    ID3D11Texture2D* down = MakeTexture(5, 3, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_STAGING, 0,
                                        D3D11_CPU_ACCESS_READ);
    context->CopyResource(up, dyn);
    context->CopyResource(gpu, up);
    context->CopyResource(down, gpu);
    ASSERT_EQ(S_OK, context->Map(down, 0, D3D11_MAP_READ, 0, &m));
    const float* row2 = reinterpret_cast<const float*>(static_cast<std::uint8_t*>(m.pData) + 2 * m.RowPitch);
    EXPECT_EQ(219.0f, row2[19]);
    context->Unmap(down, 0);
    EXPECT_EQ(E_INVALIDARG, context->Map(down, 0, D3D11_MAP_WRITE, 0, &m));  // no CPU write access
}

TEST_F(D3D11Test, CopyResourceRefusesMismatchedResourcesAndCopiesNothing)
{
    const std::vector<float> ones(4 * 4 * 4, 1.0f);
    ID3D11Texture2D* src = MakeTexture(4, 4, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE, 0, 0, ones.data());
    ID3D11Texture2D* full = MakeTexture(4, 4, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_STAGING, 0,
                                        D3D11_CPU_ACCESS_READ);
    ID3D11Texture2D* other = MakeTexture(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0,
                                         D3D11_CPU_ACCESS_READ);
    WavoraStandIn::ScopedLogCapture log;
    context->CopyResource(full, src);   // mip counts differ
    context->CopyResource(other, src);  // format classes differ
    EXPECT_TRUE(log.Contains("nothing is copied"));
    for (std::uint8_t b : WavoraStandIn::ReadSubresource(full, 0)) ASSERT_EQ(0, b);

    // Buffers: a region of bytes.
    std::uint8_t data[64];
    for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i);
    ID3D11Buffer* vb = MakeBuffer(64, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, data);
    ID3D11Buffer* staging = MakeBuffer(64, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
    D3D11_BOX box{8, 0, 0, 24, 1, 1};
    context->CopySubresourceRegion(staging, 0, 32, 0, 0, vb, 0, &box);
    D3D11_MAPPED_SUBRESOURCE m{};
    ASSERT_EQ(S_OK, context->Map(staging, 0, D3D11_MAP_READ_WRITE, 0, &m));
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(m.pData);
    EXPECT_EQ(0, bytes[31]);
    EXPECT_EQ(8, bytes[32]);
    EXPECT_EQ(23, bytes[47]);
    EXPECT_EQ(0, bytes[48]);
    context->Unmap(staging, 0);
}

TEST_F(D3D11Test, GenerateMipsFiltersTheChain)
{
    std::vector<float> texels(8 * 8 * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = (i / 4) % 2 ? 1.0f : 0.0f;  // stripes
    ID3D11Texture2D* t = MakeTexture(8, 8, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0,
                                     D3D11_RESOURCE_MISC_GENERATE_MIPS);
    context->UpdateSubresource(t, 0, nullptr, texels.data(), 8 * 16, 0);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(t, nullptr, &view));
    owned.push_back(view);
    context->GenerateMips(view);
    const std::vector<std::uint8_t> last = WavoraStandIn::ReadSubresource(t, 3);
    ASSERT_EQ(16u, last.size());
    float v;
    std::memcpy(&v, last.data(), 4);
    EXPECT_NEAR(0.5f, v, 1e-3f);
}

const char kPlainShaders[] = R"(
cbuffer Colour : register(b0) { float4 colour; };
float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }
float4 PS(float4 p : SV_Position) : SV_Target { return colour; }
)";

TEST_F(D3D11Test, PlainShadersDrawAQuadThatIsPresentedForReadBack)
{
    ID3DBlob* vsCode = nullptr;
    ID3DBlob* psCode = nullptr;
    ID3DBlob* errors = nullptr;
    ASSERT_EQ(S_OK, D3DCompile(kPlainShaders, sizeof(kPlainShaders), "plain.hlsl", nullptr, nullptr, "VS", "vs_4_0",
                               D3DCOMPILE_ENABLE_STRICTNESS, 0, &vsCode, &errors));
    ASSERT_EQ(S_OK, D3DCompile(kPlainShaders, sizeof(kPlainShaders), "plain.hlsl", nullptr, nullptr, "PS", "ps_4_0",
                               D3DCOMPILE_ENABLE_STRICTNESS, 0, &psCode, &errors));
    owned.push_back(vsCode);
    owned.push_back(psCode);
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ASSERT_EQ(S_OK, device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, &vs));
    ASSERT_EQ(S_OK, device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &ps));
    owned.push_back(vs);
    owned.push_back(ps);
    // Pixel shader code is no vertex shader.
    ID3D11VertexShader* wrong = nullptr;
    EXPECT_EQ(E_INVALIDARG, device->CreateVertexShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &wrong));

    // The layout must supply POSITION.
    D3D11_INPUT_ELEMENT_DESC bad{"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(E_INVALIDARG, device->CreateInputLayout(&bad, 1, vsCode->GetBufferPointer(), vsCode->GetBufferSize(), &layout));
    D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    ASSERT_EQ(S_OK, device->CreateInputLayout(&element, 1, vsCode->GetBufferPointer(), vsCode->GetBufferSize(), &layout));
    owned.push_back(layout);

    // A quad over the left half, clockwise.
    const float quad[] = {-1, 1, 0.5f, 0, 1, 0.5f, -1, -1, 0.5f, 0, -1, 0.5f};
    ID3D11Buffer* vb = MakeBuffer(sizeof(quad), D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_IMMUTABLE, 0, quad);
    const float colour[4] = {1, 0.5f, 0, 1};
    ID3D11Buffer* cb = MakeBuffer(16, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE);
    D3D11_MAPPED_SUBRESOURCE m{};
    ASSERT_EQ(S_OK, context->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m));
    std::memcpy(m.pData, colour, 16);
    context->Unmap(cb, 0);

    BindBackBuffer(false);
    const FLOAT blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(backBufferView, blue);
    const UINT stride = 12, offset = 0;
    context->IASetInputLayout(layout);
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->PSSetConstantBuffers(0, 1, &cb);
    // A buffer left at the vertex stage's slot 0 does not reach the pixel shader's constants.
    const float white[4] = {1, 1, 1, 1};
    ID3D11Buffer* stale = MakeBuffer(16, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, white);
    context->VSSetConstantBuffers(0, 1, &stale);
    context->Draw(4, 0);
    ASSERT_EQ(S_OK, swapChain->Present(0, 0));
    EXPECT_EQ(1u, WavoraStandIn::PresentCount(swapChain));
    const std::array<int, 4> left = PresentedPixel(10, 32), right = PresentedPixel(50, 32);
    EXPECT_EQ(255, left[0]);
    EXPECT_NEAR(128, left[1], 1);
    EXPECT_EQ(0, left[2]);
    EXPECT_EQ(255, right[2]);
    EXPECT_EQ(0, right[0]);
}

TEST_F(D3D11Test, InjectedFailuresLeaveNothingBehind)
{
    WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("CreateTexture2D", 1, E_OUTOFMEMORY));
    D3D11_TEXTURE2D_DESC d{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                           D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(E_OUTOFMEMORY, device->CreateTexture2D(&d, nullptr, &t));
    EXPECT_EQ(nullptr, t);
    EXPECT_EQ(1u, fault.Hits());
    EXPECT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, &t));
    t->Release();
}

} // namespace

namespace {

// Render targets made and released one after another each receive their own draws.
TEST_F(D3D11Test, RenderTargetsCreatedAfterOthersWereReleasedReceiveTheirDraws)
{
    ID3DBlob* vsCode = nullptr;
    ID3DBlob* psCode = nullptr;
    ASSERT_EQ(S_OK, D3DCompile(kPlainShaders, sizeof(kPlainShaders), "plain.hlsl", nullptr, nullptr, "VS", "vs_4_0", 0,
                               0, &vsCode, nullptr));
    ASSERT_EQ(S_OK, D3DCompile(kPlainShaders, sizeof(kPlainShaders), "plain.hlsl", nullptr, nullptr, "PS", "ps_4_0", 0,
                               0, &psCode, nullptr));
    owned.push_back(vsCode);
    owned.push_back(psCode);
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ASSERT_EQ(S_OK, device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, &vs));
    ASSERT_EQ(S_OK, device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &ps));
    owned.push_back(vs);
    owned.push_back(ps);
    D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(S_OK, device->CreateInputLayout(&element, 1, vsCode->GetBufferPointer(), vsCode->GetBufferSize(), &layout));
    owned.push_back(layout);
    const float quad[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
    ID3D11Buffer* vb = MakeBuffer(sizeof(quad), D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, quad);
    ID3D11Buffer* cb = MakeBuffer(16, D3D11_BIND_CONSTANT_BUFFER);
    for (int round = 0; round < 4; ++round) {
        D3D11_TEXTURE2D_DESC d{8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ID3D11Texture2D* target = nullptr;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, &target));
        ID3D11RenderTargetView* view = nullptr;
        ASSERT_EQ(S_OK, device->CreateRenderTargetView(target, nullptr, &view));
        const float colour[4] = {round * 0.25f, 1, 0, 1};
        context->UpdateSubresource(cb, 0, nullptr, colour, 0, 0);
        context->OMSetRenderTargets(1, &view, nullptr);
        D3D11_VIEWPORT vp{0, 0, 8, 8, 0, 1};
        context->RSSetViewports(1, &vp);
        const UINT stride = 12, offset = 0;
        context->IASetInputLayout(layout);
        context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        context->PSSetConstantBuffers(0, 1, &cb);
        context->Draw(4, 0);
        const std::vector<std::uint8_t> bytes = WavoraStandIn::ReadSubresource(target, 0);
        ASSERT_EQ(256u, bytes.size());
        EXPECT_NEAR(round * 64, bytes[0], 1) << round;
        EXPECT_EQ(255, bytes[1]) << round;
        context->ClearState();
        view->Release();
        target->Release();
    }
}

} // namespace

TEST_F(D3D11Test, TheLastPresentedFrameOutlivesItsSwapChain)
{
    WavoraStandIn::ForgetLastPresentedFrame();
    std::vector<std::uint8_t> rgba;
    UINT w = 0, h = 0;
    EXPECT_FALSE(WavoraStandIn::ReadLastPresentedFrame(rgba, w, h));

    // A second device and swap chain of another size: its frame is the process's last one.
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferCount = 1;
    desc.BufferDesc.Width = 8;
    desc.BufferDesc.Height = 4;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    IDXGISwapChain* chain = nullptr;
    ID3D11Device* d = nullptr;
    ID3D11DeviceContext* c = nullptr;
    ASSERT_EQ(S_OK, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                  D3D11_SDK_VERSION, &desc, &chain, &d, nullptr, &c));
    ID3D11Texture2D* back = nullptr;
    ASSERT_EQ(S_OK, chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back)));
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(S_OK, d->CreateRenderTargetView(back, nullptr, &view));
    const FLOAT green[4] = {0, 1, 0, 1};
    c->ClearRenderTargetView(view, green);
    ASSERT_EQ(S_OK, chain->Present(0, 0));
    const FLOAT red[4] = {1, 0, 0, 1};
    c->ClearRenderTargetView(view, red);  // drawn but never presented
    view->Release();
    back->Release();
    c->Release();
    chain->Release();
    EXPECT_EQ(0u, d->Release());

    ASSERT_TRUE(WavoraStandIn::ReadLastPresentedFrame(rgba, w, h));
    EXPECT_EQ(8u, w);
    EXPECT_EQ(4u, h);
    ASSERT_EQ(8u * 4u * 4u, rgba.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_EQ(0, rgba[i]);
        EXPECT_EQ(255, rgba[i + 1]);
    }
    WavoraStandIn::ForgetLastPresentedFrame();
    EXPECT_FALSE(WavoraStandIn::ReadLastPresentedFrame(rgba, w, h));
}
