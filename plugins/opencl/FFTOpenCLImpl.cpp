#include "FFTOpenCLImpl.h"

#include "FlipSignsKernel.h"
#include "OpenCLCompatibility.h"
#include "ResourceLoader.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstring>
#include <new>
#include <string>

namespace Wavora {

namespace {

#if defined(WAVORA_PLUGIN_PARALLEL) && !defined(_WIN32)
// The OpenMP runtime keeps its worker threads alive after a parallel loop. Were it unloaded with
// the plug-in, those threads would go on in unmapped code; so once the plug-in is loaded the
// runtime stays for the rest of the process (the plug-in itself can still be unloaded).
__attribute__((constructor)) void KeepOpenMPRuntimeLoaded()
{
    dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

// Objects holding the OpenCL platform; Setup refuses a second one.
int platformClaim = 0;

// The Direct3D 9 media sharing entry points of the platform (cl_khr_dx9_media_sharing).
void* dx9CreateFromMediaSurface = nullptr;
void* dx9AcquireMediaSurfaces = nullptr;
void* dx9ReleaseMediaSurfaces = nullptr;
void* dx9GetDeviceIDsFromMediaAdapter = nullptr;

// Text for the debugger: the system debugger output on Windows, standard error elsewhere (one
// write per line).
void OutputDebugText(const char* text)
{
    if (!text) return;
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    const char* at = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = write(2, at, left);
        if (written <= 0) break;
        at += written;
        left -= static_cast<std::size_t>(written);
    }
#endif
}

template <class T>
bool SetArg(cl_kernel kernel, cl_uint index, const T& value)
{
    return clSetKernelArg(kernel, index, sizeof(T), &value) == CL_SUCCESS;
}

void ReleaseMem(cl_mem& mem)
{
    if (mem) clReleaseMemObject(mem);
    mem = nullptr;
}

void ReleaseKernel(cl_kernel& kernel)
{
    if (kernel) clReleaseKernel(kernel);
    kernel = nullptr;
}

} // namespace

FFTOpenCLImpl::FFTOpenCLImpl()
    : nx(0), ny(0), Lx(0.0f), Ly(0.0f), hostPlanes(nullptr), hostFoam(nullptr), g(0.0f),
      sprayThreshold(0.0f), keepCopies(false), enableSpray(false), context(nullptr),
      queue(nullptr), spectra(nullptr), planes(nullptr), h0Buffer(nullptr), omegaBuffer(nullptr),
      foamBuffer(nullptr), tmpBuffer(nullptr), fftPlan(0), flipKernel(nullptr),
      processWaterKernel(nullptr), createTexturesKernel(nullptr), useD3D9(false),
      platform(nullptr), device(nullptr), claimed(false), fftSetUp(false), planCreated(false),
      glSharing(false)
{
}

FFTOpenCLImpl::~FFTOpenCLImpl()
{
    Cleanup();
    SprayVector().swap(sprays);
}

int FFTOpenCLImpl::GetPlatformClaim()
{
    return platformClaim;
}

bool FFTOpenCLImpl::Setup(unsigned int sizeX, unsigned int sizeY, int, ResourceLoader* loader,
                          const FFTSetupParameters* parameters)
{
    // 1. An OpenCL platform, not yet claimed by another object of this process.
    cl_uint platformCount = 0;
    if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS) return false;
    if (platformClaim > 0) return false;
    if (!parameters || sizeX == 0 || sizeY == 0) return false;

    // 2. Sizes, flags and the host copies. The copies start at 0, so that reads before the first
    //    frame see a flat sea.
    nx = sizeX;
    ny = sizeY;
    Lx = parameters->worldSizeX;
    Ly = parameters->worldSizeY;
    useD3D9 = parameters->graphicsAPI == FFT_DIRECT3D9;
    enableSpray = parameters->enableSpray;
    keepCopies = parameters->enableHeightReads || enableSpray;
    sprayThreshold = parameters->sprayThreshold;
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    if (keepCopies) {
        hostPlanes = new (std::nothrow) float[texels * 3]();
        if (!hostPlanes) return false;
    }
    if (enableSpray) {
        hostFoam = new (std::nothrow) float[texels]();
        if (!hostFoam) return false;
        if (!PluginFrame::ReserveSprays(sprays, nx, ny)) return false;
    }

