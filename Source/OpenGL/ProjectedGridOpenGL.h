// The projected grid of the OpenGL renderers (OPENGL_2 with GLSL 120, OPENGL_CORE_A/B/C with GLSL
// 150). It compiles and links the ocean's two GLSL programs, owns the grid and near-mesh buffers,
// fills the per-frame constants of both programs, draws the surface and saves and restores the
// host's GL state around the ocean's drawing.
//
// - The "grid" program draws the projected grid (and, with no patch program, nothing else). It is
//   built from the grid vertex and fragment shaders of the water model and coordinate system, the
//   user-functions shader and the host's own shader objects.
// - The "patch" program (FFT water models only) shades the host's own patch geometry and the
//   camera-centred near mesh.
// Every source is compiled with a generated header in front of it: the GLSL version line and the
// macros PROPELLER_WASH, KELVIN_WAKES, BREAKING_WAVES, HDR and the three wake-array lengths.
//
// The water model, the lighting model and the wake manager receive the two program names at their
// initialisation (GetShader, GetPatchShader) and upload their own uniforms into them. Reloading the
// shaders relinks the SAME program objects, so the names those components hold stay valid.
//
// Every GL call beyond OpenGL 1.1 goes through the library's own entry points (GLFunctions.h).
// Every call needs the host's GL context current on the calling thread; the Ocean calls the grid
// under its mutex.
#ifndef WAVORA_PROJECTED_GRID_OPENGL_H
#define WAVORA_PROJECTED_GRID_OPENGL_H

#include <string>
#include <vector>

#include "Matrix4.h"
#include "ProjectedGrid.h"
#include "WavoraAllocator.h"
#include "WavoraTypes.h"

namespace Wavora {

class ProjectedGridOpenGL : public ProjectedGrid {
public:
    // The uniforms the grid and patch programs are asked for, in the order of the grid program's
    // lookups. PATCH_MODEL_MATRIX exists in the patch program only; the eight breaking-wave
    // uniforms are looked up only while breaking waves are wanted.
    enum Uniform {
        U_INV_MODELVIEW_PROJ = 0,
        U_PLANE,
        U_RADII,
        U_ONE_OVER_RADII,
        U_BASIS,
        U_INV_BASIS,
        U_NORTH_POLE,
        U_NORTH,
        U_EAST,
        U_CAMERA_POS,
        U_GRID_SIZE,
        U_GRID_SCALE,
        U_ANTI_ALIASING,
        U_FOG_COLOR,
        U_FOG_DENSITY,
        U_FOG_DENSITY_BELOW,
        U_CUBE_MAP_MATRIX,
        U_PLANAR_REFLECTION_MAP_MATRIX,
        U_FLOOR_PLANE_POINT,
        U_FLOOR_PLANE_NORMAL,
        U_PLANAR_HEIGHT,
        U_PLANAR_ADJUST,
        U_REFERENCE_LOCATION,
        U_HAS_HEIGHT_MAP,
        U_HEIGHT_MAP,
        U_HEIGHT_MAP_MATRIX,
        U_SEA_LEVEL,
        U_PLANAR_REFLECTION_BLEND,
        U_MODELVIEW,
        U_PROJECTION,
        U_DEPTH_OFFSET,
        // Breaking waves.
        U_KEXP,
        U_BREAKER_WAVELENGTH,
        U_BREAKER_WAVELENGTH_VARIANCE,
        U_BREAKER_DIRECTION,
        U_BREAKER_AMPLITUDE,
        U_BREAKER_PHASE_CONSTANT,
        U_SURGE_DEPTH,
        U_STEEPNESS_VARIANCE,
        // Patch program only.
        U_MODEL_MATRIX,
        UNIFORM_COUNT
    };

    // The GLSL name of a uniform ("invModelviewProj", ...); null outside the range.
    static const char* GetUniformName(int uniform);

    typedef std::vector<int, WavoraAllocator<int> > ProgramStack;

    // breakingWaves: the Ocean's enable-breaking-waves flag. userShaders: the host's shader objects
    // (copied; linked into both programs, never deleted by the grid). Every GL name starts at 0 and
    // every uniform location at -1.
    ProjectedGridOpenGL(bool breakingWaves, const UserShaderList& userShaders);

    // Releases every GL object of the grid (the context must be current), then the base deletes
    // the water model and the lighting model. The host's shader objects are not deleted.
    ~ProjectedGridOpenGL() override;

