// The plug-in's kernels run on the OpenCL device against the CPU water model: "ProcessWater" and
// "CreateTextures" from the resources folder's FFTWaterModel.cl and the embedded "flipSigns",
// with the transform library's batched backward transform between them, exactly as the plug-in
// chains them every frame.
#include "ClAmdFft.h"
#include "FlipSignsKernel.h"
#include "OpenCLTestSupport.h"

#include "FFTWaterModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using WavoraTest::FieldsClose;
using WavoraTest::OpenCLDevice;

const std::string kKernelFile = std::string(WAVORA_SOURCE_DIR) + "/Resources/FFTWaterModel.cl";

// A non-square sea on the CPU back end whose slope and foam come from central differences, as on
// the GPU: nx = 32 samples per row, ny = 16 rows.
WavoraTest::SeaOptions DifferencingSea()
{
    WavoraTest::SeaOptions options;
    options.config = "fft-grid-dimension-x = 16\n"
                     "fft-grid-dimension-y = 32\n"
                     "fft-grid-size-x = 400\n"
                     "fft-grid-size-y = 240\n"
                     "fft-exact-normals = no\n"
                     "do-foam = yes\n"
                     "fft-enable-choppiness = yes\n"
                     "fft-choppiness = 0.8\n"
                     "fft-depth = 40\n"
                     "fft-phillips-constant = 2.9e-4\n" // the sea 6e-8 gave without cell areas
                     "fft-use-sqrt-approximation = no\n";
    options.windSpeed = 12.0;
    options.windDirection = 0.4;
    return options;
}

