// The particle system of the OpenGL renderers (OPENGL_2 with GLSL 120, OPENGL_CORE_A/B/C with GLSL
// 150).
//
// It keeps its particles in one OpenGL vertex buffer, either as point sprites (one vertex per
// particle) or as quads (six vertices per particle: two triangles whose vertices carry the corner
// offsets and texture coordinates the particle shader needs to face the quad towards the camera),
// and draws them with the particle program of its owner (the spray manager or the wake manager).
// The emission steps, the random draws and the ring rule are those of the ParticleSystem base.
//
// Vertex layout (48 bytes, 12 tightly packed floats, one per vertex):
//
//   byte  attribute          floats  content
//   0     "initialPosition"  3       start position minus the origin of SplitCameraPosition
//   12    "initialVelocity"  3       start velocity
//   24    "size"             1       particle size x viewport width in pixels
//   28    "startTime"        1       emission time minus the particle time base
//   32    "offsetX"          1       quad corner offset in world units (0 for point sprites)
//   36    "offsetY"          1       quad corner offset in world units (0 for point sprites)
//   40    "texCoordX"        1       quad texture coordinate (0 for point sprites)
//   44    "texCoordY"        1       quad texture coordinate (0 for point sprites)
//
// Every GL call beyond OpenGL 1.1 goes through the library's own entry points (GLFunctions.h), and
// every call needs the host's GL context current on the calling thread.
#ifndef WAVORA_PARTICLE_SYSTEM_OPENGL_H
#define WAVORA_PARTICLE_SYSTEM_OPENGL_H

#include "ParticleSystem.h"

namespace Wavora {

class ParticleSystemOpenGL : public ParticleSystem {
public:
    // The vertex attributes of the particle program, in lookup order.
    enum Attribute {
        A_INITIAL_POSITION = 0, // "initialPosition"
        A_INITIAL_VELOCITY,     // "initialVelocity"
        A_SIZE,                 // "size"
        A_START_TIME,           // "startTime"
        A_OFFSET_X,             // "offsetX"
        A_OFFSET_Y,             // "offsetY"
        A_TEX_COORD_X,          // "texCoordX"
        A_TEX_COORD_Y,          // "texCoordY"
        ATTRIBUTE_COUNT
    };

    // The uniforms of the particle program, in lookup order. Every one of the first
    // REQUIRED_UNIFORM_COUNT must be active in the program; the two sun uniforms are optional
    // (the spray is lit by the ambient colour alone in a program without them).
    enum Uniform {
        U_MODEL_VIEW = 0,     // "modelView": mat4, the camera matrix without its translation
        U_MV_PROJ,            // "mvProj": mat4, modelView x projection
        U_TIME,               // "time": float, the draw time minus the particle time base
        U_G,                  // "g": vec3, the gravity vector (world units per second squared)
        U_PARTICLE_TEXTURE,   // "particleTexture": sampler2D on unit 0
        U_LIGHT_COLOR,        // "lightColor": vec4, the ambient colour with alpha 1
        U_TRANSPARENCY,       // "transparency": float
        U_CAMERA_POS,         // "cameraPos": vec3, the camera position
        U_HEIGHT_MAP,         // "heightMap": sampler2D on unit 5
        U_HAS_HEIGHT_MAP,     // "hasHeightMap": int (or bool)
        U_HEIGHT_MAP_MATRIX,  // "heightMapMatrix": mat4, world to height-map texture
        U_INV_SIZE_FACTOR,    // "invSizeFactor": float, 1 / viewport width (with a height map)
        U_REF_OFFSET,         // "refOffset": vec3, camera minus the particle origin
        REQUIRED_UNIFORM_COUNT,
        U_SUN_DIRECTION = REQUIRED_UNIFORM_COUNT, // "sunDirection": vec3, towards the sun
        U_SUN_COLOR,                              // "sunColor": vec3, the directional light
        UNIFORM_COUNT
    };

    // GLSL names of the attributes and uniforms above; null outside the range.
    static const char* GetAttributeName(int attribute);
    static const char* GetUniformName(int uniform);

    static const int kFloatsPerVertex = 12;
    static const int kBytesPerVertex = 48;

    // Whether particle buffers hold point sprites: true when "spray-force-point-sprites" (bool,
    // preset false) is set, otherwise when GL_POINT_SIZE_MAX exceeds 256 (256 itself means
    // quads). The spray and wake managers choose their shader header ("#define POINT_SPRITES")
    // with it, so shaders and buffers always agree. Needs a current context.
    static bool UsePointSprites();
    // The decision above for a given key value and point-size limit (for tests).
    static bool ChoosePointSprites(bool forced, float pointSizeMax);

