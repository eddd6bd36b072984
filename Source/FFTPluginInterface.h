// The binary contract between the library and its FFT plug-ins: the parameter block that set-up
// receives, the four plug-in interfaces with their virtual operations in table order, the texture
// record of the Direct3D 11 renderer, the spray list type and the exported C functions.
//
// Both sides compile this one header with the same compiler and standard library, so that an
// interface object's first word points at the same table of virtual operations on both sides and a
// spray list has the same layout. Plug-ins define WAVORA_BUILDING_PLUGIN before including it; they
// are built with hidden symbol visibility and export only the functions declared at the end.
#ifndef WAVORA_FFT_PLUGIN_INTERFACE_H
#define WAVORA_FFT_PLUGIN_INTERFACE_H

#include "MemObject.h"
#include "Vector3.h"
#include "WavoraAllocator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Graphics API objects crossing the boundary. They are only ever handled through pointers here, so
// the core needs no Direct3D header.
struct IDirect3DDevice9;
struct IDirect3DTexture9;
struct ID3D11Device;
struct ID3D11Texture2D;
struct ID3D11ShaderResourceView;
struct ID3D11UnorderedAccessView;

namespace Wavora {

class Allocator;
class ResourceLoader;

// The Direct3D 11 renderer's record of one texture and its views, four pointers in this order.
// The class that creates the texture owns the record; the DirectCompute plug-in writes the texture
// through the unordered-access view.
struct D3D11TextureRecord {
    ID3D11Texture2D* texture;                  // the texture
    ID3D11Texture2D* staging;                  // CPU-writable staging copy, or null
    ID3D11ShaderResourceView* view;            // shader resource view
    ID3D11UnorderedAccessView* unorderedView;  // unordered-access view, or null
};

// Spray points collected by a back end: a vector of Vector3 over the library's container allocator.
// A plug-in owns the vector; the library reads it through the returned reference.
typedef std::vector<Vector3, WavoraAllocator<Vector3> > SprayVector;

// Graphics API a GPU plug-in works with (FFTSetupParameters::graphicsAPI).
enum FFTGraphicsAPI {
    FFT_OPENGL = 0,      // renderers 0 to 3
    FFT_DIRECT3D9 = 1,   // renderers 4 and 5
    FFT_DIRECT3D11 = 2,  // renderer 6
    FFT_NO_API = 3       // renderer 7
};

// The block handed to Setup of the CUDA, OpenCL and DirectCompute interfaces. Little-endian,
// natural alignment: 32 bytes in 32-bit builds, 40 bytes in 64-bit builds. The plug-ins copy what
// they need during Setup and keep no pointer to it. Every byte is initialised, the padding byte
// included, so nothing undefined crosses the boundary.
struct FFTSetupParameters {
    float worldSizeX = 0.0f;             // patch size along x in world units
    float worldSizeY = 0.0f;             // patch size along y in world units
    float worldUnits = 0.0f;             // the environment's world-units scale
    bool enableHeightReads = false;      // keep host copies for SampleHeight / SampleDisplacement
    bool enableSpray = false;            // keep foam copies and collect spray points
    bool enableMultiGPU = false;         // spread the transforms over further GPUs (CUDA only)
    unsigned char reserved = 0;          // padding, always 0
    float sprayThreshold = 0.0f;         // foam value above which a cell becomes a spray point
    std::int32_t graphicsAPI = FFT_OPENGL;  // an FFTGraphicsAPI value
    IDirect3DDevice9* d3d9Device = nullptr; // the device when graphicsAPI is FFT_DIRECT3D9
    ID3D11Device* d3d11Device = nullptr;    // the device when graphicsAPI is FFT_DIRECT3D11
};

static_assert(sizeof(bool) == 1, "the plug-in interface needs one-byte bools");
static_assert(offsetof(FFTSetupParameters, worldSizeX) == 0, "FFTSetupParameters layout");
static_assert(offsetof(FFTSetupParameters, worldSizeY) == 4, "FFTSetupParameters layout");
static_assert(offsetof(FFTSetupParameters, worldUnits) == 8, "FFTSetupParameters layout");
static_assert(offsetof(FFTSetupParameters, enableHeightReads) == 12, "FFTSetupParameters layout");
static_assert(offsetof(FFTSetupParameters, enableSpray) == 13, "FFTSetupParameters layout");
static_assert(offsetof(FFTSetupParameters, enableMultiGPU) == 14, "FFTSetupParameters layout");
static_assert(offsetof(FFTSetupParameters, sprayThreshold) == 16, "FFTSetupParameters layout");
static_assert(offsetof(FFTSetupParameters, graphicsAPI) == 20, "FFTSetupParameters layout");
static_assert(offsetof(FFTSetupParameters, d3d9Device) == 24, "FFTSetupParameters layout");
static_assert(offsetof(FFTSetupParameters, d3d11Device) == (sizeof(void*) == 8 ? 32 : 28),
              "FFTSetupParameters layout");
static_assert(sizeof(FFTSetupParameters) == (sizeof(void*) == 8 ? 40 : 32),
              "FFTSetupParameters is 40 bytes in 64-bit builds and 32 bytes in 32-bit builds");

// Array conventions of every interface: a spectrum array holds complex values as (real, imaginary)
// float pairs, row after row (nx values per row, nx / 2 + 1 for half-complex back ends), ny rows;
// an output array holds ny rows of nx floats. H0 holds (ny + 1) rows of (nx + 1) complex values.

// CUDA plug-in interface (implemented by FFTCUDAImpl). End-to-end: evolves, transforms and writes
// the renderer's textures on the GPU.
class IFFTCUDA : public MemObject {
public:
    // Deleting destructor: frees the object to the plug-in's current allocator.
    virtual ~IFFTCUDA() {}
    virtual void Cleanup() = 0;
    virtual bool Setup(unsigned int nx, unsigned int ny, int transformCount, ResourceLoader* loader,
                       const FFTSetupParameters* parameters) = 0;
    virtual bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness,
                                   float depth, float loopPeriod, bool h0Changed) = 0;
    virtual bool SetOutputTextures(ID3D11Texture2D* displacement, ID3D11Texture2D* slopeFoam) = 0;
    virtual bool SetOutputTextures(IDirect3DTexture9* displacement,
                                   IDirect3DTexture9* slopeFoam) = 0;
    // OpenGL texture names.
    virtual bool SetOutputTextures(unsigned int displacement, unsigned int slopeFoam) = 0;
    virtual bool UpdateOutputTextures() = 0;
    virtual bool D3D9DeviceLost() = 0;
    virtual bool D3D9DeviceReset(IDirect3DDevice9* device) = 0;
    virtual float SampleHeight(float u, float v, bool interpolate) = 0;
    virtual void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate) = 0;
    virtual const SprayVector& GetSprays(bool parallel) = 0;
};

