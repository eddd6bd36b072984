// The host's description of the scene its oceans live in: coordinate system, graphics API and
// device, resource loader, wind and swells, camera and projection, lights, fog and maps. Created
// and initialised once by the host, updated every frame, and read by every library component.
//
// The Environment also holds one reference to the process-wide configuration store, owns the
// default random-number generator and keeps a non-owning list of the oceans created on it.
#ifndef WAVORA_ENVIRONMENT_H
#define WAVORA_ENVIRONMENT_H

#include <vector>

#include "BreakingWavesParameters.h"
#include "Frustum.h"
#include "Matrix3.h"
#include "Matrix4.h"
#include "MemObject.h"
#include "RandomNumberGenerator.h"
#include "SwellDescription.h"
#include "Vector3.h"
#include "WavoraAllocator.h"
#include "WavoraTypes.h"
#include "WindFetch.h"

namespace Wavora {

class Ocean;
class ResourceLoader;

class Environment : public MemObject {
public:
    // Results of Initialize.
    enum InitializeResult {
        INITIALIZE_OK = 0,
        INITIALIZE_CONFIGURATION_NOT_LOADED = 1, // "Wavora.config" could not be loaded
        INITIALIZE_NULL_RESOURCE_LOADER = 2,     // no ResourceLoader was given
        INITIALIZE_NO_DEVICE = 3                 // a Direct3D renderer without a device
    };

    typedef std::vector<WindFetch, WavoraAllocator<WindFetch> > WindFetchList;
    typedef std::vector<SwellDescription, WavoraAllocator<SwellDescription> > SwellList;
    typedef std::vector<Ocean*, WavoraAllocator<Ocean*> > OceanList;

    // Defaults: FLAT_Z_UP, NO_RENDERER, no loader or device, world units 1, visibility 1e9 above
    // and 100 below the water, parallel loops on, identity map matrices, no frustum until
    // Initialize, and the default breaking-wave record. The owned default random generator is
    // created and installed as the current one.
    Environment();

    // Empties the wind list, releases this environment's configuration reference (if it holds
    // one), detaches every registered ocean, frees the frustum and deletes the owned generator. A
    // host-supplied generator is not touched. Delete the oceans first: an ocean whose environment
    // is gone may only be deleted.
    virtual ~Environment();

    // Stores the arguments (whatever follows), takes a reference to the configuration store and
    // loads "Wavora.config" through the loader, resolves the library's OpenGL entry points for an
    // OpenGL renderer (a context must be current), and reads the fog and visibility keys.
    // Returns one of InitializeResult. Call it once, before creating any Ocean; a repeated call
    // takes no second configuration reference and retries a configuration that failed to load.
    // The device is the host's IDirect3DDevice9* or ID3D11Device* (null for OpenGL and
    // NO_RENDERER); it is never owned.
    int Initialize(CoordinateSystem newCoordinateSystem, Renderer newRenderer,
                   ResourceLoader* loader, void* newDevice, bool newHdr);

    // ---------------------------------------------------------------------------------------
    // Per-frame state.

    // Sixteen doubles (see Matrix4). Stores the world-to-view matrix, derives the camera position
    // from its inverse and updates the frustum. A matrix equal to the stored one bit for bit
    // changes nothing; null, or a matrix with an element that is not finite (NaN or infinite), is
    // logged and ignored (the previous matrix stays).
    void SetCameraMatrix(const double* matrix);
    // Stores the view-to-clip matrix and updates the frustum. Null, or a matrix with an element
    // that is not finite, is logged and ignored.
    void SetProjectionMatrix(const double* matrix);

    // The direction towards the light (normalised when stored) and its colour, each component 0 to
    // 1; a colour out of range is logged and stored all the same.
    void SetDirectionalLight(const Vector3& direction, const Vector3& color);
    void SetAmbientLight(const Vector3& color);

