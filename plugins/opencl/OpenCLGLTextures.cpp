#include "OpenCLGLTextures.h"

#include <CL/cl_gl.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace Wavora {

namespace {

bool ListContains(const std::string& list, const char* name)
{
    const std::size_t length = std::strlen(name);
    std::size_t at = 0;
    while ((at = list.find(name, at)) != std::string::npos) {
        const bool startOk = at == 0 || list[at - 1] == ' ';
        const bool endOk = at + length == list.size() || list[at + length] == ' ';
        if (startOk && endOk) return true;
        at += length;
    }
    return false;
}

std::string PlatformExtensions(cl_platform_id platform)
{
    char text[8192] = {};
    if (clGetPlatformInfo(platform, CL_PLATFORM_EXTENSIONS, sizeof text - 1, text, nullptr) !=
        CL_SUCCESS) {
        return std::string();
    }
    return text;
}

std::string DeviceExtensions(cl_device_id device)
{
    std::size_t size = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, 0, nullptr, &size) != CL_SUCCESS || !size) {
        return std::string();
    }
    std::string text(size, '\0');
    if (clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, size, &text[0], nullptr) != CL_SUCCESS) {
        return std::string();
    }
    return text.c_str();
}

// GL 2.1 brought the pixel unpack buffer binding.
bool HasPixelBufferObjects()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
    return major > 2 || (major == 2 && minor >= 1);
}

// Uploads width x height RGBA float texels into level 0 of the texture, leaving the host's texture
// binding, pixel unpack buffer and unpack layout as they were.
void UploadTexels(unsigned int texture, unsigned int width, unsigned int height,
                  const float* texels)
{
    GLint boundTexture = 0;
    GLint alignment = 4;
    GLint rowLength = 0;
    GLint skipPixels = 0;
    GLint skipRows = 0;
    GLint unpackBuffer = 0;
    const bool pixelBuffers = HasPixelBufferObjects();
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    if (pixelBuffers) {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
        if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);

    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), GL_RGBA, GL_FLOAT, texels);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
    if (pixelBuffers && unpackBuffer) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    }
}

// Level-0 size of a 2-D texture, leaving the host's binding as it was. 0 x 0 when unknown.
void TextureSize(unsigned int texture, unsigned int& width, unsigned int& height)
{
    width = height = 0;
    if (!texture || !glIsTexture(texture)) return;
    GLint boundTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0;
    GLint h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    if (w > 0 && h > 0) {
        width = static_cast<unsigned int>(w);
        height = static_cast<unsigned int>(h);
    }
}

} // namespace

bool PlatformSharesWithGL(cl_platform_id platform)
{
    if (ListContains(PlatformExtensions(platform), "cl_khr_gl_sharing")) return true;
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || !count) {
        return false;
    }
    std::vector<cl_device_id> devices(count);
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) !=
        CL_SUCCESS) {
        return false;
    }
    for (cl_device_id device : devices) {
        if (ListContains(DeviceExtensions(device), "cl_khr_gl_sharing")) return true;
    }
    return false;
}

bool GLSharingProperties(cl_platform_id platform, cl_context_properties* properties)
{
    int n = 0;
    properties[n++] = CL_CONTEXT_PLATFORM;
    properties[n++] = reinterpret_cast<cl_context_properties>(platform);
#if defined(_WIN32)
    properties[n++] = CL_GL_CONTEXT_KHR;
    properties[n++] = reinterpret_cast<cl_context_properties>(wglGetCurrentContext());
    properties[n++] = CL_WGL_HDC_KHR;
    properties[n++] = reinterpret_cast<cl_context_properties>(wglGetCurrentDC());
    properties[n] = 0;
    return properties[3] != 0;
#else
    // The host's context is current through EGL or GLX; whichever library the host loaded says so.
    typedef void* (*GetCurrentFunction)();
    struct Binding {
        const char* library;
        const char* context;
        const char* display;
        cl_context_properties displayProperty;
    };
    static const Binding bindings[] = {
        {"libEGL.so.1", "eglGetCurrentContext", "eglGetCurrentDisplay", CL_EGL_DISPLAY_KHR},
        {"libGLX.so.0", "glXGetCurrentContext", "glXGetCurrentDisplay", CL_GLX_DISPLAY_KHR},
        {"libGL.so.1", "glXGetCurrentContext", "glXGetCurrentDisplay", CL_GLX_DISPLAY_KHR},
    };
    for (const Binding& binding : bindings) {
        void* module = dlopen(binding.library, RTLD_NOW | RTLD_NOLOAD);
        if (!module) continue;
        GetCurrentFunction getContext =
            reinterpret_cast<GetCurrentFunction>(dlsym(module, binding.context));
        GetCurrentFunction getDisplay =
            reinterpret_cast<GetCurrentFunction>(dlsym(module, binding.display));
        void* context = getContext ? getContext() : nullptr;
        void* display = getDisplay ? getDisplay() : nullptr;
        dlclose(module);
        if (!context || !display) continue;
        properties[n++] = CL_GL_CONTEXT_KHR;
        properties[n++] = reinterpret_cast<cl_context_properties>(context);
        properties[n++] = binding.displayProperty;
        properties[n++] = reinterpret_cast<cl_context_properties>(display);
        properties[n] = 0;
        return true;
    }
    properties[n] = 0;
    return false;
#endif
}

