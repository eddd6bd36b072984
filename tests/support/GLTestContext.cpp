// Headless EGL contexts and offscreen framebuffers for the GL tests (see GLTestContext.h).
#include "GLTestContext.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#ifndef WAVORA_TEST_OUTPUT_DIR
#define WAVORA_TEST_OUTPUT_DIR "."
#endif

namespace WavoraTest {

namespace {

// Process-wide EGL state. The display is initialised once and never terminated (see the header).
struct EGLState {
    std::mutex mutex;
    bool initialised = false;
    std::string displayError;  // why the display is unusable, "" when it is fine
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;  // EGL_NO_CONFIG_KHR when the driver allows contexts without one
    std::string lastError;
    GLTestContext* contexts[2] = {nullptr, nullptr};
};

EGLState& State()
{
    static EGLState* state = new EGLState();  // never destroyed: the contexts outlive main()
    return *state;
}

bool HasWord(const char* list, const char* word)
{
    if (!list) return false;
    const std::size_t length = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += length) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == '\0' || p[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

std::string EGLErrorText(const char* what)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%s failed (EGL error 0x%04X)", what,
                  static_cast<unsigned>(eglGetError()));
    return text;
}

// Opens the surfaceless display once. Returns "" on success or the reason it is unusable.
std::string InitialiseDisplay(EGLState& state)
{
    if (state.initialised) return state.displayError;
    state.initialised = true;

    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasWord(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        state.displayError =
            "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless is missing)";
        return state.displayError;
    }
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        state.displayError = "EGL has no eglGetPlatformDisplayEXT";
        return state.displayError;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                            nullptr);
    if (display == EGL_NO_DISPLAY) {
        state.displayError = EGLErrorText("eglGetPlatformDisplayEXT(surfaceless)");
        return state.displayError;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        state.displayError = EGLErrorText("eglInitialize");
        return state.displayError;
    }
    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!HasWord(displayExtensions, "EGL_KHR_surfaceless_context")) {
        state.displayError = "EGL display lacks EGL_KHR_surfaceless_context";
        return state.displayError;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        state.displayError = EGLErrorText("eglBindAPI(EGL_OPENGL_API)");
        return state.displayError;
    }
    if (HasWord(displayExtensions, "EGL_KHR_no_config_context")) {
        state.config = EGL_NO_CONFIG_KHR;
    } else {
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, attributes, &state.config, 1, &count) || count < 1) {
            state.displayError = "EGL offers no configuration for desktop OpenGL";
            return state.displayError;
        }
    }
    state.display = display;
    return "";
}

EGLContext CreateContext(EGLState& state, GLTestContext::Profile profile)
{
    eglBindAPI(EGL_OPENGL_API);  // the bound API is per thread
    if (profile == GLTestContext::Profile::Core) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                                     EGL_CONTEXT_MINOR_VERSION, 2,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        return eglCreateContext(state.display, state.config, EGL_NO_CONTEXT, attributes);
    }
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    return eglCreateContext(state.display, state.config, EGL_NO_CONTEXT, attributes);
}

const char* ProfileName(GLTestContext::Profile profile)
{
    return profile == GLTestContext::Profile::Core ? "core" : "compatibility";
}

