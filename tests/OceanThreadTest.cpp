// The Ocean's mutex: a second thread (a physics thread) asking heights and intersections while
// the first updates and draws, and the recursive entry of the patch-shader binding. Built and run
// under ThreadSanitizer as well, which reports any access the mutex fails to order.
#include "Ocean.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>

#include "Environment.h"
#include "OceanFakeFamily.h"
#include "OceanTestSupport.h"
#include "WaterModel.h"

using OceanTest::PlaceCamera;
using OceanTest::Scene;
using Wavora::Ocean;
using Wavora::Vector3;

namespace {

struct LibraryDelete {
    void operator()(Ocean* ocean) const { delete ocean; }
};
typedef std::unique_ptr<Ocean, LibraryDelete> OceanPtr;

void* FakeDevice()
{
    static int device;
    return &device;
}

// Runs the reader on a second thread until the writer (on this thread) is done; returns the
// number of reads. The writer starts only once the reader is running, and the reader reads at
// least once, so that a fast writer cannot finish before the second thread has begun.
template <class Writer, class Reader>
int RunConcurrently(Writer writer, Reader reader)
{
    std::atomic<bool> started(false);
    std::atomic<bool> done(false);
    std::atomic<int> reads(0);
    std::thread second([&]() {
        started = true;
        do {
            reader();
            reads.fetch_add(1);
        } while (!done.load());
    });
    while (!started.load()) std::this_thread::yield();
    writer();
    done = true;
    second.join();
    return reads.load();
}

} // namespace

TEST(OceanThreads, LockedHeightQueriesNeverOverlapAnUpdateOrADraw)
{
    OceanFake::FamilyScope family(Wavora::RENDERER_FAMILY_DIRECT3D11);
    OceanFake::State().behaviour.updateMicroseconds = 200;
    Scene::Options options;
    options.renderer = Wavora::DIRECT3D11;
    options.device = FakeDevice();
    Scene scene(options);
    PlaceCamera(*scene.environment, Vector3(0, 0, 50));
    OceanPtr ocean(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false));
    ASSERT_NE(ocean, nullptr);

    std::atomic<int> failures(0);
    const int reads = RunConcurrently(
        [&]() {
            // Half the frames drawn (the ocean updates itself), half driven by the host.
            for (int frame = 1; frame <= 60; ++frame) ocean->Draw(frame * 0.1, true, true, true);
            for (int frame = 61; frame <= 120; ++frame) ocean->UpdateSimulation(frame * 0.1);
        },
        [&]() {
            float height = 0.0f;
            Vector3 normal;
            if (!ocean->GetHeight(Vector3(5, 5, 20), Vector3(0, 0, -1), height, normal, false, true,
                                  false, true)) {
                failures.fetch_add(1);
            }
        });
    EXPECT_GT(reads, 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(OceanFake::State().heightQueries.load(), 0);
    EXPECT_EQ(OceanFake::State().overlaps.load(), 0);
}

TEST(OceanThreads, ARealSeaAnswersAPhysicsThreadWhileItUpdates)
{
    Scene scene;
    scene.SetWind(12.0, 0.5);
    PlaceCamera(*scene.environment, Vector3(0, 0, 50));
    OceanPtr ocean(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false));
    ASSERT_NE(ocean, nullptr);
    ocean->UpdateSimulation(0.5);

    std::atomic<int> failures(0);
    const int reads = RunConcurrently(
        [&]() {
            for (int frame = 1; frame <= 40; ++frame) ocean->UpdateSimulation(0.5 + frame / 30.0);
        },
        [&]() {
            float height = 0.0f;
            Vector3 normal;
            const bool ok = ocean->GetHeight(Vector3(17, -23, 20), Vector3(0, 0, -1), height, normal,
                                             false, true, true, true);
            if (!ok || !std::isfinite(height) || std::fabs(normal.Length() - 1.0) > 1e-6) {
                failures.fetch_add(1);
            }
            Vector3 hit;
            if (!ocean->GetIntersection(Vector3(17, -23, 20), Vector3(0, 0, -1), hit)) {
                failures.fetch_add(1);
            }
        });
    EXPECT_GT(reads, 0);
    EXPECT_EQ(failures.load(), 0);
}

TEST(OceanThreads, ThePatchShaderReentersTheMutexOnItsOwnThread)
{
    // SetPatchShader holds the mutex while its camera test queries the surface, which takes the
    // mutex again: a mutex that is not recursive would hang here.
    Scene scene;
    PlaceCamera(*scene.environment, Vector3(0, 0, 50));
    OceanPtr ocean(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false));
    ASSERT_NE(ocean, nullptr);

    std::future<bool> bound = std::async(std::launch::async, [&]() {
        const bool result = ocean->SetPatchShader(1.0, 16, 0, false, nullptr);
        ocean->UnsetPatchShader(1.0, nullptr);
        return result;
    });
    ASSERT_EQ(bound.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The base grid has no patch shader.
    EXPECT_FALSE(bound.get());

    OceanFake::FamilyScope family(Wavora::RENDERER_FAMILY_DIRECT3D11);
    Scene::Options options;
    options.renderer = Wavora::DIRECT3D11;
    options.device = FakeDevice();
    Scene direct3D(options);
    PlaceCamera(*direct3D.environment, Vector3(0, 0, 50));
    OceanPtr drawn(Ocean::Create(direct3D.environment, Wavora::FFT_JONSWAP, false, false));
    ASSERT_NE(drawn, nullptr);
    std::future<bool> patch = std::async(std::launch::async, [&]() {
        const bool result = drawn->SetPatchShader(1.0, 16, 0, false, nullptr);
        const Wavora::BoundingBox box(-1, -1, -1, 1, 1, 1);
        drawn->UnsetPatchShader(1.0, &box);
        return result;
    });
    ASSERT_EQ(patch.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(patch.get());
}
