#include "ProjectedGridOpenGL.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "Allocator.h"
#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "GLErrorCheck.h"
#include "GLFunctions.h"
#include "GLShaderLoader.h"
#include "GLShaderLog.h"
#include "OceanLightingModel.h"
#include "ResourceLoader.h"
#include "ShaderFilenames.h"
#include "WakeManager.h"
#include "WaveArrayLengths.h"
#include "WavoraMath.h"
#include "WaterModel.h"

namespace Wavora {

namespace {

// The file name GL errors are reported under.
const char* const kSourceFile = "Source\\ProjectedGridOpenGL";
const char* const kShaderCompileError = "GLSL error detected in projected grid!\n";
// The numbers CheckGLError reports after this file's name, one per checked step.
const int kCheckLoadShader = 286; // compiling one shader (LoadShader)
const int kCheckLoadShaders = 509; // building the programs (LoadShaders)
const int kCheckBuffers = 1041; // making the grid buffers (CreateGridBuffers)
const int kCheckGridConstants = 694; // the grid constants (SetShaderConstants)
const int kCheckPatchConstants = 891; // the patch program and its constants (SetPatchShader)
const int kCheckDraw = 966; // a grid or near-mesh draw (Draw, DrawMesh)
const int kCheckPushState = 1059; // saving the host's state (PushState)
const int kCheckPopState = 1077; // restoring the host's state (PopState)

const char* const kUniformNames[ProjectedGridOpenGL::UNIFORM_COUNT] = {
    "invModelviewProj",
    "plane",
    "radii",
    "oneOverRadii",
    "basis",
    "invBasis",
    "northPole",
    "north",
    "east",
    "cameraPos",
    "gridSize",
    "gridScale",
    "antiAliasing",
    "fogColor",
    "fogDensity",
    "fogDensityBelow",
    "cubeMapMatrix",
    "planarReflectionMapMatrix",
    "floorPlanePoint",
    "floorPlaneNormal",
    "planarHeight",
    "planarAdjust",
    "referenceLocation",
    "hasHeightMap",
    "heightMap",
    "heightMapMatrix",
    "seaLevel",
    "planarReflectionBlend",
    "modelview",
    "projection",
    "depthOffset",
    "kexp",
    "breakerWavelength",
    "breakerWavelengthVariance",
    "breakerDirection",
    "breakerAmplitude",
    "breakerPhaseConstant",
    "surgeDepth",
    "steepnessVariance",
    "modelMatrix",
};

typedef ProjectedGridOpenGL G;

// The grid program's lookups, in order (breaking-wave names follow separately).
const int kGridLookups[] = {
    G::U_INV_MODELVIEW_PROJ, G::U_PLANE, G::U_RADII, G::U_ONE_OVER_RADII, G::U_BASIS,
    G::U_INV_BASIS, G::U_NORTH_POLE, G::U_NORTH, G::U_EAST, G::U_CAMERA_POS, G::U_GRID_SIZE,
    G::U_GRID_SCALE, G::U_ANTI_ALIASING, G::U_FOG_COLOR, G::U_FOG_DENSITY, G::U_FOG_DENSITY_BELOW,
    G::U_CUBE_MAP_MATRIX, G::U_PLANAR_REFLECTION_MAP_MATRIX, G::U_FLOOR_PLANE_POINT,
    G::U_FLOOR_PLANE_NORMAL, G::U_PLANAR_HEIGHT, G::U_PLANAR_ADJUST, G::U_REFERENCE_LOCATION,
    G::U_HAS_HEIGHT_MAP, G::U_HEIGHT_MAP, G::U_HEIGHT_MAP_MATRIX, G::U_SEA_LEVEL,
    G::U_PLANAR_REFLECTION_BLEND, G::U_MODELVIEW, G::U_PROJECTION, G::U_DEPTH_OFFSET};

// The patch program's lookups, in order: the grid's names plus "modelMatrix".
const int kPatchLookups[] = {
    G::U_INV_MODELVIEW_PROJ, G::U_PLANE, G::U_RADII, G::U_ONE_OVER_RADII, G::U_BASIS,
    G::U_INV_BASIS, G::U_NORTH, G::U_NORTH_POLE, G::U_EAST, G::U_CAMERA_POS, G::U_GRID_SIZE,
    G::U_GRID_SCALE, G::U_ANTI_ALIASING, G::U_FOG_COLOR, G::U_FOG_DENSITY, G::U_FOG_DENSITY_BELOW,
    G::U_CUBE_MAP_MATRIX, G::U_PLANAR_REFLECTION_MAP_MATRIX, G::U_FLOOR_PLANE_POINT,
    G::U_FLOOR_PLANE_NORMAL, G::U_PLANAR_HEIGHT, G::U_MODEL_MATRIX, G::U_PLANAR_ADJUST,
    G::U_REFERENCE_LOCATION, G::U_HAS_HEIGHT_MAP, G::U_HEIGHT_MAP, G::U_HEIGHT_MAP_MATRIX,
    G::U_SEA_LEVEL, G::U_PLANAR_REFLECTION_BLEND, G::U_MODELVIEW, G::U_PROJECTION,
    G::U_DEPTH_OFFSET};

const int kBreakingLookups[] = {G::U_KEXP, G::U_BREAKER_WAVELENGTH,
                                G::U_BREAKER_WAVELENGTH_VARIANCE, G::U_BREAKER_DIRECTION,
                                G::U_BREAKER_AMPLITUDE, G::U_BREAKER_PHASE_CONSTANT,
                                G::U_SURGE_DEPTH, G::U_STEEPNESS_VARIANCE};

// The texture unit of the sea-floor height map.
const int kHeightMapUnit = 5;

// Largest vertex count per side whose strip indices still fit a signed 32-bit draw count.
const long long kMaxGridSide = 32768;

// Uploads that skip a location of -1 (a uniform the shader lacks).
void Uniform1f(int location, float v)
{
    if (location != -1) glUniform1f(location, v);
}
void Uniform1i(int location, int v)
{
    if (location != -1) glUniform1i(location, v);
}
void Uniform3f(int location, const Vector3& v)
{
    if (location != -1) {
        glUniform3f(location, static_cast<float>(v.x), static_cast<float>(v.y),
                    static_cast<float>(v.z));
    }
}
void UniformMatrix3(int location, const Matrix3& m)
{
    if (location != -1) glUniformMatrix3fv(location, 1, GL_FALSE, ToFloatMatrix3(m));
}
void UniformMatrix4(int location, const Matrix4& m)
{
    if (location != -1) glUniformMatrix4fv(location, 1, GL_FALSE, ToFloatMatrix4(m));
}

const void* BufferOffset(std::uintptr_t offset)
{
    return reinterpret_cast<const void*>(offset);
}

// The triangle strip of an n x n vertex grid, row strip s joining row s and row s + 1, with the
// first and last index of every strip repeated so consecutive strips meet in degenerate triangles.
void FillStripIndices(unsigned int* indices, unsigned int n)
{
    std::size_t k = 0;
    for (unsigned int s = 0; s + 1 < n; ++s) {
        const unsigned int base = s * n;
        indices[k++] = base;
        for (unsigned int i = 0; i < n; ++i) {
            indices[k++] = base + i;
            indices[k++] = base + i + n;
        }
        indices[k++] = base + 2 * n - 1;
    }
}

// Creates a buffer object filled with data. The upload goes through GL_ARRAY_BUFFER, which is not
// part of any vertex array object, so a host's bound vertex array keeps its element buffer. The
// array-buffer binding found on entry is restored.
unsigned int CreateStaticBuffer(const void* data, std::size_t bytes)
{
    GLint previous = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous));
    return buffer;
}