void DrainGLErrors()
{
    // Bounded: a broken context must not hang the test.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// --- image files ---------------------------------------------------------------------------

void PutBigEndian32(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

std::uint32_t Crc32(const std::string& bytes, std::size_t begin)
{
    static std::uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = begin; i < bytes.size(); ++i)
        crc = table[(crc ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void PutChunk(std::string& out, const char* type, const std::string& data)
{
    PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t crcStart = out.size();
    out.append(type, 4);
    out += data;
    PutBigEndian32(out, Crc32(out, crcStart));
}

// A PNG (8-bit RGBA) whose zlib stream uses stored blocks only: no compression library needed.
std::string EncodePNG(const unsigned char* rgba, int width, int height)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::string raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int y = height - 1; y >= 0; --y) {  // PNG rows run top first
        raw.push_back('\0');                  // filter: none
        raw.append(reinterpret_cast<const char*>(rgba) + rowBytes * static_cast<std::size_t>(y),
                   rowBytes);
    }

    std::string zlib;
    zlib.push_back(static_cast<char>(0x78));
    zlib.push_back(static_cast<char>(0x01));
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
        const bool last = offset + length == raw.size();
        zlib.push_back(static_cast<char>(last ? 1 : 0));
        zlib.push_back(static_cast<char>(length & 0xFF));
        zlib.push_back(static_cast<char>((length >> 8) & 0xFF));
        zlib.push_back(static_cast<char>(~length & 0xFF));
        zlib.push_back(static_cast<char>((~length >> 8) & 0xFF));
        zlib.append(raw, offset, length);
        offset += length;
    } while (offset < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521u;
        b = (b + a) % 65521u;
    }
    PutBigEndian32(zlib, (b << 16) | a);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", std::string());
    return png;
}

// An uncompressed 32-bit true-colour TGA with the origin at the bottom left (GL's row order).
std::string EncodeTGA(const unsigned char* rgba, int width, int height)
{
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = static_cast<char>(width & 0xFF);
    tga[13] = static_cast<char>((width >> 8) & 0xFF);
    tga[14] = static_cast<char>(height & 0xFF);
    tga[15] = static_cast<char>((height >> 8) & 0xFF);
    tga[16] = 32;
    tga[17] = 8;  // eight alpha bits, bottom-left origin
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    tga.reserve(18 + count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = rgba + i * 4;
        tga.push_back(static_cast<char>(p[2]));
        tga.push_back(static_cast<char>(p[1]));
        tga.push_back(static_cast<char>(p[0]));
        tga.push_back(static_cast<char>(p[3]));
    }
    return tga;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

} // namespace

// --- GLTestContext ---------------------------------------------------------------------------

bool GLTestContext::MissingContextFails()
{
    const char* ci = std::getenv("CI");
    if (!ci || !*ci) return false;
    const std::string value(ci);
    return value != "0" && value != "false" && value != "FALSE" && value != "False";
}

GLTestContext* GLTestContext::Acquire(Profile profile, int width, int height)
{
    if (width <= 0 || height <= 0) {
        EGLState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.lastError = "invalid framebuffer size requested";
        return nullptr;
    }
    GLTestContext* context = AcquireContext(profile, width, height);
    // A CI run must not pass with its GL tests skipped: there, no context is a fatal failure of
    // the test that asked for one (recorded without returning, like FAIL(), so that the caller's
    // skip still returns; a fixture's SetUp then never runs the body).
    if (!context && MissingContextFails()) {
        ::testing::internal::AssertHelper(::testing::TestPartResult::kFatalFailure, __FILE__,
                                          __LINE__, "") =
            ::testing::Message()
            << UnavailableReason()
            << " (CI is set, so a missing GL context fails the test instead of skipping it)";
    }
    return context;
}

GLTestContext* GLTestContext::AcquireContext(Profile profile, int width, int height)
{
    EGLState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.lastError.clear();

    const char* disabled = std::getenv("WAVORA_TEST_NO_GL");
    if (disabled && *disabled && std::string(disabled) != "0") {
        state.lastError = "disabled by WAVORA_TEST_NO_GL";
        return nullptr;
    }
    const std::string displayError = InitialiseDisplay(state);
    if (!displayError.empty()) {
        state.lastError = displayError;
        return nullptr;
    }

    const int slot = profile == Profile::Core ? 1 : 0;
    GLTestContext* context = state.contexts[slot];
    if (!context) {
        EGLContext egl = CreateContext(state, profile);
        if (egl == EGL_NO_CONTEXT) {
            state.lastError = EGLErrorText((std::string("eglCreateContext(") +
                                            ProfileName(profile) + " profile)").c_str());
            return nullptr;
        }
        context = new GLTestContext();
        context->profile_ = profile;
        context->context_ = egl;
        state.contexts[slot] = context;
    }

    if (!eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                        static_cast<EGLContext>(context->context_))) {
        state.lastError = EGLErrorText("eglMakeCurrent");
        return nullptr;
    }
    if (context->major_ == 0) {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (!version || std::sscanf(version, "%d.%d", &context->major_, &context->minor_) != 2) {
            state.lastError = "the new context reports no GL version";
            return nullptr;
        }
        if (profile == Profile::Core &&
            (context->major_ < 3 || (context->major_ == 3 && context->minor_ < 2))) {
            state.lastError = "the core-profile context is older than OpenGL 3.2";
            return nullptr;
        }
    }
    DrainGLErrors();
    if (!context->Resize(width, height)) {
        state.lastError = "the offscreen framebuffer is incomplete";
        return nullptr;
    }
    context->BindFramebuffer();
    DrainGLErrors();
    return context;
}

