// The GPU executor of the Direct3D stand-ins: Direct3D-style resources, states, draws and
// dispatches carried out by OpenGL 4.5 core on Mesa, headless through EGL (surfaceless).
//
// Conventions (chosen once, for every device):
//   - Depth runs 0..1 in clip space (glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE)).
//   - Row 0 of every image is its top row: texture uploads take rows top first, texture
//     coordinate v = 0 samples the first row, viewports and scissor rectangles count y from the
//     top, and read-backs return rows top first. A render target drawn and then sampled, and a
//     read-back, both come out upright, as under Direct3D.
//   - Triangles are front-facing when clockwise on screen unless the rasterizer state says
//     frontCounterClockwise (Direct3D's rule).
//   - Constant buffers hold the bytes of the HLSL packing that hlsl::Effect reports (matrices
//     column_major unless declared row_major); ConstantSet writes them.
//
// One EGL context per Device; every Device call makes it current on the calling thread (other GL
// code on that thread must make its own context current again). The EGL display is opened once
// and kept for the whole process. Objects keep their context alive. The device's state refers to
// the buffers, textures and samplers set by plain pointers: callers keep them alive while bound
// (the Direct3D stand-ins hold references for their bindings).
#ifndef WAVORA_PLATFORM_GPU_DEVICE_H
#define WAVORA_PLATFORM_GPU_DEVICE_H

#include "HLSLEffect.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gpu {

class Context;

enum class Format {
    RGBA8, BGRA8, R8, L8, A8, R16F, RG16F, RGBA16F, R32F, RG32F, RGBA32F, R32UI,
    D16, D24S8, D32F
};
std::size_t BytesPerPixel(Format format);
bool IsDepthFormat(Format format);

enum class Topology { PointList, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };

enum class VertexFormat { Float1, Float2, Float3, Float4, UByte4N, BGRA8N, UInt1, UInt2, UInt4, Int1, Int4 };

struct InputElement {
    std::string semantic;  // "POSITION", "TEXCOORD", ...
    int index = 0;
    VertexFormat format = VertexFormat::Float4;
    int slot = 0;
    std::uint32_t offset = 0;
};

enum class Blend {
    Zero, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha,
    DestColor, InvDestColor, SrcAlphaSat, BlendFactor, InvBlendFactor
};
enum class BlendOp { Add, Subtract, RevSubtract, Min, Max };
enum class Comparison { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp { Keep, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };
enum class Cull { None, Front, Back };
enum class Fill { Solid, Wireframe };
enum class Filter { Point, Linear, Anisotropic };
enum class Address { Wrap, Mirror, Clamp, Border, MirrorOnce };

struct BlendDesc {
    bool enable = false;
    Blend srcColor = Blend::One, destColor = Blend::Zero;
    BlendOp colorOp = BlendOp::Add;
    Blend srcAlpha = Blend::One, destAlpha = Blend::Zero;
    BlendOp alphaOp = BlendOp::Add;
    std::uint8_t writeMask = 0xF;  // bit 0 red .. bit 3 alpha
    float factor[4] = {1, 1, 1, 1};
};

struct StencilFace {
    StencilOp fail = StencilOp::Keep, depthFail = StencilOp::Keep, pass = StencilOp::Keep;
    Comparison func = Comparison::Always;
};

struct DepthStencilDesc {
    bool depthEnable = true;
    bool depthWrite = true;
    Comparison depthFunc = Comparison::Less;
    bool stencilEnable = false;
    std::uint8_t readMask = 0xFF, writeMask = 0xFF;
    StencilFace front, back;
    std::uint32_t reference = 0;
};

struct RasterizerDesc {
    Fill fill = Fill::Solid;
    Cull cull = Cull::Back;
    bool frontCounterClockwise = false;
    float depthBias = 0;           // in units of the smallest depth step
    float slopeScaledDepthBias = 0;
    bool depthClip = true;
    bool scissor = false;
};

struct SamplerDesc {
    Filter minFilter = Filter::Linear, magFilter = Filter::Linear, mipFilter = Filter::Linear;
    bool mipmaps = true;  // false: sample level 0 only (Direct3D 9's MIPFILTER NONE)
    Address u = Address::Clamp, v = Address::Clamp, w = Address::Clamp;
    float border[4] = {0, 0, 0, 0};
    int maxAnisotropy = 1;
    float lodBias = 0, minLod = -1000, maxLod = 1000;
};

struct Viewport {
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};

struct TextureDesc {
    int width = 1;
    int height = 1;
    int mipLevels = 1;   // 0: a full chain
    Format format = Format::RGBA8;
    bool cube = false;
    bool renderTarget = false;  // colour or depth attachment
    bool cpuCopy = false;       // keep the bytes last written, for Map/Lock reads
};

class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::size_t Size() const { return size_; }
    // The bytes last written from the host (empty when the buffer keeps no copy).
    const std::vector<std::uint8_t>& CpuCopy() const { return copy_; }
    unsigned GLName() const { return name_; }

private:
    friend class Device;
    Buffer() = default;
    std::shared_ptr<Context> context_;
    unsigned name_ = 0;
    std::size_t size_ = 0;
    bool keepCopy_ = false;
    std::vector<std::uint8_t> copy_;
};