void LogResolutionOutOfRange(const char* what, int n)
{
    char message[256];
    std::snprintf(message, sizeof(message), "%s %d is out of range (2 to %lld).", what, n,
                  kMaxGridSide);
    DebugMessage(message);
}

} // namespace

const char* ProjectedGridOpenGL::GetUniformName(int uniform)
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return nullptr;
    return kUniformNames[uniform];
}

ProjectedGridOpenGL::ProjectedGridOpenGL(bool breakingWavesWanted, const UserShaderList& shaders)
    : ProjectedGrid(breakingWavesWanted),
      gridVertexBuffer(0),
      gridIndexBuffer(0),
      placeholderTexture(0),
      gridVertexShader(0),
      gridFragmentShader(0),
      userFunctionsShader(0),
      patchVertexShader(0),
      patchFragmentShader(0),
      gridProgram(0),
      patchProgram(0),
      gridIndexCount(0),
      gridVertexAttribute(-1),
      patchVertexAttribute(-1),
      vertexArray(0),
      hasUnifiedMemory(false),
      hasMultisample(false),
      hasVertexArrays(false),
      savedPrograms(),
      userShaders(shaders),
      meshVertexBuffer(0),
      meshIndexBuffer(0),
      meshVertexArray(0),
      meshIndexCount(0),
      lastProjector(),
      patchConstantsSet(false)
{
    ResetUniformTables();
}

void ProjectedGridOpenGL::ResetUniformTables()
{
    for (int i = 0; i < UNIFORM_COUNT; ++i) {
        gridUniforms[i] = -1;
        patchUniforms[i] = -1;
    }
}

int ProjectedGridOpenGL::GetGridUniformLocation(int uniform) const
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return -1;
    return gridUniforms[uniform];
}

int ProjectedGridOpenGL::GetPatchUniformLocation(int uniform) const
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return -1;
    return patchUniforms[uniform];
}

bool ProjectedGridOpenGL::IsCoreRenderer() const
{
    if (!environment) return false;
    const Renderer r = environment->GetRenderer();
    return r == OPENGL_CORE_A || r == OPENGL_CORE_B || r == OPENGL_CORE_C;
}

// ---------------------------------------------------------------------------------------------
// Initialisation and shaders.

