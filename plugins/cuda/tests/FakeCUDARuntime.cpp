// A stand-in for the CUDA runtime and cuFFT that runs on the host, for testing the CUDA plug-in's
// device logic on a machine without a GPU. Built twice, under the real libraries' names and
// symbol versions: as the runtime (FAKE_CUDART) and as cuFFT (FAKE_CUFFT). A test loads both
// before the plug-in, so the plug-in's own imports bind to them.
//
// "Devices" are numbers below a configured count; device memory is host memory (new blocks are
// filled with NaN bytes, so reading what nobody wrote shows); kernels launched through the runtime
// run the plug-in's per-sample bodies on the host over the whole launch grid; cuFFT's
// complex-to-real transform is FFTW's transform of the same shape. The runtime records what the
// tests look at (live blocks per device, resets, peer copies, uploads, plans).
#include <cuda_runtime_api.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#if defined(FAKE_CUDART)
#include "FFTWaterModelKernels.h"
#endif
#if defined(FAKE_CUFFT)
#include <cufft.h>
#include <fftw3.h>
#endif

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// What the tests read and set (defined by the runtime library).
struct FakeCUDAStats {
    int liveDeviceBlocks[4];
    int liveHostBlocks;
    int resets[4];
    int peerCopies;
    int launches;
    int liveResources;
    int livePlans;
    int plansCreated;
    std::size_t lastUploadBytes;
    int uploads;
};

FAKE_EXPORT void FakeCUDA_Configure(int deviceCount);
FAKE_EXPORT FakeCUDAStats FakeCUDA_Stats();
FAKE_EXPORT int FakeCUDA_DeviceCount();
FAKE_EXPORT int FakeCUDA_CurrentDevice();
FAKE_EXPORT void FakeCUDA_CountPlan(int delta);

#if defined(FAKE_CUDART)

namespace {

struct State {
    std::mutex mutex;
    int deviceCount = -1; // no driver
    int current = 0;
    cudaError_t lastError = cudaSuccess;
    std::map<void*, int> deviceBlocks; // block -> device
    std::map<void*, bool> hostBlocks;
    std::map<void*, std::vector<unsigned char> > resources;
    std::map<const void*, std::string> kernels; // host stub -> device name
    FakeCUDAStats stats;
    dim3 grid, block;
    State() { std::memset(&stats, 0, sizeof stats); }
};

State& S()
{
    static State* state = new State();
    return *state;
}

bool Driver()
{
    return S().deviceCount >= 0;
}

void* NewBlock(std::size_t bytes)
{
    void* block = std::malloc(bytes ? bytes : 1);
    if (block) std::memset(block, 0xff, bytes);
    return block;
}

} // namespace

FAKE_EXPORT void FakeCUDA_Configure(int deviceCount)
{
    S().deviceCount = deviceCount;
    S().current = 0;
}

FAKE_EXPORT FakeCUDAStats FakeCUDA_Stats()
{
    FakeCUDAStats stats = S().stats;
    for (int& n : stats.liveDeviceBlocks) n = 0;
    for (const auto& entry : S().deviceBlocks) {
        if (entry.second >= 0 && entry.second < 4) ++stats.liveDeviceBlocks[entry.second];
    }
    stats.liveHostBlocks = static_cast<int>(S().hostBlocks.size());
    stats.liveResources = static_cast<int>(S().resources.size());
    return stats;
}

FAKE_EXPORT int FakeCUDA_DeviceCount()
{
    return S().deviceCount;
}

FAKE_EXPORT int FakeCUDA_CurrentDevice()
{
    return S().current;
}

FAKE_EXPORT void FakeCUDA_CountPlan(int delta)
{
    S().stats.livePlans += delta;
    if (delta > 0) S().stats.plansCreated += delta;
}