    // The cube map reflected by the water and its orientation. Not owned.
    void SetEnvironmentMap(TextureHandle cubeMap, const Matrix3& orientation);

    // Height of the mean sea surface, added to the ellipsoid radii or the flat plane. A value that
    // is not finite is logged and ignored.
    void SetSeaLevel(double newSeaLevel);

    // ---------------------------------------------------------------------------------------
    // Host settings without a per-frame role.

    // World units per metre (default 1). Lengths read from the configuration are divided by it
    // when they are read, so set it before Initialize and before creating any Ocean. Values that
    // are not positive and finite are logged and ignored.
    void SetWorldUnits(double newWorldUnits);

    // The swells added to the FFT spectrum.
    void AddSwell(const SwellDescription& swell);
    void ClearSwells();

    // The sea-floor height map (a 2-D texture of the renderer's API, not owned) and its
    // world-to-texture transform.
    void SetHeightMap(TextureHandle newHeightMap, const Matrix4& worldToTexture);

    // The planar reflection texture (not owned), its texture transform and the displacement scale
    // the lighting model uploads with it.
    void SetPlanarReflectionMap(TextureHandle reflectionMap, const Matrix3& textureMatrix,
                                float displacementScale);

    // Whether the FFT spectrum ignores the wind direction (default false); read at every spectrum
    // rebuild.
    void SetOmnidirectionalSpectrum(bool newOmnidirectional);
    // Whether spray queries and particle updates may use parallel loops (default true).
    void SetParallelLoops(bool newParallelLoops);

    // Installs a host's random generator (not owned; it must outlive its use by the library). Null
    // reinstalls the environment's own default generator.
    void SetRandomNumberGenerator(RandomNumberGenerator* generator);

    // Copies the breaking-wave record and computes its derived values.
    void SetBreakingWavesParameters(const BreakingWavesParameters& parameters);

    // ---------------------------------------------------------------------------------------
    // Queries.

    // The local up direction: (0, 0, 1) for FLAT_Z_UP, (0, 1, 0) for FLAT_Y_UP, otherwise the
    // normalised camera position ((0, 0, 0) for a camera at the origin).
    Vector3 GetUpVector() const;

    // True when the sphere lies wholly outside the view frustum. False before Initialize, and
    // whenever the sphere straddles a plane before one that would cull it (conservative).
    bool CullSphere(const Vector3& center, double radius) const;

    // Fog distance (world units) and colour above and below the water.
    void GetAboveWaterVisibility(double& visibility, Vector3& fogColor) const;
    void GetBelowWaterVisibility(double& visibility, Vector3& fogColor) const;

    Matrix3 GetEnvironmentMapMatrix() const { return environmentMapMatrix; }
    Matrix3 GetPlanarReflectionMapMatrix() const { return planarReflectionMapMatrix; }
    Matrix4 GetHeightMapMatrix() const { return heightMapMatrix; }

    CoordinateSystem GetCoordinateSystem() const { return coordinateSystem; }
    Renderer GetRenderer() const { return renderer; }
    void* GetDevice() const { return device; }
    ResourceLoader* GetResourceLoader() const { return resourceLoader; }
    // The current random generator: the owned default unless the host installed its own.
    RandomNumberGenerator* GetRandomNumberGenerator() const { return randomNumberGenerator; }
    double GetWorldUnits() const { return worldUnits; }
    bool GetHDR() const { return hdr; }
    bool GetParallelLoops() const { return parallelLoops; }
    bool GetOmnidirectionalSpectrum() const { return omnidirectional; }
    bool GetHeightMapCopy() const { return heightMapCopy; }

    const Matrix4& GetCameraMatrix() const { return cameraMatrix; }
    const Matrix4& GetProjectionMatrix() const { return projectionMatrix; }
    const Vector3& GetCameraPosition() const { return cameraPosition; }
    // The frustum, or null before Initialize.
    const Frustum* GetFrustum() const { return frustum; }

