// The API-neutral base of the ocean surface an Ocean draws.
//
// A regular N x N grid of points spanning [-1, 1] x [-1, 1] is mapped by the projector matrix onto
// the part of the screen where sea can appear; the vertex shader turns each point into a view ray
// and meets the sea with it. When the camera is low, a camera-centred polar mesh is drawn instead.
//
// This class holds:
// - the settings every renderer's grid shares, read once from the configuration by Initialize;
// - the local frame: the ellipsoid radii, the basis that takes world vectors to local (east,
//   north, up) coordinates, the pole axis and the north and east vectors;
// - the links to the water model and the lighting model (both owned) and the wake manager (not
//   owned) that the renderer subclasses drive while drawing;
// - the geometry against the undisplaced sea surface: the projector matrix and horizon, ray
//   intersections with the sea plane or the sea-level ellipsoid, the camera's side of the surface,
//   the sea-floor plane and the placement of the near mesh.
//
// The renderer subclasses add shaders, buffers and drawing. The Ocean uses this class directly for
// NO_RENDERER, where it draws nothing. It includes no graphics header: shader handles are opaque,
// pointer-sized values (ShaderHandle).
//
// Conventions: matrices are stored row by row and act on row vectors (v x M); `basis` maps world
// vectors to local ones, `inverseBasis` (its transpose) maps local vectors back to world ones.
// Screen space is normalised device coordinates after the division by w.
//
// No lock: the Ocean calls the grid under its own mutex.
#ifndef WAVORA_PROJECTED_GRID_H
#define WAVORA_PROJECTED_GRID_H

#include <vector>

#include "GridConstants.h"
#include "Matrix3.h"
#include "Matrix4.h"
#include "MemObject.h"
#include "Vector3.h"
#include "Vector4.h"
#include "WaterModel.h"
#include "WavoraAllocator.h"
#include "WavoraTypes.h"

namespace Wavora {

class Environment;
class FFTWaterModel;
class OceanLightingModel;
class WakeManager;

// c x floor(a / c); a is returned unchanged when c is 0, and -1e-5 < a < 0 counts as 0 so that
// rounding just below a multiple does not drop a whole step.
double FloorToMultiple(double a, double c);

class ProjectedGrid : public MemObject {
public:
    // The host's own shader objects (OpenGL shader names) linked into the grid programs.
    typedef std::vector<unsigned int, WavoraAllocator<unsigned int> > UserShaderList;

    // Settings at their presets, an identity frame, no environment and no components.
    // breakingWaves: the Ocean's enable-breaking-waves flag.
    explicit ProjectedGrid(bool breakingWaves);

    // ---------------------------------------------------------------------------------------
    // Virtual operations, in this order. Subclasses call the base Initialize first.

    // Stores the environment, type and resolution, reads the settings (lengths divided by the
    // environment's world units) and builds the frame of the coordinate system. A null
    // environment returns false and changes nothing.
    virtual bool Initialize(Environment* env, WaterModelType type, int resolution);
    // Deletes the water model and the lighting model (through their virtual destructors). The
    // wake manager belongs to the Ocean and is not touched.
    virtual ~ProjectedGrid();
    // Binds the patch shader for host geometry; false in the base (there is no shader).
    virtual bool SetPatchShader(double time, int vertexStride, int vertexOffset,
                                bool positionsAreDoubles, const Matrix4* model, bool aboveWater);
    virtual bool UnsetPatchShader();
    // Draws the surface; nothing in the base.
    virtual void Draw(double time, bool depthWrite, bool aboveWater);
    // The grid and patch shaders; null in the base.
    virtual ShaderHandle GetShader();
    virtual ShaderHandle GetPatchShader();
    // Direct3D 9 device-loss notifications; nothing in the base.
    virtual void D3D9DeviceLost();
    virtual void D3D9DeviceReset();
    // Render-state save, reset and restore around drawing; false in the base.
    virtual bool PushState();
    virtual bool PopState();
    virtual bool SetDefaultState();
    // Rebuilds the shaders with the host's shader objects; true in the base.
    virtual bool ReloadShaders(const UserShaderList& userShaders);

    // ---------------------------------------------------------------------------------------
    // Components.

    // Hands over the water model; the grid owns it from now on and deletes it in its destructor.
    // The model held before is NOT deleted here: whoever replaces a model (the Ocean when it
    // rebuilds a failed one) deletes the old one itself. Null detaches the current model without
    // deleting it.
    void SetWaterModel(WaterModel* model);
    // The same contract for the lighting model.
    void SetLightingModel(OceanLightingModel* model) { lightingModel = model; }
    // The Ocean's wake manager; not owned.
    void SetWakeManager(WakeManager* manager) { wakeManager = manager; }