std::string GLTestContext::UnavailableReason()
{
    EGLState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.lastError.empty() ? std::string() : "no headless OpenGL: " + state.lastError;
}

void GLTestContext::ReleaseCurrent()
{
    EGLState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.display != EGL_NO_DISPLAY)
        eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GLTestContext::Resize(int width, int height)
{
    if (framebuffer_ != 0 && width == width_ && height == height_) return true;
    if (framebuffer_ == 0) {
        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(1, &colour_);
        glGenRenderbuffers(1, &depth_);
    }
    GLint previousRenderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    width_ = width;
    height_ = height;
    return complete;
}

void GLTestContext::BindFramebuffer() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width_, height_);
}

void GLTestContext::Clear(float r, float g, float b, float a) const
{
    glClearColor(r, g, b, a);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

std::string GLTestContext::VersionString() const
{
    const char* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return text ? text : "";
}

std::string GLTestContext::RendererString() const
{
    const char* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return text ? text : "";
}

std::vector<unsigned char> GLTestContext::ReadPixels() const
{
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width_) *
                                    static_cast<std::size_t>(height_) * 4);
    // Read from this framebuffer into client memory whatever the code under test left bound.
    GLint readFramebuffer = 0;
    GLint packBuffer = 0;
    GLint alignment = 4;
    GLint rowLength = 0;
    GLint skipRows = 0;
    GLint skipPixels = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());

    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    return rgba;
}

std::array<unsigned char, 4> GLTestContext::ReadPixel(int x, int y) const
{
    std::array<unsigned char, 4> pixel = {{0, 0, 0, 0}};
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return pixel;
    const std::vector<unsigned char> rgba = ReadPixels();
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(x)) * 4;
    for (int i = 0; i < 4; ++i) pixel[static_cast<std::size_t>(i)] = rgba[at + static_cast<std::size_t>(i)];
    return pixel;
}

std::string GLTestContext::SaveImage(const std::string& fileName) const
{
    const std::vector<unsigned char> rgba = ReadPixels();
    return WriteTestImage(fileName, rgba.data(), width_, height_);
}

std::string WriteTestImage(const std::string& fileName, const unsigned char* rgba, int width,
                           int height)
{
    if (!rgba || width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        std::printf("[  IMAGE   ] %s not written: no image\n", fileName.c_str());
        return "";
    }
    std::string bytes;
    if (EndsWith(fileName, ".png")) {
        bytes = EncodePNG(rgba, width, height);
    } else if (EndsWith(fileName, ".tga")) {
        bytes = EncodeTGA(rgba, width, height);
    } else {
        std::printf("[  IMAGE   ] %s not written: the name must end in .png or .tga\n",
                    fileName.c_str());
        return "";
    }
    const std::filesystem::path path = std::filesystem::path(WAVORA_TEST_OUTPUT_DIR) / fileName;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::printf("[  IMAGE   ] could not write %s\n", path.string().c_str());
        std::fflush(stdout);
        return "";
    }
    std::printf("[  IMAGE   ] %s\n", path.string().c_str());
    std::fflush(stdout);
    return path.string();
}

// --- fixture ---------------------------------------------------------------------------------

void GLTest::SetUp()
{
    gl = GLTestContext::Acquire(RequestedProfile(), RequestedWidth(), RequestedHeight());
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
}

} // namespace WavoraTest
