// The CUDA plug-in's device logic on a host-run stand-in of the CUDA runtime and cuFFT
// (FakeCUDARuntime.cpp): the stand-ins are loaded under the real libraries' names before the
// plug-in, so the plug-in runs unchanged with "devices" that live in host memory, kernels that run
// their per-sample bodies on the host and an FFTW transform in place of cuFFT. This covers what no
// machine without a GPU can run: device assignment, multi-GPU, the release of everything in
// Cleanup, the one-frame-old host copies, and the whole frame against the CPU water model.
#include "FFTPluginInterface.h"
#include "FFTWaterModelFixture.h"
#include "GLTestContext.h"

#include <GL/gl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#ifndef WAVORA_CUDA_PLUGIN_PATH
#error "WAVORA_CUDA_PLUGIN_PATH must name the built plug-in"
#endif

namespace {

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

typedef void (*ConfigureFunction)(int);
typedef FakeCUDAStats (*StatsFunction)();
typedef void (*SetMappedBytesFunction)(std::size_t);

// The stand-ins first, then the plug-in, which binds to them.
struct Loaded {
    void* runtime = nullptr;
    void* cufft = nullptr;
    void* plugin = nullptr;
    ConfigureFunction configure = nullptr;
    StatsFunction stats = nullptr;
    SetMappedBytesFunction setMappedBytes = nullptr;
    Wavora::GetIFFTCUDAFunction factory = nullptr;
    std::string error;

    Loaded()
    {
        runtime = dlopen(WAVORA_FAKE_CUDART, RTLD_NOW | RTLD_GLOBAL);
        cufft = runtime ? dlopen(WAVORA_FAKE_CUFFT, RTLD_NOW | RTLD_GLOBAL) : nullptr;
        plugin = cufft ? dlopen(WAVORA_CUDA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!plugin) {
            const char* text = dlerror();
            error = text ? text : "unknown";
            return;
        }
        configure = reinterpret_cast<ConfigureFunction>(dlsym(runtime, "FakeCUDA_Configure"));
        stats = reinterpret_cast<StatsFunction>(dlsym(runtime, "FakeCUDA_Stats"));
        setMappedBytes =
            reinterpret_cast<SetMappedBytesFunction>(dlsym(runtime, "FakeCUDA_SetMappedBytes"));
        factory = reinterpret_cast<Wavora::GetIFFTCUDAFunction>(dlsym(plugin, "GetIFFTCUDA"));
    }
};

Loaded& Libraries()
{
    static Loaded* loaded = new Loaded();
    return *loaded;
}

class CUDAPluginOnFakeRuntime : public ::testing::Test {
protected:
    void SetUp() override
    {
        Loaded& l = Libraries();
        ASSERT_NE(l.plugin, nullptr) << l.error;
        ASSERT_NE(l.configure, nullptr);
        ASSERT_NE(l.stats, nullptr);
        ASSERT_NE(l.factory, nullptr);
    }

    FakeCUDAStats Stats() { return Libraries().stats(); }
    void Devices(int count) { Libraries().configure(count); }

    Wavora::IFFTCUDA* Create() { return Libraries().factory(nullptr); }

    static void End(Wavora::IFFTCUDA* object)
    {
        object->Cleanup();
        delete object;
    }