bool ProjectedGridOpenGL::Initialize(Environment* env, WaterModelType type, int gridResolution)
{
    if (!ProjectedGrid::Initialize(env, type, gridResolution)) return false;

    gridIndexCount = 0;
    hasUnifiedMemory = HasGLExtension("GL_NV_vertex_buffer_unified_memory") &&
                       HasGLExtension("GL_NV_shader_buffer_load");
    hasMultisample = HasGLExtension("GL_ARB_multisample");

    const GLubyte* version = glGetString(GL_VERSION);
    if (!version) return false;
    // Without the shader and buffer entry points (no OpenGL 2.0, or the library's loader never ran
    // for this context) nothing below could work.
    if (version[0] < '2' || !glCreateShader || !glCreateProgram || !glUseProgram ||
        !glGenBuffers || !glBindBuffer || !glBufferData || !glGetUniformLocation ||
        !glActiveTexture) {
        DebugMessage("OpenGL 2.0 capabilities not present on this system.");
        return false;
    }

    if (!CreateGridBuffers(gridResolution)) return false;
    if (!LoadShaders()) return false;
    if (!CreateMeshBuffers()) return false;

    // Stands in for a missing height map on unit 5; the shaders are told not to read it.
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    const unsigned char texel[4] = {0, 0, 0, 0};
    glGenTextures(1, &placeholderTexture);
    glBindTexture(GL_TEXTURE_2D, placeholderTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    return true;
}

std::vector<std::string> ProjectedGridOpenGL::BuildShaderHeader(
    Renderer renderer, bool propellerWash, bool kelvinWakes, bool breaking, bool hdr,
    int textureImageUnits, int maxKelvinWakes, int maxCircularWaves, int maxPropWashes)
{
    std::vector<std::string> header;
    if (renderer == OPENGL_CORE_A || renderer == OPENGL_CORE_B || renderer == OPENGL_CORE_C) {
        header.push_back("#version 150\n#define OPENGL32\n");
    } else {
        header.push_back("#version 120\n");
    }
    // The Kelvin wakes sample a ninth texture unit.
    if (textureImageUnits <= 8) kelvinWakes = false;
    if (propellerWash) header.push_back("#define PROPELLER_WASH\n");
    if (kelvinWakes) header.push_back("#define KELVIN_WAKES\n");
    if (breaking) header.push_back("#define BREAKING_WAVES\n");
    if (hdr) header.push_back("#define HDR\n");

    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "#define MAX_KELVIN_WAKES %d\n", maxKelvinWakes);
    header.push_back(buffer);
    std::snprintf(buffer, sizeof(buffer), "#define MAX_CIRCULAR_WAVES %d\n", maxCircularWaves);
    header.push_back(buffer);
    std::snprintf(buffer, sizeof(buffer), "#define MAX_PROP_WASHES %d\n", maxPropWashes);
    header.push_back(buffer);
    return header;
}

std::vector<std::string> ProjectedGridOpenGL::ShaderHeader(const int* lengths)
{
    bool propellerWash = false;
    Configuration::GetBoolValue("wake-propeller-backwash", propellerWash);
    bool kelvinWakes = true;
    Configuration::GetBoolValue("wake-kelvin-wakes", kelvinWakes);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    int maxKelvinWakes = 25;
    int maxCircularWaves = 25;
    int maxPropWashes = 25;
    Configuration::GetIntValue("max-wake-waves-opengl", maxKelvinWakes);
    Configuration::GetIntValue("max-circular-waves-opengl", maxCircularWaves);
    Configuration::GetIntValue("max-prop-wash-opengl", maxPropWashes);
    if (lengths) {
        maxKelvinWakes = lengths[0];
        maxCircularWaves = lengths[1];
        maxPropWashes = lengths[2];
    }
    return BuildShaderHeader(environment->GetRenderer(), propellerWash, kelvinWakes, breakingWaves,
                             environment->GetHDR(), units, maxKelvinWakes, maxCircularWaves, maxPropWashes);
}

unsigned int ProjectedGridOpenGL::LoadShader(const char* fileName, bool isVertex)
{
    if (!environment || !fileName) return 0;
    const GLShaderReport report = {kSourceFile, kCheckLoadShader, kShaderCompileError, false};
    return LoadGLShader(environment, fileName, isVertex, ShaderHeader(nullptr), report);
}

bool ProjectedGridOpenGL::LinksWithLengths(bool isPatch, const int* lengths)
{
    const bool fft = waterModelType != GERSTNER;
    const std::vector<std::string> header = ShaderHeader(lengths);
    const GLShaderReport quiet = {kSourceFile, kCheckLoadShader, nullptr, false};
    const auto vertexFile = GetOceanShaderFilename(environment, fft, false, isPatch);
    const auto fragmentFile = GetOceanShaderFilename(environment, fft, true, isPatch);
    const GLuint shaders[] = {LoadGLShader(environment, vertexFile.c_str(), true, header, quiet),
                              LoadGLShader(environment, fragmentFile.c_str(), false, header, quiet),
                              LoadGLShader(environment, GetUserFunctionsFilename().c_str(), false, header, quiet)};
    GLint linked = GL_FALSE;
    if (shaders[0] && shaders[1]) {
        const GLuint program = glCreateProgram();
        for (GLuint shader : shaders)
            if (shader) glAttachShader(program, shader);
        for (unsigned int shader : userShaders) glAttachShader(program, shader);
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        glDeleteProgram(program);
    }
    for (GLuint shader : shaders)
        if (shader) glDeleteShader(shader);
    ClearGLErrors();
    return linked == GL_TRUE;
}

void ProjectedGridOpenGL::LogShaderErrors(unsigned int object)
{
    DebugMessage(kShaderCompileError);
    LogGLInfoLog(object);
}

