#include "FFTCUDAImpl.h"

#include "FFTWaterModelLaunch.h"

#include <cuda_gl_interop.h>
#include <GL/gl.h>

#if defined(WAVORA_CUDA_D3D_INTEROP)
#include <d3d9.h>
#include <d3d11.h>
#include <cuda_d3d9_interop.h>
#include <cuda_d3d11_interop.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>

#ifndef GL_ARRAY_BUFFER
#define GL_ARRAY_BUFFER 0x8892
#endif
#ifndef GL_DYNAMIC_DRAW
#define GL_DYNAMIC_DRAW 0x88E8
#endif
#ifndef GL_PIXEL_PACK_BUFFER
#define GL_PIXEL_PACK_BUFFER 0x88EB
#endif
#ifndef GL_PIXEL_UNPACK_BUFFER
#define GL_PIXEL_UNPACK_BUFFER 0x88EC
#endif
#ifndef GL_TEXTURE2
#define GL_TEXTURE2 0x84C2
#endif
#ifndef GL_TEXTURE3
#define GL_TEXTURE3 0x84C3
#endif

namespace Wavora {

namespace {

// The device the next set-up takes, shared by every object of the process.
int g_deviceCounter = 0;

// The five buffer entry points, resolved at every set-up.
typedef void (*GenBuffersFunction)(GLsizei, GLuint*);
typedef void (*BindBufferFunction)(GLenum, GLuint);
typedef void (*BufferDataFunction)(GLenum, std::ptrdiff_t, const void*, GLenum);
typedef void (*DeleteBuffersFunction)(GLsizei, const GLuint*);
typedef void (*ActiveTextureFunction)(GLenum);

GenBuffersFunction g_glGenBuffers = nullptr;
BindBufferFunction g_glBindBuffer = nullptr;
BufferDataFunction g_glBufferData = nullptr;
DeleteBuffersFunction g_glDeleteBuffers = nullptr;
ActiveTextureFunction g_glActiveTexture = nullptr;

template <class Function>
Function LookUpGLFunction(const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<Function>(wglGetProcAddress(name));
#else
    // The lookup of whichever window-system binding the host uses (it is in the process when a
    // context exists), else the symbol itself.
    typedef void* (*GetProcAddressFunction)(const char*);
    static const char* const lookups[] = {"eglGetProcAddress", "glXGetProcAddressARB"};
    for (const char* lookup : lookups) {
        void* symbol = dlsym(RTLD_DEFAULT, lookup);
        if (!symbol) continue;
        void* address = reinterpret_cast<GetProcAddressFunction>(symbol)(name);
        if (address) return reinterpret_cast<Function>(address);
    }
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
#endif
}

void ResolveGLFunctions()
{
    g_glGenBuffers = LookUpGLFunction<GenBuffersFunction>("glGenBuffers");
    g_glBindBuffer = LookUpGLFunction<BindBufferFunction>("glBindBuffer");
    g_glBufferData = LookUpGLFunction<BufferDataFunction>("glBufferData");
    g_glDeleteBuffers = LookUpGLFunction<DeleteBuffersFunction>("glDeleteBuffers");
    g_glActiveTexture = LookUpGLFunction<ActiveTextureFunction>("glActiveTexture");
}

bool GLBufferFunctionsPresent()
{
    return g_glGenBuffers && g_glBindBuffer && g_glBufferData && g_glDeleteBuffers &&
           g_glActiveTexture;
}

// The graphics vendor: the current OpenGL context's, else (with Direct3D) adapter 0's description.
bool VendorIsNVIDIA()
{
    const GLubyte* vendor = glGetString(GL_VENDOR);
    if (vendor) return std::strstr(reinterpret_cast<const char*>(vendor), "NVIDIA") != nullptr;
#if defined(WAVORA_CUDA_D3D_INTEROP)
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DADAPTER_IDENTIFIER9 identifier;
    const HRESULT result = d3d->GetAdapterIdentifier(0, 0, &identifier);
    d3d->Release();
    if (FAILED(result)) return false;
    return std::strstr(identifier.Description, "NVIDIA") != nullptr;
#else
    return false;
#endif
}

template <class T>
void FreeDevice(T*& pointer)
{
    if (pointer) cudaFree(pointer);
    pointer = nullptr;
}

template <class T>
void FreeHost(T*& pointer)
{
    if (pointer) cudaFreeHost(pointer);
    pointer = nullptr;
}

// A device array of 'bytes', zero-filled.
bool AllocateZeroed(float*& pointer, std::size_t bytes)
{
    if (cudaMalloc(reinterpret_cast<void**>(&pointer), bytes) != cudaSuccess) {
        pointer = nullptr;
        return false;
    }
    return cudaMemset(pointer, 0, bytes) == cudaSuccess;
}

bool AllocateDevice(float*& pointer, std::size_t bytes)
{
    if (cudaMalloc(reinterpret_cast<void**>(&pointer), bytes) == cudaSuccess) return true;
    pointer = nullptr;
    return false;
}

// A page-locked host array of 'bytes', zero-filled.
bool AllocatePageLocked(float*& pointer, std::size_t bytes)
{
    if (cudaMallocHost(reinterpret_cast<void**>(&pointer), bytes) != cudaSuccess) {
        pointer = nullptr;
        return false;
    }
    std::memset(pointer, 0, bytes);
    return true;
}

} // namespace

int FFTCUDAImpl::GetDeviceCounter()
{
    return g_deviceCounter;
}

FFTCUDAImpl::FFTCUDAImpl()
    : nx(0), ny(0), planA(0), planB(0), planC(0), planAValid(false), planBValid(false),
      planCValid(false), spectrumH(nullptr), spectrumX(nullptr), spectrumZ(nullptr), h0(nullptr),
      spectrumXOnB(nullptr), spectrumZOnC(nullptr), fieldH(nullptr), fieldX(nullptr),
      fieldZ(nullptr), omega(nullptr), foam(nullptr), stagingDisplacement(nullptr),
      stagingSlopeFoam(nullptr), copyH(nullptr), copyX(nullptr), copyZ(nullptr),
      copyFoam(nullptr), resourceDisplacement(nullptr), resourceSlopeFoam(nullptr), dims{0, 0},
      twoCells{0.0f, 0.0f}, sizes{0.0f, 0.0f}, choppiness(0.0f), glDisplacementTexture(0),
      glSlopeFoamTexture(0), pboDisplacement(0), pboSlopeFoam(0), graphicsAPI(FFT_OPENGL),
      g(0.0f), sprayThreshold(0.0f), enableHeightReads(false), enableSpray(false),
      enableMultiGPU(false), copiesValid(false), frameComputed(false), deviceA(0), deviceB(0),
      deviceC(0), h0NeedsUpload(false), countedDevice(false), copiesDone{nullptr, nullptr, nullptr},
      copiesPending(false)
{
}

// The spray list returns its storage through its own allocator; the object goes back to the
// plug-in's current allocator (MemObject). Cleanup has already run.
FFTCUDAImpl::~FFTCUDAImpl() {}

bool FFTCUDAImpl::Setup(unsigned int sizeX, unsigned int sizeY, int /*transformCount*/,
                        ResourceLoader* /*loader*/, const FFTSetupParameters* parameters)
{
    if (!parameters || sizeX == 0 || sizeY == 0) return false;

    ResolveGLFunctions();
    nx = sizeX;
    ny = sizeY;
    enableHeightReads = parameters->enableHeightReads;
    enableSpray = parameters->enableSpray;
    sprayThreshold = parameters->sprayThreshold;
    int remembered = 0;
    const bool haveRemembered = cudaGetDevice(&remembered) == cudaSuccess;

    // Device A and the graphics device it serves.
    bool ok = true;
    int deviceCount = 0;
    switch (parameters->graphicsAPI) {
    case FFT_OPENGL:
    case FFT_NO_API:
        // The counter's device, when it exists (the OpenGL context needs no binding of its own;
        // without a graphics API the device works without interop).
        ok = cudaGetDeviceCount(&deviceCount) == cudaSuccess;
        if (ok && g_deviceCounter < deviceCount) ok = cudaSetDevice(g_deviceCounter) == cudaSuccess;
        break;
    case FFT_DIRECT3D9:
    case FFT_DIRECT3D11: {
#if defined(WAVORA_CUDA_D3D_INTEROP)
        unsigned int listed = 0;
        int devices[8] = {0};
        if (parameters->graphicsAPI == FFT_DIRECT3D9) {
            ok = cudaD3D9GetDevices(&listed, devices, 8, parameters->d3d9Device,
                                    cudaD3D9DeviceListAll) == cudaSuccess;
        } else {
            ok = cudaD3D11GetDevices(&listed, devices, 8, parameters->d3d11Device,
                                     cudaD3D11DeviceListAll) == cudaSuccess;
        }
        if (ok) {
            int chosen = -1;
            for (unsigned int n = 0; n < listed && n < 8; ++n) {
                if (devices[n] >= g_deviceCounter) chosen = devices[n];
            }
            if (chosen >= 0) {
                g_deviceCounter = chosen;
                ok = (parameters->graphicsAPI == FFT_DIRECT3D9
                          ? cudaD3D9SetDirect3DDevice(parameters->d3d9Device, chosen)
                          : cudaD3D11SetDirect3DDevice(parameters->d3d11Device, chosen)) ==
                     cudaSuccess;
            }
        }
#else
        // No Direct3D interop in this build.
        ok = false;
#endif
        break;
    }
    default:
        ok = false;
        break;
    }
    if (!ok || g_deviceCounter < 0) {
        deviceA = deviceB = deviceC = g_deviceCounter;
        if (haveRemembered) cudaSetDevice(remembered);
        return false;
    }

    graphicsAPI = parameters->graphicsAPI;
    g = PluginFrame::Gravity(parameters->worldUnits);
    if (!omegaHost.Setup(nx, ny, parameters->worldSizeX, parameters->worldSizeY, g)) return false;
    dims[0] = nx;
    dims[1] = ny;
    twoCells[0] = 2.0f * parameters->worldSizeX / static_cast<float>(nx);
    twoCells[1] = 2.0f * parameters->worldSizeY / static_cast<float>(ny);
    sizes[0] = parameters->worldSizeX;
    sizes[1] = parameters->worldSizeY;
    enableMultiGPU = parameters->enableMultiGPU;
    return AllocateBuffers();
}

bool FFTCUDAImpl::AllocateBuffers()
{
    deviceA = deviceB = deviceC = g_deviceCounter;
    ++g_deviceCounter;
    countedDevice = true;
    int deviceCount = 0;
    if (cudaGetDeviceCount(&deviceCount) != cudaSuccess || deviceCount < g_deviceCounter) {
        return false;
    }
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;

    const std::size_t samples = static_cast<std::size_t>(nx) * ny;
    const std::size_t fieldBytes = samples * sizeof(float);
    const std::size_t spectrumBytes = static_cast<std::size_t>(nx / 2 + 1) * ny * 2 * sizeof(float);
    const std::size_t h0Bytes = static_cast<std::size_t>(nx + 1) * (ny + 1) * 2 * sizeof(float);
    const bool keepCopies = enableHeightReads || enableSpray;

    // Further devices for the two displacement transforms.
    if (enableMultiGPU && g_deviceCounter < deviceCount) {
        deviceB = g_deviceCounter++;
        if (cudaSetDevice(deviceB) != cudaSuccess) return false;
        if (!AllocateDevice(spectrumXOnB, spectrumBytes)) return false;
        int canAccess = 0;
        if (cudaDeviceCanAccessPeer(&canAccess, deviceB, deviceA) == cudaSuccess && canAccess) {
            cudaDeviceEnablePeerAccess(deviceA, 0);
        }
        if (g_deviceCounter < deviceCount) {
            deviceC = g_deviceCounter++;
            if (cudaSetDevice(deviceC) != cudaSuccess) return false;
            if (!AllocateDevice(spectrumZOnC, spectrumBytes)) return false;
            if (cudaDeviceCanAccessPeer(&canAccess, deviceC, deviceA) == cudaSuccess && canAccess) {
                cudaDeviceEnablePeerAccess(deviceA, 0);
            }
        }
    }

    // Device A: the spectra, H0, the dispersion table, the height field and the host copies.
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    if (!AllocateDevice(h0, h0Bytes) || !AllocateDevice(omega, fieldBytes) ||
        !AllocateDevice(spectrumH, spectrumBytes) || !AllocateDevice(fieldH, fieldBytes)) {
        return false;
    }
    h0NeedsUpload = true;
    if (keepCopies && !AllocatePageLocked(copyH, fieldBytes)) return false;
    if (enableSpray) {
        if (!AllocatePageLocked(copyFoam, fieldBytes)) return false;
        if (!PluginFrame::ReserveSprays(sprays, nx, ny)) return false;
    }
    if (cufftPlan2d(&planA, static_cast<int>(ny), static_cast<int>(nx), CUFFT_C2R) != CUFFT_SUCCESS) {
        return false;
    }
    planAValid = true;
    if (!AllocateDevice(spectrumX, spectrumBytes) || !AllocateDevice(spectrumZ, spectrumBytes)) {
        return false;
    }
    if (keepCopies && cudaEventCreateWithFlags(&copiesDone[0], cudaEventDisableTiming) != cudaSuccess) {
        copiesDone[0] = nullptr;
        return false;
    }

    // Device B: the x displacement.
    if (cudaSetDevice(deviceB) != cudaSuccess) return false;
    if (!AllocateDevice(fieldX, fieldBytes)) return false;
    if (cufftPlan2d(&planB, static_cast<int>(ny), static_cast<int>(nx), CUFFT_C2R) != CUFFT_SUCCESS) {
        return false;
    }
    planBValid = true;
    if (keepCopies && !AllocatePageLocked(copyX, fieldBytes)) return false;
    if (keepCopies && deviceB != deviceA &&
        cudaEventCreateWithFlags(&copiesDone[1], cudaEventDisableTiming) != cudaSuccess) {
        copiesDone[1] = nullptr;
        return false;
    }

    // Device C: the y displacement.
    if (cudaSetDevice(deviceC) != cudaSuccess) return false;
    if (!AllocateDevice(fieldZ, fieldBytes)) return false;
    if (keepCopies && !AllocatePageLocked(copyZ, fieldBytes)) return false;
    if (cufftPlan2d(&planC, static_cast<int>(ny), static_cast<int>(nx), CUFFT_C2R) != CUFFT_SUCCESS) {
        return false;
    }
    planCValid = true;
    if (keepCopies && deviceC != deviceA &&
        cudaEventCreateWithFlags(&copiesDone[2], cudaEventDisableTiming) != cudaSuccess) {
        copiesDone[2] = nullptr;
        return false;
    }

    // Device A: the foam field (zero until the first texture build) and, for Direct3D, the
    // staging texels.
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    if (!AllocateZeroed(foam, fieldBytes)) return false;
    if (graphicsAPI == FFT_DIRECT3D9 || graphicsAPI == FFT_DIRECT3D11) {
        if (!AllocateZeroed(stagingDisplacement, fieldBytes * 4) ||
            !AllocateZeroed(stagingSlopeFoam, fieldBytes * 4)) {
            return false;
        }
    }
    return true;
}

bool FFTCUDAImpl::TransformEndToEnd(const float* h0Host, float time, float /*dt*/,
                                    float chop, float depth, float loopPeriod, bool h0Changed)
{
    if (!h0 || !omega || !spectrumH || !spectrumX || !spectrumZ || !fieldH || !fieldX ||
        !fieldZ || !foam || !planAValid || !planBValid || !planCValid) {
        return false;
    }
    choppiness = chop;
    const std::size_t samples = static_cast<std::size_t>(nx) * ny;
    const std::size_t fieldBytes = samples * sizeof(float);
    const std::size_t spectrumBytes = static_cast<std::size_t>(nx / 2 + 1) * ny * 2 * sizeof(float);
    const std::size_t h0Bytes = static_cast<std::size_t>(nx + 1) * (ny + 1) * 2 * sizeof(float);

    // The previous frame into the host copies, overlapping with this frame's work.
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    if (enableSpray && copyFoam) {
        if (cudaMemcpyAsync(copyFoam, foam, fieldBytes, cudaMemcpyDeviceToHost, 0) != cudaSuccess) {
            return false;
        }
    }
    if ((enableHeightReads || enableSpray) && frameComputed && copyH && copyX && copyZ) {
        if (cudaMemcpyAsync(copyH, fieldH, fieldBytes, cudaMemcpyDeviceToHost, 0) != cudaSuccess) {
            return false;
        }
        copiesValid = true;
        if (copiesDone[0]) cudaEventRecord(copiesDone[0], 0);
        if (cudaSetDevice(deviceB) != cudaSuccess ||
            cudaMemcpyAsync(copyX, fieldX, fieldBytes, cudaMemcpyDeviceToHost, 0) != cudaSuccess) {
            return false;
        }
        if (copiesDone[1]) cudaEventRecord(copiesDone[1], 0);
        if (cudaSetDevice(deviceC) != cudaSuccess ||
            cudaMemcpyAsync(copyZ, fieldZ, fieldBytes, cudaMemcpyDeviceToHost, 0) != cudaSuccess) {
            return false;
        }
        if (copiesDone[2]) cudaEventRecord(copiesDone[2], 0);
        copiesPending = true;
        if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    } else if (enableSpray && copyFoam && copiesDone[0]) {
        cudaEventRecord(copiesDone[0], 0);
        copiesPending = true;
    }

    // H0 when it changed, or when the device buffers are new.
    if (h0Changed || h0NeedsUpload) {
        if (!h0Host) return false;
        if (cudaMemcpy(h0, h0Host, h0Bytes, cudaMemcpyHostToDevice) != cudaSuccess) return false;
        h0NeedsUpload = false;
    }

    if (omegaHost.Update(depth, loopPeriod)) {
        if (cudaMemcpy(omega, omegaHost.Data(), fieldBytes, cudaMemcpyHostToDevice) != cudaSuccess) {
            return false;
        }
    }

    if (WavoraCUDAKernels::LaunchProcessWater(h0, omega, spectrumH, spectrumX, spectrumZ, time, nx,
                                              ny, sizes[0], sizes[1]) != cudaSuccess) {
        return false;
    }

    float* inputX = spectrumX;
    float* inputZ = spectrumZ;
    if (spectrumXOnB) {
        if (cudaMemcpyPeerAsync(spectrumXOnB, deviceB, spectrumX, deviceA, spectrumBytes, 0) !=
            cudaSuccess) {
            return false;
        }
        inputX = spectrumXOnB;
    }
    if (spectrumZOnC) {
        if (cudaMemcpyPeerAsync(spectrumZOnC, deviceC, spectrumZ, deviceA, spectrumBytes, 0) !=
            cudaSuccess) {
            return false;
        }
        inputZ = spectrumZOnC;
    }

    if (cufftExecC2R(planA, reinterpret_cast<cufftComplex*>(spectrumH), fieldH) != CUFFT_SUCCESS ||
        WavoraCUDAKernels::LaunchFlipSigns(fieldH, nx, ny) != cudaSuccess) {
        return false;
    }
    if (cudaSetDevice(deviceB) != cudaSuccess ||
        cufftExecC2R(planB, reinterpret_cast<cufftComplex*>(inputX), fieldX) != CUFFT_SUCCESS ||
        WavoraCUDAKernels::LaunchFlipSigns(fieldX, nx, ny) != cudaSuccess) {
        return false;
    }
    if (cudaSetDevice(deviceC) != cudaSuccess ||
        cufftExecC2R(planC, reinterpret_cast<cufftComplex*>(inputZ), fieldZ) != CUFFT_SUCCESS ||
        WavoraCUDAKernels::LaunchFlipSigns(fieldZ, nx, ny) != cudaSuccess) {
        return false;
    }

    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    frameComputed = true;
    return true;
}

bool FFTCUDAImpl::SetOutputTextures(ID3D11Texture2D* displacement, ID3D11Texture2D* slopeFoam)
{
#if defined(WAVORA_CUDA_D3D_INTEROP)
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    ID3D11Texture2D* textures[2] = {displacement, slopeFoam};
    cudaGraphicsResource** resources[2] = {&resourceDisplacement, &resourceSlopeFoam};
    for (int n = 0; n < 2; ++n) {
        // A texture replaces the one registered before; a null texture only unregisters.
        if (*resources[n] && cudaGraphicsUnregisterResource(*resources[n]) != cudaSuccess) {
            return false;
        }
        *resources[n] = nullptr;
        if (textures[n] && cudaGraphicsD3D11RegisterResource(resources[n], textures[n],
                                                     cudaGraphicsRegisterFlagsNone) != cudaSuccess) {
            return false;
        }
    }
    return true;
#else
    (void)displacement;
    (void)slopeFoam;
    return false;
#endif
}

bool FFTCUDAImpl::SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam)
{
#if defined(WAVORA_CUDA_D3D_INTEROP)
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    IDirect3DTexture9* textures[2] = {displacement, slopeFoam};
    cudaGraphicsResource** resources[2] = {&resourceDisplacement, &resourceSlopeFoam};
    for (int n = 0; n < 2; ++n) {
        // A texture replaces the one registered before; a null texture only unregisters.
        if (*resources[n] && cudaGraphicsUnregisterResource(*resources[n]) != cudaSuccess) {
            return false;
        }
        *resources[n] = nullptr;
        if (textures[n] && cudaGraphicsD3D9RegisterResource(resources[n], textures[n],
                                                    cudaGraphicsRegisterFlagsNone) != cudaSuccess) {
            return false;
        }
    }
    return true;
#else
    (void)displacement;
    (void)slopeFoam;
    return false;
#endif
}

