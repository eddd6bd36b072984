#include "WakeManagerOpenGL.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "Allocator.h"
#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFTWaterModelOpenGL.h"
#include "GLErrorCheck.h"
#include "GLFunctions.h"
#include "GLShaderLoader.h"
#include "GLShaderLog.h"
#include "GerstnerWaterModelOpenGL.h"
#include "OceanLightingModelOpenGL.h"
#include "ParticleSystemOpenGL.h"
#include "ProjectedGrid.h"
#include "ResourceLoader.h"
#include "ShaderFilenames.h"
#include "TGALoader.h"

namespace Wavora {

namespace {

const char* const kSourceName = "Source\\WakeManagerOpenGL";
const char* const kShaderCompileError = "GLSL error detected in wake manager!\n";
// The numbers CheckGLError reports after this file's name, one per checked step.
const int kCheckLoadShader = 195; // compiling one particle shader (LoadShader)
const int kCheckSetUp = 378; // textures, particle program and look-ups (Initialize)
const int kCheckGridUploads = 607; // the wake uploads to the grid program (PrepShaders)
const int kCheckPatchUploads = 639; // the wake uploads to the patch program (PrepPatchShaders)

const char* const kCircularWaveFormats[WakeManagerOpenGL::CIRCULAR_WAVE_MEMBER_COUNT] = {
    "circularWaves[%d].amplitude", "circularWaves[%d].radius", "circularWaves[%d].k",
    "circularWaves[%d].halfWavelength", "circularWaves[%d].position"};

const char* const kKelvinWakeFormats[WakeManagerOpenGL::KELVIN_WAKE_MEMBER_COUNT] = {
    "wakes[%d].amplitude", "wakes[%d].position", "wakes[%d].shipPosition"};

const char* const kPropWashFormats[WakeManagerOpenGL::PROP_WASH_MEMBER_COUNT] = {
    "washes[%d].propPosition", "washes[%d].washWidth", "washes[%d].deltaPos",
    "washes[%d].distFromSource", "washes[%d].washLength"};

// The order the wash members are looked up in.
const int kPropWashLookupOrder[WakeManagerOpenGL::PROP_WASH_MEMBER_COUNT] = {
    WakeManagerOpenGL::PW_DELTA_POS, WakeManagerOpenGL::PW_WASH_WIDTH,
    WakeManagerOpenGL::PW_PROP_POSITION, WakeManagerOpenGL::PW_DIST_FROM_SOURCE,
    WakeManagerOpenGL::PW_WASH_LENGTH};

GLuint ProgramName(ShaderHandle handle)
{
    return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(handle));
}

bool IsCoreRenderer(Renderer renderer)
{
    return renderer == OPENGL_CORE_A || renderer == OPENGL_CORE_B || renderer == OPENGL_CORE_C;
}

int* NewLocationArray(int elements, int members)
{
    if (elements <= 0) return nullptr;
    const std::size_t count = static_cast<std::size_t>(elements) * static_cast<std::size_t>(members);
    int* locations = new (std::nothrow) int[count];
    if (locations) {
        for (std::size_t i = 0; i < count; ++i) locations[i] = -1;
    }
    return locations;
}

void ClearLocations(int* locations, int elements, int members)
{
    if (!locations) return;
    for (int i = 0; i < elements * members; ++i) locations[i] = -1;
}

// Looks up the formatted member names of every element of one array in one program.
void LookUpArray(GLuint program, int* locations, int elements, int members,
                 const char* const* formats, const int* order)
{
    if (!locations || program == 0) return;
    char name[256];
    for (int i = 0; i < elements; ++i) {
        for (int m = 0; m < members; ++m) {
            const int member = order ? order[m] : m;
            std::snprintf(name, sizeof(name), formats[member], i);
            locations[i * members + member] = glGetUniformLocation(program, name);
        }
    }
}

int LocationAt(const int* locations, int elements, int members, int i, int member)
{
    if (!locations || i < 0 || i >= elements || member < 0 || member >= members) return -1;
    return locations[i * members + member];
}

void SetFloat(GLint location, float value)
{
    if (location != -1) glUniform1f(location, value);
}

void SetVector(GLint location, const float* v)
{
    if (location != -1) glUniform3f(location, v[0], v[1], v[2]);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and set-up.

WakeManagerOpenGL::WakeManagerOpenGL(double worldUnitsScale, ParticleSystemManager* particleSystems,
                                     const UserShaderList& shaders)
    : WakeManager(worldUnitsScale, particleSystems),
      vertexShader(0),
      fragmentShader(0),
      userFunctionsShader(0),
      program(0),
      circularWaveLocations(nullptr),
      patchCircularWaveLocations(nullptr),
      kelvinWakeLocations(nullptr),
      patchKelvinWakeLocations(nullptr),
      propWashLocations(nullptr),
      patchPropWashLocations(nullptr),
      doWakesLocation(-1),
      washLengthLocation(-1),
      displacementTextureLocation(-1),
      patchDoWakesLocation(-1),
      patchWashLengthLocation(-1),
      patchDisplacementTextureLocation(-1),
      sprayTexture(0),
      wakeTexture(0),
      userShaders(shaders.begin(), shaders.end())
{
}

WakeManagerOpenGL::~WakeManagerOpenGL()
{
    DeleteShaders();
    if (sprayTexture) glDeleteTextures(1, &sprayTexture);
    if (wakeTexture) glDeleteTextures(1, &wakeTexture);
    FreeLocationArrays();
}

void WakeManagerOpenGL::FreeLocationArrays()
{
    int** const arrays[] = {&circularWaveLocations, &patchCircularWaveLocations,
                            &kelvinWakeLocations,   &patchKelvinWakeLocations,
                            &propWashLocations,     &patchPropWashLocations};
    for (int** array : arrays) {
        delete[] *array;
        *array = nullptr;
    }
}

bool WakeManagerOpenGL::Initialize(ProjectedGrid* projectedGrid, const Matrix3* orientation,
                                   Environment* env)
{
    // 1. The base steps.
    if (!WakeManager::Initialize(projectedGrid, orientation, env)) return false;

    // 2. The array lengths (the shaders are sized by the same keys) and the location arrays.
    int kelvinWakes = 25;
    int circularWaves = 25;
    int propWashes = 25;
    Configuration::GetIntValue("max-wake-waves-opengl", kelvinWakes);
    Configuration::GetIntValue("max-circular-waves-opengl", circularWaves);
    Configuration::GetIntValue("max-prop-wash-opengl", propWashes);
    SetArrayLengths(circularWaves, kelvinWakes, propWashes);

    FreeLocationArrays();
    circularWaveLocations = NewLocationArray(maxCircularWaves, CIRCULAR_WAVE_MEMBER_COUNT);
    patchCircularWaveLocations = NewLocationArray(maxCircularWaves, CIRCULAR_WAVE_MEMBER_COUNT);
    kelvinWakeLocations = NewLocationArray(maxKelvinWakes, KELVIN_WAKE_MEMBER_COUNT);
    patchKelvinWakeLocations = NewLocationArray(maxKelvinWakes, KELVIN_WAKE_MEMBER_COUNT);
    propWashLocations = NewLocationArray(maxPropWashes, PROP_WASH_MEMBER_COUNT);
    patchPropWashLocations = NewLocationArray(maxPropWashes, PROP_WASH_MEMBER_COUNT);
    // An array that could not be made counts as empty.
    if (!circularWaveLocations || !patchCircularWaveLocations) {
        maxCircularWaves = 0;
    }
    if (!kelvinWakeLocations || !patchKelvinWakeLocations) maxKelvinWakes = 0;
    if (!propWashLocations || !patchPropWashLocations) maxPropWashes = 0;

    // 3. The particle program (a repeated set-up rebuilds it).
    DeleteShaders();
    if (!LoadShaders()) return false;

    // 4.-5. The spray texture.
    if (!LoadWakeTexture(&sprayTexture, "spray.tga", env)) {
        DebugMessage("Couldn't load spray texture");
        return false;
    }

    // 6. The spray particle systems.
    CreateSprayParticleSystems();

    // 7. The wake interference texture.
    if (!LoadWakeTexture(&wakeTexture, "wake-interference-normal-height.tga", env)) {
        DebugMessage("Couldn't load wake displacement texture");
        return false;
    }
    // GL_CLAMP blends the border colour into samples near the edges: make the border a level,
    // flat surface (normal (0, 0, 1), height 0.5), so that shaders that repeat the pattern
    // through their coordinates show no lines where the tiles meet.
    {
        GLint savedTexture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
        const GLfloat level[4] = {0.5f, 0.5f, 1.0f, 0.5f};
        glBindTexture(GL_TEXTURE_2D, wakeTexture);
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, level);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));
    }

    // 8. The uniform locations in the grid's programs.
    ResolveLocations();

    // 9.
    return CheckGLError(kSourceName, kCheckSetUp);
}

