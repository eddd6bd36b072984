// Cube-mapped sky box of the sample (see SkyBox.h).
#include "SkyBox.h"

#include <GL/glu.h>

#include <cstdio>
#include <vector>

#include "TGALoader.h"

namespace {

// The eight corners of the unit cube and its twelve triangles.
const GLfloat kSkyVertices[24] = {
    1.0f, 1.0f, -1.0f,  -1.0f, 1.0f, -1.0f,  -1.0f, -1.0f, -1.0f,  1.0f, -1.0f, -1.0f,
    1.0f, 1.0f, 1.0f,   -1.0f, 1.0f, 1.0f,   -1.0f, -1.0f, 1.0f,   1.0f, -1.0f, 1.0f};

const GLushort kSkyIndices[36] = {
    0, 1, 3,  1, 2, 3,  0, 4, 1,  1, 4, 5,  5, 4, 7,  5, 7, 6,
    1, 5, 6,  1, 6, 2,  0, 3, 7,  0, 7, 4,  2, 6, 7,  2, 7, 3};

// Faces in the order of GL_TEXTURE_CUBE_MAP_POSITIVE_X + i.
const char* const kFaceFiles[6] = {"../posX.tga", "../negX.tga", "../posY.tga",
                                   "../negY.tga", "../posZ.tga", "../negZ.tga"};

// w = 0 drops the camera translation; .xyww puts every vertex on the far plane.
const char* const kVertexShaderSource =
    "uniform mat4 viewProj;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = (viewProj * vec4(gl_Vertex.xyz, 0.0)).xyww;\n"
    "    gl_TexCoord[0] = vec4(gl_Vertex.xyz, 1.0);\n"
    "}\n";

const char* const kFragmentShaderSource =
    "uniform samplerCube cubeMap;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = textureCube(cubeMap, gl_TexCoord[0].xyz);\n"
    "}\n";

// Compiles one shader object; false (with the log printed) when it does not compile.
bool CompileShader(GLenum type, const char* source, GLhandleARB& object)
{
    object = glCreateShaderObjectARB(type);
    glShaderSourceARB(object, 1, &source, nullptr);
    glCompileShaderARB(object);

    GLint compiled = 0;
    glGetObjectParameterivARB(object, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (!compiled) {
        ReportGLSLError(object);
        return false;
    }
    return true;
}

} // namespace

void ReportGLSLError(GLhandleARB object)
{
    std::printf("GLSL error detected!\n");

    GLint length = 0;
    glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length > 0) {
        std::vector<GLcharARB> log(static_cast<std::size_t>(length) + 1, 0);
        GLsizei written = 0;
        glGetInfoLogARB(object, length, &written, log.data());
        std::printf("%s\n", log.data());
    }
}

bool SkyBox::CreateBuffers()
{
    if (!GLEW_ARB_vertex_buffer_object) return true;

    glGenBuffersARB(1, &vertexBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof(kSkyVertices), kSkyVertices, GL_STATIC_DRAW_ARB);

    glGenBuffersARB(1, &indexBuffer);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof(kSkyIndices), kSkyIndices, GL_STATIC_DRAW_ARB);

    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    return true;
}

bool SkyBox::LoadCubeMap()
{
    glGenTextures(1, &cubeMap);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // Rows of 24-bit and 8-bit faces are tightly packed, whatever their width.
    GLint unpackAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    TGALoader loader;
    for (int i = 0; i < 6; i++) {
        if (!loader.Load(kFaceFiles[i])) {
            std::printf("Could not load %s\n", kFaceFiles[i]);
            loader.Free();
            glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
            return false;
        }

        // 32-bit faces as RGBA, 24-bit as RGB, 8-bit grey as luminance; nothing else is uploaded.
        const GLenum format = SkyBoxFaceFormat(loader.bpp);
        if (format == 0) {
            std::printf("Could not load %s\n", kFaceFiles[i]);
            loader.Free();
            glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
            return false;
        }
        glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), 0, GL_RGBA8, loader.width, loader.height, 0, format,
                     GL_UNSIGNED_BYTE, loader.data);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);

    loader.Free();
    return true;
}

bool SkyBox::CreateShaders()
{
    if (!CompileShader(GL_VERTEX_SHADER_ARB, kVertexShaderSource, vertexShader)) return false;
    if (!CompileShader(GL_FRAGMENT_SHADER_ARB, kFragmentShaderSource, fragmentShader)) return false;

    program = glCreateProgramObjectARB();
    glAttachObjectARB(program, vertexShader);
    glAttachObjectARB(program, fragmentShader);
    glLinkProgramARB(program);

    viewProjLocation = glGetUniformLocationARB(program, "viewProj");
    cubeMapLocation = glGetUniformLocationARB(program, "cubeMap");

    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        std::printf("%s\n", reinterpret_cast<const char*>(gluErrorString(error)));
        return false;
    }
    return true;
}

void SkyBox::Draw(const double* viewProjection)
{
    if (!vertexBuffer || !indexBuffer || !program) return;

    glUseProgramObjectARB(program);

    GLfloat matrix[16];
    for (int i = 0; i < 16; i++) matrix[i] = static_cast<GLfloat>(viewProjection[i]);
    glUniformMatrix4fvARB(viewProjLocation, 1, GL_FALSE, matrix);

    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
    glUniform1iARB(cubeMapLocation, 1);

    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);

    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);

    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

void SkyBox::Release()
{
    if (vertexBuffer) glDeleteBuffersARB(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffersARB(1, &indexBuffer);
    if (cubeMap) glDeleteTextures(1, &cubeMap);
    vertexBuffer = 0;
    indexBuffer = 0;
    cubeMap = 0;

    if (vertexShader && program) {
        glDetachObjectARB(program, vertexShader);
        glDeleteObjectARB(vertexShader);
        vertexShader = 0;
    }
    if (fragmentShader && program) {
        glDetachObjectARB(program, fragmentShader);
        glDeleteObjectARB(fragmentShader);
        fragmentShader = 0;
    }
    if (program) {
        glDeleteObjectARB(program);
        program = 0;
    }
}