    // Nothing left on any device, no page-locked block, plan or registration.
    void ExpectAllReleased()
    {
        const FakeCUDAStats s = Stats();
        for (int d = 0; d < 4; ++d) EXPECT_EQ(s.liveDeviceBlocks[d], 0) << "device " << d;
        EXPECT_EQ(s.liveHostBlocks, 0);
        EXPECT_EQ(s.livePlans, 0);
        EXPECT_EQ(s.liveResources, 0);
    }
};

Wavora::FFTSetupParameters Parameters(int graphicsAPI = Wavora::FFT_NO_API, bool multiGPU = false)
{
    Wavora::FFTSetupParameters p;
    p.worldSizeX = 256.0f;
    p.worldSizeY = 128.0f;
    p.worldUnits = 1.0f;
    p.enableHeightReads = true;
    p.enableSpray = true;
    p.enableMultiGPU = multiGPU;
    p.sprayThreshold = 1.0f;
    p.graphicsAPI = graphicsAPI;
    return p;
}

std::vector<float> FlatH0(unsigned int nx, unsigned int ny)
{
    return std::vector<float>(static_cast<std::size_t>(nx + 1) * (ny + 1) * 2, 0.0f);
}

TEST_F(CUDAPluginOnFakeRuntime, EachObjectTakesTheNextDeviceAndCleanupGivesItBack)
{
    Devices(2);
    const Wavora::FFTSetupParameters p = Parameters();
    Wavora::IFFTCUDA* first = Create();
    Wavora::IFFTCUDA* second = Create();
    ASSERT_TRUE(first->Setup(16, 8, 3, nullptr, &p));
    EXPECT_GT(Stats().liveDeviceBlocks[0], 0);
    EXPECT_EQ(Stats().liveDeviceBlocks[1], 0);
    ASSERT_TRUE(second->Setup(16, 8, 3, nullptr, &p));
    EXPECT_GT(Stats().liveDeviceBlocks[1], 0);
    EXPECT_EQ(Stats().plansCreated, 6);

    // A third object finds no device left.
    Wavora::IFFTCUDA* third = Create();
    EXPECT_FALSE(third->Setup(16, 8, 3, nullptr, &p));
    End(third);

    const int resetsBefore = Stats().resets[0];
    End(first);
    EXPECT_EQ(Stats().liveDeviceBlocks[0], 0);
    EXPECT_EQ(Stats().resets[0], resetsBefore + 1);
    // The counter is back at the first object's device.
    Wavora::IFFTCUDA* again = Create();
    ASSERT_TRUE(again->Setup(16, 8, 3, nullptr, &p));
    EXPECT_GT(Stats().liveDeviceBlocks[0], 0);
    // Each cleanup sets the counter to its object's device: the last one leaves it at 0.
    End(second);
    End(again);
    ExpectAllReleased();
}

TEST_F(CUDAPluginOnFakeRuntime, ALostDeviceDoesNotMoveTheCounterPastAFreedDevice)
{
    Devices(2);
    const Wavora::FFTSetupParameters p = Parameters();
    Wavora::IFFTCUDA* first = Create();
    Wavora::IFFTCUDA* second = Create();
    ASSERT_TRUE(first->Setup(16, 8, 3, nullptr, &p));
    ASSERT_TRUE(second->Setup(16, 8, 3, nullptr, &p));
    End(first);  // device 0 is free again
    EXPECT_TRUE(second->D3D9DeviceLost());
    // The next ocean gets the freed device 0, not the lost object's device 1.
    Wavora::IFFTCUDA* next = Create();
    ASSERT_TRUE(next->Setup(16, 8, 3, nullptr, &p));
    EXPECT_GT(Stats().liveDeviceBlocks[0], 0);
    EXPECT_EQ(Stats().liveDeviceBlocks[1], 0);
    End(next);
    End(second);
    ExpectAllReleased();
}

TEST_F(CUDAPluginOnFakeRuntime, AFailedSecondObjectDoesNotKeepTheFirstFromReleasing)
{
    // One GPU, two oceans: the second set-up fails with the counter past the device count.
    Devices(1);
    const Wavora::FFTSetupParameters p = Parameters();
    Wavora::IFFTCUDA* first = Create();
    ASSERT_TRUE(first->Setup(16, 16, 3, nullptr, &p));
    Wavora::IFFTCUDA* second = Create();
    EXPECT_FALSE(second->Setup(16, 16, 3, nullptr, &p));
    std::vector<float> h0 = FlatH0(16, 16);
    EXPECT_TRUE(first->TransformEndToEnd(h0.data(), 0.0f, 0.0f, 0.5f, 100.0f, 0.0f, true));
    // The healthy object ends first, while the counter is still past the device count.
    End(first);
    ExpectAllReleased();
    End(second);
    ExpectAllReleased();

    // And the device is free for the next ocean.
    Wavora::IFFTCUDA* next = Create();
    EXPECT_TRUE(next->Setup(16, 16, 3, nullptr, &p));
    End(next);
    ExpectAllReleased();
}

TEST_F(CUDAPluginOnFakeRuntime, MultiGPUSpreadsTheDisplacementsOrStaysOnOneDevice)
{
    std::vector<float> h0 = FlatH0(16, 8);
    {
        SCOPED_TRACE("one device");
        Devices(1);
        const Wavora::FFTSetupParameters p = Parameters(Wavora::FFT_NO_API, true);
        Wavora::IFFTCUDA* object = Create();
        ASSERT_TRUE(object->Setup(16, 8, 3, nullptr, &p));
        const int peers = Stats().peerCopies;
        EXPECT_TRUE(object->TransformEndToEnd(h0.data(), 1.0f, 0.0f, 0.5f, 100.0f, 0.0f, true));
        EXPECT_EQ(Stats().peerCopies, peers);
        EXPECT_EQ(Stats().liveDeviceBlocks[1], 0);
        End(object);
        ExpectAllReleased();
    }
    {
        SCOPED_TRACE("three devices");
        Devices(3);
        const Wavora::FFTSetupParameters p = Parameters(Wavora::FFT_NO_API, true);
        Wavora::IFFTCUDA* object = Create();
        ASSERT_TRUE(object->Setup(16, 8, 3, nullptr, &p));
        for (int d = 0; d < 3; ++d) EXPECT_GT(Stats().liveDeviceBlocks[d], 0) << d;
        const FakeCUDAStats before = Stats();
        EXPECT_TRUE(object->TransformEndToEnd(h0.data(), 1.0f, 0.0f, 0.5f, 100.0f, 0.0f, true));
        EXPECT_EQ(Stats().peerCopies, before.peerCopies + 2);
        End(object);
        ExpectAllReleased();
        for (int d = 0; d < 3; ++d) EXPECT_EQ(Stats().resets[d], before.resets[d] + 1) << d;
    }
}

// The plug-in's frame against the library's CPU model on the same H0 (16 rows by 32 columns over
// a 200 x 120 patch). At time 0 the dispersion plays no part, so the two must agree up to the
// unpaired Nyquist lines, which the fixture empties.
TEST_F(CUDAPluginOnFakeRuntime, AFrameGivesTheCPUModelsHeightsAndDisplacementsOneFrameLater)
{
    Devices(1);
    WavoraTest::SeaOptions options;
    options.config = "fft-grid-dimension-x = 16\nfft-grid-dimension-y = 32\n"
                     "fft-grid-size-x = 200\nfft-grid-size-y = 120\n";
    options.windSpeed = 12.0;
    WavoraTest::Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    WavoraTest::FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(1.0));
    const int N = model.N(), M = model.M();
    for (int i = 0; i <= N; ++i) model.H0(i, 0) = model.H0(i, M) = {0.0f, 0.0f};
    for (int j = 0; j <= M; ++j) model.H0(0, j) = model.H0(N, j) = {0.0f, 0.0f};
    ASSERT_TRUE(model.UpdateSimulation(0.0));

