#include "ParticleSystemOpenGL.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "GLErrorCheck.h"
#include "GLFunctions.h"
#include "WavoraMath.h"

namespace Wavora {

namespace {

const char* const kAttributeNames[ParticleSystemOpenGL::ATTRIBUTE_COUNT] = {
    "initialPosition", "initialVelocity", "size",      "startTime",
    "offsetX",         "offsetY",         "texCoordX", "texCoordY"};

const char* const kUniformNames[ParticleSystemOpenGL::UNIFORM_COUNT] = {
    "modelView",    "mvProj",       "time",            "g",
    "particleTexture", "lightColor", "transparency",   "cameraPos",
    "heightMap",    "hasHeightMap", "heightMapMatrix", "invSizeFactor",
    "refOffset",    "sunDirection", "sunColor"};

const char* const kSourceName = "Source\\ParticleSystemOpenGL";
// The numbers CheckGLError reports after this file's name, one per checked step.
const int kCheckSetUp = 123; // buffer and program set-up (Initialize, SetProgram)
const int kCheckEmit = 369; // a burst written into the ring (Emit)
const int kCheckEmitBatch = 308; // a batch written into the ring (EmitBatch)
const int kCheckDraw = 501; // a draw (Draw)

// Corner offsets (in units of the half size) and texture coordinates of the six vertices of a
// quad: two triangles, (-,-) (+,-) (-,+) and (+,-) (+,+) (-,+).
const float kQuadCorners[6][4] = {
    {-1.0f, -1.0f, 0.0f, 1.0f}, {1.0f, -1.0f, 1.0f, 1.0f}, {-1.0f, 1.0f, 0.0f, 0.0f},
    {1.0f, -1.0f, 1.0f, 1.0f},  {1.0f, 1.0f, 1.0f, 0.0f},  {-1.0f, 1.0f, 0.0f, 0.0f}};

// The largest buffer a particle system makes: its byte size and its vertex count must both fit
// the 32-bit sizes that GL draw calls and 32-bit hosts use.
const long long kMaxBufferBytes = INT_MAX;

// Zero-filled blocks uploaded one after the other to clear a new buffer without a temporary copy
// of its whole size.
const std::size_t kZeroBlockBytes = 64 * 1024;

const void* BufferOffset(std::size_t bytes)
{
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

unsigned int NameFromHandle(const void* handle)
{
    return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(handle));
}

} // namespace

const char* ParticleSystemOpenGL::GetAttributeName(int attribute)
{
    if (attribute < 0 || attribute >= ATTRIBUTE_COUNT) return nullptr;
    return kAttributeNames[attribute];
}

const char* ParticleSystemOpenGL::GetUniformName(int uniform)
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return nullptr;
    return kUniformNames[uniform];
}

bool ParticleSystemOpenGL::ChoosePointSprites(bool forced, float pointSizeMax)
{
    return forced || pointSizeMax > 256.0f;
}

bool ParticleSystemOpenGL::UsePointSprites()
{
    bool forced = false;
    Configuration::GetBoolValue("spray-force-point-sprites", forced);
    if (forced) return true;
    GLint pointSizeMax = 0;
    glGetIntegerv(GL_POINT_SIZE_MAX, &pointSizeMax);
    return ChoosePointSprites(false, static_cast<float>(pointSizeMax));
}

void ParticleSystemOpenGL::WriteParticle(const ParticleRecord& particle, float viewportWidth,
                                         bool pointSprites, float* vertices)
{
    const float sizeAttribute = particle.size * viewportWidth;
    float first[kFloatsPerVertex] = {particle.initialPosition[0],
                                     particle.initialPosition[1],
                                     particle.initialPosition[2],
                                     particle.initialVelocity[0],
                                     particle.initialVelocity[1],
                                     particle.initialVelocity[2],
                                     sizeAttribute,
                                     particle.startTime,
                                     0.0f,
                                     0.0f,
                                     0.0f,
                                     0.0f};
    if (pointSprites) {
        std::memcpy(vertices, first, sizeof(first));
        return;
    }

    // Half the particle's size in world units: the size attribute brought back by the same
    // viewport width.
    const float half = sizeAttribute * (1.0f / viewportWidth) * 0.5f;
    for (int v = 0; v < 6; ++v) {
        first[8] = kQuadCorners[v][0] * half;
        first[9] = kQuadCorners[v][1] * half;
        first[10] = kQuadCorners[v][2];
        first[11] = kQuadCorners[v][3];
        std::memcpy(vertices + v * kFloatsPerVertex, first, sizeof(first));
    }
}