void FFTCUDAImpl::ReleasePixelBuffers()
{
    if (resourceDisplacement) cudaGraphicsUnregisterResource(resourceDisplacement);
    if (resourceSlopeFoam) cudaGraphicsUnregisterResource(resourceSlopeFoam);
    resourceDisplacement = nullptr;
    resourceSlopeFoam = nullptr;
    if (g_glDeleteBuffers) {
        if (pboDisplacement) g_glDeleteBuffers(1, &pboDisplacement);
        if (pboSlopeFoam) g_glDeleteBuffers(1, &pboSlopeFoam);
    }
    pboDisplacement = 0;
    pboSlopeFoam = 0;
}

bool FFTCUDAImpl::SetOutputTextures(unsigned int displacement, unsigned int slopeFoam)
{
    if (!GLBufferFunctionsPresent() || nx == 0 || ny == 0) return false;
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    glDisplacementTexture = displacement;
    glSlopeFoamTexture = slopeFoam;
    // A second call replaces the buffers of the first.
    ReleasePixelBuffers();

    const std::size_t bytes = static_cast<std::size_t>(nx) * ny * 16;
    void* scratch = GetCurrentAllocator()->Allocate(bytes);
    if (!scratch) return false;
    g_glGenBuffers(1, &pboDisplacement);
    g_glBindBuffer(GL_ARRAY_BUFFER, pboDisplacement);
    g_glBufferData(GL_ARRAY_BUFFER, static_cast<std::ptrdiff_t>(bytes), scratch, GL_DYNAMIC_DRAW);
    g_glGenBuffers(1, &pboSlopeFoam);
    g_glBindBuffer(GL_ARRAY_BUFFER, pboSlopeFoam);
    g_glBufferData(GL_ARRAY_BUFFER, static_cast<std::ptrdiff_t>(bytes), scratch, GL_DYNAMIC_DRAW);
    g_glBindBuffer(GL_ARRAY_BUFFER, 0);
    GetCurrentAllocator()->Free(scratch);

    const bool displacementRegistered =
        cudaGraphicsGLRegisterBuffer(&resourceDisplacement, pboDisplacement,
                                     cudaGraphicsRegisterFlagsNone) == cudaSuccess;
    if (!displacementRegistered) resourceDisplacement = nullptr;
    const bool slopeFoamRegistered =
        cudaGraphicsGLRegisterBuffer(&resourceSlopeFoam, pboSlopeFoam,
                                     cudaGraphicsRegisterFlagsNone) == cudaSuccess;
    if (!slopeFoamRegistered) resourceSlopeFoam = nullptr;
    return displacementRegistered && slopeFoamRegistered;
}

