// The sample's sky: a cube-mapped box drawn at the far plane around the camera, with a small
// embedded GLSL program. The six faces are read from "../posX.tga" .. "../negZ.tga", relative to
// the working directory.
#ifndef GLSAMPLE_SKY_BOX_H
#define GLSAMPLE_SKY_BOX_H

#include <GL/glew.h>

// Prints "GLSL error detected!" and the object's info log to standard output.
void ReportGLSLError(GLhandleARB object);

// The pixel format that uploads a face of the given depth as the sample's TGA reader decodes it:
// GL_RGBA for 32 bits, GL_RGB for 24 and GL_LUMINANCE for 8 (one byte per pixel). 0 for any other
// depth, which must not be uploaded: the format would read more bytes than the face holds.
inline GLenum SkyBoxFaceFormat(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 32:
        return GL_RGBA;
    case 24:
        return GL_RGB;
    case 8:
        return GL_LUMINANCE;
    default:
        return 0;
    }
}

class SkyBox {
public:
    // The owner creates the sky box with the texture, buffer, shader and program names at 0.
    SkyBox(GLuint cubeMapName, GLuint vertexBufferName, GLuint indexBufferName, GLhandleARB vertexShaderObject,
           GLhandleARB fragmentShaderObject, GLhandleARB programObject)
        : cubeMap(cubeMapName), vertexBuffer(vertexBufferName), indexBuffer(indexBufferName),
          vertexShader(vertexShaderObject), fragmentShader(fragmentShaderObject), program(programObject),
          viewProjLocation(-1), cubeMapLocation(-1)
    {
    }

    // The set-up steps, called in this order, each only when the one before succeeded.
    // Without GL_ARB_vertex_buffer_object CreateBuffers creates nothing (and the box is never
    // drawn) but still succeeds.
    bool CreateBuffers();
    bool LoadCubeMap();
    bool CreateShaders();

    // Draws the box with the view-projection matrix (column-major double[16]) when its buffers and
    // program exist. Leaves the program in use, culling and the depth test on, with a
    // counter-clockwise front face.
    void Draw(const double* viewProjection);

    // Deletes the GL objects that exist. The owner deletes the sky box afterwards.
    void Release();

    GLuint GetCubeMap() const { return cubeMap; }

private:
    GLuint cubeMap;
    GLuint vertexBuffer;
    GLuint indexBuffer;
    GLhandleARB vertexShader;
    GLhandleARB fragmentShader;
    GLhandleARB program;
    GLint viewProjLocation;
    GLint cubeMapLocation;
};

#endif
