#include "SprayManagerOpenGL.h"

#include <GL/glu.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Allocator.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "GLErrorCheck.h"
#include "GLFunctions.h"
#include "GLShaderLoader.h"
#include "GLShaderLog.h"
#include "OceanLightingModelOpenGL.h"
#include "ParticleSystemOpenGL.h"
#include "ResourceLoader.h"
#include "ShaderFilenames.h"
#include "TGALoader.h"

namespace Wavora {

namespace {

const char* const kSourceName = "Source\\SprayManagerOpenGL";
const char* const kShaderCompileError = "GLSL error detected in spray manager!\n";
// The numbers CheckGLError reports after this file's name, one per checked step.
const int kCheckLoadShader = 165; // compiling one particle shader (LoadShader)

bool IsCore(Renderer renderer)
{
    return renderer == OPENGL_CORE_A || renderer == OPENGL_CORE_B || renderer == OPENGL_CORE_C;
}

} // namespace

SprayManagerOpenGL::SprayManagerOpenGL(Environment* env, const UserShaderList& shaders)
    : SprayManager(env), vertexShader(0), fragmentShader(0), userFunctionsShader(0),
      sprayTexture(0), attachedShaders{0, 0, 0}, program(0), userShaders(shaders)
{
}

SprayManagerOpenGL::~SprayManagerOpenGL()
{
    DeleteShaders();
    if (sprayTexture) glDeleteTextures(1, &sprayTexture);
    sprayTexture = 0;
    userShaders.clear();
    userShaders.shrink_to_fit();
}

std::string SprayManagerOpenGL::BuildShaderHeader(Renderer renderer, bool pointSprites)
{
    std::string header = IsCore(renderer) ? "#version 150\n#define OPENGL32\n" : "#version 120\n";
    if (pointSprites) header += "#define POINT_SPRITES\n";
    return header;
}

ParticleSystemOpenGL* SprayManagerOpenGL::GetParticleSystemOpenGL() const
{
    return static_cast<ParticleSystemOpenGL*>(particleSystem);
}

ShaderHandle SprayManagerOpenGL::GetParticleShader()
{
    return reinterpret_cast<ShaderHandle>(static_cast<std::uintptr_t>(program));
}

void SprayManagerOpenGL::LogShaderErrors(unsigned int object)
{
    DebugMessage(kShaderCompileError);
    LogGLInfoLog(object);
}

unsigned int SprayManagerOpenGL::LoadShader(const char* fileName, bool isVertex)
{
    if (!environment) return 0;
    const std::vector<std::string> header = {
        BuildShaderHeader(environment->GetRenderer(), ParticleSystemOpenGL::UsePointSprites())};
    const GLShaderReport report = {kSourceName, kCheckLoadShader, kShaderCompileError, false};
    return LoadGLShader(environment, fileName, isVertex, header, report);
}

bool SprayManagerOpenGL::LoadShaders()
{
    vertexShader = LoadShader(GetParticleShaderFilename(environment, false).c_str(), true);
    fragmentShader = LoadShader(GetParticleShaderFilename(environment, true).c_str(), false);
    userFunctionsShader = LoadShader(GetUserFunctionsFilename().c_str(), false);

    attachedShaders[0] = vertexShader;
    attachedShaders[1] = fragmentShader;
    attachedShaders[2] = userFunctionsShader;

    // Without both stages there is no program: the compile error is already logged, and the
    // particle system draws nothing without a program.
    if (!vertexShader || !fragmentShader) return true;

    program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    if (userFunctionsShader) glAttachShader(program, userFunctionsShader);
    for (unsigned int userShader : userShaders) glAttachShader(program, userShader);
    glLinkProgram(program);

    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        DebugMessage("Failed to link particle shader program for OpenGL.");
        return false;
    }
    return true;
}

void SprayManagerOpenGL::DeleteShaders()
{
    for (unsigned int& attached : attachedShaders) {
        if (!attached) continue;
        if (program) glDetachShader(program, attached);
        // Deleted with or without a program: a stage whose partner failed to compile is not
        // attached anywhere and would otherwise never be freed.
        glDeleteShader(attached);
        attached = 0;
    }
    vertexShader = 0;
    fragmentShader = 0;
    userFunctionsShader = 0;
    if (program) glDeleteProgram(program);
    program = 0;
}

bool SprayManagerOpenGL::LoadSprayTexture()
{
    ResourceLoader* loader = environment ? environment->GetResourceLoader() : nullptr;
    if (!loader) return false;

    TGALoader image;
    if (!image.Load("spray.tga", loader) || !image.pixels || image.width <= 0 ||
        image.height <= 0) {
        return false;
    }

    if (sprayTexture) glDeleteTextures(1, &sprayTexture);
    sprayTexture = 0;

    // The shared uploader spreads a grey-scale image over all four channels (a premultiplied grey
    // sprite), uploads with tightly packed unpack state and restores the host's afterwards.
    // GL_CLAMP does not exist in core profiles; the edge texels of the sprite are transparent, so
    // clamping to the edge looks the same. The host's texture binding is restored.
    GLint savedTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
    glGenTextures(1, &sprayTexture);
    const GLint wrap = IsCore(environment->GetRenderer()) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    const bool uploaded =
        OceanLightingModelOpenGL::UploadImage(sprayTexture, image, GL_UNSIGNED_BYTE, wrap, true);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));
    return uploaded;
}

bool SprayManagerOpenGL::Initialize(ProjectedGrid* projectedGrid)
{
    if (!projectedGrid || !SprayManager::Initialize(projectedGrid)) return false;
    ClearGLErrors();

    if (!LoadShaders()) return false;

    if (!LoadSprayTexture()) {
        DebugMessage("Couldn't load spray texture");
        return false;
    }

    ParticleSystemOpenGL* system = new ParticleSystemOpenGL(environment);
    if (system) {
        SetParticleSystem(system);
        system->Initialize(sprayTexture, program, maxSprays, projectedGrid);
        system->SetTransparency(transparency);
        system->SetGravity(gravity);
    }
    return true;
}

bool SprayManagerOpenGL::ReloadShaders(const UserShaderList& shaders)
{
    DeleteShaders();
    userShaders = shaders;
    const bool result = LoadShaders();

    // The particle system draws with the new program (or with none, when it failed to build).
    // A system that never had a program has no buffer yet: it is initialised now.
    ParticleSystemOpenGL* system = GetParticleSystemOpenGL();
    if (system && grid) {
        const unsigned int newProgram = result ? program : 0;
        if (!system->GetVertexBuffer() && newProgram && sprayTexture) {
            system->Initialize(sprayTexture, newProgram, maxSprays, grid);
        } else {
            system->SetProgram(newProgram);
        }
    }
    return result;
}

} // namespace Wavora
