// Shared helpers of the Ocean tests: a resources folder with its own "Wavora.config", an
// initialised Environment on it, camera placement, an allocator that counts outstanding blocks,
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

// The message part of every captured line ("WAVORA: " and the newline removed).
inline std::vector<std::string> Messages(const WavoraTest::LogCapture& log)
{
    std::vector<std::string> out;
    for (std::string line : log.Lines()) {
        if (line.compare(0, 8, "WAVORA: ") == 0) line.erase(0, 8);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Whether the expected messages occur in this order (other lines may come between).
inline bool InOrder(const std::vector<std::string>& log, const std::vector<std::string>& expected)
{
    std::size_t next = 0;
    for (const std::string& line : log) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    return next == expected.size();
}

inline std::string Join(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) all += "  " + line + "\n";
    return all;
}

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

// A ResourceLoader and an Environment on a temporary resources folder. The environment is deleted
// before the loader.
class Scene {
public:
    struct Options {
        Wavora::CoordinateSystem coordinates = Wavora::FLAT_Z_UP;
        Wavora::Renderer renderer = Wavora::NO_RENDERER;
        void* device = nullptr;
        double worldUnits = 1.0;
        std::string config = SmallSeaConfig();
    };

    Scene() : Scene(Options()) {}

    explicit Scene(const Options& options)
        : loader(nullptr), environment(nullptr), initializeResult(-1)
    {
        dir.Write("Wavora.config", options.config);
        loader = new Wavora::ResourceLoader(dir.Path().c_str());
        environment = new Wavora::Environment();
        environment->SetWorldUnits(options.worldUnits);
        initializeResult = environment->Initialize(options.coordinates, options.renderer, loader,
                                                   options.device, false);
        // Give the environment's ocean list its storage now, so that a counting allocator
        // installed later sees no block that only the environment's destructor returns.
        Wavora::Ocean* placeholders[2] = {reinterpret_cast<Wavora::Ocean*>(&placeholders[0]),
                                          reinterpret_cast<Wavora::Ocean*>(&placeholders[1])};
        environment->RegisterOcean(placeholders[0]);
        environment->RegisterOcean(placeholders[1]);
        environment->UnregisterOcean(placeholders[0]);
        environment->UnregisterOcean(placeholders[1]);
    }

    ~Scene()
    {
        delete environment;
        delete loader;
    }

    // Deletes the environment now (the loader stays until the scene ends).
    void DeleteEnvironment()
    {
        delete environment;
        environment = nullptr;
    }

    void SetWind(double speed, double direction)
    {
        Wavora::WindFetch wind;
        wind.SetWind(speed, direction);
        environment->AddWindFetch(wind);
    }

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    WavoraTest::TempDir dir;
    Wavora::ResourceLoader* loader;
    Wavora::Environment* environment;
    int initializeResult;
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
