// Shared pieces of the OpenCL plug-in's tests: the kernel-build caches in the build tree, a small
// OpenCL set-up on the first device of the first platform, and field comparisons.
#ifndef WAVORA_OPENCL_TEST_SUPPORT_H
#define WAVORA_OPENCL_TEST_SUPPORT_H

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WavoraTest {

// One context and in-order queue on the first device (of any type) of the first platform.
class OpenCLDevice {
public:
    OpenCLDevice();
    ~OpenCLDevice();
    OpenCLDevice(const OpenCLDevice&) = delete;
    OpenCLDevice& operator=(const OpenCLDevice&) = delete;

    bool Ok() const { return queue != nullptr; }
    const std::string& Reason() const { return reason; }

    // Builds a program; on failure returns null and puts the build log into *log.
    cl_program Build(const std::string& source, std::string* log) const;

    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;

private:
    std::string reason;
};

// True in CI (CI=true), where the OpenCL implementation and a GL context are installed and a test
// that cannot find them must fail rather than skip.
bool RunningInCI();

// Expects every element of got to lie within tolerance * (largest |want|) of want. Elements are
// taken with a stride (channels) and an offset (channel) in both arrays.
::testing::AssertionResult FieldsClose(const char* name, const float* got, std::size_t gotStride,
                                       const float* want, std::size_t wantStride,
                                       std::size_t count, double tolerance);

// The source text of a file.
std::string ReadTextFile(const std::string& path);

} // namespace WavoraTest

#endif
