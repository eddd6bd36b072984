#include "OpenCLTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

// LeakSanitizer: the OpenCL implementation compiles kernels with LLVM and, like the ICD loader
// and the FFT library, keeps blocks of its own until the process ends. Only those third-party
// libraries are listed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpocl.so\n"
           "leak:libLLVM\n"
           "leak:libclang-cpp\n"
           "leak:libOpenCL.so\n"
           "leak:libclFFT.so\n";
}

// AddressSanitizer: the OpenCL FFT library destroys a plan's action object through a base class
// without a virtual destructor (a sized delete of 16 bytes on a larger object) at every plan
// destruction. The new/delete size check cannot be suppressed for one library, so it is off in
// these test programs only; every other check stays on.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace {

// Kernel builds go into the build tree's caches unless the caller chose others; set before the
// OpenCL implementation reads them at its first call.
struct CacheEnvironment {
    CacheEnvironment()
    {
        setenv("POCL_CACHE_DIR", WAVORA_OPENCL_CACHE_DIR "/pocl", 0);
        setenv("CLFFT_CACHE_PATH", WAVORA_OPENCL_CACHE_DIR "/clfft", 0);
    }
};
const CacheEnvironment cacheEnvironment;

} // namespace

namespace WavoraTest {

OpenCLDevice::OpenCLDevice()
{
    cl_uint count = 0;
    if (clGetPlatformIDs(1, &platform, &count) != CL_SUCCESS || count == 0) {
        reason = "no OpenCL platform";
        return;
    }
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, &count) != CL_SUCCESS ||
        count == 0) {
        reason = "no OpenCL device";
        return;
    }
    cl_int status = CL_SUCCESS;
    context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) {
        reason = "clCreateContext failed";
        context = nullptr;
        return;
    }
    queue = clCreateCommandQueue(context, device, 0, &status);
    if (status != CL_SUCCESS) {
        reason = "clCreateCommandQueue failed";
        queue = nullptr;
    }
}

OpenCLDevice::~OpenCLDevice()
{
    if (queue) {
        clFinish(queue);
        clReleaseCommandQueue(queue);
    }
    if (context) clReleaseContext(context);
}

cl_program OpenCLDevice::Build(const std::string& source, std::string* log) const
{
    const char* text = source.c_str();
    const std::size_t length = source.size();
    cl_int status = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context, 1, &text, &length, &status);
    if (status != CL_SUCCESS) return nullptr;
    if (clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr) == CL_SUCCESS) {
        return program;
    }
    if (log) {
        std::size_t size = 0;
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        std::string text2(size, '\0');
        if (size) {
            clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, &text2[0], nullptr);
        }
        *log = text2;
    }
    clReleaseProgram(program);
    return nullptr;
}

bool RunningInCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

::testing::AssertionResult FieldsClose(const char* name, const float* got, std::size_t gotStride,
                                       const float* want, std::size_t wantStride,
                                       std::size_t count, double tolerance)
{
    double scale = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        scale = std::max(scale, std::fabs(static_cast<double>(want[n * wantStride])));
    }
    double worst = 0.0;
    std::size_t worstAt = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double a = got[n * gotStride];
        const double b = want[n * wantStride];
        const double error = std::isfinite(a) ? std::fabs(a - b) : 1e300;
        if (error > worst) {
            worst = error;
            worstAt = n;
        }
    }
    if (worst <= tolerance * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name << ": largest difference " << worst << " at element " << worstAt << " (got "
           << got[worstAt * gotStride] << ", want " << want[worstAt * wantStride]
           << "), allowed " << tolerance * scale << " (field scale " << scale << ")";
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace WavoraTest
