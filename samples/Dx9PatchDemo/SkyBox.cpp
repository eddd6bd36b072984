// Cube-mapped sky box of the sample (see SkyBox.h).
#include "SkyBox.h"
#include "SkyEffect.h"

#include <cstring>

namespace {

// The eight corners of the unit cube and its twelve triangles, wound counter-clockwise as seen
// from inside.
const float kSkyVertices[24] = {
    1.0f, 1.0f, -1.0f,  -1.0f, 1.0f, -1.0f,  -1.0f, -1.0f, -1.0f,  1.0f, -1.0f, -1.0f,
    1.0f, 1.0f, 1.0f,   -1.0f, 1.0f, 1.0f,   -1.0f, -1.0f, 1.0f,   1.0f, -1.0f, 1.0f};

const WORD kSkyIndices[36] = {
    0, 1, 3,  1, 2, 3,  0, 4, 1,  1, 4, 5,  5, 4, 7,  5, 7, 6,
    1, 5, 6,  1, 6, 2,  0, 3, 7,  0, 7, 4,  2, 6, 7,  2, 7, 3};

void ShowError(const wchar_t* text)
{
    MessageBoxW(nullptr, text, L"Error", MB_ICONERROR);
}

} // namespace

SkyBox::SkyBox(IDirect3DDevice9* newDevice)
    : device(newDevice), cubeTexture(nullptr), vertexBuffer(nullptr), indexBuffer(nullptr), effect(nullptr)
{
}

bool SkyBox::Initialize()
{
    if (!device) return false;

    if (FAILED(device->CreateVertexBuffer(sizeof(kSkyVertices), 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertexBuffer,
                                          nullptr))) {
        vertexBuffer = nullptr;
        ShowError(L"Failed to create skybox vertex buffer");
        return false;
    }
    void* data = nullptr;
    if (FAILED(vertexBuffer->Lock(0, 0, &data, 0)) || !data) {
        ShowError(L"Failed to create skybox vertex buffer");
        return false;
    }
    std::memcpy(data, kSkyVertices, sizeof(kSkyVertices));
    vertexBuffer->Unlock();

    if (FAILED(device->CreateIndexBuffer(sizeof(kSkyIndices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                         &indexBuffer, nullptr))) {
        indexBuffer = nullptr;
        ShowError(L"Failed to create skybox index buffer");
        return false;
    }
    data = nullptr;
    if (FAILED(indexBuffer->Lock(0, 0, &data, 0)) || !data) {
        ShowError(L"Failed to create skybox index buffer");
        return false;
    }
    std::memcpy(data, kSkyIndices, sizeof(kSkyIndices));
    indexBuffer->Unlock();

    if (FAILED(D3DXCreateCubeTextureFromFileW(device, L"..\\skybox.dds", &cubeTexture))) {
        cubeTexture = nullptr;
        ShowError(L"Failed to open skybox.dds");
        return false;
    }

    ID3DXBuffer* errors = nullptr;
    if (FAILED(D3DXCreateEffect(device, kSkyEffect, static_cast<UINT>(sizeof(kSkyEffect) - 1), nullptr, nullptr, 0,
                                nullptr, &effect, &errors))) {
        effect = nullptr;
        ShowError(L"Failed to load skybox shader");
        if (errors) {
            OutputDebugStringA(static_cast<const char*>(errors->GetBufferPointer()));
            errors->Release();
        }
        return false;
    }
    if (errors) errors->Release();
    return true;
}

void SkyBox::Draw(const D3DXMATRIX& viewProjection, const D3DXMATRIX& world)
{
    // The effect is made last: without it the set-up did not complete.
    if (!device || !effect) return;

    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

    effect->SetMatrix("gViewProj", &viewProjection);
    effect->SetMatrix("gWorld", &world);
    effect->SetTexture("skyBox", cubeTexture);

    device->SetFVF(D3DFVF_XYZ);
    device->SetStreamSource(0, vertexBuffer, 0, 3 * sizeof(float));
    device->SetIndices(indexBuffer);

    UINT passes = 0;
    if (SUCCEEDED(effect->Begin(&passes, 0))) {
        if (SUCCEEDED(effect->BeginPass(0))) {
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 12);
            effect->EndPass();
        }
        effect->End();
    }

    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
}

void SkyBox::OnLostDevice()
{
    if (effect) effect->OnLostDevice();
}

void SkyBox::OnResetDevice()
{
    if (effect) effect->OnResetDevice();
}

void SkyBox::Release()
{
    if (effect) effect->Release();
    if (cubeTexture) cubeTexture->Release();
    if (indexBuffer) indexBuffer->Release();
    if (vertexBuffer) vertexBuffer->Release();
    effect = nullptr;
    cubeTexture = nullptr;
    indexBuffer = nullptr;
    vertexBuffer = nullptr;
    device = nullptr;
    delete this;
}
