// Direct3D 11 buffers of the DirectCompute plug-in, each with the views its shaders and the
// transform use: complex values the host writes (ShaderBufferComplex), floats either written by the
// host or by the GPU (ShaderBufferReal), and raw floats that only the GPU touches (ShaderBufferRaw).
//
// A buffer whose device is null or whose creation fails is left without buffer and views; its
// uploads then fail. The objects come from the plug-in's current allocator.
#ifndef WAVORA_COMPUTESHADER_SHADER_BUFFER_H
#define WAVORA_COMPUTESHADER_SHADER_BUFFER_H

#include "MemObject.h"

#include <d3d11.h>

namespace Wavora {

class ShaderBuffer : public MemObject {
public:
    // Releases the shader-resource view, the unordered-access view and the buffer, in that order.
    virtual ~ShaderBuffer();
    // Copies count floats into the buffer (CPU-writable buffers only). The base has none.
    virtual bool UploadReal(const float* data, unsigned int count);
    // Copies count complex values (two floats each). The base has none.
    virtual bool UploadComplex(const void* data, unsigned int count);

    ID3D11ShaderResourceView* GetSRV() const { return srv; }
    ID3D11UnorderedAccessView* GetUAV() const { return uav; }
    ID3D11Buffer* GetBuffer() const { return buffer; }
    // Whether the buffer exists (with it, every view its kind has).
    bool IsValid() const { return buffer != nullptr; }

    ShaderBuffer(const ShaderBuffer&) = delete;
    ShaderBuffer& operator=(const ShaderBuffer&) = delete;

protected:
    explicit ShaderBuffer(ID3D11Device* device);
    // Maps the buffer with WRITE_DISCARD through the device's immediate context, copies the bytes
    // and unmaps; the context reference is released afterwards.
    bool Write(const void* data, unsigned int bytes);
    // Forgets a half-made buffer: releases what exists and leaves the object empty.
    void Reset();

    ID3D11ShaderResourceView* srv;
    ID3D11UnorderedAccessView* uav;
    ID3D11Buffer* buffer;
    ID3D11Device* device;  // not owned
};

// count complex values, dynamic and CPU-writable, structured with a stride of 8 bytes, read by the
// shaders through a shader-resource view.
class ShaderBufferComplex : public ShaderBuffer {
public:
    ShaderBufferComplex(ID3D11Device* device, unsigned int count);
    bool UploadComplex(const void* data, unsigned int count) override;

private:
    unsigned int count;
};

// count floats, structured with a stride of 4 bytes, zero-filled at creation. CPU-writable:
// dynamic, read by the shaders only; otherwise default usage with an unordered-access view too.
class ShaderBufferReal : public ShaderBuffer {
public:
    ShaderBufferReal(ID3D11Device* device, unsigned int count, bool cpuWritable);
    bool UploadReal(const float* data, unsigned int count) override;

private:
    unsigned int count;
    bool cpuWritable;
};

// floatCount floats of default usage with raw (R32_TYPELESS) shader-resource and unordered-access
// views: the transform's input, output and work buffers.
class ShaderBufferRaw : public ShaderBuffer {
public:
    ShaderBufferRaw(ID3D11Device* device, unsigned int floatCount);
};

} // namespace Wavora

#endif