bool FFTCUDAImpl::UpdateOutputTextures()
{
    switch (graphicsAPI) {
    case FFT_OPENGL: return UpdateTexturesGL();
    case FFT_DIRECT3D9:
    case FFT_DIRECT3D11: return UpdateTexturesD3D();
    default: return false;
    }
}

bool FFTCUDAImpl::UpdateTexturesGL()
{
    if (!resourceDisplacement || !resourceSlopeFoam || !fieldH || !fieldX || !fieldZ || !foam ||
        !GLBufferFunctionsPresent()) {
        return false;
    }
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    cudaGraphicsResource* resources[2] = {resourceDisplacement, resourceSlopeFoam};
    if (cudaGraphicsMapResources(2, resources, 0) != cudaSuccess) return false;
    float* displacementTexels = nullptr;
    float* slopeFoamTexels = nullptr;
    std::size_t mappedBytes = 0;
    bool ok = cudaGraphicsResourceGetMappedPointer(reinterpret_cast<void**>(&displacementTexels),
                                                   &mappedBytes, resourceDisplacement) ==
                  cudaSuccess &&
              cudaGraphicsResourceGetMappedPointer(reinterpret_cast<void**>(&slopeFoamTexels),
                                                   &mappedBytes, resourceSlopeFoam) == cudaSuccess;
    if (ok) {
        ok = WavoraCUDAKernels::LaunchCreateTextures(fieldH, fieldX, fieldZ, displacementTexels,
                                                     slopeFoamTexels, foam, dims[0], dims[1],
                                                     twoCells[0], twoCells[1],
                                                     choppiness) == cudaSuccess;
    }
    cudaGraphicsUnmapResources(2, resources, 0);
    if (!ok) return false;

    const GLuint buffers[2] = {pboDisplacement, pboSlopeFoam};
    const GLuint textures[2] = {glDisplacementTexture, glSlopeFoamTexture};
    const GLenum units[2] = {GL_TEXTURE2, GL_TEXTURE3};
    for (int n = 0; n < 2; ++n) {
        g_glActiveTexture(units[n]);
        g_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[n]);
        glBindTexture(GL_TEXTURE_2D, textures[n]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(nx),
                        static_cast<GLsizei>(ny), GL_RGBA, GL_FLOAT, nullptr);
    }
    g_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    g_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return true;
}