bool ProjectedGridOpenGL::LinkProgram(unsigned int& program, unsigned int vertexShader,
                                      unsigned int fragmentShader, int* uniforms,
                                      int& vertexAttribute, bool isPatch)
{
    for (int i = 0; i < UNIFORM_COUNT; ++i) uniforms[i] = -1;
    vertexAttribute = -1;

    if (program == 0) {
        program = glCreateProgram();
        if (program == 0 && !isPatch) {
            std::fputs("programCast is zero.\n", stdout);
            std::fflush(stdout);
        }
    }

    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    if (userFunctionsShader) glAttachShader(program, userFunctionsShader);
    for (unsigned int shader : userShaders) glAttachShader(program, shader);

    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        ExplainWaveArrayLengths(ReadWaveArrayLengths("opengl"), [this, isPatch](const int* lengths) {
            return LinksWithLengths(isPatch, lengths);
        });
        DebugMessage("Failed to link shader program for OpenGL.");
        LogShaderErrors(program);
        return false;
    }

    const int* lookups = isPatch ? kPatchLookups : kGridLookups;
    const std::size_t lookupCount = isPatch ? sizeof(kPatchLookups) / sizeof(kPatchLookups[0])
                                            : sizeof(kGridLookups) / sizeof(kGridLookups[0]);
    for (std::size_t i = 0; i < lookupCount; ++i) {
        uniforms[lookups[i]] = glGetUniformLocation(program, kUniformNames[lookups[i]]);
    }
    if (breakingWaves) {
        for (int uniform : kBreakingLookups) {
            uniforms[uniform] = glGetUniformLocation(program, kUniformNames[uniform]);
        }
        // Breaking waves need every one of their constants; without them they are off for good.
        for (int uniform : kBreakingLookups) {
            if (uniforms[uniform] == -1) breakingWaves = false;
        }
        if (!breakingWaves) {
            for (int uniform : kBreakingLookups) uniforms[uniform] = -1;
        }
    }
    if (IsCoreRenderer()) vertexAttribute = glGetAttribLocation(program, "vertex");
    return true;
}

bool ProjectedGridOpenGL::LoadShaders()
{
    if (!environment) return false;
    ClearGLErrors();
    if (!CheckWaveArrayLengthsAreNotNegative(ReadWaveArrayLengths("opengl"))) return false;

    // Each shader is built afresh; programs that already exist are relinked in place.
    gridVertexShader = gridFragmentShader = userFunctionsShader = 0;
    patchVertexShader = patchFragmentShader = 0;
    if (!hasVertexArrays && HasGLExtension("GL_ARB_vertex_array_object") && glGenVertexArrays) {
        glGenVertexArrays(1, &vertexArray);
        hasVertexArrays = vertexArray != 0;
    }

    const bool fft = waterModelType != GERSTNER;
    gridVertexShader = LoadShader(GetOceanShaderFilename(environment, fft, false, false).c_str(), true);
    gridFragmentShader =
        LoadShader(GetOceanShaderFilename(environment, fft, true, false).c_str(), false);
    if (fft) {
        patchVertexShader =
            LoadShader(GetOceanShaderFilename(environment, true, false, true).c_str(), true);
        patchFragmentShader =
            LoadShader(GetOceanShaderFilename(environment, true, true, true).c_str(), false);
    }
    userFunctionsShader = LoadShader(GetUserFunctionsFilename().c_str(), false);
    ClearGLErrors();

    if (gridVertexShader && gridFragmentShader) {
        if (!LinkProgram(gridProgram, gridVertexShader, gridFragmentShader, gridUniforms,
                         gridVertexAttribute, false)) {
            return false;
        }
    }
    if (patchVertexShader && patchFragmentShader) {
        if (!LinkProgram(patchProgram, patchVertexShader, patchFragmentShader, patchUniforms,
                         patchVertexAttribute, true)) {
            return false;
        }
        // A breaking-wave constant missing from the patch program turns breaking waves off in
        // the grid program as well.
        if (!breakingWaves) {
            for (int uniform : kBreakingLookups) gridUniforms[uniform] = -1;
        }
    }
    return CheckGLError(kSourceFile, kCheckLoadShaders);
}

void ProjectedGridOpenGL::DeleteShaders()
{
    // Detach everything the grid attached, so that deleting the programs cannot leave the
    // library's shader objects alive.
    const unsigned int gridShaders[] = {gridVertexShader, gridFragmentShader, userFunctionsShader};
    const unsigned int patchShaders[] = {patchVertexShader, patchFragmentShader,
                                         userFunctionsShader};
    if (gridProgram) {
        for (unsigned int shader : gridShaders) {
            if (shader) glDetachShader(gridProgram, shader);
        }
    }
    if (patchProgram) {
        for (unsigned int shader : patchShaders) {
            if (shader) glDetachShader(patchProgram, shader);
        }
    }
    unsigned int* const shaders[] = {&gridVertexShader, &gridFragmentShader, &userFunctionsShader,
                                     &patchVertexShader, &patchFragmentShader};
    for (unsigned int* shader : shaders) {
        if (*shader) glDeleteShader(*shader);
        *shader = 0;
    }
    if (gridProgram) glDeleteProgram(gridProgram);
    gridProgram = 0;
    if (patchProgram) glDeleteProgram(patchProgram);
    patchProgram = 0;
    ResetUniformTables();
    gridVertexAttribute = -1;
    patchVertexAttribute = -1;
    // Detaching a shader that a failed link left unattached is harmless; drop its error.
    ClearGLErrors();
}