    // 3. The transform library, asked for the version the plug-in was written against.
    clAmdFftSetupData setupData;
    std::memset(&setupData, 0, sizeof setupData);
    setupData.major = 1;
    setupData.minor = 8;
    setupData.patch = 214;
    setupData.debugFlags = 0;
    if (clAmdFftSetup(&setupData) != CLAMDFFT_SUCCESS) return false;
    fftSetUp = true;

    // 4. The first platform, now claimed.
    if (platformCount == 0 || clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS) return false;
    ++platformClaim;
    claimed = true;
    g = PluginFrame::Gravity(parameters->worldUnits);
    if (!omegaHost.Setup(nx, ny, Lx, Ly, g)) return false;

    // 5. to 7. Context, device and queue.
    if (!CreateContext(*parameters)) return false;

    // 8. Buffers.
    if (!CreateBuffers()) return false;

    // 9. The batched backward transform of the three planes.
    if (!CreatePlan()) return false;

    // 10. and 11. Kernels.
    if (!BuildFlipSigns()) return false;
    return BuildWaterKernels(loader);
}

bool FFTOpenCLImpl::CreateContext(const FFTSetupParameters& parameters)
{
    cl_context_properties properties[8] = {};
    cl_int status = CL_SUCCESS;

    if (useD3D9) {
        // Direct3D 9 surfaces are shared through the media sharing extension; without it (there
        // is no Direct3D 9 outside Windows) the plug-in cannot write the renderer's textures.
        char extensions[8192] = {};
        if (clGetPlatformInfo(platform, CL_PLATFORM_EXTENSIONS, sizeof extensions - 1, extensions,
                              nullptr) != CL_SUCCESS ||
            !std::strstr(extensions, "cl_khr_dx9_media_sharing")) {
            return false;
        }
        dx9CreateFromMediaSurface =
            clGetExtensionFunctionAddressForPlatform(platform, "clCreateFromDX9MediaSurfaceKHR");
        dx9AcquireMediaSurfaces = clGetExtensionFunctionAddressForPlatform(
            platform, "clEnqueueAcquireDX9MediaSurfacesKHR");
        dx9ReleaseMediaSurfaces = clGetExtensionFunctionAddressForPlatform(
            platform, "clEnqueueReleaseDX9MediaSurfacesKHR");
        dx9GetDeviceIDsFromMediaAdapter = clGetExtensionFunctionAddressForPlatform(
            platform, "clGetDeviceIDsFromDX9MediaAdapterKHR");
        if (!dx9CreateFromMediaSurface || !dx9AcquireMediaSurfaces || !dx9ReleaseMediaSurfaces ||
            !dx9GetDeviceIDsFromMediaAdapter) {
            return false;
        }
        // Creating a context on the host's Direct3D 9 adapter needs the Direct3D 9 interop
        // declarations of Windows; this build has none.
        (void)parameters;
        return false;
    }

    // OpenGL: share with the host's current context where the platform can; otherwise the
    // textures are filled by copies (see GLTextureImage) and the context needs no GL properties.
    glSharing = PlatformSharesWithGL(platform);
    if (glSharing && !GLSharingProperties(platform, properties)) glSharing = false;
    if (!glSharing) {
        properties[0] = CL_CONTEXT_PLATFORM;
        properties[1] = reinterpret_cast<cl_context_properties>(platform);
        properties[2] = 0;
    }

    // A GPU device, or the platform's first device of any kind where it has no GPU.
    context = clCreateContextFromType(properties, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &status);
    cl_device_type deviceType = CL_DEVICE_TYPE_GPU;
    if (status == CL_DEVICE_NOT_FOUND || !context) {
        context = clCreateContextFromType(properties, CL_DEVICE_TYPE_ALL, nullptr, nullptr,
                                          &status);
        deviceType = CL_DEVICE_TYPE_ALL;
    }
    if (status != CL_SUCCESS || !context) {
        context = nullptr;
        return false;
    }
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, deviceType, 1, &device, &count) != CL_SUCCESS || count == 0) {
        return false;
    }
    queue = clCreateCommandQueue(context, device, 0, &status);
    if (status != CL_SUCCESS || !queue) {
        queue = nullptr;
        return false;
    }
    return true;
}