    const Vector3& GetLightDirection() const { return lightDirection; }
    const Vector3& GetLightColor() const { return lightColor; }
    const Vector3& GetAmbientColor() const { return ambientColor; }
    double GetSeaLevel() const { return seaLevel; }
    // Whether the last Initialize returned INITIALIZE_OK. Oceans are only made on such an
    // environment.
    bool IsInitialized() const { return initialized; }

    TextureHandle GetEnvironmentMap() const { return environmentMap; }
    TextureHandle GetHeightMap() const { return heightMap; }
    TextureHandle GetPlanarReflectionMap() const { return planarReflectionMap; }
    float GetPlanarReflectionDisplacementScale() const { return planarReflectionDisplacementScale; }

    const BreakingWavesParameters& GetBreakingWavesParameters() const { return breakingWaves; }

    // ---------------------------------------------------------------------------------------
    // Wind and sea state.

    // Appends a copy of the fetch. There is no removal: to change the wind, change the host's own
    // WindFetch and add it again.
    void AddWindFetch(const WindFetch& fetch);
    const WindFetchList& GetWindFetches() const { return windFetches; }

    // The combined wind at a position: the vector sum of every fetch that applies there (speed in
    // metres per second, direction in radians within [-pi, pi]) and the largest fetch length.
    // Without wind, all three are 0.
    void GetWind(const Vector3& position, double& speed, double& direction, double& fetch) const;

    // The environment's swells; hosts may edit the list in place.
    SwellList& GetSwells() { return swells; }
    const SwellList& GetSwells() const { return swells; }

    // The tallest expected wave in metres: the Beaufort-scale wave height for the wind at the
    // camera, or the tallest swell if that is higher. Not scaled by the world units.
    double GetMaximumWaveHeight() const;

    // ---------------------------------------------------------------------------------------
    // Oceans (a non-owning list). An Ocean registers itself when it is created and unregisters
    // itself when it is deleted.
    void RegisterOcean(Ocean* ocean);
    // Removes every occurrence, keeping the order of the others.
    void UnregisterOcean(Ocean* ocean);
    const OceanList& GetOceans() const { return oceans; }

    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:

    void UpdateFrustum();
    void ReadConfiguration();
    // Reads one visibility key (metres) into the field, divided by the world units. A value that is
    // not a positive, finite distance is logged and leaves the field unchanged.
    void ReadVisibility(const char* key, double& field);

    CoordinateSystem coordinateSystem;
    void* device;
    Renderer renderer;
    ResourceLoader* resourceLoader;
    RandomNumberGenerator* randomNumberGenerator;
    DefaultRandomNumberGenerator* ownedRandomNumberGenerator;
    WindFetchList windFetches;
    OceanList oceans;
    SwellList swells;
    bool omnidirectional;
    Matrix4 cameraMatrix;
    Matrix4 projectionMatrix;
    Vector3 cameraPosition;
    double worldUnits;
    Vector3 lightDirection;
    Vector3 lightColor;
    Vector3 ambientColor;
    double seaLevel;
    bool hdr;
    bool parallelLoops;
    double visibilityAbove;
    double visibilityBelow;
    Vector3 fogColorAbove;
    Vector3 fogColorBelow;
    TextureHandle environmentMap;
    TextureHandle heightMap;
    Matrix3 environmentMapMatrix;
    Matrix4 heightMapMatrix;
    TextureHandle planarReflectionMap;
    Matrix3 planarReflectionMapMatrix;
    float planarReflectionDisplacementScale;
    Frustum* frustum;
    BreakingWavesParameters breakingWaves;
    bool heightMapCopy;
    // Whether this environment holds a reference to the configuration store (taken by the first
    // Initialize with a loader, released by the destructor).
    bool holdsConfiguration;
    // Whether the host has set a camera or projection matrix, so that a frustum made later is
    // derived from them at once.
    bool matricesSet;
    // Whether the last Initialize succeeded.
    bool initialized;
};

} // namespace Wavora

#endif