bool WakeManagerOpenGL::LoadWakeTexture(unsigned int* texture, const char* fileName,
                                        Environment* env)
{
    ResourceLoader* loader = env ? env->GetResourceLoader() : nullptr;
    if (!loader) return false;
    TGALoader image;
    if (!image.Load(fileName, loader)) return false;

    if (*texture) glDeleteTextures(1, texture);
    *texture = 0;

    GLint savedTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
    glGenTextures(1, texture);
    // GL_CLAMP exists only in compatibility contexts; the core renderers clamp to the edge.
    const int wrap = IsCoreRenderer(env->GetRenderer()) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    OceanLightingModelOpenGL::UploadImage(*texture, image, GL_UNSIGNED_BYTE, wrap, true);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));
    return true;
}

void WakeManagerOpenGL::CreateSprayParticleSystems()
{
    if (!environment) return;
    for (int i = 0; i < maxSprays; ++i) {
        ParticleSystem* existing = GetSprayParticleSystem(i);
        if (existing) {
            // A repeated set-up keeps the registered systems and gives them the new program.
            static_cast<ParticleSystemOpenGL*>(existing)->SetProgram(program);
            continue;
        }
        ParticleSystemOpenGL* system = new ParticleSystemOpenGL(environment);
        // A system without a program (the particle shaders did not build) refuses to set up and
        // draws nothing; the wakes themselves still reach the grid.
        system->Initialize(sprayTexture, program, sprayParticles, grid);
        SetSprayParticleSystem(i, system);
    }
}