bool FFTOpenCLImpl::CreateBuffers()
{
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    const std::size_t points = static_cast<std::size_t>(nx + 1) * (ny + 1);
    cl_int status = CL_SUCCESS;
    spectra = clCreateBuffer(context, CL_MEM_READ_WRITE, texels * 3 * 2 * sizeof(float), nullptr,
                             &status);
    if (status != CL_SUCCESS) return false;
    planes = clCreateBuffer(context, CL_MEM_READ_WRITE, texels * 3 * sizeof(float), nullptr,
                            &status);
    if (status != CL_SUCCESS) return false;
    h0Buffer = clCreateBuffer(context, CL_MEM_READ_ONLY, points * 2 * sizeof(float), nullptr,
                              &status);
    if (status != CL_SUCCESS) return false;
    omegaBuffer = clCreateBuffer(context, CL_MEM_READ_ONLY, texels * sizeof(float), nullptr,
                                 &status);
    if (status != CL_SUCCESS) return false;
    foamBuffer = clCreateBuffer(context, CL_MEM_READ_WRITE, texels * sizeof(float), nullptr,
                                &status);
    if (status != CL_SUCCESS) return false;

    float* zeros = new (std::nothrow) float[texels]();
    if (!zeros) return false;
    status = clEnqueueWriteBuffer(queue, foamBuffer, CL_TRUE, 0, texels * sizeof(float), zeros, 0,
                                  nullptr, nullptr);
    delete[] zeros;
    return status == CL_SUCCESS;
}

bool FFTOpenCLImpl::CreatePlan()
{
    const std::size_t lengths[2] = {nx, ny};
    if (clAmdFftCreateDefaultPlan(&fftPlan, context, CLAMDFFT_2D, lengths) != CLAMDFFT_SUCCESS) {
        return false;
    }
    planCreated = true;
    if (clAmdFftSetPlanPrecision(fftPlan, CLAMDFFT_SINGLE) != CLAMDFFT_SUCCESS ||
        clAmdFftSetResultLocation(fftPlan, CLAMDFFT_INPLACE) != CLAMDFFT_SUCCESS ||
        clAmdFftSetLayout(fftPlan, CLAMDFFT_COMPLEX_INTERLEAVED, CLAMDFFT_COMPLEX_INTERLEAVED) !=
            CLAMDFFT_SUCCESS ||
        clAmdFftSetPlanBatchSize(fftPlan, 3) != CLAMDFFT_SUCCESS ||
        clAmdFftSetPlanScale(fftPlan, CLAMDFFT_BACKWARD, 1.0f) != CLAMDFFT_SUCCESS ||
        clAmdFftBakePlan(fftPlan, 1, &queue) != CLAMDFFT_SUCCESS) {
        return false;
    }
    std::size_t scratch = 0;
    if (clAmdFftGetTmpBufSize(fftPlan, &scratch) != CLAMDFFT_SUCCESS) return false;
    if (scratch) {
        cl_int status = CL_SUCCESS;
        tmpBuffer = clCreateBuffer(context, CL_MEM_READ_WRITE, scratch, nullptr, &status);
        if (status != CL_SUCCESS) {
            tmpBuffer = nullptr;
            return false;
        }
    }
    return true;
}

cl_program FFTOpenCLImpl::BuildProgram(const char* source, std::size_t length, bool logFailure)
{
    cl_int status = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context, 1, &source, &length, &status);
    if (status != CL_SUCCESS || !program) return nullptr;
    if (clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr) == CL_SUCCESS) {
        return program;
    }
    if (logFailure) {
        // The build log goes to the debugger, in a buffer from the plug-in's allocator.
        std::size_t size = 0;
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        char* log = nullptr;
        if (size > 0 && size < 0xFFFFFFFFu) {
            log = static_cast<char*>(GetCurrentAllocator()->Allocate(static_cast<unsigned int>(size + 1)));
        }
        if (log) {
            if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log, nullptr) !=
                CL_SUCCESS) {
                log[0] = '\0';
            }
            log[size] = '\0';
        }
        OutputDebugText("Program build failed. Build log follows:");
        OutputDebugText(log ? log : "");
        if (log) GetCurrentAllocator()->Free(log);
    }
    clReleaseProgram(program);
    return nullptr;
}