ParticleSystemOpenGL::ParticleSystemOpenGL(Environment* env)
    : ParticleSystem(env), texture(0), vertexBuffer(0), vertexArray(0), program(0), shader(0),
      maxParticles(0), pointSprites(false), verticesPerParticle(6)
{
    for (int i = 0; i < ATTRIBUTE_COUNT; ++i) attributes[i] = -1;
    for (int i = 0; i < UNIFORM_COUNT; ++i) uniforms[i] = -1;
}

ParticleSystemOpenGL::~ParticleSystemOpenGL()
{
    if (vertexArray && glDeleteVertexArrays) glDeleteVertexArrays(1, &vertexArray);
    vertexArray = 0;
    if (vertexBuffer && glDeleteBuffers) glDeleteBuffers(1, &vertexBuffer);
    vertexBuffer = 0;
}

int ParticleSystemOpenGL::GetAttributeLocation(int attribute) const
{
    if (attribute < 0 || attribute >= ATTRIBUTE_COUNT) return -1;
    return attributes[attribute];
}

int ParticleSystemOpenGL::GetUniformLocation(int uniform) const
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return -1;
    return uniforms[uniform];
}

bool ParticleSystemOpenGL::IsCoreRenderer() const
{
    if (!environment) return false;
    const Renderer renderer = environment->GetRenderer();
    return renderer == OPENGL_CORE_A || renderer == OPENGL_CORE_B || renderer == OPENGL_CORE_C;
}

float ParticleSystemOpenGL::ReadViewportWidth()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // An empty viewport would make every size infinite; take it as one pixel wide.
    const float width = viewport[2] > 0 ? static_cast<float>(viewport[2]) : 1.0f;
    inverseViewportWidth = 1.0f / width;
    return width;
}

bool ParticleSystemOpenGL::ResolveLocations()
{
    for (int i = 0; i < ATTRIBUTE_COUNT; ++i) {
        attributes[i] = program ? glGetAttribLocation(program, kAttributeNames[i]) : -1;
    }
    bool complete = true;
    for (int i = 0; i < UNIFORM_COUNT; ++i) {
        uniforms[i] = program ? glGetUniformLocation(program, kUniformNames[i]) : -1;
        if (i < REQUIRED_UNIFORM_COUNT && uniforms[i] == -1) complete = false;
    }
    return complete;
}

bool ParticleSystemOpenGL::Initialize(void* textureHandle, ShaderHandle shaderHandle,
                                      int particleCount, ProjectedGrid* projectedGrid)
{
    return Initialize(NameFromHandle(textureHandle), NameFromHandle(shaderHandle), particleCount,
                      projectedGrid);
}