void WakeManagerOpenGL::RefreshSprayParticleSystems()
{
    for (int i = 0; i < maxSprays; ++i) {
        ParticleSystem* system = GetSprayParticleSystem(i);
        if (!system) continue;
        ParticleSystemOpenGL* glSystem = static_cast<ParticleSystemOpenGL*>(system);
        if (glSystem->GetVertexBuffer() == 0) {
            // It never got set up (there was no program): set it up now.
            if (program) glSystem->Initialize(sprayTexture, program, sprayParticles, grid);
        } else {
            glSystem->SetProgram(program);
        }
    }
}

void WakeManagerOpenGL::ResolveLocations()
{
    GLuint gridProgram = 0;
    GLuint patchProgram = 0;
    if (grid) {
        // The grid may have rebuilt its programs since the last look-up.
        gridShader = grid->GetShader();
        patchShader = grid->GetPatchShader();
    }
    gridProgram = ProgramName(gridShader);
    patchProgram = ProgramName(patchShader);

    ClearLocations(circularWaveLocations, maxCircularWaves, CIRCULAR_WAVE_MEMBER_COUNT);
    ClearLocations(patchCircularWaveLocations, maxCircularWaves, CIRCULAR_WAVE_MEMBER_COUNT);
    ClearLocations(kelvinWakeLocations, maxKelvinWakes, KELVIN_WAKE_MEMBER_COUNT);
    ClearLocations(patchKelvinWakeLocations, maxKelvinWakes, KELVIN_WAKE_MEMBER_COUNT);
    ClearLocations(propWashLocations, maxPropWashes, PROP_WASH_MEMBER_COUNT);
    ClearLocations(patchPropWashLocations, maxPropWashes, PROP_WASH_MEMBER_COUNT);
    doWakesLocation = washLengthLocation = displacementTextureLocation = -1;
    patchDoWakesLocation = patchWashLengthLocation = patchDisplacementTextureLocation = -1;

    // Program 0 has no uniforms (and asking it is a GL error).
    LookUpArray(gridProgram, circularWaveLocations, maxCircularWaves, CIRCULAR_WAVE_MEMBER_COUNT,
                kCircularWaveFormats, nullptr);
    LookUpArray(patchProgram, patchCircularWaveLocations, maxCircularWaves,
                CIRCULAR_WAVE_MEMBER_COUNT, kCircularWaveFormats, nullptr);
    LookUpArray(gridProgram, kelvinWakeLocations, maxKelvinWakes, KELVIN_WAKE_MEMBER_COUNT,
                kKelvinWakeFormats, nullptr);
    LookUpArray(patchProgram, patchKelvinWakeLocations, maxKelvinWakes, KELVIN_WAKE_MEMBER_COUNT,
                kKelvinWakeFormats, nullptr);
    LookUpArray(gridProgram, propWashLocations, maxPropWashes, PROP_WASH_MEMBER_COUNT,
                kPropWashFormats, kPropWashLookupOrder);
    LookUpArray(patchProgram, patchPropWashLocations, maxPropWashes, PROP_WASH_MEMBER_COUNT,
                kPropWashFormats, kPropWashLookupOrder);

    if (gridProgram) {
        doWakesLocation = glGetUniformLocation(gridProgram, "doWakes");
        washLengthLocation = glGetUniformLocation(gridProgram, "washLength");
        displacementTextureLocation = glGetUniformLocation(gridProgram, "displacementTexture");
    }
    if (patchProgram) {
        patchDoWakesLocation = glGetUniformLocation(patchProgram, "doWakes");
        patchWashLengthLocation = glGetUniformLocation(patchProgram, "washLength");
        patchDisplacementTextureLocation = glGetUniformLocation(patchProgram, "displacementTexture");
    }
}

