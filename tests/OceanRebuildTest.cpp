// A GPU back end that breaks down while the sea runs: the fake OpenCL plug-in of tests/fakes
// whose transforms fail after the first one. The ocean must give it up, rebuild its FFT water
// model without GPU back ends (here the CPU FFT: there is no IPP plug-in) and carry on answering
// queries from the rebuilt model.
#include "Ocean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FFT.h"
#include "FFTTestSupport.h"
#include "OceanTestSupport.h"
#include "ProjectedGrid.h"
#include "WaterModel.h"

using Wavora::Ocean;
using Wavora::Vector3;

namespace {

struct LibraryDelete {
    void operator()(Ocean* ocean) const { delete ocean; }
};
typedef std::unique_ptr<Ocean, LibraryDelete> OceanPtr;

const char kRebuilding[] =
    "Original FFT implementation failed; recreating water model class without GPGPU support.";
const char kRebuilt[] = "Water model successfully recreated.";

bool Query(Ocean& ocean, float& height, Vector3& normal)
{
    return ocean.GetHeight(Vector3(20, 30, 50), Vector3(0, 0, -1), height, normal, false, true, false,
                           true);
}

} // namespace

TEST(OceanRebuild, AGPUBackEndThatFailsMidRunIsReplacedByTheCPU)
{
    FFTTest::Resources resources("fft-grid-dimension-x = 32\n"
                                 "fft-grid-dimension-y = 32\n"
                                 "fft-grid-size-x = 256\n"
                                 "fft-grid-size-y = 256\n");
    resources.Install("WavoraOpenCL", "FakeWavoraOpenCLFailing");
    FFTTest::RuntimeScope runtimes(FFTTest::RuntimeScope::NO_CUDA_RUNTIME);
    FFTTest::Scene scene(resources);
    ASSERT_EQ(scene.initializeResult, 0);
    Wavora::WindFetch wind;
    wind.SetWind(12.0, 0.5);
    scene.environment->AddWindFetch(wind);
    OceanTest::PlaceCamera(*scene.environment, Vector3(0, 0, 50));

    WavoraTest::LogCapture log;
    OceanPtr ocean(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, true, false));
    ASSERT_NE(ocean, nullptr) << log.Text();
    Wavora::FFT* gpu = ocean->GetWaterModel()->GetFFT();
    ASSERT_NE(gpu, nullptr);
    ASSERT_TRUE(gpu->IsEndToEnd()) << log.Text();
    const std::string gpuName = ocean->GetFFTTechniqueName();

    // The first frame runs on the plug-in; its read-back heights answer the queries.
    ocean->UpdateSimulation(1.0);
    EXPECT_FALSE(log.Contains(kRebuilding));
    float height = 0.0f;
    Vector3 normal;
    ASSERT_TRUE(Query(*ocean, height, normal));
    EXPECT_EQ(ocean->GetFFTTechniqueName(), gpuName);

    // The second transform fails: the model is rebuilt without GPU back ends.
    log.Clear();
    ocean->UpdateSimulation(2.0);
    const std::vector<std::string> lines = OceanTest::Messages(log);
    EXPECT_TRUE(OceanTest::InOrder(lines, {kRebuilding, kRebuilt})) << OceanTest::Join(lines);
    EXPECT_EQ(log.Count(kRebuilding), 1);

    Wavora::WaterModel* rebuilt = ocean->GetWaterModel();
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_NE(rebuilt->GetFFT(), nullptr);
    EXPECT_FALSE(rebuilt->GetFFT()->IsEndToEnd());
    EXPECT_NE(std::string(ocean->GetFFTTechniqueName()), gpuName);
    EXPECT_EQ(ocean->GetProjectedGrid()->GetWaterModel(), rebuilt);

    // From the next frame on the CPU sea answers, consistently with the rebuilt model.
    log.Clear();
    ocean->UpdateSimulation(3.0);
    EXPECT_FALSE(log.Contains(kRebuilding));
    ASSERT_TRUE(Query(*ocean, height, normal));
    Vector3 modelNormal;
    const float expected =
        rebuilt->GetHeight(Vector3(20, 30, 0), ocean->GetProjectedGrid(), modelNormal, false);
    EXPECT_EQ(height, expected);
    EXPECT_NE(height, 0.0f);
    EXPECT_TRUE(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z));

    // Later frames keep running on the CPU without further rebuilds.
    ocean->UpdateSimulation(4.0);
    EXPECT_EQ(ocean->GetWaterModel(), rebuilt);
    EXPECT_FALSE(log.Contains(kRebuilding));
}