    // Writes the vertices of one particle (1 with point sprites, 6 for a quad) into 'vertices'
    // (kFloatsPerVertex floats per vertex). The size attribute is particle.size x viewportWidth;
    // a quad's corners lie at +-h with h = size attribute x (1 / viewportWidth) x 0.5, computed in
    // float, and carry the texture coordinates (0,1) (1,1) (0,0) (1,1) (1,0) (0,0).
    static void WriteParticle(const ParticleRecord& particle, float viewportWidth,
                              bool pointSprites, float* vertices);

    // Runs the base constructor; no texture, buffers, program or capacity yet, quads.
    explicit ParticleSystemOpenGL(Environment* env);

    // Deletes the vertex array and the vertex buffer (the context must be current).
    ~ParticleSystemOpenGL() override;

    // texture: the spray texture's GL name (TextureHandleFromGLName), not owned; shader: the
    // particle program's GL name (cast to a ShaderHandle), not owned. Fails, storing nothing, when
    // texture, program or grid is null, or when the capacity is negative or too large for a GL
    // buffer. Otherwise creates the zero-filled vertex buffer (and a vertex array object where
    // available), resolves the attribute and uniform locations and returns false (after logging
    // "Expected particle uniforms not found.") when a required uniform is missing, or when a GL
    // error is pending; the system still emits and draws in both of those cases.
    bool Initialize(void* texture, ShaderHandle shader, int maxParticles,
                    ProjectedGrid* grid) override;
    // The same with plain GL names (write literal zeros as 0u to pick this overload).
    bool Initialize(unsigned int textureName, unsigned int programName, int maxParticles,
                    ProjectedGrid* grid);

    // One burst (see ParticleSystem::Emit): rewrites the whole buffer through a write-only mapping.
    void Emit(double time, const Vector3* direction, float directionVariation, float speed,
              float speedVariation, const Vector3* position, float positionVariation, float size,
              float sizeVariation) override;

    // One particle per position at the ring cursor (see ParticleSystem::EmitBatch); uploads only
    // the written range.
    void EmitBatch(double time, const ParticlePositionList* positions, const Vector3* direction,
                   float directionVariance, float velocity, float velocityVariance,
                   float positionVariance, float size, float sizeVariance) override;

    // Draws the whole buffer with the particle program: blending on (ONE, ONE or
    // ONE_MINUS_SRC_COLOR), depth test on, depth writes and face culling off during the draw.
    // Afterwards (with a buffer) depth testing and face culling are ENABLED, whatever they were
    // before; in every case blending is disabled, depth writes are on, the program is 0, no vertex
    // array or array buffer is bound and texture unit 0 is active. False when there is no
    // environment or program, or when a GL error is pending.
    bool Draw(double time) override;

    // Hands a new particle program to the system (after the owner rebuilt its shaders) and
    // resolves its locations again. A zero name leaves the system without a program (Draw then
    // returns false). Returns false when the program lacks a required uniform.
    bool SetProgram(unsigned int programName);

    // State, for owners and tests.
    unsigned int GetTexture() const { return texture; }
    unsigned int GetProgram() const { return program; }
    unsigned int GetVertexBuffer() const { return vertexBuffer; }
    unsigned int GetVertexArray() const { return vertexArray; }
    int GetMaxParticles() const { return maxParticles; }
    bool IsUsingPointSprites() const { return pointSprites; }
    int GetVerticesPerParticle() const { return verticesPerParticle; }
    int GetAttributeLocation(int attribute) const;
    int GetUniformLocation(int uniform) const;
    float GetInverseViewportWidth() const { return inverseViewportWidth; }

    ParticleSystemOpenGL(const ParticleSystemOpenGL&) = delete;
    ParticleSystemOpenGL& operator=(const ParticleSystemOpenGL&) = delete;

private:
    // Looks up every attribute and uniform of 'program'; false when a required uniform is absent.
    bool ResolveLocations();
    // Reads GL_VIEWPORT and stores 1 / its width; returns the width (at least 1).
    float ReadViewportWidth();
    bool IsCoreRenderer() const;

    // Fields, in this order.
    unsigned int texture;            // spray texture (not owned)
    int attributes[ATTRIBUTE_COUNT]; // attribute locations, -1 = absent
    int uniforms[UNIFORM_COUNT];     // uniform locations, -1 = absent
    unsigned int vertexBuffer;       // owned, 0 = none
    unsigned int vertexArray;        // owned, 0 = none
    unsigned int program;            // particle program (not owned)
    unsigned int shader;             // the same program; Draw refuses to run while it is 0
    int maxParticles;
    bool pointSprites;
    int verticesPerParticle;         // 1 with point sprites, else 6
};

} // namespace Wavora

#endif