void FlushGL()
{
    glFlush();
}

GLTextureImage::GLTextureImage()
    : image(nullptr), texture(0), width(0), height(0), shared(false), acquired(false)
{
}

GLTextureImage::~GLTextureImage()
{
    Destroy();
}

bool GLTextureImage::Create(cl_context context, bool sharing, unsigned int name,
                            unsigned int minWidth, unsigned int minHeight)
{
    Destroy();
    if (!context || !name) return false;

    cl_int status = CL_SUCCESS;
    cl_mem created = nullptr;
    std::size_t imageWidth = 0;
    std::size_t imageHeight = 0;
    if (sharing) {
        created = clCreateFromGLTexture(context, CL_MEM_WRITE_ONLY, GL_TEXTURE_2D, 0, name,
                                        &status);
        if (status != CL_SUCCESS || !created) return false;
        clGetImageInfo(created, CL_IMAGE_WIDTH, sizeof imageWidth, &imageWidth, nullptr);
        clGetImageInfo(created, CL_IMAGE_HEIGHT, sizeof imageHeight, &imageHeight, nullptr);
    } else {
        unsigned int w = 0;
        unsigned int h = 0;
        TextureSize(name, w, h);
        if (!w || !h) return false;
        cl_image_format format = {CL_RGBA, CL_FLOAT};
        cl_image_desc desc;
        std::memset(&desc, 0, sizeof desc);
        desc.image_type = CL_MEM_OBJECT_IMAGE2D;
        desc.image_width = w;
        desc.image_height = h;
        created = clCreateImage(context, CL_MEM_WRITE_ONLY, &format, &desc, nullptr, &status);
        if (status != CL_SUCCESS || !created) return false;
        imageWidth = w;
        imageHeight = h;
    }

    // The texture kernel writes minWidth x minHeight texels: a smaller texture would have them
    // land outside the image.
    if (imageWidth < minWidth || imageHeight < minHeight) {
        clReleaseMemObject(created);
        return false;
    }
    if (!sharing) {
        try {
            staging.assign(imageWidth * imageHeight * 4, 0.0f);
        } catch (const std::exception&) {
            clReleaseMemObject(created);
            return false;
        }
    }
    image = created;
    texture = name;
    width = static_cast<unsigned int>(imageWidth);
    height = static_cast<unsigned int>(imageHeight);
    shared = sharing;
    return true;
}

void GLTextureImage::Destroy()
{
    if (image) clReleaseMemObject(image);
    image = nullptr;
    texture = 0;
    width = height = 0;
    shared = false;
    acquired = false;
    std::vector<float>().swap(staging);
}

bool GLTextureImage::Acquire(cl_command_queue queue)
{
    if (!image) return false;
    if (!shared) return true;
    if (clEnqueueAcquireGLObjects(queue, 1, &image, 0, nullptr, nullptr) != CL_SUCCESS) {
        return false;
    }
    acquired = true;
    return true;
}

bool GLTextureImage::Release(cl_command_queue queue)
{
    if (!image) return false;
    if (shared) {
        if (!acquired) return true;
        acquired = false;
        return clEnqueueReleaseGLObjects(queue, 1, &image, 0, nullptr, nullptr) == CL_SUCCESS;
    }
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {width, height, 1};
    if (clEnqueueReadImage(queue, image, CL_TRUE, origin, region, 0, 0, staging.data(), 0, nullptr,
                           nullptr) != CL_SUCCESS) {
        return false;
    }
    UploadTexels(texture, width, height, staging.data());
    return true;
}

} // namespace Wavora