    const unsigned int nx = static_cast<unsigned int>(M), ny = static_cast<unsigned int>(N);
    Wavora::FFTSetupParameters p = Parameters();
    p.worldSizeX = model.sizeX;
    p.worldSizeY = model.sizeY;
    p.sprayThreshold = -0.5f;
    Wavora::IFFTCUDA* object = Create();
    ASSERT_TRUE(object->Setup(nx, ny, 3, nullptr, &p));
    const float* h0 = reinterpret_cast<const float*>(model.h0);

    // The first frame: nothing read back yet. H0 goes up although the caller says it did not
    // change (the device buffers are new).
    const int uploads = Stats().uploads;
    ASSERT_TRUE(object->TransformEndToEnd(h0, 0.0f, 0.0f, 0.8f, 1000.0f, 0.0f, false));
    EXPECT_EQ(Stats().uploads, uploads + 2); // H0 and the dispersion table
    EXPECT_EQ(object->SampleHeight(0.5f, 0.5f, false), 0.0f);
    EXPECT_TRUE(object->GetSprays(false).empty());

    // The second frame reads back the first.
    ASSERT_TRUE(object->TransformEndToEnd(h0, 5.0f, 0.0f, 0.8f, 1000.0f, 0.0f, false));
    float largest = 0.0f, worst = 0.0f;
    std::vector<float> differences;
    for (unsigned int y = 0; y < ny; ++y) {
        for (unsigned int x = 0; x < nx; ++x) {
            const float u = (x + 0.25f) / nx, v = (y + 0.25f) / ny;
            const std::size_t p0 = x + static_cast<std::size_t>(nx) * y;
            const float height = object->SampleHeight(u, v, false);
            float dx = 0.0f, dy = 0.0f;
            object->SampleDisplacement(u, v, &dx, &dy, false);
            largest = std::max(largest, std::fabs(model.heightField[p0]));
            differences.insert(differences.end(), {height - model.heightField[p0],
                                                   dx - model.displacementFieldX[p0],
                                                   dy - model.displacementFieldY[p0]});
        }
    }
    ASSERT_GT(largest, 0.0f);
    int unequal = 0; // NaN counts as unequal
    for (float difference : differences) {
        worst = std::max(worst, std::fabs(difference));
        if (!(std::fabs(difference) <= 1e-4f * largest)) ++unequal;
    }
    EXPECT_EQ(unequal, 0) << "largest difference " << worst << ", largest height " << largest;