class Texture {
public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    const TextureDesc& Desc() const { return desc_; }
    int Levels() const { return levels_; }
    int LevelWidth(int level) const;
    int LevelHeight(int level) const;
    // Bytes last written to a face and level from the host, rows top first, tightly packed
    // (empty without cpuCopy).
    const std::vector<std::uint8_t>& CpuCopy(int face, int level) const;
    unsigned GLName() const { return name_; }

private:
    friend class Device;
    Texture() = default;
    std::shared_ptr<Context> context_;
    unsigned name_ = 0;
    std::uint64_t serial_ = 0;  // unique for the process, unlike GL names, which may be reused
    TextureDesc desc_;
    int levels_ = 1;
    std::vector<std::vector<std::uint8_t>> copies_;  // face * levels + level
};

class Sampler {
public:
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    const SamplerDesc& Desc() const { return desc_; }

private:
    friend class Device;
    Sampler() = default;
    std::shared_ptr<Context> context_;
    unsigned name_ = 0;
    SamplerDesc desc_;
};

// A linked GL program made of hlsl Programs.
class ShaderProgram {
public:
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    bool IsCompute() const { return compute_; }
    const std::vector<hlsl::StageInput>& VertexInputs() const { return inputs_; }
    const std::vector<hlsl::SamplerBinding>& Samplers() const { return samplers_; }
    const std::vector<hlsl::ResourceBinding>& Resources() const { return resources_; }
    const std::vector<int>& ConstantBuffers() const { return constantBuffers_; }
    bool WritesPointSize() const { return writesPointSize_; }

private:
    friend class Device;
    ShaderProgram() = default;
    std::shared_ptr<Context> context_;
    unsigned name_ = 0;
    bool compute_ = false;
    bool writesPointSize_ = false;
    std::vector<hlsl::StageInput> inputs_;
    std::vector<hlsl::SamplerBinding> samplers_;
    std::vector<hlsl::ResourceBinding> resources_;
    std::vector<int> constantBuffers_;
};

class Device;

// The constant buffers of one effect: host bytes (initialised with the declared defaults), set by
// variable path, uploaded to GL buffers when changed and bound at their effect indices.
class ConstantSet {
public:
    ConstantSet(Device& device, std::shared_ptr<const hlsl::Effect> effect);
    // Components in declaration order; `count` floats/ints at most the variable's span. False for
    // unknown paths, objects and overlong data.
    bool SetFloats(const std::string& path, const float* values, std::size_t count);
    bool SetInts(const std::string& path, const std::int32_t* values, std::size_t count);
    // 16 floats row by row; stored with the variable's packing.
    bool SetMatrix(const std::string& path, const float* rowByRow);
    const std::vector<std::uint8_t>& Bytes(int cbuffer) const { return bytes_.at(static_cast<std::size_t>(cbuffer)); }
    // Uploads changed buffers and binds every buffer at its index.
    void Commit();

private:
    bool Write(const std::string& path, const void* data, std::size_t bytes, bool matrixOk);

    Device& device_;
    std::shared_ptr<const hlsl::Effect> effect_;
    std::vector<std::vector<std::uint8_t>> bytes_;
    std::vector<bool> dirty_;
    std::vector<std::shared_ptr<Buffer>> buffers_;
};

class Device {
public:
    // Creates the GL 4.5 core context and a back buffer (RGBA8 + D24S8). Null, with `error`,
    // when EGL, the surfaceless platform or the context is missing.
    static std::shared_ptr<Device> Create(int backBufferWidth, int backBufferHeight, std::string& error);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void MakeCurrent() const;
    std::string Renderer() const;

    // --- resources ---
    std::shared_ptr<Buffer> CreateBuffer(std::size_t size, const void* data, bool keepCpuCopy);
    void UpdateBuffer(Buffer& buffer, std::size_t offset, const void* data, std::size_t size);
    // Reads the GPU's bytes (after draws and dispatches).
    bool ReadBuffer(Buffer& buffer, std::size_t offset, std::size_t size, void* out);
    void CopyBuffer(Buffer& destination, std::size_t destinationOffset, Buffer& source,
                    std::size_t sourceOffset, std::size_t size);

    std::shared_ptr<Texture> CreateTexture(const TextureDesc& desc, std::string& error);
    // Rows top first; rowPitch bytes between rows (0: tightly packed).
    void UpdateTexture(Texture& texture, int face, int level, const void* data, std::size_t rowPitch);
    // The GPU's bytes of a face and level, rows top first, tightly packed.
    std::vector<std::uint8_t> ReadTexture(Texture& texture, int face, int level);
    void CopyTexture(Texture& destination, Texture& source);
    void GenerateMips(Texture& texture);

