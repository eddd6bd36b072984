#include "GLShaderLoader.h"

#include <cstdio>

#include "DebugMessage.h"
#include "Environment.h"
#include "GLErrorCheck.h"
#include "GLFunctions.h"
#include "GLShaderLog.h"
#include "ResourceLoader.h"

namespace Wavora {

unsigned int LoadGLShader(Environment* environment, const char* fileName, bool isVertex,
                          const std::vector<std::string>& header, const GLShaderReport& report)
{
    if (!environment) return 0;
    ClearGLErrors();

    ResourceLoader* loader = environment->GetResourceLoader();
    if (!loader || !fileName) return 0;
    char* text = nullptr;
    unsigned int length = 0;
    if (!loader->LoadResource(fileName, text, length, true)) return 0;

    const GLuint shader = glCreateShader(isVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (report.printCreateErrors && (glGetError() != GL_NO_ERROR || shader == 0)) {
        std::printf("Error loaderShader = %d\n", static_cast<int>(shader));
    }
    if (shader == 0) {
        loader->FreeResource(text);
        CheckGLError(report.errorSource, report.errorLine);
        return 0;
    }

    std::vector<const GLchar*> strings;
    for (const std::string& part : header) strings.push_back(part.c_str());
    strings.push_back(text);
    glShaderSource(shader, static_cast<GLsizei>(strings.size()), strings.data(), nullptr);
    glCompileShader(shader);
    if (report.printCreateErrors && glGetError() != GL_NO_ERROR) {
        std::printf("Error loaderShader = %d\n", static_cast<int>(shader));
    }
    loader->FreeResource(text);

    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        if (report.compileError) {
            DebugMessage(report.compileError);
            LogGLInfoLog(shader);
        }
    } else if (CheckGLError(report.errorSource, report.errorLine)) {
        return shader;
    }
    // A shader that is not handed out is not kept either.
    glDeleteShader(shader);
    return 0;
}

} // namespace Wavora