class OpenCLKernels : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        device = new OpenCLDevice();
        if (!device->Ok()) return;
        std::string log;
        water = device->Build(WavoraTest::ReadTextFile(kKernelFile), &log);
        waterLog = log;
        flip = device->Build(Wavora::kFlipSignsSource, &log);
        flipLog = log;
    }

    static void TearDownTestSuite()
    {
        if (water) clReleaseProgram(water);
        if (flip) clReleaseProgram(flip);
        water = flip = nullptr;
        delete device;
        device = nullptr;
    }

    void SetUp() override
    {
        if (!device->Ok()) {
            if (WavoraTest::RunningInCI()) FAIL() << device->Reason();
            GTEST_SKIP() << device->Reason();
        }
        ASSERT_NE(water, nullptr) << "FFTWaterModel.cl did not build:\n" << waterLog;
        ASSERT_NE(flip, nullptr) << "flipSigns did not build:\n" << flipLog;
    }

    cl_mem Buffer(cl_mem_flags flags, std::size_t bytes, const void* data = nullptr)
    {
        cl_int status = CL_SUCCESS;
        cl_mem buffer = clCreateBuffer(device->context, flags | (data ? CL_MEM_COPY_HOST_PTR : 0),
                                       bytes, const_cast<void*>(data), &status);
        EXPECT_EQ(status, CL_SUCCESS);
        owned.push_back(buffer);
        return buffer;
    }

    cl_mem Image(unsigned int width, unsigned int height)
    {
        cl_image_format format = {CL_RGBA, CL_FLOAT};
        cl_image_desc desc = {};
        desc.image_type = CL_MEM_OBJECT_IMAGE2D;
        desc.image_width = width;
        desc.image_height = height;
        cl_int status = CL_SUCCESS;
        cl_mem image =
            clCreateImage(device->context, CL_MEM_WRITE_ONLY, &format, &desc, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        owned.push_back(image);
        return image;
    }

    cl_kernel Kernel(cl_program program, const char* name)
    {
        cl_int status = CL_SUCCESS;
        cl_kernel kernel = clCreateKernel(program, name, &status);
        EXPECT_EQ(status, CL_SUCCESS) << name;
        kernels.push_back(kernel);
        return kernel;
    }

    template <class T>
    static void Arg(cl_kernel kernel, cl_uint index, const T& value)
    {
        ASSERT_EQ(clSetKernelArg(kernel, index, sizeof(T), &value), CL_SUCCESS) << "argument " << index;
    }

    void Run(cl_kernel kernel, cl_uint dims, const std::size_t* global)
    {
        ASSERT_EQ(clEnqueueNDRangeKernel(device->queue, kernel, dims, nullptr, global, nullptr, 0,
                                         nullptr, nullptr),
                  CL_SUCCESS);
    }

    std::vector<float> ReadBuffer(cl_mem buffer, std::size_t floats)
    {
        std::vector<float> out(floats);
        EXPECT_EQ(clEnqueueReadBuffer(device->queue, buffer, CL_TRUE, 0, floats * sizeof(float),
                                      out.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        return out;
    }

    std::vector<float> ReadImage(cl_mem image, unsigned int width, unsigned int height)
    {
        std::vector<float> out(static_cast<std::size_t>(width) * height * 4);
        const std::size_t origin[3] = {0, 0, 0};
        const std::size_t region[3] = {width, height, 1};
        EXPECT_EQ(clEnqueueReadImage(device->queue, image, CL_TRUE, origin, region, 0, 0,
                                     out.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        return out;
    }

    void TearDown() override
    {
        if (device && device->queue) clFinish(device->queue);
        for (cl_kernel kernel : kernels) clReleaseKernel(kernel);
        for (cl_mem mem : owned) if (mem) clReleaseMemObject(mem);
        kernels.clear();
        owned.clear();
    }

    static OpenCLDevice* device;
    static cl_program water;
    static cl_program flip;
    static std::string waterLog;
    static std::string flipLog;
    std::vector<cl_mem> owned;
    std::vector<cl_kernel> kernels;
};

OpenCLDevice* OpenCLKernels::device = nullptr;
cl_program OpenCLKernels::water = nullptr;
cl_program OpenCLKernels::flip = nullptr;
std::string OpenCLKernels::waterLog;
std::string OpenCLKernels::flipLog;

// The sea's dispersion table in the device layout (x-fastest, nx per row).
std::vector<float> OmegaTable(const WavoraTest::FFTWaterModelProbe& model)
{
    const std::size_t texels = static_cast<std::size_t>(model.N()) * model.M();
    std::vector<float> omega(texels);
    for (std::size_t c = 0; c < texels; ++c) omega[c] = model.waveVectors[c].omega;
    return omega;
}

TEST_F(OpenCLKernels, ProcessWaterEvolvesTheSpectrumAsTheCPUModelDoes)
{
    WavoraTest::Sea sea(DifferencingSea());
    ASSERT_TRUE(sea.initialized);
    WavoraTest::FFTWaterModelProbe& model = *sea.model;
    // The CPU model's choppy spectra, kept in its arrays.
    ASSERT_TRUE(model.StoreEverySpectrum());
    const float t = 2.75f;
    ASSERT_TRUE(model.UpdateSimulation(t));

    const cl_int nx = model.M();
    const cl_int ny = model.N();
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    const std::size_t points = static_cast<std::size_t>(nx + 1) * (ny + 1);
    const std::vector<float> omega = OmegaTable(model);

    cl_mem h0 = Buffer(CL_MEM_READ_ONLY, points * 8, model.h0);
    cl_mem omegaBuffer = Buffer(CL_MEM_READ_ONLY, texels * 4, omega.data());
    cl_mem spectra = Buffer(CL_MEM_READ_WRITE, texels * 3 * 8);

    cl_kernel kernel = Kernel(water, "ProcessWater");
    Arg(kernel, 0, h0);
    Arg(kernel, 1, omegaBuffer);
    Arg(kernel, 2, spectra);
    Arg(kernel, 3, t);
    const cl_int2 dim = {{nx, ny}};
    Arg(kernel, 4, dim);
    const cl_float2 size = {{model.sizeX, model.sizeY}};
    Arg(kernel, 5, size);
    const std::size_t global[2] = {static_cast<std::size_t>(nx), static_cast<std::size_t>(ny)};
    Run(kernel, 2, global);

    const std::vector<float> out = ReadBuffer(spectra, texels * 6);
    const float* ht = reinterpret_cast<const float*>(model.ht);
    const float* cx = reinterpret_cast<const float*>(model.choppySpectrumX);
    const float* cy = reinterpret_cast<const float*>(model.choppySpectrumY);
    EXPECT_TRUE(FieldsClose("height spectrum", out.data(), 1, ht, 1, texels * 2, 1e-5));
    EXPECT_TRUE(FieldsClose("x displacement spectrum", out.data() + texels * 2, 1, cx, 1,
                            texels * 2, 1e-5));
    EXPECT_TRUE(FieldsClose("y displacement spectrum", out.data() + texels * 4, 1, cy, 1,
                            texels * 2, 1e-5));

    // The zero wave number has no direction: no displacement spectrum there.
    const std::size_t centre = static_cast<std::size_t>(nx / 2 + nx * (ny / 2));
    for (int plane = 1; plane <= 2; ++plane) {
        EXPECT_EQ(out[(plane * texels + centre) * 2], 0.0f);
        EXPECT_EQ(out[(plane * texels + centre) * 2 + 1], 0.0f);
    }
}

// The whole frame on the device: evolution, the batched in-place backward transform, the sign
// pattern and the textures, against the CPU water model's buffers over several frames.
TEST_F(OpenCLKernels, AFrameOnTheDeviceMatchesTheCPUModelBuffers)
{
    WavoraTest::Sea sea(DifferencingSea());
    ASSERT_TRUE(sea.initialized);
    WavoraTest::FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(0.0));

    const cl_int nx = model.M();
    const cl_int ny = model.N();
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    const std::size_t points = static_cast<std::size_t>(nx + 1) * (ny + 1);
    const std::vector<float> omega = OmegaTable(model);

    cl_mem h0 = Buffer(CL_MEM_READ_ONLY, points * 8, model.h0);
    cl_mem omegaBuffer = Buffer(CL_MEM_READ_ONLY, texels * 4, omega.data());
    cl_mem spectra = Buffer(CL_MEM_READ_WRITE, texels * 3 * 8);
    cl_mem planes = Buffer(CL_MEM_READ_WRITE, texels * 3 * 4);
    std::vector<float> zeros(texels, 0.0f);
    cl_mem foam = Buffer(CL_MEM_READ_WRITE, texels * 4, zeros.data());
    cl_mem displacement = Image(static_cast<unsigned int>(nx), static_cast<unsigned int>(ny));
    cl_mem slopeFoam = Image(static_cast<unsigned int>(nx), static_cast<unsigned int>(ny));

    clAmdFftSetupData setup;
    setup.major = 1;
    setup.minor = 8;
    setup.patch = 214;
    setup.debugFlags = 0;
    ASSERT_EQ(clAmdFftSetup(&setup), CLAMDFFT_SUCCESS);
    clAmdFftPlanHandle plan = 0;
    const std::size_t lengths[2] = {static_cast<std::size_t>(nx), static_cast<std::size_t>(ny)};
    ASSERT_EQ(clAmdFftCreateDefaultPlan(&plan, device->context, CLAMDFFT_2D, lengths),
              CLAMDFFT_SUCCESS);
    ASSERT_EQ(clAmdFftSetPlanPrecision(plan, CLAMDFFT_SINGLE), CLAMDFFT_SUCCESS);
    ASSERT_EQ(clAmdFftSetResultLocation(plan, CLAMDFFT_INPLACE), CLAMDFFT_SUCCESS);
    ASSERT_EQ(clAmdFftSetLayout(plan, CLAMDFFT_COMPLEX_INTERLEAVED, CLAMDFFT_COMPLEX_INTERLEAVED),
              CLAMDFFT_SUCCESS);
    ASSERT_EQ(clAmdFftSetPlanBatchSize(plan, 3), CLAMDFFT_SUCCESS);
    ASSERT_EQ(clAmdFftSetPlanScale(plan, CLAMDFFT_BACKWARD, 1.0f), CLAMDFFT_SUCCESS);
    cl_command_queue queue = device->queue;
    ASSERT_EQ(clAmdFftBakePlan(plan, 1, &queue), CLAMDFFT_SUCCESS);
    std::size_t scratchSize = 0;
    ASSERT_EQ(clAmdFftGetTmpBufSize(plan, &scratchSize), CLAMDFFT_SUCCESS);
    cl_mem scratch = scratchSize ? Buffer(CL_MEM_READ_WRITE, scratchSize) : nullptr;

    cl_kernel process = Kernel(water, "ProcessWater");
    Arg(process, 0, h0);
    Arg(process, 1, omegaBuffer);
    Arg(process, 2, spectra);
    const cl_int2 dim = {{nx, ny}};
    Arg(process, 4, dim);
    const cl_float2 size = {{model.sizeX, model.sizeY}};
    Arg(process, 5, size);

    cl_kernel flipKernel = Kernel(flip, "flipSigns");
    Arg(flipKernel, 0, spectra);
    Arg(flipKernel, 1, planes);
    Arg(flipKernel, 2, static_cast<cl_uint>(2 * nx));
    Arg(flipKernel, 3, static_cast<cl_uint>(nx));
    Arg(flipKernel, 4, static_cast<cl_uint>(2 * texels));
    Arg(flipKernel, 5, static_cast<cl_uint>(texels));

    cl_kernel textures = Kernel(water, "CreateTextures");
    Arg(textures, 0, planes);
    Arg(textures, 1, displacement);
    Arg(textures, 2, slopeFoam);
    Arg(textures, 3, dim);
    const cl_float2 twoCells = {{2.0f * model.sizeX / nx, 2.0f * model.sizeY / ny}};
    Arg(textures, 4, twoCells);
    Arg(textures, 5, model.choppiness);
    Arg(textures, 6, 0.016f);
    Arg(textures, 7, foam);

    const std::size_t grid2[2] = {static_cast<std::size_t>(nx), static_cast<std::size_t>(ny)};
    const std::size_t grid3[3] = {3, static_cast<std::size_t>(nx), static_cast<std::size_t>(ny)};
    double largestFoam = 0.0;
    for (const float t : {0.5f, 1.25f, 3.0f, 7.5f}) {
        SCOPED_TRACE(testing::Message() << "time " << t);
        ASSERT_TRUE(model.UpdateSimulation(t));
        Arg(process, 3, t);
        Run(process, 2, grid2);
        ASSERT_EQ(clAmdFftEnqueueTransform(plan, CLAMDFFT_BACKWARD, 1, &queue, 0, nullptr, nullptr,
                                           &spectra, nullptr, scratch),
                  CLAMDFFT_SUCCESS);
        Run(flipKernel, 3, grid3);
        Run(textures, 2, grid2);

        const std::vector<float> fields = ReadBuffer(planes, texels * 3);
        EXPECT_TRUE(FieldsClose("height", fields.data(), 1, model.heightField, 1, texels, 1e-3));
        EXPECT_TRUE(FieldsClose("x displacement", fields.data() + texels, 1,
                                model.displacementFieldX, 1, texels, 1e-3));
        EXPECT_TRUE(FieldsClose("y displacement", fields.data() + 2 * texels, 1,
                                model.displacementFieldY, 1, texels, 1e-3));

        const std::vector<float> disp = ReadImage(displacement, nx, ny);
        const std::vector<float> slope = ReadImage(slopeFoam, nx, ny);
        const char* dispNames[3] = {"displacement x", "displacement y", "displacement height"};
        const char* slopeNames[3] = {"slope x", "slope y", "foam"};
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(FieldsClose(dispNames[c], disp.data() + c, 4, model.displacement + c, 3,
                                    texels, 1e-3));
            EXPECT_TRUE(FieldsClose(slopeNames[c], slope.data() + c, 4, model.slopeFoam + c, 3,
                                    texels, 1e-3));
        }
        for (std::size_t p = 0; p < texels; ++p) {
            ASSERT_EQ(disp[p * 4 + 3], 1.0f);
            ASSERT_EQ(slope[p * 4 + 3], 1.0f);
        }
        const std::vector<float> foamField = ReadBuffer(foam, texels);
        EXPECT_TRUE(FieldsClose("foam buffer", foamField.data(), 1, slope.data() + 2, 4, texels,
                                0.0));
        for (std::size_t p = 0; p < texels; ++p) {
            largestFoam = std::max(largestFoam, std::fabs(static_cast<double>(foamField[p])));
        }
    }
    // The choppy sea foams: the foam comparison compared something.
    EXPECT_GT(largestFoam, 0.01);

    clFinish(queue);
    EXPECT_EQ(clAmdFftDestroyPlan(&plan), CLAMDFFT_SUCCESS);
    EXPECT_EQ(clAmdFftTeardown(), CLAMDFFT_SUCCESS);
}

// Texture kernel edge cases on hand-made fields (4 x 4 cells of 1 world unit, so twoCells = 2).
struct TextureCase {
    const char* name;
    float choppiness;
    int bumpPlane;  // -1: a flat sea; else the plane that gets a value of 1 at (3, 1)
};

class OpenCLTextureCases : public OpenCLKernels,
                           public ::testing::WithParamInterface<TextureCase> {};

TEST_P(OpenCLTextureCases, TexelsFollowTheDifferences)
{
    const TextureCase& tc = GetParam();
    const cl_int n = 4;
    const std::size_t texels = 16;
    std::vector<float> fields(texels * 3, 0.0f);
    const std::size_t bump = 3 + n * 1;
    if (tc.bumpPlane >= 0) fields[tc.bumpPlane * texels + bump] = 1.0f;

    cl_mem planes = Buffer(CL_MEM_READ_ONLY, fields.size() * 4, fields.data());
    std::vector<float> zeros(texels, 0.0f);
    cl_mem foam = Buffer(CL_MEM_READ_WRITE, texels * 4, zeros.data());
    cl_mem displacement = Image(n, n);
    cl_mem slopeFoam = Image(n, n);
    cl_kernel textures = Kernel(water, "CreateTextures");
    Arg(textures, 0, planes);
    Arg(textures, 1, displacement);
    Arg(textures, 2, slopeFoam);
    const cl_int2 dim = {{n, n}};
    Arg(textures, 3, dim);
    const cl_float2 twoCells = {{2.0f, 2.0f}};
    Arg(textures, 4, twoCells);
    Arg(textures, 5, tc.choppiness);
    Arg(textures, 6, 0.0f);
    Arg(textures, 7, foam);
    const std::size_t grid[2] = {4, 4};
    Run(textures, 2, grid);
    const std::vector<float> disp = ReadImage(displacement, n, n);
    const std::vector<float> slope = ReadImage(slopeFoam, n, n);
    const std::vector<float> foamField = ReadBuffer(foam, texels);

    for (std::size_t p = 0; p < texels; ++p) {
        const float* d = &disp[p * 4];
        const float* s = &slope[p * 4];
        const float* f = &fields[0];
        EXPECT_FLOAT_EQ(d[0], tc.choppiness * f[texels + p]) << "texel " << p;
        EXPECT_FLOAT_EQ(d[1], tc.choppiness * f[2 * texels + p]) << "texel " << p;
        EXPECT_FLOAT_EQ(d[2], f[p]) << "texel " << p;
        EXPECT_EQ(d[3], 1.0f);
        EXPECT_EQ(s[3], 1.0f);
        EXPECT_EQ(foamField[p], s[2]);
        if (tc.bumpPlane < 0 || tc.choppiness == 0.0f) {
            EXPECT_EQ(s[2], 0.0f) << "texel " << p;
        }
    }

    if (tc.bumpPlane == 0) {
        // The texel at x = 0 of row 1 reads its left neighbour from x = 3: slope (0 - 1) / 2.
        EXPECT_FLOAT_EQ(slope[(0 + n * 1) * 4 + 0], -0.5f);
        // And x = 2 sees the bump on its right.
        EXPECT_FLOAT_EQ(slope[(2 + n * 1) * 4 + 0], 0.5f);
        // Rows 0 and 2 see it above and below.
        EXPECT_FLOAT_EQ(slope[(3 + n * 0) * 4 + 1], 0.5f);
        EXPECT_FLOAT_EQ(slope[(3 + n * 2) * 4 + 1], -0.5f);
    }
    if (tc.bumpPlane == 1 && tc.choppiness != 0.0f) {
        // An x displacement of 1 at (3, 1): at (0, 1) it gives dX/dx = -1 over the shrunk
        // distance 1, but the direct derivatives enter J only as a product with dY/dy = 0, and
        // the cross terms are 0, so J = 1 and there is no foam.
        EXPECT_FLOAT_EQ(slope[(0 + n * 1) * 4 + 2], 0.0f);
        // At (3, 0) the bump lies above: dX/dy = 1 / 2, so J = 1 + s / 2 and foam = -s / 2.
        EXPECT_FLOAT_EQ(slope[(3 + n * 0) * 4 + 2], -tc.choppiness * 0.5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenCLTextureCases,
                         ::testing::Values(TextureCase{"FlatSea", 1.0f, -1},
                                           TextureCase{"HeightBumpWraps", 1.0f, 0},
                                           TextureCase{"ChoppyBump", 1.5f, 1},
                                           TextureCase{"NoChoppiness", 0.0f, 1}),
                         [](const ::testing::TestParamInfo<TextureCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(OpenCLKernels, FlipSignsTakesTheRealPartsWithTheSignPattern)
{
    const cl_uint nx = 6;
    const cl_uint ny = 4;
    const std::size_t texels = nx * ny;
    std::vector<float> complexPlanes(texels * 3 * 2);
    for (std::size_t n = 0; n < complexPlanes.size(); ++n) {
        complexPlanes[n] = static_cast<float>(n) * 0.5f + 1.0f;
    }
    cl_mem src = Buffer(CL_MEM_READ_ONLY, complexPlanes.size() * 4, complexPlanes.data());
    cl_mem dst = Buffer(CL_MEM_READ_WRITE, texels * 3 * 4);
    cl_kernel kernel = Kernel(flip, "flipSigns");
    Arg(kernel, 0, src);
    Arg(kernel, 1, dst);
    Arg(kernel, 2, 2 * nx);
    Arg(kernel, 3, nx);
    Arg(kernel, 4, static_cast<cl_uint>(2 * texels));
    Arg(kernel, 5, static_cast<cl_uint>(texels));
    const std::size_t grid[3] = {3, nx, ny};
    Run(kernel, 3, grid);
    const std::vector<float> out = ReadBuffer(dst, texels * 3);
    for (cl_uint b = 0; b < 3; ++b) {
        for (cl_uint y = 0; y < ny; ++y) {
            for (cl_uint x = 0; x < nx; ++x) {
                const float re = complexPlanes[b * texels * 2 + (y * nx + x) * 2];
                const float want = ((x + y) % 2) ? -re : re;
                EXPECT_EQ(out[b * texels + y * nx + x], want) << b << " " << x << " " << y;
            }
        }
    }
}

} // namespace