bool FFTCUDAImpl::UpdateTexturesD3D()
{
    if (!resourceDisplacement || !resourceSlopeFoam || !stagingDisplacement || !stagingSlopeFoam ||
        !fieldH || !fieldX || !fieldZ || !foam) {
        return false;
    }
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    if (WavoraCUDAKernels::LaunchCreateTextures(fieldH, fieldX, fieldZ, stagingDisplacement,
                                                stagingSlopeFoam, foam, dims[0], dims[1],
                                                twoCells[0], twoCells[1],
                                                choppiness) != cudaSuccess) {
        return false;
    }
    cudaGraphicsResource* resources[2] = {resourceDisplacement, resourceSlopeFoam};
    if (cudaGraphicsMapResources(2, resources, 0) != cudaSuccess) return false;
    const float* staging[2] = {stagingDisplacement, stagingSlopeFoam};
    const std::size_t rowBytes = static_cast<std::size_t>(nx) * 16;
    bool ok = true;
    for (int n = 0; n < 2 && ok; ++n) {
        cudaArray_t level0 = nullptr;
        ok = cudaGraphicsSubResourceGetMappedArray(&level0, resources[n], 0, 0) == cudaSuccess &&
             cudaMemcpy2DToArray(level0, 0, 0, staging[n], rowBytes, rowBytes, ny,
                                 cudaMemcpyDeviceToDevice) == cudaSuccess;
    }
    cudaGraphicsUnmapResources(2, resources, 0);
    return ok;
}