    WaterModel* GetWaterModel() const { return waterModel; }
    // The water model as an FFT water model: null without a model and for other kinds (cast once,
    // when the model is handed over, for the queries that run on every call).
    FFTWaterModel* GetFFTWaterModel() const { return fftWaterModel; }
    OceanLightingModel* GetLightingModel() const { return lightingModel; }
    WakeManager* GetWakeManager() const { return wakeManager; }
    Environment* GetEnvironment() const { return environment; }

    // ---------------------------------------------------------------------------------------
    // Local frame.

    // World to local (east, north, up): v x basis = (v . east, v . north, v . up).
    const Matrix3& GetBasis() const { return basis; }
    // Local to world: the transpose of the basis.
    const Matrix3& GetInverseBasis() const { return inverseBasis; }
    // The ellipsoid's polar axis: (0, 0, 1) for z-up, (0, 1, 0) for y-up curved worlds; zero for
    // flat worlds.
    const Vector3& GetPoleAxis() const { return poleAxis; }
    // Ellipsoid radii in world units (zero for flat worlds), without the sea level.
    const Vector3& GetRadii() const { return radii; }
    // The north and east unit vectors of the latest ComputeNorthEast.
    const Vector3& GetNorth() const { return north; }
    const Vector3& GetEast() const { return east; }

    int GetResolution() const { return resolution; }
    WaterModelType GetWaterModelType() const { return static_cast<WaterModelType>(waterModelType); }
    bool GetBreakingWaves() const { return breakingWaves; }

    // Curved worlds only, every frame: rebuilds the basis from the ellipsoid's outward normal at
    // the camera (up), east = pole x up and north = up x east. Directly above a pole, where
    // pole x up vanishes, east falls back to (1, 0, 0) x up as in ComputeNorthEast. Does nothing
    // for flat worlds, without an environment, or for a camera at the ellipsoid's centre.
    void UpdateBasis();

    // Writes `north` and `east` for the given up direction: east = pole x up, north = up x east,
    // both normalised. When up is parallel to the pole (or there is no pole axis, as on flat
    // worlds) the reference (1, 0, 0) replaces the pole. poleUsed receives the axis used.
    void ComputeNorthEast(const Vector3& up, Vector3& poleUsed);

    // ---------------------------------------------------------------------------------------
    // Sea floor (stored in the water model).

    // The water depth; floorNormal receives the model's floor normal (or the environment's up
    // vector when that is zero). Without a water model: 0, floorNormal untouched.
    float GetDepth(Vector3& floorNormal);
    // The floor slope value (slopeAngle receives the down-slope direction). Without a water
    // model: 0 and slopeAngle 0.
    float GetFloorSlope(float& slopeAngle);
    // Stores the depth, the floor normal (expected normalised), a slope value of 0 and the
    // down-slope direction angle in the water model. Nothing is stored without a water model.
    void SetDepth(float depth, const Vector3& floorNormal);

    // ---------------------------------------------------------------------------------------
    // Projector and horizon.

    // The projector ("gridScale"): rotates the grid square so that its rows follow the horizon,
    // scales it to cover every screen corner plus a margin for waves of maxWaveHeight, and centres
    // it just below the horizon. "max-allowable-displacement" is read again on every call. Always
    // writes out: the identity without an environment, or when a sea hit projects to w = 0.
    void ComputeProjectorMatrix(Matrix4& out, double maxWaveHeight);
    // The screen point just below the middle of the horizon line and the line's tilt (radians,
    // negative when the horizon rises to the right). True when the sea-level surface crosses the
    // far rectangle of the view in exactly two points; the outputs are written only then.
    bool ComputeHorizon(Vector3& horizonPoint, double& tilt) const;

    // ---------------------------------------------------------------------------------------
    // Intersections with the undisplaced sea surface: the flat plane at the sea level, or the
    // ellipsoid of radii + sea level. Segments are A + t B (callers pass w = 1 for both).

    // Crossing of the segment with the plane at sea level minus offset (0 < t < 1), moved along
    // the plane normal onto the sea-level plane, w = 1. out is untouched on a miss.
    bool IntersectSeaPlane(const Vector4& a, const Vector4& b, Vector4& out, double offset) const;
    // Crossing of origin + u direction (0 <= u <= 1) with the ellipsoid of radii + sea level +
    // offset: the near crossing, or the far one from inside. out is written whenever the line
    // meets the ellipsoid ((0, 0, 0) when it does not); untouched for a zero radius.
    bool IntersectSeaEllipsoid(const Vector3& origin, const Vector3& direction, Vector3& out,
                               double offset) const;
    // Nearest crossing of the ray (any length) with the ellipsoid of radii + sea level + offset;
    // false when the ray points away from the centre or misses.
    bool ProjectToEllipsoid(const Vector3& origin, const Vector3& direction, Vector3& out,
                            double offset) const;
    // Segment against the ellipsoid: the crossing of the offset surface, moved along the radial
    // direction of the sea-level crossing onto the plane at that crossing's distance from the
    // centre (with offset 0, simply the sea-level crossing). w = 1; out untouched on a miss.
    bool IntersectEllipsoidSegment(const Vector4& a, const Vector4& b, Vector4& out,
                                   double offset) const;