    // No texture build has run (no graphics API), so the foam read back is the zero it starts
    // with: every sample is above a threshold of -0.5, none is NaN.
    const Wavora::SprayVector& sprays = object->GetSprays(false);
    ASSERT_EQ(sprays.size(), static_cast<std::size_t>(nx) * ny);
    EXPECT_NEAR(sprays[0].z, model.heightField[0], 1e-4f * largest);
    EXPECT_EQ(object->GetSprays(true).size(), sprays.size());
    EXPECT_FALSE(object->UpdateOutputTextures());
    End(object);
    ExpectAllReleased();
}

class CUDAPluginOnFakeRuntimeWithGL : public WavoraTest::GLCompatibilityTest {};

TEST_F(CUDAPluginOnFakeRuntimeWithGL, OpenGLTexturesAreRegisteredOnceAndFilledThroughPixelBuffers)
{
    if (IsSkipped()) return;
    Loaded& l = Libraries();
    ASSERT_NE(l.plugin, nullptr) << l.error;
    l.configure(1);
    const unsigned int nx = 16, ny = 8;
    l.setMappedBytes(static_cast<std::size_t>(nx) * ny * 16);
    const Wavora::FFTSetupParameters p = Parameters(Wavora::FFT_OPENGL);
    Wavora::IFFTCUDA* object = l.factory(nullptr);
    ASSERT_TRUE(object->Setup(nx, ny, 3, nullptr, &p));

    GLuint textures[2];
    glGenTextures(2, textures);
    for (GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, 0x8814 /* RGBA32F */, nx, ny, 0, GL_RGBA, GL_FLOAT, nullptr);
    }
    ASSERT_TRUE(object->SetOutputTextures(textures[0], textures[1]));
    ASSERT_TRUE(object->SetOutputTextures(textures[0], textures[1]));
    EXPECT_EQ(l.stats().liveResources, 2);

    std::vector<float> h0 = FlatH0(nx, ny);
    ASSERT_TRUE(object->TransformEndToEnd(h0.data(), 0.0f, 0.0f, 0.5f, 100.0f, 0.0f, true));
    const int launches = l.stats().launches;
    EXPECT_TRUE(object->UpdateOutputTextures());
    EXPECT_EQ(l.stats().launches, launches + 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint active = 0;
    glGetIntegerv(0x84E0 /* GL_ACTIVE_TEXTURE */, &active);
    EXPECT_EQ(active, 0x84C3 /* GL_TEXTURE3 */);
    GLint unpack = -1;
    glGetIntegerv(0x88EF /* GL_PIXEL_UNPACK_BUFFER_BINDING */, &unpack);
    EXPECT_EQ(unpack, 0);

    object->Cleanup();
    delete object;
    EXPECT_EQ(l.stats().liveResources, 0);
    glDeleteTextures(2, textures);
}

} // namespace