// ---------------------------------------------------------------------------------------------
// Particle shaders.

std::string WakeManagerOpenGL::BuildParticleShaderHeader(Renderer renderer, bool pointSprites)
{
    std::string header = IsCoreRenderer(renderer) ? "#version 150\n#define OPENGL32\n" : "#version 120\n";
    if (pointSprites) header += "#define POINT_SPRITES\n";
    return header;
}

bool WakeManagerOpenGL::UsePointSprites()
{
    return ParticleSystemOpenGL::UsePointSprites();
}

void WakeManagerOpenGL::LogShaderErrors(unsigned int object)
{
    DebugMessage(kShaderCompileError);
    LogGLInfoLog(object);
}

unsigned int WakeManagerOpenGL::LoadShader(const char* fileName, bool isVertex, Environment* env)
{
    if (!env) return 0;
    const std::vector<std::string> header = {
        BuildParticleShaderHeader(env->GetRenderer(), UsePointSprites())};
    const GLShaderReport report = {kSourceName, kCheckLoadShader, kShaderCompileError, true};
    return LoadGLShader(env, fileName, isVertex, header, report);
}

bool WakeManagerOpenGL::LoadShaders()
{
    ClearGLErrors();
    vertexShader = LoadShader(GetParticleShaderFilename(environment, false).c_str(), true, environment);
    fragmentShader =
        LoadShader(GetParticleShaderFilename(environment, true).c_str(), false, environment);
    userFunctionsShader = LoadShader(GetUserFunctionsFilename().c_str(), false, environment);

    // Without both stages there is no particle program: the spray particle systems then draw
    // nothing, while the wakes still reach the grid.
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
        // An unlinked program must not reach the spray particle systems: they draw nothing
        // without one.
        glDeleteProgram(program);
        program = 0;
        return false;
    }
    return true;
}

void WakeManagerOpenGL::DeleteShaders()
{
    unsigned int* const shaders[] = {&vertexShader, &fragmentShader, &userFunctionsShader};
    for (unsigned int* shaderObject : shaders) {
        if (!*shaderObject) continue;
        if (program) glDetachShader(program, *shaderObject);
        // Deleted with or without a program: a stage whose partner failed to compile is attached
        // nowhere and would otherwise never be freed.
        glDeleteShader(*shaderObject);
        *shaderObject = 0;
    }
    if (program) glDeleteProgram(program);
    program = 0;
}

ShaderHandle WakeManagerOpenGL::GetParticleShader()
{
    return reinterpret_cast<ShaderHandle>(static_cast<std::uintptr_t>(program));
}

bool WakeManagerOpenGL::ReloadShaders(const UserShaderList& shaders)
{
    DeleteShaders();
    userShaders.assign(shaders.begin(), shaders.end());
    const bool linked = LoadShaders();
    if (!environment) return linked;

    // The spray systems draw with the new particle program (none when it failed).
    RefreshSprayParticleSystems();

    // The grid has relinked its programs just before: every uniform may have moved.
    ClearGLErrors();
    ResolveLocations();
    const bool components = RefreshGridComponents();
    return linked && components;
}