// OpenCL plug-in interface (implemented by FFTOpenCLImpl). No Direct3D 11 slot; note that
// UpdateOutputTextures comes before the SetOutputTextures overloads.
class IFFTOpenCL : public MemObject {
public:
    virtual ~IFFTOpenCL() {}
    virtual void Cleanup() = 0;
    virtual bool Setup(unsigned int nx, unsigned int ny, int transformCount, ResourceLoader* loader,
                       const FFTSetupParameters* parameters) = 0;
    virtual bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness,
                                   float depth, float loopPeriod, bool h0Changed) = 0;
    virtual bool UpdateOutputTextures() = 0;
    virtual bool SetOutputTextures(IDirect3DTexture9* displacement,
                                   IDirect3DTexture9* slopeFoam) = 0;
    virtual bool SetOutputTextures(unsigned int displacement, unsigned int slopeFoam) = 0;
    virtual bool D3D9DeviceLost() = 0;
    virtual bool D3D9DeviceReset(IDirect3DDevice9* device) = 0;
    virtual float SampleHeight(float u, float v, bool interpolate) = 0;
    virtual void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate) = 0;
    virtual const SprayVector& GetSprays(bool parallel) = 0;
};

// DirectCompute plug-in interface (implemented by FFTComputeShaderImpl). It has no destructor
// slot: the library ends the object with Cleanup and then returns its memory with the current
// Allocator's Free. The destructor is protected so that the object can never be passed to delete.
class IFFTComputeShader : public MemObject {
public:
    virtual void Cleanup() = 0;
    // Feature level 11_0 or above (the library does not call it).
    virtual bool IsCompatible(ID3D11Device* device) = 0;
    virtual bool Setup(unsigned int nx, unsigned int ny, int transformCount, ResourceLoader* loader,
                       const FFTSetupParameters* parameters) = 0;
    virtual bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness,
                                   float depth, float loopPeriod, bool h0Changed) = 0;
    virtual bool UpdateOutputTextures() = 0;
    virtual bool SetOutputTextures(D3D11TextureRecord* displacement,
                                   D3D11TextureRecord* slopeFoam) = 0;
    virtual float SampleHeight(float u, float v, bool interpolate) = 0;
    virtual void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate) = 0;
    virtual const SprayVector& GetSprays(bool parallel) = 0;

