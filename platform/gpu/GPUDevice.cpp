// OpenGL 4.5 core execution of Direct3D-style work (see GPUDevice.h for the conventions).
#include "GPUDevice.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace gpu {

// --- EGL -------------------------------------------------------------------------------------

namespace {

// How many framebuffers a device keeps for its render-target combinations.
constexpr std::size_t kMaxCachedFramebuffers = 64;

struct Display {
    std::mutex mutex;
    bool tried = false;
    std::string error;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
};

Display& TheDisplay()
{
    // Never terminated: unloading Mesa's driver at eglTerminate leaks what LeakSanitizer reports,
    // and objects may outlive main().
    static Display* display = new Display();
    return *display;
}

bool HasWord(const char* list, const char* word)
{
    if (!list) return false;
    const std::size_t length = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += length)
        if ((p == list || p[-1] == ' ') && (p[length] == '\0' || p[length] == ' ')) return true;
    return false;
}

std::string OpenDisplay(Display& d)
{
    if (d.tried) return d.error;
    d.tried = true;
    if (!HasWord(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
        return d.error = "EGL has no surfaceless platform";
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) return d.error = "EGL has no eglGetPlatformDisplayEXT";
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return d.error = "eglInitialize failed on the surfaceless platform";
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!HasWord(extensions, "EGL_KHR_surfaceless_context")) return d.error = "EGL lacks surfaceless contexts";
    if (HasWord(extensions, "EGL_KHR_no_config_context")) {
        d.config = EGL_NO_CONFIG_KHR;
    } else {
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, attributes, &d.config, 1, &count) || count < 1)
            return d.error = "EGL offers no desktop OpenGL configuration";
    }
    d.display = display;
    return "";
}

} // namespace