    // The point where the ray from point along direction (within "intersection-vector-length")
    // meets the sea. hit is written also on a miss ((0, 0, 0)).
    bool Intersect(const Vector3& point, const Vector3& direction, Vector3& hit) const;
    // True when the sea lies below the camera (within "intersection-vector-length-above-water").
    bool IsAboveWater() const;
    // The sea-floor plane below the camera: the surface point under (or, from below the water,
    // above) the camera lowered by the depth along up, and the floor normal. False when no
    // surface is found, with point 1000 units below the camera and normal = up.
    bool GetFloorPlane(Vector3& point, Vector3& normal);

    // The per-frame shader constants of the grid (patch false) or of the patch shader (patch
    // true) into out, for a camera above or below the water. model is the host's model matrix of
    // the patch (null: identity). withProjector: compute the projector (always for the grid; the
    // patch only when its program uses it). Updates north and east on curved worlds. False, with
    // out untouched, without an environment.
    bool ComputeGridConstants(GridConstants& out, bool patch, bool aboveWater,
                              const Matrix4* model, bool withProjector);

    // Whether the near mesh replaces the grid: "use-mesh" is set and the camera is lower than
    // "mesh-switch-altitude" (flat worlds: its local up coordinate, sea level not subtracted).
    bool ShouldUseMesh() const;
    // The near mesh's model matrix: local (x east, y north, z up) to world, centred on the camera
    // snapped down to whole FFT patches at the sea level (flat worlds), or on the surface point
    // below the camera relative to the camera (curved worlds). Call after ShouldUseMesh is true.
    void ComputeMeshMatrix(Matrix4& out) const;

    ProjectedGrid(const ProjectedGrid&) = delete;
    ProjectedGrid& operator=(const ProjectedGrid&) = delete;

protected:
    // Fields, in this order.
    int resolution;                    // grid vertices per side
    Environment* environment;          // the host settings; not owned
    Vector3 radii;                     // ellipsoid radii (curved worlds), world units
    Matrix3 basis;                     // world to local (east, north, up)
    Matrix3 inverseBasis;              // local to world; the transpose of basis
    Vector3 poleAxis;                  // polar axis (curved worlds); zero for flat worlds
    Vector3 north;                     // written by ComputeNorthEast
    Vector3 east;                      // written by ComputeNorthEast
    WaterModel* waterModel;            // owned
    FFTWaterModel* fftWaterModel;      // waterModel as an FFT water model, or null
    OceanLightingModel* lightingModel; // owned
    WakeManager* wakeManager;          // not owned
    double antiAliasing;               // "grid-anti-aliasing"; shader constant "antiAliasing"
    int waterModelType;                // the type given to Initialize
    bool wireframe;                    // draw the surface as lines
    float planarHeight;                // "grid-planar-height" / world units
    double maxAllowableDisplacement;   // "max-allowable-displacement": cap of the projector margin
    float planarAdjust;                // "planar-adjust" / world units (curved worlds)
    float planarReflectionBlend;       // shader constant "planarReflectionBlend"
    bool breakingWaves;                // breaking waves wanted (cleared by grids lacking them)
    float depthOffset;                 // shader constant "depthOffset"
    double horizonOffset;              // "grid-horizon-offset": screen nudge of the horizon point
    bool doubleSided;                  // "grid-double-sided": no back-face culling
    bool alphaMask;                    // "alpha-mask": the surface leaves destination alpha alone
    double intersectionVectorLength;                   // ray length of Intersect
    double intersectionVectorLengthAboveWater;         // ray length of IsAboveWater
    double intersectionVectorLengthProjection;         // ray length of the horizon's surface search
    float fftGridSizeX;                // "fft-grid-size-x" / world units: near-mesh snapping
    float fftGridSizeY;                // "fft-grid-size-y" / world units
    int meshResolution;                // "mesh-grid-resolution": vertices per ring and rings
    double meshSwitchAltitude;         // "mesh-switch-altitude"
    double meshSize;                   // "mesh-size": radius of the near mesh
    bool useMesh;                      // "use-mesh"

    // Whether the environment's coordinate system is an ellipsoid or a sphere.
    bool IsCurved() const;
    // The segment test of the coordinate system: the plane or the ellipsoid.
    bool IntersectSurface(const Vector4& a, const Vector4& b, Vector4& out, double offset) const;
};

} // namespace Wavora

#endif