    // The base set-up, the extension flags, the GL version test ("OpenGL 2.0 capabilities not
    // present on this system."), the grid buffers, the shaders, the near-mesh buffers and the 1 x 1
    // placeholder texture that stands in for a missing height map. False at the first failure.
    bool Initialize(Environment* env, WaterModelType type, int resolution) override;

    // Binds the patch program for the host's geometry (positions: stride and offset in bytes,
    // floats or doubles; model: object to world) and fills its constants, then lets the wake
    // manager, the water model and the lighting model fill theirs. True unless a GL error is
    // pending at the end.
    bool SetPatchShader(double time, int vertexStride, int vertexOffset, bool positionsAreDoubles,
                        const Matrix4* model, bool aboveWater) override;
    // glUseProgram(0); true.
    bool UnsetPatchShader() override;

    // Draws the projected grid, or the near mesh when the camera is below the mesh switch
    // altitude and there is a patch program to shade it. Draws nothing while a component is
    // missing or refuses its upload.
    void Draw(double time, bool depthWrite, bool aboveWater) override;

    // The program names as opaque shader handles (0 when not built).
    ShaderHandle GetShader() override;
    ShaderHandle GetPatchShader() override;

    // OPENGL_2 only: saves the current program and the GL attribute stacks (all server attributes
    // and the client vertex-array state). The core renderers save nothing. True unless a GL error
    // (an attribute stack overflow, say) is pending.
    bool PushState() override;
    // Restores what PushState saved (the program first, then both attribute stacks).
    bool PopState() override;
    // Brings GL into the state the ocean shaders expect (per renderer). False only without an
    // environment.
    bool SetDefaultState() override;

    // Re-reads and recompiles every shader and relinks both programs with the host's new list of
    // shader objects. Programs that already exist keep their names. False when a link fails or a
    // GL error is pending.
    bool ReloadShaders(const UserShaderList& userShaders) override;

    // ---------------------------------------------------------------------------------------
    // Building blocks, public for the tests.

    // The generated header of every ocean source, as glShaderSource strings in order: the version
    // line(s) for the renderer, the optional feature macros and the three array lengths.
    // Kelvin wakes stay off with 8 or fewer texture image units.
    static std::vector<std::string> BuildShaderHeader(Renderer renderer, bool propellerWash,
                                                      bool kelvinWakes, bool breakingWaves,
                                                      bool hdr, int textureImageUnits,
                                                      int maxKelvinWakes, int maxCircularWaves,
                                                      int maxPropWashes);

    // Compiles one resource file with the generated header (configuration and GL limits read
    // now). A compiled shader object, or 0 when the file is missing or does not compile (the
    // compiler log is written to the debug output).
    unsigned int LoadShader(const char* fileName, bool isVertex);
    // Writes "GLSL error detected in projected grid!" and the info log of a shader or program.
    void LogShaderErrors(unsigned int object);
    // Compiles the shaders of the water model and coordinate system and links (or relinks) the
    // grid and patch programs, then looks up their uniforms. A shader that fails to compile only
    // leaves its program unbuilt; a failed link returns false.
    bool LoadShaders();
    // Deletes every shader object and both programs.
    void DeleteShaders();

    // Fills the grid program's per-frame constants. Leaves the grid program bound and texture
    // unit 5 active. False without an environment or with a GL error pending.
    bool SetShaderConstants(bool aboveWater);

    // The grid's N x N vertices and its one triangle strip; N below 2, or so large that the
    // vertex count or the 32-bit indices overflow, is refused with a log line.
    bool CreateGridBuffers(int n);
    // The near mesh ("use-mesh" only), with the same limits on "mesh-grid-resolution".
    bool CreateMeshBuffers();
    // Draws the near mesh with the patch program.
    void DrawMesh(double time, bool depthWrite, bool aboveWater);

    // Index counts of the projected grid's strip for N vertices per side: (N - 1)(N + 1) x 2; -1
    // when N is below 2 or the counts do not fit 32-bit indices and a GL size.
    static long long StripIndexCount(long long n);

    // ---------------------------------------------------------------------------------------
    // State, for the tests.

