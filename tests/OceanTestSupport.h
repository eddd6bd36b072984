// Shared helpers of the Ocean tests: the shared test scene on a small CPU sea, camera placement, an allocator that counts outstanding blocks,
// and log-message matching.
#ifndef WAVORA_TEST_OCEAN_TEST_SUPPORT_H
#define WAVORA_TEST_OCEAN_TEST_SUPPORT_H

#include <atomic>
#include <string>
#include <vector>

#include "Allocator.h"
#include "Environment.h"
#include "LogCapture.h"
#include "Matrix4.h"
#include "Ocean.h"
#include "ResourceLoader.h"
#include "TempDir.h"
#include "TestScene.h"
#include "Vector3.h"
#include "WindFetch.h"

namespace OceanTest {

// A small, fast CPU sea for the tests.
inline std::string SmallSeaConfig()
{
    return "fft-force-cpu = yes\n"
           "fft-grid-dimension-x = 32\n"
           "fft-grid-dimension-y = 32\n"
           "fft-grid-size-x = 256\n"
           "fft-grid-size-y = 256\n";
}

using WavoraTest::InOrder;
using WavoraTest::Join;
using WavoraTest::Messages;

// World-to-view matrix of a camera at the position (no rotation): the environment derives the
// camera position from its inverse.
inline void PlaceCamera(Wavora::Environment& environment, const Wavora::Vector3& position)
{
    Wavora::Matrix4 view;
    view.m[12] = -position.x;
    view.m[13] = -position.y;
    view.m[14] = -position.z;
    environment.SetCameraMatrix(view.m);
}

// The shared test scene on the small sea, with room reserved in the environment's ocean list.
class Scene : public WavoraTest::TestScene {
public:
    struct Options : WavoraTest::TestScene::Options {
        Options() { config = SmallSeaConfig(); }
    };

    Scene() : Scene(Options()) {}

    explicit Scene(const Options& options) : WavoraTest::TestScene(options)
    {
        // Give the environment's ocean list its storage now, so that a counting allocator
        // installed later sees no block that only the environment's destructor returns.
        Wavora::Ocean* placeholders[2] = {reinterpret_cast<Wavora::Ocean*>(&placeholders[0]),
                                          reinterpret_cast<Wavora::Ocean*>(&placeholders[1])};
        environment->RegisterOcean(placeholders[0]);
        environment->RegisterOcean(placeholders[1]);
        environment->UnregisterOcean(placeholders[0]);
        environment->UnregisterOcean(placeholders[1]);
    }

    void SetWind(double speed, double direction)
    {
        Wavora::WindFetch wind;
        wind.SetWind(speed, direction);
        environment->AddWindFetch(wind);
    }
};

// Installs itself as the current allocator for its lifetime, forwards to the default allocator
// and counts the blocks still outstanding. Frees of blocks it did not hand out are counted
// separately (they would be double frees or foreign blocks).
class CountingAllocator : public Wavora::Allocator {
public:
    CountingAllocator() : outstanding(0), allocations(0), failAfter(-1)
    {
        previous = Wavora::SetCurrentAllocator(this);
    }
    ~CountingAllocator() override { Wavora::SetCurrentAllocator(previous); }
    CountingAllocator(const CountingAllocator&) = delete;
    CountingAllocator& operator=(const CountingAllocator&) = delete;

    void* Allocate(unsigned int size) override
    {
        if (failAfter == 0) return nullptr;
        if (failAfter > 0) --failAfter;
        void* block = Wavora::GetDefaultAllocator()->Allocate(size);
        if (block) {
            ++outstanding;
            ++allocations;
        }
        return block;
    }

    void Free(void* block) override
    {
        if (block) --outstanding;
        Wavora::GetDefaultAllocator()->Free(block);
    }

    // From now on, allocation number n (0 = the next one) and every later one fail; -1 never.
    void FailAfter(int n) { failAfter = n; }

    std::atomic<long> outstanding;
    std::atomic<long> allocations;

private:
    Wavora::Allocator* previous;
    std::atomic<int> failAfter;
};

} // namespace OceanTest

#endif
