// Where the plug-in finds the Direct3D compiler and D3DCSX on systems without Direct3D: in the
// program that loaded it. There the Direct3D 11 runtime is part of the program itself, which
// exports these entry points; the plug-in looks them up in the process when first called, as a
// Windows plug-in reaches the system's libraries. A program that does not export them makes the
// calls fail (E_NOTIMPL), so that the plug-in's set-up fails and the library falls back.
#include <d3dcsx.h>
#include <d3dx11.h>

#include <dlfcn.h>

#include <cstring>

namespace {

template <class Function>
Function ProcessEntryPoint(const char* name, Function self)
{
    void* address = dlsym(RTLD_DEFAULT, name);
    Function function = nullptr;
    static_assert(sizeof(function) == sizeof(address), "function and data pointers differ");
    std::memcpy(&function, &address, sizeof(function));
    // This module's own definitions are hidden; should the lookup ever find one, it is no use.
    return function == self ? nullptr : function;
}

} // namespace

extern "C" HRESULT WINAPI D3DX11CompileFromMemory(LPCSTR srcData, SIZE_T srcDataLen, LPCSTR fileName,
                                                  const D3D10_SHADER_MACRO* defines,
                                                  LPD3D10INCLUDE include, LPCSTR functionName,
                                                  LPCSTR profile, UINT flags1, UINT flags2,
                                                  ID3DX11ThreadPump* pump, ID3D10Blob** shader,
                                                  ID3D10Blob** errorMsgs, HRESULT* result)
{
    typedef HRESULT(WINAPI * Function)(LPCSTR, SIZE_T, LPCSTR, const D3D10_SHADER_MACRO*,
                                       LPD3D10INCLUDE, LPCSTR, LPCSTR, UINT, UINT,
                                       ID3DX11ThreadPump*, ID3D10Blob**, ID3D10Blob**, HRESULT*);
    static const Function function =
        ProcessEntryPoint<Function>("D3DX11CompileFromMemory", &D3DX11CompileFromMemory);
    if (!function) {
        if (shader) *shader = nullptr;
        if (errorMsgs) *errorMsgs = nullptr;
        if (result) *result = E_NOTIMPL;
        return E_NOTIMPL;
    }
    return function(srcData, srcDataLen, fileName, defines, include, functionName, profile, flags1,
                    flags2, pump, shader, errorMsgs, result);
}

extern "C" HRESULT WINAPI D3DX11CreateFFT(ID3D11DeviceContext* context, const D3DX11_FFT_DESC* desc,
                                          UINT flags, D3DX11_FFT_BUFFER_INFO* bufferInfo,
                                          ID3DX11FFT** fft)
{
    typedef HRESULT(WINAPI * Function)(ID3D11DeviceContext*, const D3DX11_FFT_DESC*, UINT,
                                       D3DX11_FFT_BUFFER_INFO*, ID3DX11FFT**);
    static const Function function = ProcessEntryPoint<Function>("D3DX11CreateFFT", &D3DX11CreateFFT);
    if (!function) {
        if (fft) *fft = nullptr;
        return E_NOTIMPL;
    }
    return function(context, desc, flags, bufferInfo, fft);
}