bool ProjectedGridOpenGL::ReloadShaders(const UserShaderList& shaders)
{
    if (!environment) return false;

    // Take the library's shader objects and the previous host objects out of the programs, but
    // keep the program objects: the water model, the lighting model and the wake manager hold
    // their names.
    const unsigned int gridShaders[] = {gridVertexShader, gridFragmentShader, userFunctionsShader};
    const unsigned int patchShaders[] = {patchVertexShader, patchFragmentShader,
                                         userFunctionsShader};
    if (gridProgram) {
        for (unsigned int shader : gridShaders) {
            if (shader) glDetachShader(gridProgram, shader);
        }
        for (unsigned int shader : userShaders) glDetachShader(gridProgram, shader);
    }
    if (patchProgram) {
        for (unsigned int shader : patchShaders) {
            if (shader) glDetachShader(patchProgram, shader);
        }
        for (unsigned int shader : userShaders) glDetachShader(patchProgram, shader);
    }
    unsigned int* const owned[] = {&gridVertexShader, &gridFragmentShader, &userFunctionsShader,
                                   &patchVertexShader, &patchFragmentShader};
    for (unsigned int* shader : owned) {
        if (*shader) glDeleteShader(*shader);
        *shader = 0;
    }
    // A host object that was never attached (its program failed to build) cannot be detached.
    ClearGLErrors();

    userShaders.assign(shaders.begin(), shaders.end());
    return LoadShaders();
}

ShaderHandle ProjectedGridOpenGL::GetShader()
{
    return reinterpret_cast<ShaderHandle>(static_cast<std::uintptr_t>(gridProgram));
}

ShaderHandle ProjectedGridOpenGL::GetPatchShader()
{
    return reinterpret_cast<ShaderHandle>(static_cast<std::uintptr_t>(patchProgram));
}

// ---------------------------------------------------------------------------------------------
// Buffers.

long long ProjectedGridOpenGL::StripIndexCount(long long n)
{
    if (n < 2 || n > kMaxGridSide) return -1;
    const long long count = (n - 1) * (n + 1) * 2;
    if (count > INT_MAX) return -1;
    return count;
}

bool ProjectedGridOpenGL::CreateGridBuffers(int n)
{
    ClearGLErrors();
    // Buffers of an earlier call are replaced.
    if (gridVertexBuffer) glDeleteBuffers(1, &gridVertexBuffer);
    if (gridIndexBuffer) glDeleteBuffers(1, &gridIndexBuffer);
    gridVertexBuffer = 0;
    gridIndexBuffer = 0;
    gridIndexCount = 0;

    const long long indexCount = StripIndexCount(n);
    if (indexCount < 0) {
        LogResolutionOutOfRange("Projected grid resolution", n);
        return false;
    }
    const std::size_t side = static_cast<std::size_t>(n);

    float* vertices = new (std::nothrow) float[side * side * 2];
    if (!vertices) {
        DebugMessage("Failed to allocate system memory for OpenGL vertex buffer");
        return false;
    }
    const double last = static_cast<double>(n - 1);
    for (std::size_t j = 0; j < side; ++j) {
        for (std::size_t i = 0; i < side; ++i) {
            float* v = vertices + (j * side + i) * 2;
            v[0] = static_cast<float>(2.0 * static_cast<double>(j) / last - 1.0);
            v[1] = static_cast<float>(2.0 * static_cast<double>(i) / last - 1.0);
        }
    }

    unsigned int* indices = new (std::nothrow) unsigned int[static_cast<std::size_t>(indexCount)];
    if (!indices) {
        delete[] vertices;
        DebugMessage("Failed to allocate system memory for OpenGL index buffer");
        return false;
    }
    FillStripIndices(indices, static_cast<unsigned int>(n));
    gridIndexCount = static_cast<int>(indexCount);

    gridVertexBuffer = CreateStaticBuffer(vertices, side * side * 2 * sizeof(float));
    gridIndexBuffer =
        CreateStaticBuffer(indices, static_cast<std::size_t>(indexCount) * sizeof(unsigned int));
    delete[] vertices;
    delete[] indices;
    return CheckGLError(kSourceFile, kCheckBuffers);
}