protected:
    ~IFFTComputeShader() {}
};

// IPP plug-in interface (implemented by FFTIPPImpl). Transform mode on half-complex spectra.
class IFFTIPP : public MemObject {
public:
    virtual ~IFFTIPP() {}
    virtual void Cleanup() = 0;
    virtual bool Setup(unsigned int nx, unsigned int ny, int transformCount,
                       ResourceLoader* loader) = 0;
    virtual bool InverseTransform2D(const float* const* spectra, float* const* outputs,
                                    unsigned int count) = 0;
};

// Exported functions (unmangled C names). A factory adopts its argument as the plug-in's allocator
// for everything it allocates from then on (its own process-heap allocator when null), and returns
// a new interface object or null.
extern "C" {
typedef IFFTCUDA* (*GetIFFTCUDAFunction)(Allocator* allocator);
typedef bool (*IsCompatibleCUDAFunction)();
typedef IFFTOpenCL* (*GetIFFTOpenCLFunction)(Allocator* allocator);
typedef bool (*IsCompatibleOpenCLFunction)(int renderer);
typedef IFFTComputeShader* (*GetIFFTComputeShaderFunction)(Allocator* allocator);
typedef IFFTIPP* (*GetIFFTIPPFunction)(Allocator* allocator);
}

// Names under which the library looks the exports up.
#define WAVORA_EXPORT_GET_IFFT_CUDA "GetIFFTCUDA"
#define WAVORA_EXPORT_IS_COMPATIBLE_CUDA "IsCompatible"
#define WAVORA_EXPORT_GET_IFFT_OPENCL "GetIFFTOpenCL"
#define WAVORA_EXPORT_IS_COMPATIBLE_OPENCL "IsCompatibleOpenCL"
#define WAVORA_EXPORT_GET_IFFT_COMPUTE_SHADER "GetIFFTComputeShader"
#define WAVORA_EXPORT_GET_IFFT_IPP "GetIFFTIPP"

} // namespace Wavora

#if defined(WAVORA_BUILDING_PLUGIN)
#if defined(_WIN32)
#define WAVORA_PLUGIN_EXPORT __declspec(dllexport)
#else
#define WAVORA_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif
// The exports a plug-in defines (each plug-in defines only its own). Declared here so that their
// names stay unmangled and their signatures match what the library calls.
extern "C" {
WAVORA_PLUGIN_EXPORT Wavora::IFFTCUDA* GetIFFTCUDA(Wavora::Allocator* allocator);
WAVORA_PLUGIN_EXPORT bool IsCompatible();
WAVORA_PLUGIN_EXPORT Wavora::IFFTOpenCL* GetIFFTOpenCL(Wavora::Allocator* allocator);
WAVORA_PLUGIN_EXPORT bool IsCompatibleOpenCL(int renderer);
WAVORA_PLUGIN_EXPORT Wavora::IFFTComputeShader* GetIFFTComputeShader(Wavora::Allocator* allocator);
WAVORA_PLUGIN_EXPORT Wavora::IFFTIPP* GetIFFTIPP(Wavora::Allocator* allocator);
}
#endif

#endif
