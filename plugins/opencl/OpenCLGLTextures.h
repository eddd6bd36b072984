// The renderer's OpenGL textures as OpenCL images for the OpenCL plug-in.
//
// Where the OpenCL platform shares objects with OpenGL (cl_khr_gl_sharing), an image is created
// from the texture itself and acquired around the kernels that write it. Where it does not, the
// image is the plug-in's own image of the texture's size, and releasing it copies its texels into
// the texture on the calling (GL) thread: read back from the device, then uploaded.
#ifndef WAVORA_OPENCL_GL_TEXTURES_H
#define WAVORA_OPENCL_GL_TEXTURES_H

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <vector>

namespace Wavora {

// Whether the platform, or one of its devices, lists cl_khr_gl_sharing.
bool PlatformSharesWithGL(cl_platform_id platform);

// Fills the zero-terminated context properties that share with the calling thread's current GL
// context (at most 7 entries). False when no current GL context can be found.
bool GLSharingProperties(cl_platform_id platform, cl_context_properties* properties);

// glFlush on the calling thread's context.
void FlushGL();

class GLTextureImage {
public:
    GLTextureImage();
    ~GLTextureImage();
    GLTextureImage(const GLTextureImage&) = delete;
    GLTextureImage& operator=(const GLTextureImage&) = delete;

    // Wraps GL texture 'texture' (level 0 of a 2-D texture) as a write-only image of at least
    // width x height texels. False, with nothing kept, when the texture is unknown, too small, or
    // the image cannot be created.
    bool Create(cl_context context, bool sharing, unsigned int texture, unsigned int width,
                unsigned int height);
    void Destroy();

    cl_mem Image() const { return image; }
    bool IsShared() const { return shared; }

    // Hands the texture to OpenCL before kernels write the image (shared images only).
    bool Acquire(cl_command_queue queue);
    // Hands it back to OpenGL: a shared image is released; an unshared one is read back into the
    // texture. Blocking for unshared images.
    bool Release(cl_command_queue queue);

private:
    cl_mem image;
    unsigned int texture;
    unsigned int width;
    unsigned int height;
    bool shared;
    bool acquired;
    std::vector<float> staging;
};

} // namespace Wavora

#endif