bool FFTOpenCLImpl::BuildFlipSigns()
{
    cl_program program = BuildProgram(kFlipSignsSource, std::strlen(kFlipSignsSource), false);
    if (!program) return false;
    cl_int status = CL_SUCCESS;
    flipKernel = clCreateKernel(program, "flipSigns", &status);
    clReleaseProgram(program);
    if (status != CL_SUCCESS || !flipKernel) {
        flipKernel = nullptr;
        return false;
    }
    const cl_uint texels = nx * ny;
    return SetArg(flipKernel, 0, spectra) && SetArg(flipKernel, 1, planes) &&
           SetArg(flipKernel, 2, static_cast<cl_uint>(2 * nx)) &&
           SetArg(flipKernel, 3, static_cast<cl_uint>(nx)) &&
           SetArg(flipKernel, 4, static_cast<cl_uint>(2 * texels)) &&
           SetArg(flipKernel, 5, texels);
}

bool FFTOpenCLImpl::BuildWaterKernels(ResourceLoader* loader)
{
    if (!loader) return false;
    char* source = nullptr;
    unsigned int length = 0;
    if (!loader->LoadResource("FFTWaterModel.cl", source, length, true) || !source) return false;
    // Text mode counts the terminator in the length.
    const std::size_t textLength = strnlen(source, length);
    cl_program program = BuildProgram(source, textLength, true);
    loader->FreeResource(source);
    if (!program) return false;

    cl_int status = CL_SUCCESS;
    processWaterKernel = clCreateKernel(program, "ProcessWater", &status);
    if (status != CL_SUCCESS) processWaterKernel = nullptr;
    createTexturesKernel = clCreateKernel(program, "CreateTextures", &status);
    if (status != CL_SUCCESS) createTexturesKernel = nullptr;
    clReleaseProgram(program);
    if (!processWaterKernel || !createTexturesKernel) return false;

    const cl_int2 dim = {{static_cast<cl_int>(nx), static_cast<cl_int>(ny)}};
    const cl_float2 size = {{Lx, Ly}};
    const cl_float2 twoCells = {{2.0f * Lx / static_cast<float>(nx),
                                 2.0f * Ly / static_cast<float>(ny)}};
    return SetArg(processWaterKernel, 0, h0Buffer) && SetArg(processWaterKernel, 1, omegaBuffer) &&
           SetArg(processWaterKernel, 2, spectra) && SetArg(processWaterKernel, 4, dim) &&
           SetArg(processWaterKernel, 5, size) && SetArg(createTexturesKernel, 0, planes) &&
           SetArg(createTexturesKernel, 3, dim) && SetArg(createTexturesKernel, 4, twoCells) &&
           SetArg(createTexturesKernel, 7, foamBuffer);
}

bool FFTOpenCLImpl::SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam)
{
    // Surfaces of Direct3D 9 textures are shared through the media sharing entry points, which
    // Setup requires for a Direct3D 9 renderer; their surfaces need the Direct3D 9 interop
    // declarations of Windows, which this build has none of, so Setup never gets this far.
    (void)displacement;
    (void)slopeFoam;
    return false;
}

bool FFTOpenCLImpl::SetOutputTextures(unsigned int displacement, unsigned int slopeFoam)
{
    if (!context || useD3D9) return false;
    // The previous textures are let go first.
    displacementImage.Destroy();
    slopeFoamImage.Destroy();
    const bool ok = displacementImage.Create(context, glSharing, displacement, nx, ny) &&
                    slopeFoamImage.Create(context, glSharing, slopeFoam, nx, ny);
    if (!ok) {
        displacementImage.Destroy();
        slopeFoamImage.Destroy();
    }
    return ok;
}