bool FFTCUDAImpl::D3D9DeviceLost()
{
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    cudaDeviceSynchronize();
    FreeBuffers();
    const bool reset = cudaDeviceReset() == cudaSuccess;
    // Like Cleanup: the device goes back to the counter, which only ever moves down here.
    if (deviceA < g_deviceCounter) g_deviceCounter = deviceA;
    countedDevice = false;
    return reset;
}

bool FFTCUDAImpl::D3D9DeviceReset(IDirect3DDevice9* device)
{
#if defined(WAVORA_CUDA_D3D_INTEROP)
    // Any CUDA device that can serve the Direct3D device.
    if (cudaD3D9SetDirect3DDevice(device, -1) != cudaSuccess) return false;
    return AllocateBuffers();
#else
    (void)device;
    return false;
#endif
}

bool FFTCUDAImpl::FreeBuffers()
{
    if (cudaSetDevice(deviceA) != cudaSuccess) return false;
    if (planAValid) cufftDestroy(planA);
    if (planBValid) {
        cudaSetDevice(deviceB);
        cufftDestroy(planB);
    }
    if (planCValid) {
        cudaSetDevice(deviceC);
        cufftDestroy(planC);
    }
    planAValid = planBValid = planCValid = false;

    cudaSetDevice(deviceA);
    FreeDevice(spectrumH);
    FreeDevice(fieldH);
    FreeDevice(h0);
    FreeDevice(spectrumX);
    FreeDevice(spectrumZ);
    FreeHost(copyH);
    copiesValid = false;
    FreeHost(copyFoam);
    if (copiesDone[0]) cudaEventDestroy(copiesDone[0]);
    copiesDone[0] = nullptr;

    cudaSetDevice(deviceB);
    FreeDevice(fieldX);
    FreeDevice(spectrumXOnB);
    FreeHost(copyX);
    if (copiesDone[1]) cudaEventDestroy(copiesDone[1]);
    copiesDone[1] = nullptr;

    cudaSetDevice(deviceC);
    FreeDevice(fieldZ);
    FreeDevice(spectrumZOnC);
    FreeHost(copyZ);
    if (copiesDone[2]) cudaEventDestroy(copiesDone[2]);
    copiesDone[2] = nullptr;
    copiesPending = false;

    cudaSetDevice(deviceA);
    FreeDevice(omega);
    // The table is uploaded again with the next frame.
    omegaHost.Setup(nx, ny, sizes[0], sizes[1], g);
    FreeDevice(stagingDisplacement);
    FreeDevice(stagingSlopeFoam);
    FreeDevice(foam);
    if (resourceDisplacement) cudaGraphicsUnregisterResource(resourceDisplacement);
    if (resourceSlopeFoam) cudaGraphicsUnregisterResource(resourceSlopeFoam);
    resourceDisplacement = nullptr;
    resourceSlopeFoam = nullptr;
    frameComputed = false;
    return true;
}