bool ParticleSystemOpenGL::Initialize(unsigned int textureName, unsigned int programName,
                                      int particleCount, ProjectedGrid* projectedGrid)
{
    if (!textureName || !programName || !projectedGrid) return false;

    // The capacity comes from the configuration: refuse one whose buffer could not be described
    // to GL before anything is stored or allocated.
    const bool sprites = UsePointSprites();
    const int vertices = sprites ? 1 : 6;
    const long long bytes =
        static_cast<long long>(particleCount) * vertices * static_cast<long long>(kBytesPerVertex);
    if (particleCount < 0 || bytes > kMaxBufferBytes) {
        DebugMessage("Particle count out of range; no particle buffer was created.");
        return false;
    }

    // A second initialisation replaces the buffer of the first.
    if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
    vertexBuffer = 0;

    grid = projectedGrid;
    maxParticles = particleCount;
    program = programName;
    shader = programName;
    texture = textureName;

    pointSprites = sprites;
    ClearGLErrors();
    verticesPerParticle = vertices;

    // Vertex array objects: through the extension, or as core functionality on a core renderer.
    const bool wantVertexArray =
        glGenVertexArrays && (HasGLExtension("GL_ARB_vertex_array_object") || IsCoreRenderer());

    // The buffer starts zero-filled, so that slots no emission has written yet draw nothing.
    bool bufferOk = false;
    glGenBuffers(1, &vertexBuffer);
    if (vertexBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
        bufferOk = glGetError() == GL_NO_ERROR;
        if (bufferOk && bytes > 0) {
            const std::size_t total = static_cast<std::size_t>(bytes);
            const std::size_t blockBytes = total < kZeroBlockBytes ? total : kZeroBlockBytes;
            unsigned char* zeros = new (std::nothrow) unsigned char[blockBytes]();
            if (zeros) {
                for (std::size_t done = 0; done < total; done += blockBytes) {
                    const std::size_t part = total - done < blockBytes ? total - done : blockBytes;
                    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(done),
                                    static_cast<GLsizeiptr>(part), zeros);
                }
                delete[] zeros;
                bufferOk = glGetError() == GL_NO_ERROR;
            } else {
                bufferOk = false;
            }
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (!bufferOk) {
        DebugMessage("Could not create the particle buffer.");
        if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
        vertexBuffer = 0;
        maxParticles = 0;
    }

    if (wantVertexArray && !vertexArray) glGenVertexArrays(1, &vertexArray);

    if (!ResolveLocations()) {
        DebugMessage("Expected particle uniforms not found.");
        return false;
    }

    return CheckGLError(kSourceName, kCheckSetUp) && bufferOk;
}

bool ParticleSystemOpenGL::SetProgram(unsigned int programName)
{
    program = programName;
    shader = programName;
    if (!programName) {
        ResolveLocations();
        return false;
    }
    ClearGLErrors();
    const bool complete = ResolveLocations();
    if (!complete) DebugMessage("Expected particle uniforms not found.");
    return CheckGLError(kSourceName, kCheckSetUp) && complete;
}

void ParticleSystemOpenGL::Emit(double time, const Vector3* direction, float directionVariation,
                                float speed, float speedVariation, const Vector3* position,
                                float positionVariation, float size, float sizeVariation)
{
    ClearGLErrors();
    BeginEmit(time, positionVariation, speed, speedVariation);
    const float viewportWidth = ReadViewportWidth();

    if (!vertexBuffer || maxParticles <= 0) return;

    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    void* mapped = glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
    if (!mapped) {
        DebugMessage("Could not map particle buffer.");
    } else {
        RandomNumberGenerator* random = environment ? environment->GetRandomNumberGenerator() : nullptr;
        if (random && direction && position) {
            Vector3 origin, offset;
            SplitCameraPosition(origin, offset);
            float* out = static_cast<float*>(mapped);
            float vertices[6 * kFloatsPerVertex];
            const std::size_t particleFloats =
                static_cast<std::size_t>(verticesPerParticle) * kFloatsPerVertex;
            for (int i = 0; i < maxParticles; ++i) {
                ParticleRecord particle;
                if (!GenerateParticle(time, origin, *position, true, *direction,
                                      directionVariation, speed, speedVariation,
                                      positionVariation, size, sizeVariation, particle)) {
                    break;
                }
                WriteParticle(particle, viewportWidth, pointSprites, vertices);
                std::memcpy(out + static_cast<std::size_t>(i) * particleFloats, vertices,
                            particleFloats * sizeof(float));
            }
        }
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    CheckGLError(kSourceName, kCheckEmit);
}

void ParticleSystemOpenGL::EmitBatch(double time, const ParticlePositionList* positions,
                                     const Vector3* direction, float directionVariance,
                                     float velocity, float velocityVariance,
                                     float positionVariance, float size, float sizeVariance)
{
    ClearGLErrors();
    BeginEmitBatch(time);
    const float viewportWidth = ReadViewportWidth();
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);

    const std::size_t available = positions ? positions->size() : 0;
    const int batchSize = available > static_cast<std::size_t>(INT_MAX)
                              ? INT_MAX
                              : static_cast<int>(available);
    int firstSlot = 0;
    const int count = ReserveBatch(batchSize, maxParticles, firstSlot);

    if (count > 0 && vertexBuffer && direction) {
        const std::size_t particleFloats =
            static_cast<std::size_t>(verticesPerParticle) * kFloatsPerVertex;
        float* vertices = new (std::nothrow) float[static_cast<std::size_t>(count) * particleFloats];
        if (!vertices) {
            DebugMessage("Could not map particle buffer.");
        } else {
            RandomNumberGenerator* random =
                environment ? environment->GetRandomNumberGenerator() : nullptr;
            if (random) {
                Vector3 origin, offset;
                SplitCameraPosition(origin, offset);
                int written = 0;
                for (; written < count; ++written) {
                    ParticleRecord particle;
                    if (!GenerateParticle(time, origin, (*positions)[written], false, *direction,
                                          directionVariance, velocity, velocityVariance,
                                          positionVariance, size, sizeVariance, particle)) {
                        break;
                    }
                    WriteParticle(particle, viewportWidth, pointSprites,
                                  vertices + static_cast<std::size_t>(written) * particleFloats);
                }
                const std::size_t particleBytes =
                    static_cast<std::size_t>(verticesPerParticle) * kBytesPerVertex;
                if (written > 0) {
                    glBufferSubData(GL_ARRAY_BUFFER,
                                    static_cast<GLintptr>(static_cast<std::size_t>(firstSlot) *
                                                          particleBytes),
                                    static_cast<GLsizeiptr>(static_cast<std::size_t>(written) *
                                                            particleBytes),
                                    vertices);
                }
            }
            delete[] vertices;
        }
    }

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    CheckGLError(kSourceName, kCheckEmitBatch);
}

bool ParticleSystemOpenGL::Draw(double time)
{
    if (!environment || !shader) return false;

    ClearGLErrors();
    glUseProgram(program);

    ParticleDrawValues values;
    GetDrawValues(time, values);

    if (uniforms[U_MODEL_VIEW] != -1)
        glUniformMatrix4fv(uniforms[U_MODEL_VIEW], 1, GL_FALSE, ToFloatMatrix4(values.modelView));
    if (uniforms[U_MV_PROJ] != -1) {
        glUniformMatrix4fv(uniforms[U_MV_PROJ], 1, GL_FALSE,
                           ToFloatMatrix4(values.modelViewProjection));
    }
    if (uniforms[U_TIME] != -1) glUniform1f(uniforms[U_TIME], values.time);
    if (uniforms[U_G] != -1) {
        glUniform3f(uniforms[U_G], static_cast<float>(values.gravity.x),
                    static_cast<float>(values.gravity.y), static_cast<float>(values.gravity.z));
    }
    if (uniforms[U_CAMERA_POS] != -1) {
        glUniform3f(uniforms[U_CAMERA_POS], static_cast<float>(values.cameraPosition.x),
                    static_cast<float>(values.cameraPosition.y),
                    static_cast<float>(values.cameraPosition.z));
    }
    if (uniforms[U_REF_OFFSET] != -1) {
        glUniform3f(uniforms[U_REF_OFFSET], static_cast<float>(values.referenceOffset.x),
                    static_cast<float>(values.referenceOffset.y),
                    static_cast<float>(values.referenceOffset.z));
    }
    if (uniforms[U_LIGHT_COLOR] != -1) {
        glUniform4f(uniforms[U_LIGHT_COLOR], values.lightColor[0], values.lightColor[1],
                    values.lightColor[2], values.lightColor[3]);
    }
    if (uniforms[U_PARTICLE_TEXTURE] != -1) glUniform1i(uniforms[U_PARTICLE_TEXTURE], 0);
    if (uniforms[U_TRANSPARENCY] != -1) glUniform1f(uniforms[U_TRANSPARENCY], values.transparency);

    // The directional light, for programs that light their spray with the sun as well.
    if (uniforms[U_SUN_DIRECTION] != -1) {
        const Vector3& direction = environment->GetLightDirection();
        glUniform3f(uniforms[U_SUN_DIRECTION], static_cast<float>(direction.x),
                    static_cast<float>(direction.y), static_cast<float>(direction.z));
    }
    if (uniforms[U_SUN_COLOR] != -1) {
        const Vector3& color = environment->GetLightColor();
        glUniform3f(uniforms[U_SUN_COLOR], static_cast<float>(color.x),
                    static_cast<float>(color.y), static_cast<float>(color.z));
    }

    if (values.hasHeightMap) {
        glActiveTexture(GL_TEXTURE5);
        glBindTexture(GL_TEXTURE_2D, GLNameFromTextureHandle(values.heightMap));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (uniforms[U_HEIGHT_MAP] != -1) glUniform1i(uniforms[U_HEIGHT_MAP], 5);
        if (uniforms[U_HAS_HEIGHT_MAP] != -1) glUniform1i(uniforms[U_HAS_HEIGHT_MAP], 1);
        if (uniforms[U_HEIGHT_MAP_MATRIX] != -1) {
            glUniformMatrix4fv(uniforms[U_HEIGHT_MAP_MATRIX], 1, GL_FALSE,
                               ToFloatMatrix4(values.heightMapMatrix));
        }
        if (uniforms[U_INV_SIZE_FACTOR] != -1)
            glUniform1f(uniforms[U_INV_SIZE_FACTOR], values.inverseViewportWidth);
    } else if (uniforms[U_HAS_HEIGHT_MAP] != -1) {
        glUniform1i(uniforms[U_HAS_HEIGHT_MAP], 0);
    }

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);

    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, pureAdditiveBlend ? GL_ONE : GL_ONE_MINUS_SRC_COLOR);
    glDepthMask(GL_FALSE);

    if (vertexBuffer) {
        const bool core = IsCoreRenderer();
        if (core) {
            glBindVertexArray(vertexArray);
        } else {
            if (pointSprites) {
                glEnable(GL_POINT_SPRITE);
                glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
            }
            glEnableClientState(GL_VERTEX_ARRAY);
        }

        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);

        // The six arrays every particle has, then the quad's texture coordinates. An attribute
        // the program does not use has no location and is left alone.
        struct ArraySpec {
            int attribute;
            int components;
            std::size_t offset;
        };
        const ArraySpec arrays[ATTRIBUTE_COUNT] = {
            {A_INITIAL_POSITION, 3, 0}, {A_INITIAL_VELOCITY, 3, 12}, {A_SIZE, 1, 24},
            {A_START_TIME, 1, 28},      {A_OFFSET_X, 1, 32},         {A_OFFSET_Y, 1, 36},
            {A_TEX_COORD_X, 1, 40},     {A_TEX_COORD_Y, 1, 44}};
        const bool texCoords = !pointSprites && attributes[A_TEX_COORD_X] != -1 &&
                               attributes[A_TEX_COORD_Y] != -1;
        const int arrayCount = texCoords ? ATTRIBUTE_COUNT : A_TEX_COORD_X;
        for (int i = 0; i < arrayCount; ++i) {
            const int location = attributes[arrays[i].attribute];
            if (location < 0) continue;
            glVertexAttribPointer(static_cast<GLuint>(location), arrays[i].components, GL_FLOAT,
                                  GL_FALSE, kBytesPerVertex, BufferOffset(arrays[i].offset));
            glEnableVertexAttribArray(static_cast<GLuint>(location));
        }

        glEnable(GL_DEPTH_TEST);
        if (pointSprites) glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glDisable(GL_CULL_FACE);

        if (alphaMask) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glDrawArrays(pointSprites ? GL_POINTS : GL_TRIANGLES, 0,
                     verticesPerParticle * maxParticles);
        if (alphaMask) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

        // The arrays are disabled while the vertex array object that holds them is still bound:
        // with none bound, a core context refuses the calls.
        for (int i = 0; i < arrayCount; ++i) {
            const int location = attributes[arrays[i].attribute];
            if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
        }

        if (core) {
            glBindVertexArray(0);
        } else {
            glDisable(GL_POINT_SPRITE);
            glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 0);
            glDisableClientState(GL_VERTEX_ARRAY);
        }

        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    } else {
        // Nothing to draw: leave blending and depth writes as every draw leaves them.
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }

    glUseProgram(0);
    return CheckGLError(kSourceName, kCheckDraw);
}

} // namespace Wavora