bool FFTOpenCLImpl::AcquireImages()
{
    return displacementImage.Acquire(queue) && slopeFoamImage.Acquire(queue);
}

bool FFTOpenCLImpl::ReleaseImages()
{
    const bool displacementOk = displacementImage.Release(queue);
    const bool slopeFoamOk = slopeFoamImage.Release(queue);
    return displacementOk && slopeFoamOk;
}

bool FFTOpenCLImpl::TransformEndToEnd(const float* h0, float time, float dt, float choppiness,
                                      float depth, float loopPeriod, bool h0Changed)
{
    if (!queue || !processWaterKernel || !createTexturesKernel || !flipKernel || !planCreated) {
        return false;
    }
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    const std::size_t points = static_cast<std::size_t>(nx + 1) * (ny + 1);

    // 1. The output images and this frame's scalars.
    cl_mem displacement = displacementImage.Image();
    cl_mem slopeFoam = slopeFoamImage.Image();
    if (!displacement || !slopeFoam) return false;
    if (!SetArg(createTexturesKernel, 1, displacement) ||
        !SetArg(createTexturesKernel, 2, slopeFoam) ||
        !SetArg(createTexturesKernel, 5, choppiness) || !SetArg(createTexturesKernel, 6, dt)) {
        return false;
    }

    // 2. A new H0.
    if (h0Changed) {
        if (!h0) return false;
        if (clEnqueueWriteBuffer(queue, h0Buffer, CL_FALSE, 0, points * 2 * sizeof(float), h0, 0,
                                 nullptr, nullptr) != CL_SUCCESS) {
            return false;
        }
    }

    // 3. The dispersion table, when the depth or the loop period changed.
    if (omegaHost.Update(depth, loopPeriod)) {
        if (clEnqueueWriteBuffer(queue, omegaBuffer, CL_FALSE, 0, texels * sizeof(float),
                                 omegaHost.Data(), 0, nullptr, nullptr) != CL_SUCCESS) {
            return false;
        }
    }

    // 4. The spectra at this time.
    const std::size_t grid2[2] = {nx, ny};
    if (!SetArg(processWaterKernel, 3, time) ||
        clEnqueueNDRangeKernel(queue, processWaterKernel, 2, nullptr, grid2, nullptr, 0, nullptr,
                               nullptr) != CL_SUCCESS) {
        return false;
    }

    // 5. The backward transform of the three planes, in place.
    if (clAmdFftEnqueueTransform(fftPlan, CLAMDFFT_BACKWARD, 1, &queue, 0, nullptr, nullptr,
                                 &spectra, nullptr, tmpBuffer) != CLAMDFFT_SUCCESS) {
        return false;
    }

    // 6. Real parts with the sign pattern.
    const std::size_t grid3[3] = {3, nx, ny};
    if (clEnqueueNDRangeKernel(queue, flipKernel, 3, nullptr, grid3, nullptr, 0, nullptr,
                               nullptr) != CL_SUCCESS) {
        return false;
    }

    // 7. Host copies: this frame's fields, and the foam of the previous frame (read before this
    //    frame's textures rewrite it).
    if (keepCopies && hostPlanes) {
        if (clEnqueueReadBuffer(queue, planes, CL_FALSE, 0, texels * 3 * sizeof(float), hostPlanes,
                                0, nullptr, nullptr) != CL_SUCCESS) {
            return false;
        }
    }
    if (enableSpray && hostFoam) {
        if (clEnqueueReadBuffer(queue, foamBuffer, CL_FALSE, 0, texels * sizeof(float), hostFoam,
                                0, nullptr, nullptr) != CL_SUCCESS) {
            return false;
        }
    }

    // 8. OpenGL finishes with the textures before OpenCL writes them.
    FlushGL();

    // 9. to 11. The textures. Images acquired are always released, also when the kernel fails.
    // On a failure below, the reads into the host copies (step 7) are still in flight: wait for
    // them so that no later height or spray query races with them.
    if (!AcquireImages()) {
        ReleaseImages();
        clFinish(queue);
        return false;
    }
    cl_event done = nullptr;
    bool ok = clEnqueueNDRangeKernel(queue, createTexturesKernel, 2, nullptr, grid2, nullptr, 0,
                                     nullptr, &done) == CL_SUCCESS;
    if (ok) ok = clWaitForEvents(1, &done) == CL_SUCCESS;
    if (done) clReleaseEvent(done);
    if (!ReleaseImages()) ok = false;
    if (clFlush(queue) != CL_SUCCESS) ok = false;
    if (!ok) clFinish(queue);
    return ok;
}