    std::shared_ptr<Sampler> CreateSampler(const SamplerDesc& desc);

    // Links the stages given (any may be null, except that a draw needs a vertex program).
    // pointSprites: the pixel stage's TEXCOORD0 reads the point-sprite coordinate (Direct3D 9
    // point sprites).
    std::shared_ptr<ShaderProgram> CreateProgram(const hlsl::Program* vertex, const hlsl::Program* geometry,
                                                 const hlsl::Program* pixel, std::string& error,
                                                 bool pointSprites = false);
    // The programs a pass names.
    std::shared_ptr<ShaderProgram> CreateProgram(const hlsl::Effect& effect, const hlsl::Pass& pass,
                                                 std::string& error, bool pointSprites = false);

    // --- state ---
    // Every binding and state back to its default (back buffer, full viewport, default states,
    // nothing bound).
    void ClearState();
    // No colour targets and no depth: the back buffer with its depth buffer.
    void SetRenderTargets(const std::vector<Texture*>& colours, Texture* depth);
    void SetViewport(const Viewport& viewport);
    void SetScissor(int left, int top, int right, int bottom);
    void SetBlendState(const BlendDesc& desc);
    void SetDepthStencilState(const DepthStencilDesc& desc);
    void SetRasterizerState(const RasterizerDesc& desc);
    void SetPointSize(float size);  // for programs that do not write a size
    void SetProgram(std::shared_ptr<ShaderProgram> program);
    void SetConstantBuffer(int index, Buffer* buffer);
    // Textures, samplers and storage buffers by the variable names the programs use.
    void SetTexture(const std::string& name, Texture* texture);
    void SetSampler(const std::string& name, Sampler* sampler);
    void SetStorageBuffer(const std::string& name, Buffer* buffer);
    // RWTexture2D variables: level 0 of a 2-D texture as an image.
    void SetStorageTexture(const std::string& name, Texture* texture);
    void SetInputLayout(const std::vector<InputElement>& layout);
    void SetVertexBuffer(int slot, Buffer* buffer, std::uint32_t stride, std::uint32_t offset);
    void SetIndexBuffer(Buffer* buffer, bool thirtyTwoBit, std::uint32_t offset);

    // --- work ---
    void ClearRenderTarget(Texture* target, const float rgba[4]);  // null: the back buffer
    void ClearDepthStencil(Texture* target, bool clearDepth, float depth, bool clearStencil,
                           std::uint8_t stencil);                  // null: the back buffer's
    bool Draw(Topology topology, std::uint32_t vertexCount, std::uint32_t firstVertex);
    bool DrawIndexed(Topology topology, std::uint32_t indexCount, std::uint32_t firstIndex,
                     std::int32_t baseVertex);
    bool Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    void Finish();

    Texture& BackBuffer() { return *backBuffer_; }
    Texture& BackBufferDepth() { return *backDepth_; }
    // The back buffer as RGBA8, rows top first.
    std::vector<std::uint8_t> ReadBackBuffer();
    // The last GL error text of a failed call ("" when none).
    const std::string& LastError() const { return lastError_; }

private:
    Device() = default;
    bool PrepareDraw();
    unsigned Framebuffer();
    void BindResources(const ShaderProgram& program);

    std::shared_ptr<Context> context_;
    std::shared_ptr<Texture> backBuffer_;
    std::shared_ptr<Texture> backDepth_;
    std::shared_ptr<Sampler> defaultSampler_;
    unsigned vertexArray_ = 0;
    // Framebuffers by the serial numbers of their attachments.
    std::map<std::vector<std::uint64_t>, unsigned> framebuffers_;

    std::vector<Texture*> colours_;
    Texture* depth_ = nullptr;
    Viewport viewport_;
    int scissor_[4] = {0, 0, 0, 0};
    BlendDesc blend_;
    DepthStencilDesc depthStencil_;
    RasterizerDesc rasterizer_;
    float pointSize_ = 1;
    std::shared_ptr<ShaderProgram> program_;
    std::map<int, Buffer*> constantBuffers_;
    std::map<std::string, Texture*> textures_;
    std::map<std::string, Sampler*> samplers_;
    std::map<std::string, Buffer*> storage_;
    std::map<std::string, Texture*> images_;
    std::vector<InputElement> layout_;
    struct VertexStream {
        Buffer* buffer = nullptr;
        std::uint32_t stride = 0;
        std::uint32_t offset = 0;
    };
    std::map<int, VertexStream> streams_;
    Buffer* indexBuffer_ = nullptr;
    bool index32_ = false;
    std::uint32_t indexOffset_ = 0;
    std::string lastError_;
};

} // namespace gpu

#endif