void FFTCUDAImpl::Cleanup()
{
    // Host-side storage never depends on the device.
    omegaHost.Release();
    SprayVector().swap(sprays);

    // The device side, when this object's first device can still be reached. (The guard looks at
    // the object's own device: a later object's failed set-up must not keep this one from
    // releasing its buffers.)
    int deviceCount = 0;
    const bool reachable = cudaGetDeviceCount(&deviceCount) == cudaSuccess &&
                           deviceA >= 0 && deviceA < deviceCount &&
                           cudaSetDevice(deviceA) == cudaSuccess;
    if (reachable) {
        cudaDeviceSynchronize();
        if (g_glDeleteBuffers) {
            if (pboDisplacement) g_glDeleteBuffers(1, &pboDisplacement);
            if (pboSlopeFoam) g_glDeleteBuffers(1, &pboSlopeFoam);
        }
        pboDisplacement = 0;
        pboSlopeFoam = 0;
        FreeBuffers();
        cudaSetDevice(deviceA);
        cudaDeviceSynchronize();
        cudaDeviceReset();
        if (deviceB != deviceA) {
            cudaSetDevice(deviceB);
            cudaDeviceSynchronize();
            cudaDeviceReset();
        }
        if (deviceC != deviceB) {
            cudaSetDevice(deviceC);
            cudaDeviceSynchronize();
            cudaDeviceReset();
        }
    }
    // The devices this object took go back to the counter. The counter never moves up here: an
    // object ended after a newer one (or a failed one that never got its device) must not hand
    // out a device that is still free twice or skip one.
    if ((countedDevice || reachable) && deviceA < g_deviceCounter) g_deviceCounter = deviceA;
    countedDevice = false;
}