bool WakeManagerOpenGL::RefreshGridComponents()
{
    if (!grid) return true;
    bool ok = true;
    WaterModel* water = grid->GetWaterModel();
    if (FFTWaterModelOpenGL* fft = dynamic_cast<FFTWaterModelOpenGL*>(water)) {
        ok = fft->ReloadShaders(grid->GetShader(), grid->GetPatchShader()) && ok;
    } else if (GerstnerWaterModelOpenGL* gerstner = dynamic_cast<GerstnerWaterModelOpenGL*>(water)) {
        ok = gerstner->ReloadShaders(grid->GetShader(), grid->GetPatchShader()) && ok;
    }
    OceanLightingModel* lighting = grid->GetLightingModel();
    if (OceanLightingModelOpenGL* glLighting = dynamic_cast<OceanLightingModelOpenGL*>(lighting)) {
        ok = glLighting->ReloadShaders(grid->GetShader(), grid->GetPatchShader()) && ok;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Per-frame uploads.

bool WakeManagerOpenGL::PrepShaders(Environment* env)
{
    return Upload(env, false, kCheckGridUploads);
}

bool WakeManagerOpenGL::PrepPatchShaders(Environment* env)
{
    return Upload(env, true, kCheckPatchUploads);
}

bool WakeManagerOpenGL::Upload(Environment* env, bool patch, int checkLine)
{
    if (!env) return false;
    // Not set up: there is nowhere to upload to.
    if (!environment) return false;

    ClearGLErrors();

    WakeUploadData data;
    if (!BuildUploadData(env, UPLOAD_OPENGL, data)) return false;

    const int* circular = patch ? patchCircularWaveLocations : circularWaveLocations;
    const int* kelvin = patch ? patchKelvinWakeLocations : kelvinWakeLocations;
    const int* washes = patch ? patchPropWashLocations : propWashLocations;

    const int circularCount = static_cast<int>(data.circularWaves.size());
    for (int i = 0; i < circularCount && i < maxCircularWaves && circular; ++i) {
        const CircularWaveUpload& wave = data.circularWaves[static_cast<std::size_t>(i)];
        const int* record = circular + i * CIRCULAR_WAVE_MEMBER_COUNT;
        SetFloat(record[CW_AMPLITUDE], wave.amplitude);
        SetFloat(record[CW_RADIUS], wave.radius);
        SetFloat(record[CW_K], wave.k);
        SetFloat(record[CW_HALF_WAVELENGTH], wave.halfWavelength);
        SetVector(record[CW_POSITION], wave.position);
    }

    const int kelvinCount = static_cast<int>(data.kelvinWakes.size());
    for (int i = 0; i < kelvinCount && i < maxKelvinWakes && kelvin; ++i) {
        const KelvinWakeUpload& wake = data.kelvinWakes[static_cast<std::size_t>(i)];
        const int* record = kelvin + i * KELVIN_WAKE_MEMBER_COUNT;
        SetFloat(record[KW_AMPLITUDE], wake.amplitude);
        SetVector(record[KW_POSITION], wake.position);
        SetVector(record[KW_SHIP_POSITION], wake.shipPosition);
    }

    const int washCount = static_cast<int>(data.propWashes.size());
    for (int i = 0; i < washCount && i < maxPropWashes && washes; ++i) {
        const PropWashUpload& wash = data.propWashes[static_cast<std::size_t>(i)];
        const int* record = washes + i * PROP_WASH_MEMBER_COUNT;
        SetVector(record[PW_DELTA_POS], wash.deltaPos);
        SetFloat(record[PW_WASH_WIDTH], wash.washWidth);
        SetVector(record[PW_PROP_POSITION], wash.propPosition);
        SetFloat(record[PW_DIST_FROM_SOURCE], wash.distFromSource);
        SetFloat(record[PW_WASH_LENGTH], wash.washLength);
    }

    const GLint doWakes = patch ? patchDoWakesLocation : doWakesLocation;
    if (doWakes != -1) glUniform1i(doWakes, data.doWakes ? 1 : 0);

    const GLint washLength = patch ? patchWashLengthLocation : washLengthLocation;
    if (washLength != -1) glUniform1f(washLength, data.washLength);

    const GLint texture = patch ? patchDisplacementTextureLocation : displacementTextureLocation;
    if (texture != -1 && wakeTexture) {
        glActiveTexture(GL_TEXTURE0 + kWakeTextureUnit);
        glBindTexture(GL_TEXTURE_2D, wakeTexture);
        glUniform1i(texture, kWakeTextureUnit);
    }

    return CheckGLError(kSourceName, checkLine);
}

// ---------------------------------------------------------------------------------------------
// State for the tests.

int WakeManagerOpenGL::GetCircularWaveLocation(int i, int member, bool patch) const
{
    return LocationAt(patch ? patchCircularWaveLocations : circularWaveLocations, maxCircularWaves,
                      CIRCULAR_WAVE_MEMBER_COUNT, i, member);
}

int WakeManagerOpenGL::GetKelvinWakeLocation(int i, int member, bool patch) const
{
    return LocationAt(patch ? patchKelvinWakeLocations : kelvinWakeLocations, maxKelvinWakes,
                      KELVIN_WAKE_MEMBER_COUNT, i, member);
}

int WakeManagerOpenGL::GetPropWashLocation(int i, int member, bool patch) const
{
    return LocationAt(patch ? patchPropWashLocations : propWashLocations, maxPropWashes,
                      PROP_WASH_MEMBER_COUNT, i, member);
}

} // namespace Wavora