bool FFTOpenCLImpl::UpdateOutputTextures()
{
    // The textures are written inside TransformEndToEnd.
    return true;
}

bool FFTOpenCLImpl::D3D9DeviceLost()
{
    return true;
}

bool FFTOpenCLImpl::D3D9DeviceReset(IDirect3DDevice9*)
{
    return true;
}

float FFTOpenCLImpl::SampleHeight(float u, float v, bool interpolate)
{
    if (!hostPlanes || !keepCopies) return 0.0f;
    return PluginFrame::SampleField(hostPlanes, nx, ny, u, v, interpolate);
}

void FFTOpenCLImpl::SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate)
{
    const bool ready = hostPlanes && keepCopies;
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    if (dx) *dx = ready ? PluginFrame::SampleField(hostPlanes + texels, nx, ny, u, v, interpolate) : 0.0f;
    if (dy) *dy = ready ? PluginFrame::SampleField(hostPlanes + 2 * texels, nx, ny, u, v, interpolate) : 0.0f;
}

const SprayVector& FFTOpenCLImpl::GetSprays(bool parallel)
{
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    const bool ready = hostPlanes && hostFoam && keepCopies && enableSpray;
    PluginFrame::SprayFields fields = {nullptr, nullptr, nullptr, nullptr};
    if (ready) {
        fields.height = hostPlanes;
        fields.displacementX = hostPlanes + texels;
        fields.displacementY = hostPlanes + 2 * texels;
        fields.foam = hostFoam;
    }
    const PluginFrame::SprayGrid grid = {nx, ny, Lx, Ly, sprayThreshold};
    return PluginFrame::CollectSprays(sprays, ready, fields, grid, parallel);
}

void FFTOpenCLImpl::Cleanup()
{
    if (queue) clFinish(queue);
    // Only an object that set the transform library up tears it down: another object of the
    // process may still be transforming with it.
    if (planCreated) clAmdFftDestroyPlan(&fftPlan);
    planCreated = false;
    fftPlan = 0;
    if (fftSetUp) clAmdFftTeardown();
    fftSetUp = false;

    ReleaseMem(tmpBuffer);
    ReleaseKernel(flipKernel);
    ReleaseKernel(processWaterKernel);
    ReleaseKernel(createTexturesKernel);
    ReleaseMem(spectra);
    ReleaseMem(planes);
    ReleaseMem(h0Buffer);
    ReleaseMem(omegaBuffer);
    ReleaseMem(foamBuffer);
    displacementImage.Destroy();
    slopeFoamImage.Destroy();
    if (queue) clReleaseCommandQueue(queue);
    queue = nullptr;
    if (context) clReleaseContext(context);
    context = nullptr;
    device = nullptr;

    delete[] hostPlanes;
    hostPlanes = nullptr;
    delete[] hostFoam;
    hostFoam = nullptr;
    omegaHost.Release();

    // The platform is free for another object once this one is done with it.
    if (claimed && platformClaim > 0) --platformClaim;
    claimed = false;
}

} // namespace Wavora

// ------------------------------------------------------------------------------------ exports

extern "C" {

WAVORA_PLUGIN_EXPORT Wavora::IFFTOpenCL* GetIFFTOpenCL(Wavora::Allocator* allocator)
{
    return Wavora::PluginFrame::CreateObject<Wavora::FFTOpenCLImpl>(allocator);
}

WAVORA_PLUGIN_EXPORT bool IsCompatibleOpenCL(int renderer)
{
    if (renderer != 0) return false;
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!Wavora::IsCompatibleDriver(vendor, version)) return false;
    cl_uint platforms = 0;
    return clGetPlatformIDs(0, nullptr, &platforms) == CL_SUCCESS && platforms > 0;
}

} // extern "C"