    int GetGridUniformLocation(int uniform) const;
    int GetPatchUniformLocation(int uniform) const;
    int GetGridVertexAttribute() const { return gridVertexAttribute; }
    int GetPatchVertexAttribute() const { return patchVertexAttribute; }
    unsigned int GetGridVertexBuffer() const { return gridVertexBuffer; }
    unsigned int GetGridIndexBuffer() const { return gridIndexBuffer; }
    int GetGridIndexCount() const { return gridIndexCount; }
    unsigned int GetMeshVertexBuffer() const { return meshVertexBuffer; }
    unsigned int GetMeshIndexBuffer() const { return meshIndexBuffer; }
    int GetMeshIndexCount() const { return meshIndexCount; }
    unsigned int GetPlaceholderTexture() const { return placeholderTexture; }
    unsigned int GetVertexArray() const { return vertexArray; }
    unsigned int GetMeshVertexArray() const { return meshVertexArray; }
    unsigned int GetGridVertexShader() const { return gridVertexShader; }
    unsigned int GetGridFragmentShader() const { return gridFragmentShader; }
    unsigned int GetUserFunctionsShader() const { return userFunctionsShader; }
    unsigned int GetPatchVertexShader() const { return patchVertexShader; }
    unsigned int GetPatchFragmentShader() const { return patchFragmentShader; }
    const UserShaderList& GetUserShaders() const { return userShaders; }
    bool HasVertexArrays() const { return hasVertexArrays; }
    bool HasMultisample() const { return hasMultisample; }
    bool HasUnifiedMemory() const { return hasUnifiedMemory; }
    std::size_t GetSavedProgramCount() const { return savedPrograms.size(); }
    // The projector ("gridScale") of the latest SetShaderConstants or SetPatchShader.
    const Matrix4& GetLastProjector() const { return lastProjector; }

    ProjectedGridOpenGL(const ProjectedGridOpenGL&) = delete;
    ProjectedGridOpenGL& operator=(const ProjectedGridOpenGL&) = delete;

private:
    // Fields, in this order (GL names are GLuint, locations GLint).
    unsigned int gridVertexBuffer;
    unsigned int gridIndexBuffer;
    unsigned int placeholderTexture;
    unsigned int gridVertexShader;
    unsigned int gridFragmentShader;
    unsigned int userFunctionsShader;
    unsigned int patchVertexShader;
    unsigned int patchFragmentShader;
    unsigned int gridProgram;
    unsigned int patchProgram;
    int gridIndexCount;
    int gridUniforms[UNIFORM_COUNT];
    int gridVertexAttribute;
    int patchUniforms[UNIFORM_COUNT];
    int patchVertexAttribute;
    unsigned int vertexArray;
    bool hasUnifiedMemory;
    bool hasMultisample;
    bool hasVertexArrays;
    ProgramStack savedPrograms;
    UserShaderList userShaders;
    unsigned int meshVertexBuffer;
    unsigned int meshIndexBuffer;
    unsigned int meshVertexArray;
    int meshIndexCount;
    Matrix4 lastProjector;
    bool patchConstantsSet; // the latest SetPatchShader filled every component's constants

    bool IsCoreRenderer() const;
    void ResetUniformTables();
    // The generated header with the configured features and the given wave-array lengths (null:
    // the configured ones).
    std::vector<std::string> ShaderHeader(const int* lengths);
    // Whether the grid's (isPatch: the patch's) shaders compile and link, with the user shaders,
    // when the wave arrays have the given lengths. Nothing is logged and nothing kept.
    bool LinksWithLengths(bool isPatch, const int* lengths);
    // Builds (or relinks) one program from its two shaders; false when the link fails. Before the
    // failure lines, names the wave-array lengths the GL implementation cannot hold.
    bool LinkProgram(unsigned int& program, unsigned int vertexShader, unsigned int fragmentShader,
                     int* uniforms, int& vertexAttribute, bool isPatch);
    // Uploads constants computed by ComputeGridConstants into the grid's or the patch's
    // uniforms, binding the height map (or the placeholder) on unit 5; setWrapModes clamps the
    // height map's edges (the grid does, the patch leaves them to the host).
    void UploadConstants(const int* uniforms, const GridConstants& constants, bool setWrapModes);
    // Render state of a surface draw (grid or mesh): culling with the given front face, depth
    // test and writes, alpha blending, the alpha mask and wireframe settings; and its undoing.
    void SetSurfaceState(unsigned int frontFace, bool depthWrite);
    void ResetSurfaceState();
    // Unbinds the vertex array (core) or the client vertex array and index buffer, then the
    // vertex buffer.
    void UnbindSurfaceBuffers(bool core);
};

} // namespace Wavora

#endif