bool ProjectedGridOpenGL::CreateMeshBuffers()
{
    if (meshVertexBuffer) glDeleteBuffers(1, &meshVertexBuffer);
    if (meshIndexBuffer) glDeleteBuffers(1, &meshIndexBuffer);
    meshVertexBuffer = 0;
    meshIndexBuffer = 0;
    meshIndexCount = 0;
    if (!useMesh) return true;

    const int n = meshResolution;
    const long long indexCount = StripIndexCount(n);
    if (indexCount < 0) {
        LogResolutionOutOfRange("Near mesh resolution", n);
        return false;
    }
    const std::size_t side = static_cast<std::size_t>(n);

    float* vertices = new (std::nothrow) float[side * side * 4];
    if (!vertices) return false;

    const bool curved = IsCurved();
    const float step = 1.0f / static_cast<float>(n - 1);
    const float size = static_cast<float>(meshSize);
    const float radius = static_cast<float>(radii.x);
    for (std::size_t i = 0; i < side; ++i) {
        const float t = static_cast<float>(i) * step;
        const float r = t * t * t * size;
        const float drop = curved ? std::sqrt(radius * radius + r * r) - radius : 0.0f;
        for (std::size_t j = 0; j < side; ++j) {
            const float a = (static_cast<float>(j) * step) * 6.2831854820251465f;
            float* v = vertices + (i * side + j) * 4;
            v[0] = r * std::sin(a);
            v[1] = r * std::cos(a);
            v[2] = -drop;
            v[3] = 1.0f;
        }
    }

    unsigned int* indices = new (std::nothrow) unsigned int[static_cast<std::size_t>(indexCount)];
    if (!indices) {
        delete[] vertices;
        return false;
    }
    FillStripIndices(indices, static_cast<unsigned int>(n));
    meshIndexCount = static_cast<int>(indexCount);

    if (hasVertexArrays && meshVertexArray == 0) glGenVertexArrays(1, &meshVertexArray);
    meshVertexBuffer = CreateStaticBuffer(vertices, side * side * 4 * sizeof(float));
    meshIndexBuffer =
        CreateStaticBuffer(indices, static_cast<std::size_t>(indexCount) * sizeof(unsigned int));
    delete[] vertices;
    delete[] indices;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Constants.

void ProjectedGridOpenGL::UploadConstants(const int* u, const GridConstants& c, bool setWrapModes)
{
    Uniform1f(u[U_ANTI_ALIASING], static_cast<float>(c.antiAliasing));
    Uniform3f(u[U_CAMERA_POS], c.cameraPosition);
    UniformMatrix4(u[U_INV_MODELVIEW_PROJ], c.inverseModelViewProjection);
    UniformMatrix4(u[U_MODELVIEW], c.modelView);
    UniformMatrix4(u[U_PROJECTION], c.projection);
    if (c.hasModel) UniformMatrix4(u[U_MODEL_MATRIX], c.model);
    Uniform1f(u[U_DEPTH_OFFSET], c.depthOffset);
    UniformMatrix3(u[U_CUBE_MAP_MATRIX], c.cubeMapMatrix);
    UniformMatrix3(u[U_PLANAR_REFLECTION_MAP_MATRIX], c.planarReflectionMapMatrix);
    if (c.hasProjector) {
        lastProjector = c.projector;
        UniformMatrix4(u[U_GRID_SCALE], c.projector);
    }
    UniformMatrix3(u[U_BASIS], c.basis);
    UniformMatrix3(u[U_INV_BASIS], c.inverseBasis);
    Uniform1f(u[U_GRID_SIZE], c.gridSize);

    // The sea-floor height map, or the placeholder texture on its unit.
    glActiveTexture(GL_TEXTURE0 + kHeightMapUnit);
    const GLuint heightMap = GLNameFromTextureHandle(c.heightMap);
    if (heightMap) {
        glBindTexture(GL_TEXTURE_2D, heightMap);
        if (setWrapModes) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        Uniform1i(u[U_HEIGHT_MAP], kHeightMapUnit);
        Uniform1i(u[U_HAS_HEIGHT_MAP], 1);
        UniformMatrix4(u[U_HEIGHT_MAP_MATRIX], c.heightMapMatrix);
    } else {
        Uniform1i(u[U_HAS_HEIGHT_MAP], 0);
        Uniform1i(u[U_HEIGHT_MAP], kHeightMapUnit);
        glBindTexture(GL_TEXTURE_2D, placeholderTexture);
        UniformMatrix4(u[U_HEIGHT_MAP_MATRIX], Matrix4());
    }

    Uniform3f(u[U_FLOOR_PLANE_POINT], c.floorPlanePoint);
    Uniform3f(u[U_FLOOR_PLANE_NORMAL], c.floorPlaneNormal);
    Uniform1f(u[U_SEA_LEVEL], c.seaLevel);
    Uniform3f(u[U_FOG_COLOR], c.fogColor);
    Uniform1f(u[U_FOG_DENSITY], c.fogDensity);
    Uniform1f(u[U_FOG_DENSITY_BELOW], c.fogDensityBelow);
    Uniform1f(u[U_PLANAR_HEIGHT], c.planarHeight);
    Uniform1f(u[U_PLANAR_REFLECTION_BLEND], c.planarReflectionBlend);
    if (c.breakingWaves) {
        const BreakingWavesParameters& b = c.breakers;
        Uniform1f(u[U_KEXP], b.kexp);
        Uniform1f(u[U_BREAKER_WAVELENGTH], b.wavelength);
        Uniform1f(u[U_BREAKER_WAVELENGTH_VARIANCE], b.wavelengthVariance);
        Uniform3f(u[U_BREAKER_DIRECTION], b.direction);
        Uniform1f(u[U_BREAKER_AMPLITUDE], b.amplitude);
        Uniform1f(u[U_BREAKER_PHASE_CONSTANT], b.phaseConstant);
        Uniform1f(u[U_SURGE_DEPTH], b.surgeDepth);
        Uniform1f(u[U_STEEPNESS_VARIANCE], b.steepnessVariance);
    }

    if (c.ellipsoid) {
        Uniform3f(u[U_NORTH_POLE], c.northPole);
        Uniform3f(u[U_NORTH], c.north);
        Uniform3f(u[U_EAST], c.east);
        Uniform3f(u[U_RADII], c.radii);
        if (u[U_ONE_OVER_RADII] != -1) {
            glUniform3f(u[U_ONE_OVER_RADII], c.oneOverRadii[0], c.oneOverRadii[1],
                        c.oneOverRadii[2]);
        }
    }
    if (u[U_PLANE] != -1) glUniform4f(u[U_PLANE], c.plane[0], c.plane[1], c.plane[2], c.plane[3]);
    if (c.ellipsoid && (!c.frameOnlyWithPlane || u[U_PLANE] != -1)) {
        Uniform1f(u[U_PLANAR_ADJUST], c.planarAdjust);
        if (u[U_REFERENCE_LOCATION] != -1) {
            glUniform3f(u[U_REFERENCE_LOCATION], c.referenceLocation[0], c.referenceLocation[1],
                        c.referenceLocation[2]);
        }
    }
}

bool ProjectedGridOpenGL::SetShaderConstants(bool aboveWater)
{
    if (!environment) return false;
    ClearGLErrors();
    glUseProgram(gridProgram);
    GridConstants constants;
    ComputeGridConstants(constants, false, aboveWater, nullptr, true);
    UploadConstants(gridUniforms, constants, true);
    return CheckGLError(kSourceFile, kCheckGridConstants);
}

bool ProjectedGridOpenGL::SetPatchShader(double time, int vertexStride, int vertexOffset,
                                         bool positionsAreDoubles, const Matrix4* model,
                                         bool aboveWater)
{
    patchConstantsSet = false;
    if (!environment) return false;
    glUseProgram(patchProgram);

    if (waterModel && lightingModel && wakeManager && patchProgram &&
        wakeManager->PrepPatchShaders(environment) && waterModel->PrepPatchShaders(time) &&
        lightingModel->PrepPatchShaders()) {
        patchConstantsSet = true;
        if (IsCoreRenderer() && patchVertexAttribute != -1) {
            const GLuint attribute = static_cast<GLuint>(patchVertexAttribute);
            glVertexAttribPointer(attribute, 3, positionsAreDoubles ? GL_DOUBLE : GL_FLOAT,
                                  GL_FALSE, vertexStride,
                                  BufferOffset(static_cast<std::uintptr_t>(vertexOffset)));
            glEnableVertexAttribArray(attribute);
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        ClearGLErrors();
        glUseProgram(patchProgram);
        GridConstants constants;
        ComputeGridConstants(constants, true, aboveWater, model,
                             patchUniforms[U_GRID_SCALE] != -1);
        UploadConstants(patchUniforms, constants, false);
    }
    return CheckGLError(kSourceFile, kCheckPatchConstants);
}

bool ProjectedGridOpenGL::UnsetPatchShader()
{
    glUseProgram(0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing.

void ProjectedGridOpenGL::Draw(double time, bool depthWrite, bool aboveWater)
{
    // The near mesh is shaded by the patch program; without one the grid is drawn instead.
    if (patchProgram && meshIndexCount > 0 && ShouldUseMesh()) {
        DrawMesh(time, depthWrite, aboveWater);
        return;
    }

    ClearGLErrors();
    const bool core = IsCoreRenderer();
    if (waterModel && lightingModel && wakeManager && gridProgram &&
        SetShaderConstants(aboveWater) && wakeManager->PrepShaders(environment) &&
        waterModel->PrepShaders(time) && lightingModel->PrepShaders()) {
        glUseProgram(gridProgram);
        if (gridVertexBuffer && gridIndexBuffer) {
            bool haveVertices = true;
            if (core) {
                glBindVertexArray(vertexArray);
                glBindBuffer(GL_ARRAY_BUFFER, gridVertexBuffer);
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gridIndexBuffer);
                if (gridVertexAttribute != -1) {
                    const GLuint attribute = static_cast<GLuint>(gridVertexAttribute);
                    glVertexAttribPointer(attribute, 2, GL_FLOAT, GL_FALSE, 8, BufferOffset(0));
                    glEnableVertexAttribArray(attribute);
                } else {
                    haveVertices = false;
                }
            } else {
                glBindBuffer(GL_ARRAY_BUFFER, gridVertexBuffer);
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gridIndexBuffer);
                glEnableClientState(GL_VERTEX_ARRAY);
                glVertexPointer(2, GL_FLOAT, 0, BufferOffset(0));
            }

            // The grid winds clockwise seen from above.
            SetSurfaceState(GL_CW, depthWrite);
            if (haveVertices) {
                glDrawElements(GL_TRIANGLE_STRIP, gridIndexCount, GL_UNSIGNED_INT, BufferOffset(0));
            }
            ResetSurfaceState();
            UnbindSurfaceBuffers(core);
        }
        glUseProgram(0);
    }
    CheckGLError(kSourceFile, kCheckDraw);
}

void ProjectedGridOpenGL::SetSurfaceState(unsigned int frontFace, bool depthWrite)
{
    if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    if (doubleSided) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
    }
    glFrontFace(frontFace);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (alphaMask) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

void ProjectedGridOpenGL::ResetSurfaceState()
{
    if (alphaMask) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void ProjectedGridOpenGL::UnbindSurfaceBuffers(bool core)
{
    if (core) {
        glBindVertexArray(0);
    } else {
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ProjectedGridOpenGL::DrawMesh(double time, bool depthWrite, bool aboveWater)
{
    if (!environment) return;
    const bool core = IsCoreRenderer();
    if (core) glBindVertexArray(meshVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, meshVertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshIndexBuffer);
    if (!core) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(4, GL_FLOAT, 0, BufferOffset(0));
    }

    Matrix4 model;
    ComputeMeshMatrix(model);
    // Shading needs every component; without them (or when an upload fails) the mesh is skipped
    // like the grid, never drawn unshaded.
    const bool shaded = SetPatchShader(time, 16, 0, false, &model, aboveWater) &&
                        patchConstantsSet && (!core || patchVertexAttribute != -1);

    if (shaded) {
        // The mesh winds counter-clockwise seen from above; the grid's draw leaves GL_CW set.
        SetSurfaceState(GL_CCW, depthWrite);
        glDrawElements(GL_TRIANGLE_STRIP, meshIndexCount, GL_UNSIGNED_INT, BufferOffset(0));
        ResetSurfaceState();
    }
    UnbindSurfaceBuffers(core);

    UnsetPatchShader();
    glUseProgram(0);
    CheckGLError(kSourceFile, kCheckDraw);
}

// ---------------------------------------------------------------------------------------------
// State.

bool ProjectedGridOpenGL::PushState()
{
    ClearGLErrors();
    if (environment && environment->GetRenderer() == OPENGL_2) {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        savedPrograms.push_back(program);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
    }
    return CheckGLError(kSourceFile, kCheckPushState);
}

bool ProjectedGridOpenGL::PopState()
{
    ClearGLErrors();
    if (environment && environment->GetRenderer() == OPENGL_2) {
        if (!savedPrograms.empty()) {
            glUseProgram(static_cast<GLuint>(savedPrograms.back()));
            savedPrograms.pop_back();
        }
        glPopAttrib();
        glPopClientAttrib();
    }
    return CheckGLError(kSourceFile, kCheckPopState);
}

bool ProjectedGridOpenGL::SetDefaultState()
{
    if (!environment) return false;

    if (IsCoreRenderer()) {
        if (glBindVertexArray) glBindVertexArray(0);
        if (glBindBuffer) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_DITHER);
        glDisable(GL_COLOR_LOGIC_OP);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_POINT);
        glDisable(GL_POLYGON_SMOOTH);
        glDisable(GL_SCISSOR_TEST);
        if (hasMultisample) glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        return true;
    }

    glDisable(GL_ALPHA_TEST);
    glDisable(GL_AUTO_NORMAL);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glDisable(GL_FOG);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    glDisable(GL_LIGHT2);
    glDisable(GL_LIGHT3);
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_SMOOTH);
    const GLenum disabled[] = {
        GL_LINE_STIPPLE,       GL_COLOR_LOGIC_OP,     GL_INDEX_LOGIC_OP,    GL_NORMALIZE,
        GL_POINT_SMOOTH,       GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_FILL,
        GL_POLYGON_OFFSET_POINT, GL_POLYGON_SMOOTH,   GL_POLYGON_STIPPLE,   GL_SCISSOR_TEST,
        GL_TEXTURE_1D,         GL_TEXTURE_2D,         GL_TEXTURE_GEN_S,     GL_TEXTURE_GEN_T,
        GL_TEXTURE_GEN_R,      GL_TEXTURE_GEN_Q};
    for (GLenum capability : disabled) glDisable(capability);

    GLint clipPlanes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &clipPlanes);
    for (GLint i = 0; i < clipPlanes; ++i) glDisable(static_cast<GLenum>(GL_CLIP_PLANE0 + i));

    glFrontFace(GL_CCW);
    if (hasMultisample) glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (glBindBuffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    if (units <= 0) units = 1;
    if (glActiveTexture) {
        for (GLint unit = 0; unit < units; ++unit) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            glDisable(GL_TEXTURE_RECTANGLE);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_3D);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    if (glClientActiveTexture) glClientActiveTexture(GL_TEXTURE0);

    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_FOG_COORD_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    if (hasUnifiedMemory) glDisableClientState(GL_VERTEX_ATTRIB_ARRAY_UNIFIED_NV);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Teardown.

ProjectedGridOpenGL::~ProjectedGridOpenGL()
{
    if (hasVertexArrays && vertexArray && glDeleteVertexArrays) glDeleteVertexArrays(1, &vertexArray);
    if (glDeleteBuffers) {
        if (gridVertexBuffer) glDeleteBuffers(1, &gridVertexBuffer);
        if (gridIndexBuffer) glDeleteBuffers(1, &gridIndexBuffer);
    }
    if (hasVertexArrays && meshVertexArray && glDeleteVertexArrays) {
        glDeleteVertexArrays(1, &meshVertexArray);
    }
    if (glDeleteBuffers) {
        if (meshVertexBuffer) glDeleteBuffers(1, &meshVertexBuffer);
        if (meshIndexBuffer) glDeleteBuffers(1, &meshIndexBuffer);
    }
    if (placeholderTexture) glDeleteTextures(1, &placeholderTexture);
    if (glDeleteShader && glDeleteProgram && glDetachShader) DeleteShaders();
    userShaders.clear();
    userShaders.shrink_to_fit();
    savedPrograms.clear();
    savedPrograms.shrink_to_fit();
}

} // namespace Wavora