class Context {
public:
    explicit Context(EGLContext context) : context_(context) {}
    ~Context()
    {
        Display& d = TheDisplay();
        if (eglGetCurrentContext() == context_)
            eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(d.display, context_);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    void MakeCurrent() const
    {
        if (eglGetCurrentContext() != context_) {
            eglBindAPI(EGL_OPENGL_API);
            eglMakeCurrent(TheDisplay().display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
        }
    }

private:
    EGLContext context_;
};

// --- formats and enums -------------------------------------------------------------------------

namespace {

struct GLFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
};

GLFormat GLFormatOf(Format f)
{
    switch (f) {
    case Format::RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case Format::BGRA8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case Format::R8:
    case Format::L8:
    case Format::A8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case Format::R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case Format::RG16F: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case Format::RGBA16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case Format::R32F: return {GL_R32F, GL_RED, GL_FLOAT};
    case Format::RG32F: return {GL_RG32F, GL_RG, GL_FLOAT};
    case Format::RGBA32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case Format::R32UI: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
    case Format::D16: return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    case Format::D24S8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    case Format::D32F: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

GLenum GLBlend(Blend b)
{
    switch (b) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

GLenum GLBlendOp(BlendOp op)
{
    switch (op) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum GLComparison(Comparison c)
{
    switch (c) {
    case Comparison::Never: return GL_NEVER;
    case Comparison::Less: return GL_LESS;
    case Comparison::Equal: return GL_EQUAL;
    case Comparison::LessEqual: return GL_LEQUAL;
    case Comparison::Greater: return GL_GREATER;
    case Comparison::NotEqual: return GL_NOTEQUAL;
    case Comparison::GreaterEqual: return GL_GEQUAL;
    case Comparison::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

GLenum GLStencilOp(StencilOp op)
{
    switch (op) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

GLenum GLAddress(Address a)
{
    switch (a) {
    case Address::Wrap: return GL_REPEAT;
    case Address::Mirror: return GL_MIRRORED_REPEAT;
    case Address::Clamp: return GL_CLAMP_TO_EDGE;
    case Address::Border: return GL_CLAMP_TO_BORDER;
    case Address::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

GLenum GLTopology(Topology t)
{
    switch (t) {
    case Topology::PointList: return GL_POINTS;
    case Topology::LineList: return GL_LINES;
    case Topology::LineStrip: return GL_LINE_STRIP;
    case Topology::TriangleList: return GL_TRIANGLES;
    case Topology::TriangleStrip: return GL_TRIANGLE_STRIP;
    case Topology::TriangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

struct GLVertexFormat {
    GLint size;
    GLenum type;
    bool normalised;
    bool integer;
};

GLVertexFormat GLVertexFormatOf(VertexFormat f)
{
    switch (f) {
    case VertexFormat::Float1: return {1, GL_FLOAT, false, false};
    case VertexFormat::Float2: return {2, GL_FLOAT, false, false};
    case VertexFormat::Float3: return {3, GL_FLOAT, false, false};
    case VertexFormat::Float4: return {4, GL_FLOAT, false, false};
    case VertexFormat::UByte4N: return {4, GL_UNSIGNED_BYTE, true, false};
    case VertexFormat::BGRA8N: return {GL_BGRA, GL_UNSIGNED_BYTE, true, false};
    case VertexFormat::UInt1: return {1, GL_UNSIGNED_INT, false, true};
    case VertexFormat::UInt2: return {2, GL_UNSIGNED_INT, false, true};
    case VertexFormat::UInt4: return {4, GL_UNSIGNED_INT, false, true};
    case VertexFormat::Int1: return {1, GL_INT, false, true};
    case VertexFormat::Int4: return {4, GL_INT, false, true};
    }
    return {4, GL_FLOAT, false, false};
}

std::string GLErrorText()
{
    std::string text;
    for (int i = 0; i < 16; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        char hex[16];
        std::snprintf(hex, sizeof(hex), "0x%04X", e);
        text += (text.empty() ? "GL error " : ", ") + std::string(hex);
    }
    return text;
}

} // namespace

std::size_t BytesPerPixel(Format format)
{
    switch (format) {
    case Format::R8:
    case Format::L8:
    case Format::A8: return 1;
    case Format::R16F:
    case Format::D16: return 2;
    case Format::RGBA8:
    case Format::BGRA8:
    case Format::RG16F:
    case Format::R32F:
    case Format::R32UI:
    case Format::D24S8:
    case Format::D32F: return 4;
    case Format::RGBA16F:
    case Format::RG32F: return 8;
    case Format::RGBA32F: return 16;
    }
    return 4;
}

bool IsDepthFormat(Format format)
{
    return format == Format::D16 || format == Format::D24S8 || format == Format::D32F;
}

// --- objects -------------------------------------------------------------------------------------

Buffer::~Buffer()
{
    context_->MakeCurrent();
    glDeleteBuffers(1, &name_);
}

Texture::~Texture()
{
    context_->MakeCurrent();
    glDeleteTextures(1, &name_);
}

int Texture::LevelWidth(int level) const { return std::max(1, desc_.width >> level); }
int Texture::LevelHeight(int level) const { return std::max(1, desc_.height >> level); }

const std::vector<std::uint8_t>& Texture::CpuCopy(int face, int level) const
{
    static const std::vector<std::uint8_t> none;
    const std::size_t index = static_cast<std::size_t>(face * levels_ + level);
    return index < copies_.size() ? copies_[index] : none;
}

Sampler::~Sampler()
{
    context_->MakeCurrent();
    glDeleteSamplers(1, &name_);
}

ShaderProgram::~ShaderProgram()
{
    context_->MakeCurrent();
    glDeleteProgram(name_);
}

// --- ConstantSet -----------------------------------------------------------------------------------

ConstantSet::ConstantSet(Device& device, std::shared_ptr<const hlsl::Effect> effect)
    : device_(device), effect_(std::move(effect))
{
    for (const hlsl::ConstantBuffer& cb : effect_->constantBuffers) {
        bytes_.push_back(cb.defaults);
        dirty_.push_back(true);
        buffers_.push_back(device_.CreateBuffer(std::max<std::size_t>(cb.size, 16), nullptr, false));
    }
}

bool ConstantSet::Write(const std::string& path, const void* data, std::size_t bytes, bool matrixOk)
{
    hlsl::VariableLocation at;
    if (!effect_->Locate(path, at) || at.cbuffer < 0 || !at.variable->IsNumeric()) return false;
    const hlsl::Variable& v = *at.variable;
    if (v.kind == hlsl::VariableClass::Matrix && !matrixOk) return false;
    std::vector<std::uint8_t>& target = bytes_[static_cast<std::size_t>(at.cbuffer)];
    const bool wholeArray = v.arraySize > 0 && !at.element;
    const std::size_t elements = wholeArray ? static_cast<std::size_t>(v.arraySize) : 1;
    if (bytes > elements * v.elementSize) return false;
    // Array elements start on 16-byte registers: spread the data element by element.
    std::size_t done = 0;
    for (std::size_t e = 0; e < elements && done < bytes; ++e) {
        const std::size_t n = std::min<std::size_t>(v.elementSize, bytes - done);
        std::memcpy(target.data() + at.offset + e * v.stride, static_cast<const std::uint8_t*>(data) + done, n);
        done += n;
    }
    dirty_[static_cast<std::size_t>(at.cbuffer)] = true;
    return true;
}

bool ConstantSet::SetFloats(const std::string& path, const float* values, std::size_t count)
{
    return Write(path, values, count * sizeof(float), false);
}

bool ConstantSet::SetInts(const std::string& path, const std::int32_t* values, std::size_t count)
{
    return Write(path, values, count * sizeof(std::int32_t), false);
}

bool ConstantSet::SetMatrix(const std::string& path, const float* rowByRow)
{
    hlsl::VariableLocation at;
    if (!effect_->Locate(path, at) || at.variable->kind != hlsl::VariableClass::Matrix ||
        (at.variable->arraySize > 0 && !at.element))
        return false;
    std::vector<std::uint8_t> packed(at.variable->elementSize, 0);
    hlsl::WriteMatrix(*at.variable, rowByRow, packed.data());
    return Write(path, packed.data(), packed.size(), true);
}

void ConstantSet::Commit()
{
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (dirty_[i] && !bytes_[i].empty()) device_.UpdateBuffer(*buffers_[i], 0, bytes_[i].data(), bytes_[i].size());
        dirty_[i] = false;
        device_.SetConstantBuffer(static_cast<int>(i), buffers_[i].get());
    }
}

// --- Device ------------------------------------------------------------------------------------------

std::shared_ptr<Device> Device::Create(int width, int height, std::string& error)
{
    Display& d = TheDisplay();
    std::lock_guard<std::mutex> lock(d.mutex);
    error = OpenDisplay(d);
    if (!error.empty()) return nullptr;
    if (width <= 0 || height <= 0) {
        error = "the back buffer needs a positive size";
        return nullptr;
    }
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext egl = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, attributes);
    if (egl == EGL_NO_CONTEXT) {
        error = "no OpenGL 4.5 core context";
        return nullptr;
    }
    std::shared_ptr<Device> device(new Device());
    device->context_ = std::make_shared<Context>(egl);
    device->MakeCurrent();

    // Direct3D's clip space and image orientation.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glGenVertexArrays(1, &device->vertexArray_);
    glBindVertexArray(device->vertexArray_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    TextureDesc colour;
    colour.width = width;
    colour.height = height;
    colour.renderTarget = true;
    device->backBuffer_ = device->CreateTexture(colour, error);
    TextureDesc depth = colour;
    depth.format = Format::D24S8;
    device->backDepth_ = device->CreateTexture(depth, error);
    device->defaultSampler_ = device->CreateSampler(SamplerDesc());
    if (!device->backBuffer_ || !device->backDepth_) return nullptr;
    device->viewport_.width = static_cast<float>(width);
    device->viewport_.height = static_cast<float>(height);
    device->scissor_[2] = width;
    device->scissor_[3] = height;
    return device;
}

Device::~Device()
{
    MakeCurrent();
    for (auto& f : framebuffers_) glDeleteFramebuffers(1, &f.second);
    glDeleteVertexArrays(1, &vertexArray_);
}

void Device::MakeCurrent() const { context_->MakeCurrent(); }

std::string Device::Renderer() const
{
    MakeCurrent();
    const char* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return text ? text : "";
}

std::shared_ptr<Buffer> Device::CreateBuffer(std::size_t size, const void* data, bool keepCpuCopy)
{
    MakeCurrent();
    std::shared_ptr<Buffer> buffer(new Buffer());
    buffer->context_ = context_;
    buffer->size_ = size;
    buffer->keepCopy_ = keepCpuCopy;
    glCreateBuffers(1, &buffer->name_);
    glNamedBufferData(buffer->name_, static_cast<GLsizeiptr>(std::max<std::size_t>(size, 1)), data, GL_DYNAMIC_DRAW);
    if (keepCpuCopy) {
        buffer->copy_.assign(size, 0);
        if (data) std::memcpy(buffer->copy_.data(), data, size);
    }
    return buffer;
}

void Device::UpdateBuffer(Buffer& buffer, std::size_t offset, const void* data, std::size_t size)
{
    if (offset > buffer.size_ || size > buffer.size_ - offset || !data) return;
    MakeCurrent();
    glNamedBufferSubData(buffer.name_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
    if (buffer.keepCopy_) std::memcpy(buffer.copy_.data() + offset, data, size);
}

bool Device::ReadBuffer(Buffer& buffer, std::size_t offset, std::size_t size, void* out)
{
    if (offset > buffer.size_ || size > buffer.size_ - offset || !out) return false;
    MakeCurrent();
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    glGetNamedBufferSubData(buffer.name_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), out);
    return true;
}

void Device::CopyBuffer(Buffer& destination, std::size_t destinationOffset, Buffer& source,
                        std::size_t sourceOffset, std::size_t size)
{
    if (sourceOffset > source.size_ || size > source.size_ - sourceOffset ||
        destinationOffset > destination.size_ || size > destination.size_ - destinationOffset)
        return;
    MakeCurrent();
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    glCopyNamedBufferSubData(source.name_, destination.name_, static_cast<GLintptr>(sourceOffset),
                             static_cast<GLintptr>(destinationOffset), static_cast<GLsizeiptr>(size));
    if (destination.keepCopy_) {
        std::vector<std::uint8_t> bytes(size);
        glGetNamedBufferSubData(destination.name_, static_cast<GLintptr>(destinationOffset),
                                static_cast<GLsizeiptr>(size), bytes.data());
        std::memcpy(destination.copy_.data() + destinationOffset, bytes.data(), size);
    }
}

std::shared_ptr<Texture> Device::CreateTexture(const TextureDesc& desc, std::string& error)
{
    if (desc.width <= 0 || desc.height <= 0 || desc.width > 16384 || desc.height > 16384 || desc.mipLevels < 0) {
        error = "invalid texture size";
        return nullptr;
    }
    if (desc.cube && desc.width != desc.height) {
        error = "cube faces must be square";
        return nullptr;
    }
    MakeCurrent();
    int full = 1;
    while ((std::max(desc.width, desc.height) >> full) > 0) ++full;
    std::shared_ptr<Texture> texture(new Texture());
    static std::atomic<std::uint64_t> nextSerial{1};
    texture->serial_ = nextSerial++;
    texture->context_ = context_;
    texture->desc_ = desc;
    texture->levels_ = desc.mipLevels == 0 ? full : std::min(desc.mipLevels, full);
    const GLenum target = desc.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glCreateTextures(target, 1, &texture->name_);
    const GLFormat f = GLFormatOf(desc.format);
    glTextureStorage2D(texture->name_, texture->levels_, f.internal, desc.width, desc.height);
    glTextureParameteri(texture->name_, GL_TEXTURE_MAX_LEVEL, texture->levels_ - 1);
    if (desc.format == Format::L8) {
        const GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTextureParameteriv(texture->name_, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (desc.format == Format::A8) {
        const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(texture->name_, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    const std::string glError = GLErrorText();
    if (!glError.empty()) {
        error = "texture creation failed: " + glError;
        return nullptr;
    }
    if (desc.cpuCopy) {
        const int faces = desc.cube ? 6 : 1;
        for (int face = 0; face < faces; ++face)
            for (int level = 0; level < texture->levels_; ++level)
                texture->copies_.emplace_back(static_cast<std::size_t>(texture->LevelWidth(level)) *
                                              static_cast<std::size_t>(texture->LevelHeight(level)) *
                                              BytesPerPixel(desc.format), 0);
    }
    return texture;
}

void Device::UpdateTexture(Texture& texture, int face, int level, const void* data, std::size_t rowPitch)
{
    const int faces = texture.desc_.cube ? 6 : 1;
    if (!data || face < 0 || face >= faces || level < 0 || level >= texture.levels_) return;
    MakeCurrent();
    const int w = texture.LevelWidth(level);
    const int h = texture.LevelHeight(level);
    const std::size_t pixel = BytesPerPixel(texture.desc_.format);
    const std::size_t row = static_cast<std::size_t>(w) * pixel;
    if (rowPitch == 0) rowPitch = row;
    if (rowPitch < row || rowPitch % pixel != 0) return;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / pixel));
    const GLFormat f = GLFormatOf(texture.desc_.format);
    if (texture.desc_.cube) {
        glTextureSubImage3D(texture.name_, level, 0, 0, face, w, h, 1, f.format, f.type, data);
    } else {
        glTextureSubImage2D(texture.name_, level, 0, 0, w, h, f.format, f.type, data);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (texture.desc_.cpuCopy) {
        std::vector<std::uint8_t>& copy = texture.copies_[static_cast<std::size_t>(face * texture.levels_ + level)];
        for (int y = 0; y < h; ++y)
            std::memcpy(copy.data() + static_cast<std::size_t>(y) * row,
                        static_cast<const std::uint8_t*>(data) + static_cast<std::size_t>(y) * rowPitch, row);
    }
}

std::vector<std::uint8_t> Device::ReadTexture(Texture& texture, int face, int level)
{
    const int faces = texture.desc_.cube ? 6 : 1;
    if (face < 0 || face >= faces || level < 0 || level >= texture.levels_) return {};
    MakeCurrent();
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    const int w = texture.LevelWidth(level);
    const int h = texture.LevelHeight(level);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                    BytesPerPixel(texture.desc_.format));
    const GLFormat f = GLFormatOf(texture.desc_.format);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTextureSubImage(texture.name_, level, 0, 0, texture.desc_.cube ? face : 0, w, h, 1, f.format, f.type,
                         static_cast<GLsizei>(bytes.size()), bytes.data());
    return bytes;
}

void Device::CopyTexture(Texture& destination, Texture& source)
{
    if (destination.desc_.width != source.desc_.width || destination.desc_.height != source.desc_.height ||
        destination.desc_.cube != source.desc_.cube || destination.levels_ != source.levels_ ||
        BytesPerPixel(destination.desc_.format) != BytesPerPixel(source.desc_.format))
        return;
    MakeCurrent();
    const GLenum target = source.desc_.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    for (int level = 0; level < source.levels_; ++level)
        glCopyImageSubData(source.name_, target, level, 0, 0, 0, destination.name_, target, level, 0, 0, 0,
                           source.LevelWidth(level), source.LevelHeight(level), source.desc_.cube ? 6 : 1);
    if (destination.desc_.cpuCopy) {
        for (int face = 0; face < (source.desc_.cube ? 6 : 1); ++face)
            for (int level = 0; level < source.levels_; ++level)
                destination.copies_[static_cast<std::size_t>(face * destination.levels_ + level)] =
                    ReadTexture(destination, face, level);
    }
}

void Device::GenerateMips(Texture& texture)
{
    MakeCurrent();
    glGenerateTextureMipmap(texture.name_);
}

std::shared_ptr<Sampler> Device::CreateSampler(const SamplerDesc& desc)
{
    MakeCurrent();
    std::shared_ptr<Sampler> sampler(new Sampler());
    sampler->context_ = context_;
    sampler->desc_ = desc;
    glCreateSamplers(1, &sampler->name_);
    const GLuint s = sampler->name_;
    const bool linearMin = desc.minFilter != Filter::Point;
    const bool linearMip = desc.mipFilter != Filter::Point;
    GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (desc.mipmaps)
        minFilter = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                              : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, desc.magFilter == Filter::Point ? GL_NEAREST : GL_LINEAR);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(GLAddress(desc.u)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(GLAddress(desc.v)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(GLAddress(desc.w)));
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, desc.border);
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, desc.lodBias);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, desc.mipmaps ? desc.maxLod : 0.0f);
    if (desc.minFilter == Filter::Anisotropic && desc.maxAnisotropy > 1)
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(desc.maxAnisotropy));
    return sampler;
}

namespace {

GLuint CompileStage(GLenum type, const std::string& source, std::string& error)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, &log[0]);
        error += "GLSL compile failed: " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Direct3D 9 point sprites: TEXCOORD0 of the pixel stage becomes the sprite coordinate.
std::string WithPointCoordinates(const hlsl::Program& pixel)
{
    std::string glsl = pixel.glsl;
    for (const hlsl::StageInput& input : pixel.inputs) {
        if (input.semantic != "TEXCOORD0" || input.components != 2) continue;
        const std::string declaration = "in vec2 " + input.glslName + ";";
        const std::size_t at = glsl.find(declaration);
        if (at == std::string::npos) continue;
        const std::size_t lineStart = glsl.rfind('\n', at) + 1;
        const std::size_t lineEnd = glsl.find('\n', at);
        glsl.replace(lineStart, lineEnd - lineStart, "#define " + input.glslName + " gl_PointCoord");
    }
    return glsl;
}

} // namespace

std::shared_ptr<ShaderProgram> Device::CreateProgram(const hlsl::Program* vertex, const hlsl::Program* geometry,
                                                     const hlsl::Program* pixel, std::string& error,
                                                     bool pointSprites)
{
    MakeCurrent();
    struct Stage {
        const hlsl::Program* program;
        GLenum type;
    };
    std::vector<Stage> stages;
    bool compute = false;
    for (const hlsl::Program* p : {vertex, geometry, pixel}) {
        if (!p) continue;
        GLenum type = GL_VERTEX_SHADER;
        switch (p->stage) {
        case hlsl::Stage::Vertex: type = GL_VERTEX_SHADER; break;
        case hlsl::Stage::Geometry: type = GL_GEOMETRY_SHADER; break;
        case hlsl::Stage::Pixel: type = GL_FRAGMENT_SHADER; break;
        case hlsl::Stage::Hull: type = GL_TESS_CONTROL_SHADER; break;
        case hlsl::Stage::Domain: type = GL_TESS_EVALUATION_SHADER; break;
        case hlsl::Stage::Compute: type = GL_COMPUTE_SHADER; compute = true; break;
        }
        stages.push_back({p, type});
    }
    if (stages.empty()) {
        error = "a program needs at least one stage";
        return nullptr;
    }
    if (compute && stages.size() != 1) {
        error = "a compute program has one stage";
        return nullptr;
    }
    std::shared_ptr<ShaderProgram> program(new ShaderProgram());
    program->context_ = context_;
    program->compute_ = compute;
    program->name_ = glCreateProgram();
    std::vector<GLuint> shaders;
    bool ok = true;
    for (const Stage& s : stages) {
        const std::string source = pointSprites && s.program->stage == hlsl::Stage::Pixel
                                       ? WithPointCoordinates(*s.program) : s.program->glsl;
        const GLuint shader = CompileStage(s.type, source, error);
        if (!shader) {
            error = s.program->entry + ": " + error;
            ok = false;
            break;
        }
        glAttachShader(program->name_, shader);
        shaders.push_back(shader);
        if (s.program->stage == hlsl::Stage::Vertex) {
            program->inputs_ = s.program->inputs;
            program->writesPointSize_ = s.program->writesPointSize;
        }
        for (const hlsl::SamplerBinding& b : s.program->samplers) {
            // Stages sharing a pair share its unit (numbered across the effect).
            bool found = false;
            for (const hlsl::SamplerBinding& existing : program->samplers_)
                if (existing.texture == b.texture && existing.sampler == b.sampler) found = true;
            if (!found) program->samplers_.push_back(b);
        }
        for (const hlsl::ResourceBinding& r : s.program->resources) {
            bool found = false;
            for (const hlsl::ResourceBinding& existing : program->resources_)
                if (existing.name == r.name && existing.image == r.image) found = true;
            if (!found) program->resources_.push_back(r);
        }
        for (int cb : s.program->constantBuffers)
            if (std::find(program->constantBuffers_.begin(), program->constantBuffers_.end(), cb) ==
                program->constantBuffers_.end())
                program->constantBuffers_.push_back(cb);
    }
    if (ok) {
        glLinkProgram(program->name_);
        GLint linked = 0;
        glGetProgramiv(program->name_, GL_LINK_STATUS, &linked);
        if (!linked) {
            GLint length = 0;
            glGetProgramiv(program->name_, GL_INFO_LOG_LENGTH, &length);
            std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
            glGetProgramInfoLog(program->name_, length, nullptr, &log[0]);
            error = "GLSL link failed: " + log;
            ok = false;
        }
    }
    for (GLuint shader : shaders) {
        glDetachShader(program->name_, shader);
        glDeleteShader(shader);
    }
    if (!ok) return nullptr;
    // Sampler units by name as well as by the binding qualifiers (programs put together from
    // separately compiled shaders).
    GLint uniforms = 0;
    glGetProgramiv(program->name_, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint u = 0; u < uniforms; ++u) {
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program->name_, static_cast<GLuint>(u), sizeof(name), &length, &size, &type, name);
        const std::string uniform(name, static_cast<std::size_t>(length));
        for (const hlsl::SamplerBinding& b : program->samplers_) {
            const std::string expected = "wv_" + b.texture + (b.sampler.empty() ? "" : "_" + b.sampler);
            if (uniform == expected || uniform == b.sampler) {
                const GLint location = glGetUniformLocation(program->name_, name);
                glProgramUniform1i(program->name_, location, b.unit);
            }
        }
    }
    return program;
}

std::shared_ptr<ShaderProgram> Device::CreateProgram(const hlsl::Effect& effect, const hlsl::Pass& pass,
                                                     std::string& error, bool pointSprites)
{
    auto stage = [&](hlsl::Stage s) -> const hlsl::Program* {
        const int index = pass.programs[static_cast<int>(s)];
        return index >= 0 && static_cast<std::size_t>(index) < effect.programs.size()
                   ? &effect.programs[static_cast<std::size_t>(index)] : nullptr;
    };
    if (const hlsl::Program* cs = stage(hlsl::Stage::Compute)) return CreateProgram(cs, nullptr, nullptr, error);
    return CreateProgram(stage(hlsl::Stage::Vertex), stage(hlsl::Stage::Geometry), stage(hlsl::Stage::Pixel),
                         error, pointSprites);
}

void Device::ClearState()
{
    colours_.clear();
    depth_ = nullptr;
    viewport_ = Viewport();
    viewport_.width = static_cast<float>(backBuffer_->desc_.width);
    viewport_.height = static_cast<float>(backBuffer_->desc_.height);
    scissor_[0] = scissor_[1] = 0;
    scissor_[2] = backBuffer_->desc_.width;
    scissor_[3] = backBuffer_->desc_.height;
    blend_ = BlendDesc();
    depthStencil_ = DepthStencilDesc();
    rasterizer_ = RasterizerDesc();
    pointSize_ = 1;
    program_.reset();
    constantBuffers_.clear();
    textures_.clear();
    samplers_.clear();
    storage_.clear();
    images_.clear();
    layout_.clear();
    streams_.clear();
    indexBuffer_ = nullptr;
    index32_ = false;
    indexOffset_ = 0;
}

void Device::SetRenderTargets(const std::vector<Texture*>& colours, Texture* depth)
{
    colours_ = colours;
    depth_ = depth;
}

void Device::SetViewport(const Viewport& viewport) { viewport_ = viewport; }

void Device::SetScissor(int left, int top, int right, int bottom)
{
    scissor_[0] = left;
    scissor_[1] = top;
    scissor_[2] = right;
    scissor_[3] = bottom;
}

void Device::SetBlendState(const BlendDesc& desc) { blend_ = desc; }
void Device::SetDepthStencilState(const DepthStencilDesc& desc) { depthStencil_ = desc; }
void Device::SetRasterizerState(const RasterizerDesc& desc) { rasterizer_ = desc; }
void Device::SetPointSize(float size) { pointSize_ = size; }
void Device::SetProgram(std::shared_ptr<ShaderProgram> program) { program_ = std::move(program); }

void Device::SetConstantBuffer(int index, Buffer* buffer)
{
    if (buffer) constantBuffers_[index] = buffer;
    else constantBuffers_.erase(index);
}

void Device::SetTexture(const std::string& name, Texture* texture)
{
    if (texture) textures_[name] = texture;
    else textures_.erase(name);
}

void Device::SetSampler(const std::string& name, Sampler* sampler)
{
    if (sampler) samplers_[name] = sampler;
    else samplers_.erase(name);
}

void Device::SetStorageBuffer(const std::string& name, Buffer* buffer)
{
    if (buffer) storage_[name] = buffer;
    else storage_.erase(name);
}

void Device::SetStorageTexture(const std::string& name, Texture* texture)
{
    if (texture) images_[name] = texture;
    else images_.erase(name);
}

void Device::SetInputLayout(const std::vector<InputElement>& layout) { layout_ = layout; }

void Device::SetVertexBuffer(int slot, Buffer* buffer, std::uint32_t stride, std::uint32_t offset)
{
    if (buffer) streams_[slot] = {buffer, stride, offset};
    else streams_.erase(slot);
}

void Device::SetIndexBuffer(Buffer* buffer, bool thirtyTwoBit, std::uint32_t offset)
{
    indexBuffer_ = buffer;
    index32_ = thirtyTwoBit;
    indexOffset_ = offset;
}

unsigned Device::Framebuffer()
{
    std::vector<Texture*> colours = colours_;
    Texture* depth = depth_;
    if (colours.empty() && !depth) {
        colours.push_back(backBuffer_.get());
        depth = backDepth_.get();
    }
    std::vector<std::uint64_t> key;
    for (Texture* t : colours) key.push_back(t ? t->serial_ : 0u);
    key.push_back(depth ? depth->serial_ : 0u);
    auto found = framebuffers_.find(key);
    if (found != framebuffers_.end()) return found->second;
    // Entries of released textures never match again; start afresh now and then so that hosts
    // that keep making render targets do not collect framebuffers.
    if (framebuffers_.size() >= kMaxCachedFramebuffers) {
        for (auto& f : framebuffers_) glDeleteFramebuffers(1, &f.second);
        framebuffers_.clear();
    }
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    std::vector<GLenum> buffers;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        if (colours[i]) glNamedFramebufferTexture(fbo, attachment, colours[i]->name_, 0);
        buffers.push_back(colours[i] ? attachment : GL_NONE);
    }
    if (depth) {
        const GLenum attachment = depth->desc_.format == Format::D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glNamedFramebufferTexture(fbo, attachment, depth->name_, 0);
    }
    if (buffers.empty()) buffers.push_back(GL_NONE);
    glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(buffers.size()), buffers.data());
    glNamedFramebufferReadBuffer(fbo, buffers[0]);
    framebuffers_[key] = fbo;
    return fbo;
}

void Device::ClearRenderTarget(Texture* target, const float rgba[4])
{
    MakeCurrent();
    const std::vector<Texture*> saved = colours_;
    Texture* savedDepth = depth_;
    colours_ = {target ? target : backBuffer_.get()};
    depth_ = nullptr;
    const GLuint fbo = Framebuffer();
    colours_ = saved;
    depth_ = savedDepth;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, rgba);
}

void Device::ClearDepthStencil(Texture* target, bool clearDepth, float depth, bool clearStencil, std::uint8_t stencil)
{
    MakeCurrent();
    const std::vector<Texture*> saved = colours_;
    Texture* savedDepth = depth_;
    colours_ = {};
    depth_ = target ? target : backDepth_.get();
    const GLuint fbo = Framebuffer();
    colours_ = saved;
    depth_ = savedDepth;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    if (clearDepth && clearStencil && (target ? target : backDepth_.get())->desc_.format == Format::D24S8)
        glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    else if (clearDepth)
        glClearBufferfv(GL_DEPTH, 0, &depth);
    else if (clearStencil) {
        const GLint s = stencil;
        glClearBufferiv(GL_STENCIL, 0, &s);
    }
}

void Device::BindResources(const ShaderProgram& program)
{
    for (int cb : program.constantBuffers_) {
        auto found = constantBuffers_.find(cb);
        glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(cb), found == constantBuffers_.end() ? 0 : found->second->name_);
    }
    for (const hlsl::SamplerBinding& b : program.samplers_) {
        auto texture = textures_.find(b.texture);
        auto sampler = samplers_.find(b.sampler);
        const GLuint unit = static_cast<GLuint>(b.unit);
        glBindTextureUnit(unit, texture == textures_.end() ? 0 : texture->second->name_);
        glBindSampler(unit, sampler == samplers_.end() ? defaultSampler_->name_ : sampler->second->name_);
    }
    for (const hlsl::ResourceBinding& r : program.resources_) {
        if (r.image) {
            auto image = images_.find(r.name);
            if (image == images_.end()) {
                glBindImageTexture(static_cast<GLuint>(r.binding), 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA32F);
            } else {
                const Texture& t = *image->second;
                glBindImageTexture(static_cast<GLuint>(r.binding), t.name_, 0, GL_FALSE, 0, GL_READ_WRITE,
                                   GLFormatOf(t.desc_.format).internal);
            }
            continue;
        }
        auto buffer = storage_.find(r.name);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(r.binding),
                         buffer == storage_.end() ? 0 : buffer->second->name_);
    }
}

bool Device::PrepareDraw()
{
    lastError_.clear();
    if (!program_ || program_->compute_) {
        lastError_ = "no drawing program is set";
        return false;
    }
    MakeCurrent();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, Framebuffer());
    glBindVertexArray(vertexArray_);
    glUseProgram(program_->name_);
    BindResources(*program_);

    // Vertex attributes by semantic.
    GLint maxAttributes = 16;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
    for (GLint a = 0; a < maxAttributes; ++a) glDisableVertexAttribArray(static_cast<GLuint>(a));
    for (const hlsl::StageInput& input : program_->inputs_) {
        const InputElement* element = nullptr;
        for (const InputElement& e : layout_) {
            std::string semantic = e.semantic;
            for (char& c : semantic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (semantic + std::to_string(e.index) == input.semantic) element = &e;
        }
        const GLuint location = static_cast<GLuint>(input.location);
        auto stream = element ? streams_.find(element->slot) : streams_.end();
        if (!element || stream == streams_.end()) {
            glVertexAttrib4f(location, 0, 0, 0, 1);
            continue;
        }
        const GLVertexFormat f = GLVertexFormatOf(element->format);
        glEnableVertexAttribArray(location);
        if (f.integer) glVertexAttribIFormat(location, f.size, f.type, element->offset);
        else glVertexAttribFormat(location, f.size, f.type, f.normalised ? GL_TRUE : GL_FALSE, element->offset);
        glVertexAttribBinding(location, static_cast<GLuint>(element->slot));
        glBindVertexBuffer(static_cast<GLuint>(element->slot), stream->second.buffer->name_,
                           static_cast<GLintptr>(stream->second.offset), static_cast<GLsizei>(stream->second.stride));
    }

    // Viewport, scissor, rasterizer.
    glViewportIndexedf(0, viewport_.x, viewport_.y, viewport_.width, viewport_.height);
    glDepthRangef(viewport_.minDepth, viewport_.maxDepth);
    if (rasterizer_.scissor) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(scissor_[0], scissor_[1], std::max(0, scissor_[2] - scissor_[0]), std::max(0, scissor_[3] - scissor_[1]));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glPolygonMode(GL_FRONT_AND_BACK, rasterizer_.fill == Fill::Wireframe ? GL_LINE : GL_FILL);
    if (rasterizer_.cull == Cull::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(rasterizer_.cull == Cull::Front ? GL_FRONT : GL_BACK);
    }
    // Winding is judged in clip space's orientation (y up), before the upper-left origin flips
    // the image, so Direct3D's clockwise-on-screen is GL's clockwise.
    glFrontFace(rasterizer_.frontCounterClockwise ? GL_CCW : GL_CW);
    if (rasterizer_.depthBias != 0 || rasterizer_.slopeScaledDepthBias != 0) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(rasterizer_.slopeScaledDepthBias, rasterizer_.depthBias);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (rasterizer_.depthClip) glDisable(GL_DEPTH_CLAMP);
    else glEnable(GL_DEPTH_CLAMP);
    if (program_->writesPointSize_) {
        glEnable(GL_PROGRAM_POINT_SIZE);
    } else {
        glDisable(GL_PROGRAM_POINT_SIZE);
        glPointSize(std::max(1.0f, pointSize_));
    }
    // The sprite coordinate's origin is given in GL's lower-left terms: with the upper-left origin
    // this puts v = 0 at the top of the sprite.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);

    // Depth and stencil.
    const DepthStencilDesc& ds = depthStencil_;
    if (ds.depthEnable) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthFunc(GLComparison(ds.depthFunc));
    glDepthMask(ds.depthEnable && ds.depthWrite ? GL_TRUE : GL_FALSE);
    if (ds.stencilEnable) {
        glEnable(GL_STENCIL_TEST);
        glStencilFuncSeparate(GL_FRONT, GLComparison(ds.front.func), static_cast<GLint>(ds.reference), ds.readMask);
        glStencilFuncSeparate(GL_BACK, GLComparison(ds.back.func), static_cast<GLint>(ds.reference), ds.readMask);
        glStencilOpSeparate(GL_FRONT, GLStencilOp(ds.front.fail), GLStencilOp(ds.front.depthFail), GLStencilOp(ds.front.pass));
        glStencilOpSeparate(GL_BACK, GLStencilOp(ds.back.fail), GLStencilOp(ds.back.depthFail), GLStencilOp(ds.back.pass));
        glStencilMask(ds.writeMask);
    } else {
        glDisable(GL_STENCIL_TEST);
    }

    // Blending.
    const BlendDesc& b = blend_;
    if (b.enable) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GLBlend(b.srcColor), GLBlend(b.destColor), GLBlend(b.srcAlpha), GLBlend(b.destAlpha));
        glBlendEquationSeparate(GLBlendOp(b.colorOp), GLBlendOp(b.alphaOp));
        glBlendColor(b.factor[0], b.factor[1], b.factor[2], b.factor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    glColorMask((b.writeMask & 1) ? GL_TRUE : GL_FALSE, (b.writeMask & 2) ? GL_TRUE : GL_FALSE,
                (b.writeMask & 4) ? GL_TRUE : GL_FALSE, (b.writeMask & 8) ? GL_TRUE : GL_FALSE);
    return true;
}

bool Device::Draw(Topology topology, std::uint32_t vertexCount, std::uint32_t firstVertex)
{
    if (!PrepareDraw()) return false;
    glDrawArrays(GLTopology(topology), static_cast<GLint>(firstVertex), static_cast<GLsizei>(vertexCount));
    lastError_ = GLErrorText();
    return lastError_.empty();
}

bool Device::DrawIndexed(Topology topology, std::uint32_t indexCount, std::uint32_t firstIndex, std::int32_t baseVertex)
{
    if (!indexBuffer_) {
        lastError_ = "no index buffer is set";
        return false;
    }
    const std::size_t indexSize = index32_ ? 4 : 2;
    if (indexOffset_ + (static_cast<std::size_t>(firstIndex) + indexCount) * indexSize > indexBuffer_->size_) {
        lastError_ = "the draw reads past the index buffer";
        return false;
    }
    if (!PrepareDraw()) return false;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_->name_);
    const std::uintptr_t offset = indexOffset_ + static_cast<std::size_t>(firstIndex) * indexSize;
    glDrawElementsBaseVertex(GLTopology(topology), static_cast<GLsizei>(indexCount),
                             index32_ ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(offset), baseVertex);
    lastError_ = GLErrorText();
    return lastError_.empty();
}

bool Device::Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    lastError_.clear();
    if (!program_ || !program_->compute_) {
        lastError_ = "no compute program is set";
        return false;
    }
    MakeCurrent();
    glUseProgram(program_->name_);
    BindResources(*program_);
    glDispatchCompute(x, y, z);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    lastError_ = GLErrorText();
    return lastError_.empty();
}

void Device::Finish()
{
    MakeCurrent();
    glFinish();
}

std::vector<std::uint8_t> Device::ReadBackBuffer() { return ReadTexture(*backBuffer_, 0, 0); }

} // namespace gpu