void FFTCUDAImpl::WaitForCopies()
{
    if (!copiesPending) return;
    for (cudaEvent_t event : copiesDone) {
        if (event) cudaEventSynchronize(event);
    }
    copiesPending = false;
}

float FFTCUDAImpl::SampleHeight(float u, float v, bool interpolate)
{
    if (!enableHeightReads || !copyH || !copiesValid) return 0.0f;
    WaitForCopies();
    return PluginFrame::SampleField(copyH, nx, ny, u, v, interpolate);
}

void FFTCUDAImpl::SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate)
{
    const bool ready = copiesValid && copyX && copyZ;
    if (ready) WaitForCopies();
    if (dx) *dx = ready ? PluginFrame::SampleField(copyX, nx, ny, u, v, interpolate) : 0.0f;
    if (dy) *dy = ready ? PluginFrame::SampleField(copyZ, nx, ny, u, v, interpolate) : 0.0f;
}

const SprayVector& FFTCUDAImpl::GetSprays(bool parallel)
{
    const bool ready = enableSpray && copiesValid;
    if (ready) WaitForCopies();
    PluginFrame::SprayFields fields = {copyH, copyX, copyZ, copyFoam};
    PluginFrame::SprayGrid grid = {nx, ny, sizes[0], sizes[1], sprayThreshold};
    return PluginFrame::CollectSprays(sprays, ready, fields, grid, parallel);
}

} // namespace Wavora

// ------------------------------------------------------------------------------------- exports

using Wavora::FFTCUDAImpl;

extern "C" Wavora::IFFTCUDA* GetIFFTCUDA(Wavora::Allocator* allocator)
{
    return Wavora::PluginFrame::CreateObject<FFTCUDAImpl>(allocator);
}

extern "C" bool IsCompatible()
{
    if (!Wavora::VendorIsNVIDIA()) return false;
    int runtimeVersion = 0;
    int driverVersion = 0;
    int deviceCount = 0;
    return cudaRuntimeGetVersion(&runtimeVersion) == cudaSuccess && runtimeVersion >= 4000 &&
           cudaDriverGetVersion(&driverVersion) == cudaSuccess && driverVersion >= 4000 &&
           cudaGetDeviceCount(&deviceCount) == cudaSuccess && deviceCount >= 1;
}