FAKE_EXPORT cudaError_t cudaRuntimeGetVersion(int* version)
{
    *version = 13000;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaDriverGetVersion(int* version)
{
    *version = Driver() ? 13000 : 0;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaGetDeviceCount(int* count)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    *count = S().deviceCount;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaGetDevice(int* device)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    *device = S().current;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaSetDevice(int device)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    if (device < 0 || device >= S().deviceCount) return cudaErrorInvalidDevice;
    S().current = device;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaDeviceSynchronize()
{
    return Driver() ? cudaSuccess : cudaErrorInsufficientDriver;
}

FAKE_EXPORT cudaError_t cudaDeviceReset()
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    if (S().current < 4) ++S().stats.resets[S().current];
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaDeviceCanAccessPeer(int* canAccess, int, int)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    *canAccess = 1;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaDeviceEnablePeerAccess(int, unsigned int)
{
    return Driver() ? cudaSuccess : cudaErrorInsufficientDriver;
}

FAKE_EXPORT cudaError_t cudaMalloc(void** pointer, std::size_t bytes)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    *pointer = NewBlock(bytes);
    S().deviceBlocks[*pointer] = S().current;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaFree(void* pointer)
{
    if (!pointer) return cudaSuccess;
    if (!S().deviceBlocks.erase(pointer)) return cudaErrorInvalidValue;
    std::free(pointer);
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaMallocHost(void** pointer, std::size_t bytes)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    *pointer = NewBlock(bytes);
    S().hostBlocks[*pointer] = true;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaFreeHost(void* pointer)
{
    if (!S().hostBlocks.erase(pointer)) return cudaErrorInvalidValue;
    std::free(pointer);
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaMemset(void* pointer, int value, std::size_t bytes)
{
    if (!S().deviceBlocks.count(pointer)) return cudaErrorInvalidValue;
    std::memset(pointer, value, bytes);
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaMemcpy(void* to, const void* from, std::size_t bytes, cudaMemcpyKind kind)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    std::memcpy(to, from, bytes);
    if (kind == cudaMemcpyHostToDevice) {
        ++S().stats.uploads;
        S().stats.lastUploadBytes = bytes;
    }
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaMemcpyAsync(void* to, const void* from, std::size_t bytes,
                                        cudaMemcpyKind kind, cudaStream_t)
{
    return cudaMemcpy(to, from, bytes, kind);
}

FAKE_EXPORT cudaError_t cudaMemcpyPeerAsync(void* to, int, const void* from, int, std::size_t bytes,
                                            cudaStream_t)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    std::memcpy(to, from, bytes);
    ++S().stats.peerCopies;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaMemcpy2DToArray(cudaArray_t, std::size_t, std::size_t, const void*,
                                            std::size_t, std::size_t, std::size_t, cudaMemcpyKind)
{
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    *event = reinterpret_cast<cudaEvent_t>(NewBlock(8));
    S().hostBlocks[*event] = true;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaEventDestroy(cudaEvent_t event)
{
    return cudaFreeHost(event);
}

FAKE_EXPORT cudaError_t cudaEventRecord(cudaEvent_t, cudaStream_t)
{
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaEventSynchronize(cudaEvent_t)
{
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaGetLastError()
{
    const cudaError_t error = S().lastError;
    S().lastError = cudaSuccess;
    return error;
}

// OpenGL buffers: each registration owns a host block of the size the tests announce.
std::size_t g_mappedBytes = 0;
FAKE_EXPORT void FakeCUDA_SetMappedBytes(std::size_t bytes)
{
    g_mappedBytes = bytes;
}

FAKE_EXPORT cudaError_t cudaGraphicsGLRegisterBuffer(cudaGraphicsResource** resource, unsigned int,
                                                     unsigned int)
{
    if (!Driver()) return cudaErrorInsufficientDriver;
    cudaGraphicsResource* key = reinterpret_cast<cudaGraphicsResource*>(NewBlock(8));
    S().resources[key].assign(g_mappedBytes, 0);
    *resource = key;
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaGraphicsUnregisterResource(cudaGraphicsResource* resource)
{
    if (!S().resources.erase(resource)) return cudaErrorInvalidResourceHandle;
    std::free(resource);
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaGraphicsMapResources(int, cudaGraphicsResource**, cudaStream_t)
{
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaGraphicsUnmapResources(int, cudaGraphicsResource**, cudaStream_t)
{
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaGraphicsResourceGetMappedPointer(void** pointer, std::size_t* bytes,
                                                             cudaGraphicsResource* resource)
{
    auto found = S().resources.find(resource);
    if (found == S().resources.end()) return cudaErrorInvalidResourceHandle;
    *pointer = found->second.data();
    *bytes = found->second.size();
    return cudaSuccess;
}

FAKE_EXPORT cudaError_t cudaGraphicsSubResourceGetMappedArray(cudaArray_t* array,
                                                              cudaGraphicsResource*, unsigned int,
                                                              unsigned int)
{
    *array = nullptr;
    return cudaSuccess;
}

// Kernel registration and launch, as the compiler's host stubs call them.
FAKE_EXPORT void** __cudaRegisterFatBinary(void*)
{
    static void* handle = nullptr;
    return &handle;
}

FAKE_EXPORT void __cudaRegisterFatBinaryEnd(void**) {}

FAKE_EXPORT char __cudaInitModule(void**)
{
    return 0;
}

FAKE_EXPORT void __cudaUnregisterFatBinary(void**) {}

FAKE_EXPORT void __cudaRegisterFunction(void**, const char* hostFunction, char*,
                                        const char* deviceName, int, uint3*, uint3*, dim3*, dim3*,
                                        int*)
{
    S().kernels[hostFunction] = deviceName;
}

FAKE_EXPORT cudaError_t __cudaGetKernel(cudaKernel_t* kernel, const void* hostFunction)
{
    *kernel = reinterpret_cast<cudaKernel_t>(const_cast<void*>(hostFunction));
    return cudaSuccess;
}

FAKE_EXPORT unsigned __cudaPushCallConfiguration(dim3 grid, dim3 block, std::size_t, void*)
{
    S().grid = grid;
    S().block = block;
    return 0;
}

FAKE_EXPORT cudaError_t __cudaPopCallConfiguration(dim3* grid, dim3* block, std::size_t* shared,
                                                   void* stream)
{
    *grid = S().grid;
    *block = S().block;
    *shared = 0;
    *static_cast<cudaStream_t*>(stream) = nullptr;
    return cudaSuccess;
}

// Runs the kernel's per-sample body over every thread of the launch.
FAKE_EXPORT cudaError_t __cudaLaunchKernel(cudaKernel_t kernel, dim3 grid, dim3 block, void** args,
                                           std::size_t, cudaStream_t)
{
    if (!Driver()) {
        S().lastError = cudaErrorInsufficientDriver;
        return cudaErrorInsufficientDriver;
    }
    ++S().stats.launches;
    auto found = S().kernels.find(reinterpret_cast<const void*>(kernel));
    if (found == S().kernels.end()) {
        S().lastError = cudaErrorInvalidDeviceFunction;
        return cudaErrorInvalidDeviceFunction;
    }
    const std::string& name = found->second;
    const unsigned int width = grid.x * block.x;
    const unsigned int height = grid.y * block.y;
    using namespace WavoraCUDAKernels;
    for (unsigned int y = 0; y < height; ++y) {
        for (unsigned int x = 0; x < width; ++x) {
            if (name.find("ProcessWater") != std::string::npos) {
                const uint2 inDim = *static_cast<uint2*>(args[6]);
                const uint2 outDim = *static_cast<uint2*>(args[7]);
                const float2 size = *static_cast<float2*>(args[8]);
                ProcessWaterSample(x, y, *static_cast<const float**>(args[0]),
                                   *static_cast<const float**>(args[1]), *static_cast<float**>(args[2]),
                                   *static_cast<float**>(args[3]), *static_cast<float**>(args[4]),
                                   *static_cast<float*>(args[5]), inDim.x, inDim.y, outDim.x,
                                   outDim.y, size.x, size.y);
            } else if (name.find("flipSignsKernel") != std::string::npos) {
                FlipSignSample(x, y, *static_cast<float**>(args[0]), *static_cast<unsigned int*>(args[1]),
                               *static_cast<unsigned int*>(args[2]));
            } else if (name.find("CreateTextures") != std::string::npos) {
                const uint2 dim = *static_cast<uint2*>(args[6]);
                const float2 twoCells = *static_cast<float2*>(args[7]);
                CreateTexturesSample(x, y, *static_cast<const float**>(args[0]),
                                     *static_cast<const float**>(args[1]),
                                     *static_cast<const float**>(args[2]),
                                     *static_cast<float**>(args[3]), *static_cast<float**>(args[4]),
                                     *static_cast<float**>(args[5]), dim.x, dim.y, twoCells.x,
                                     twoCells.y, *static_cast<float*>(args[8]));
            }
        }
    }
    return cudaSuccess;
}

#endif // FAKE_CUDART

#if defined(FAKE_CUFFT)

namespace {

struct Plan {
    int rows;
    int columns;
};

std::map<cufftHandle, Plan>& Plans()
{
    static std::map<cufftHandle, Plan>* plans = new std::map<cufftHandle, Plan>();
    return *plans;
}

} // namespace

FAKE_EXPORT cufftResult cufftPlan2d(cufftHandle* plan, int rows, int columns, cufftType type)
{
    if (FakeCUDA_DeviceCount() < 0) return CUFFT_INTERNAL_ERROR;
    if (type != CUFFT_C2R) return CUFFT_INVALID_TYPE;
    static cufftHandle next = 1;
    *plan = next++;
    Plans()[*plan] = Plan{rows, columns};
    FakeCUDA_CountPlan(1);
    return CUFFT_SUCCESS;
}

FAKE_EXPORT cufftResult cufftDestroy(cufftHandle plan)
{
    if (!Plans().erase(plan)) return CUFFT_INVALID_PLAN;
    FakeCUDA_CountPlan(-1);
    return CUFFT_SUCCESS;
}

// An unnormalised complex-to-real inverse transform of rows x columns (the input holds rows of
// columns / 2 + 1 complex values).
FAKE_EXPORT cufftResult cufftExecC2R(cufftHandle plan, cufftComplex* input, cufftReal* output)
{
    auto found = Plans().find(plan);
    if (found == Plans().end()) return CUFFT_INVALID_PLAN;
    const int rows = found->second.rows;
    const int columns = found->second.columns;
    const std::size_t halfWidth = static_cast<std::size_t>(columns / 2 + 1);
    fftw_complex* in = fftw_alloc_complex(halfWidth * rows);
    double* out = fftw_alloc_real(static_cast<std::size_t>(columns) * rows);
    fftw_plan transform = fftw_plan_dft_c2r_2d(rows, columns, in, out, FFTW_ESTIMATE);
    for (std::size_t n = 0; n < halfWidth * rows; ++n) {
        in[n][0] = input[n].x;
        in[n][1] = input[n].y;
    }
    fftw_execute(transform);
    for (std::size_t n = 0; n < static_cast<std::size_t>(columns) * rows; ++n) {
        output[n] = static_cast<float>(out[n]);
    }
    fftw_destroy_plan(transform);
    fftw_free(in);
    fftw_free(out);
    return CUFFT_SUCCESS;
}

#endif // FAKE_CUFFT
