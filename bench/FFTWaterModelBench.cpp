// Benchmarks of the FFT water model on the CPU back end (reported, not a test):
// - the steady-state update (what UpdateSimulation does every frame once the spectrum is built) at
//   64², 128², 256² and 512² with 1, 3 and 5 transforms, with heap allocations per frame counted
//   through a counting Allocator installed as the current allocator and a malloc hook;
// - each frame against its floor, the bare FFTW transforms of the same precision and kind timed
//   alternately in the same run, on the CPU back end and on the IPP plug-in, as a ratio;
// - a spectrum rebuild per spectrum;
// - the bare FFTCPU transforms, and raw FFTW plans with each planning flag (to choose the flag);
// - the height query, per call, of the water model and of the Ocean (ray, depth, shore, wakes);
// - the memory one model takes at each size.
#include <benchmark/benchmark.h>

#include <fftw3.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Allocator.h"
#include "Configuration.h"
#include "Environment.h"
#include "FFTCPU.h"
#include "FFTWaterModel.h"
#include "Ocean.h"
#include "Platform/Platform.h"
#include "ProjectedGrid.h"
#include "ResourceLoader.h"
#include "WindFetch.h"

// ---------------------------------------------------------------------------------------------
// Allocation counting. The malloc hook interposes the C allocator of the whole process (FFTW
// included); it is left out of sanitizer builds, whose runtime owns malloc.

namespace {

std::atomic<long long> g_mallocCalls{0};
std::atomic<long long> g_mallocBytes{0};

} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
#define WAVORA_BENCH_MALLOC_HOOK 1
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
    g_mallocBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
    g_mallocBytes.fetch_add(static_cast<long long>(count * size), std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size)
{
    g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
    g_mallocBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size)
{
    g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
    g_mallocBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* block = memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
}
#endif

namespace {

// Counts what goes through the library's current allocator, then hands it to the default one.
class CountingAllocator : public Wavora::Allocator {
public:
    void* Allocate(unsigned int size) override
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(size, std::memory_order_relaxed);
        return Wavora::GetDefaultAllocator()->Allocate(size);
    }
    void Free(void* block) override { Wavora::GetDefaultAllocator()->Free(block); }

    std::atomic<long long> calls{0};
    std::atomic<long long> bytes{0};
};

CountingAllocator g_countingAllocator;

// Installs the counting allocator for the whole program.
struct InstallCountingAllocator {
    InstallCountingAllocator() { Wavora::SetCurrentAllocator(&g_countingAllocator); }
} g_installCountingAllocator;

struct AllocationSnapshot {
    long long allocatorCalls, allocatorBytes, mallocCalls, mallocBytes;
    long long heapInUse; // bytes the C heap holds in use (mmapped blocks included)
    static AllocationSnapshot Take()
    {
        long long inUse = 0;
#if defined(__GLIBC__)
        const struct mallinfo2 info = mallinfo2();
        inUse = static_cast<long long>(info.uordblks + info.hblkhd);
#endif
        return AllocationSnapshot{g_countingAllocator.calls.load(), g_countingAllocator.bytes.load(),
                                  g_mallocCalls.load(), g_mallocBytes.load(), inUse};
    }
    // Allocation calls since 'before'. Blocks of the library's allocator reach malloc as well, so
    // with the malloc hook the hook's count is the total.
    long long CallsSince(const AllocationSnapshot& before) const
    {
#if defined(WAVORA_BENCH_MALLOC_HOOK)
        return mallocCalls - before.mallocCalls;
#else
        return allocatorCalls - before.allocatorCalls;
#endif
    }
};

// The allocation calls so far, counted as AllocationSnapshot::CallsSince counts them.
long long AllocationCalls()
{
#if defined(WAVORA_BENCH_MALLOC_HOOK)
    return g_mallocCalls.load(std::memory_order_relaxed);
#else
    return g_countingAllocator.calls.load(std::memory_order_relaxed);
#endif
}

// ---------------------------------------------------------------------------------------------
// A headless sea: a resources folder holding only the configuration, an environment without a
// renderer, a steady wind and one FFT water model on the CPU back end.

class BenchModel : public Wavora::FFTWaterModel {
public:
    BenchModel(Wavora::Environment* env, Wavora::WaterModelType type) : FFTWaterModel(env, type) {}
    void Rebuild(float windSpeed) { BuildH0(windSpeed, 100000.0f); }
};

class BenchSea {
public:
    // plugin: the FFT plug-in file that FFT::Create is to find in the resources folder, or null
    // for the CPU back end ("fft-force-cpu").
    BenchSea(int size, int transforms, Wavora::WaterModelType type = Wavora::FFT_PHILLIPS,
             const char* plugin = nullptr, const char* pluginName = nullptr)
    {
        char pattern[] = "/tmp/wavora-fft-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made ? made : "/tmp";
        folder += "/";
        if (plugin && pluginName) {
            pluginFolder = folder + Wavora::Platform::ModuleFolder();
            mkdir(pluginFolder.c_str(), 0755);
            pluginFolder += Wavora::Platform::ModuleArchitectureFolder();
            mkdir(pluginFolder.c_str(), 0755);
            pluginLink = pluginFolder + Wavora::Platform::ModulePrefix() + pluginName +
                         Wavora::Platform::ModuleExtension();
            if (symlink(plugin, pluginLink.c_str()) != 0) pluginLink.clear();
        }
        const std::string config = std::string(plugin ? "" : "fft-force-cpu = yes\n") +
                                   "enable-debug-messages = no\n"
                                   "fft-grid-dimension-x = " + std::to_string(size) + "\n"
                                   "fft-grid-dimension-y = " + std::to_string(size) + "\n"
                                   "fft-enable-choppiness = " + (transforms >= 3 ? "yes" : "no") + "\n"
                                   "fft-exact-normals = " + (transforms == 5 ? "yes" : "no") + "\n";
        const std::string path = folder + "Wavora.config";
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(config.data(), 1, config.size(), file);
            std::fclose(file);
        }

        const AllocationSnapshot before = AllocationSnapshot::Take();
        loader = new Wavora::ResourceLoader(folder.c_str());
        env = new Wavora::Environment();
        env->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, loader, nullptr, false);
        Wavora::WindFetch wind;
        wind.SetWind(10.0, 0.3);
        wind.SetFetchLength(100000.0);
        env->AddWindFetch(wind);

        const AllocationSnapshot beforeModel = AllocationSnapshot::Take();
        model = new BenchModel(env, type);
        ok = model && model->Initialize(nullptr, nullptr, true, false);
        ok = ok && model->UpdateSimulation(0.0); // builds the dispersion and H0 once
        const AllocationSnapshot after = AllocationSnapshot::Take();
        (void)before;
        modelBytes = after.heapInUse - beforeModel.heapInUse;

        grid = new Wavora::ProjectedGrid(false);
        grid->Initialize(env, type, 128);
    }

    ~BenchSea()
    {
        delete grid;
        delete model;
        delete env;
        delete loader;
        std::remove((folder + "Wavora.config").c_str());
        if (!pluginLink.empty()) std::remove(pluginLink.c_str());
        if (!pluginFolder.empty()) {
            rmdir(pluginFolder.c_str());
            rmdir((folder + Wavora::Platform::ModuleFolder()).c_str());
        }
        rmdir(folder.c_str());
    }

    std::string folder;
    std::string pluginFolder;
    std::string pluginLink;
    Wavora::ResourceLoader* loader = nullptr;
    Wavora::Environment* env = nullptr;
    BenchModel* model = nullptr;
    Wavora::ProjectedGrid* grid = nullptr;
    bool ok = false;
    long long modelBytes = 0; // heap in use by the model: arrays, buffers, FFTW's plan
};

const int kSizes[] = {64, 128, 256, 512};
const int kTransforms[] = {1, 3, 5};

void SizeAndTransformArgs(benchmark::internal::Benchmark* b)
{
    for (int size : kSizes) {
        for (int transforms : kTransforms) b->Args({size, transforms});
    }
}

// ---------------------------------------------------------------------------------------------

void BM_SteadyStateUpdate(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int transforms = static_cast<int>(state.range(1));
    BenchSea sea(size, transforms);
    if (!sea.ok || sea.model->GetTransformCount() != transforms) {
        state.SkipWithError("the sea could not be set up");
        return;
    }
    double t = 0.0;
    sea.model->UpdateSimulation(t += 1.0 / 60.0); // warm
    const AllocationSnapshot before = AllocationSnapshot::Take();
    for (auto _ : state) {
        t += 1.0 / 60.0;
        benchmark::DoNotOptimize(sea.model->UpdateSimulation(t));
    }
    const AllocationSnapshot after = AllocationSnapshot::Take();
    const double frames = static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] = static_cast<double>(after.CallsSince(before)) / frames;
    state.counters["model_MB"] = static_cast<double>(sea.modelBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SteadyStateUpdate)->Apply(SizeAndTransformArgs)->Unit(benchmark::kMicrosecond);

#if defined(WAVORA_IPP_PLUGIN)
// The steady-state update on the CPU back end (back end 0) and on the IPP plug-in (back end 1),
// side by side, with 3 and 5 transforms per frame. The IPP plug-in is found by FFT::Create in the
// resources folder, as a host finds it.
void BM_UpdateByBackEnd(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int transforms = static_cast<int>(state.range(1));
    const bool ipp = state.range(2) != 0;
    BenchSea sea(size, transforms, Wavora::FFT_PHILLIPS, ipp ? WAVORA_IPP_PLUGIN : nullptr,
                 ipp ? "WavoraIPP" : nullptr);
    const char* expected = ipp ? "Intel Integrated Performance Primitives" : "CPU-based FFTSS library";
    if (!sea.ok || sea.model->GetTransformCount() != transforms ||
        std::strcmp(sea.model->GetFFTName(), expected) != 0) {
        state.SkipWithError("the sea could not be set up on the requested back end");
        return;
    }
    state.SetLabel(ipp ? "IPP" : "CPU");
    double t = 0.0;
    for (int warm = 0; warm < 3; ++warm) sea.model->UpdateSimulation(t += 1.0 / 60.0);
    const AllocationSnapshot before = AllocationSnapshot::Take();
    for (auto _ : state) {
        t += 1.0 / 60.0;
        benchmark::DoNotOptimize(sea.model->UpdateSimulation(t));
    }
    const AllocationSnapshot after = AllocationSnapshot::Take();
    const double frames = static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] = static_cast<double>(after.CallsSince(before)) / frames;
}
BENCHMARK(BM_UpdateByBackEnd)
    ->ArgNames({"size", "transforms", "ipp"})
    ->ArgsProduct({{128, 256, 512}, {3, 5}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
#endif

// The bare FFTCPU transforms of one frame: the floor of the update.
void BM_BareFFTCPU(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const unsigned int transforms = static_cast<unsigned int>(state.range(1));
    Wavora::FFTCPU* fft = new Wavora::FFTCPU();
    if (!fft->Setup(size, size, static_cast<int>(transforms), nullptr, false)) {
        delete fft;
        state.SkipWithError("FFTCPU::Setup failed");
        return;
    }
    const std::size_t cells = static_cast<std::size_t>(size) * size;
    std::vector<std::vector<float>> spectra(transforms, std::vector<float>(cells * 2, 0.5f));
    std::vector<std::vector<float>> fields(transforms, std::vector<float>(cells, 0.0f));
    std::vector<const float*> in;
    std::vector<float*> out;
    for (unsigned int i = 0; i < transforms; ++i) {
        in.push_back(spectra[i].data());
        out.push_back(fields[i].data());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fft->InverseTransform2D(in.data(), out.data(), transforms));
        benchmark::ClobberMemory();
    }
    delete fft;
}
BENCHMARK(BM_BareFFTCPU)->Apply(SizeAndTransformArgs)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Frames against their floors. The floor of a frame is its transforms alone, done by bare FFTW in
// the precision and kind of the back end, planned once with FFTW_MEASURE: for the CPU back end
// transformCount in-place complex double transforms, for the IPP plug-in transformCount complex to
// real single precision transforms of the half spectrum. Frame and floor are timed alternately in
// one run, so both see the same machine, in the thread's CPU time; each reports its median, and the
// ratio of the medians is the one number that shows when a path slows down (target: at most 1.3
// from 128 x 128 on).
//
// Each transform has its own arrays, as each field of a frame has. The double transform works in
// place and is not normalised, and the complex-to-real one overwrites its input, so transforming
// the same arrays again and again would soon run on infinities and NaNs: every run starts from the
// kept spectrum, copied in (untimed) before the transforms are timed.

// The calling thread's CPU time in seconds: what the work costs, without the time the thread
// waits while other processes of a busy machine run.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

class BareFloor {
public:
    BareFloor(int size, int transforms, bool realSingle)
        : count(transforms), single(realSingle), cells(static_cast<std::size_t>(size) * size),
          halfCells(static_cast<std::size_t>(size) * (size / 2 + 1))
    {
        // A spectrum of a frame's magnitude: pseudo-random values in [-0.5, 0.5).
        const std::size_t values = 2 * (single ? halfCells : cells);
        kept.resize(values);
        unsigned int seed = 4321u;
        for (double& v : kept) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<double>(seed >> 8) * (1.0 / 16777216.0) - 0.5;
        }
        for (int i = 0; i < count; ++i) {
            if (single) {
                fftwf_complex* spectrum = fftwf_alloc_complex(halfCells);
                float* field = fftwf_alloc_real(cells);
                if (!spectrum || !field) {
                    fftwf_free(spectrum);
                    fftwf_free(field);
                    return;
                }
                spectraF.push_back(spectrum);
                fieldsF.push_back(field);
            } else {
                fftw_complex* buffer = fftw_alloc_complex(cells);
                if (!buffer) return;
                buffers.push_back(buffer);
            }
        }
        // Planning with FFTW_MEASURE overwrites the arrays; they are filled afterwards.
        if (single) {
            planF = fftwf_plan_dft_c2r_2d(size, size, spectraF[0], fieldsF[0], FFTW_MEASURE);
        } else {
            plan = fftw_plan_dft_2d(size, size, buffers[0], buffers[0], FFTW_BACKWARD, FFTW_MEASURE);
        }
    }
    ~BareFloor()
    {
        if (plan) fftw_destroy_plan(plan);
        if (planF) fftwf_destroy_plan(planF);
        for (fftw_complex* buffer : buffers) fftw_free(buffer);
        for (fftwf_complex* spectrum : spectraF) fftwf_free(spectrum);
        for (float* field : fieldsF) fftwf_free(field);
    }
    bool Ok() const { return single ? planF != nullptr : plan != nullptr; }

    // Copies the kept spectrum into every transform's input (untimed), then runs the transforms.
    // Returns the thread's CPU seconds of the transforms alone.
    double Run()
    {
        Refill();
        benchmark::ClobberMemory();
        const double start = ThreadSeconds();
        for (int i = 0; i < count; ++i) {
            if (single) fftwf_execute_dft_c2r(planF, spectraF[i], fieldsF[i]);
            else fftw_execute_dft(plan, buffers[i], buffers[i]);
        }
        benchmark::ClobberMemory();
        return ThreadSeconds() - start;
    }

    // True when every output value of the last run is finite.
    bool OutputFinite() const
    {
        for (int i = 0; i < count; ++i) {
            if (single) {
                for (std::size_t n = 0; n < cells; ++n) {
                    if (!std::isfinite(fieldsF[i][n])) return false;
                }
            } else {
                for (std::size_t n = 0; n < cells; ++n) {
                    if (!std::isfinite(buffers[i][n][0]) || !std::isfinite(buffers[i][n][1])) return false;
                }
            }
        }
        return true;
    }

private:
    void Refill()
    {
        for (int i = 0; i < count; ++i) {
            if (single) {
                float* to = &spectraF[i][0][0];
                for (std::size_t n = 0; n < kept.size(); ++n) to[n] = static_cast<float>(kept[n]);
            } else {
                std::memcpy(buffers[i], kept.data(), kept.size() * sizeof(double));
            }
        }
    }

    int count;
    bool single;
    std::size_t cells;
    std::size_t halfCells;
    std::vector<double> kept; // the spectrum every run starts from, interleaved re, im
    std::vector<fftw_complex*> buffers;
    fftw_plan plan = nullptr;
    std::vector<fftwf_complex*> spectraF;
    std::vector<float*> fieldsF;
    fftwf_plan planF = nullptr;
};

double Median(std::vector<double>& values)
{
    if (values.empty()) return 0.0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    return values[middle];
}

// The plug-in to load for arg 2 (none for the CPU back end). False, with the benchmark skipped,
// where the IPP plug-in is asked for but was not built.
bool PluginForArg(benchmark::State& state, bool ipp, const char*& plugin)
{
#if defined(WAVORA_IPP_PLUGIN)
    static_cast<void>(state);
    plugin = ipp ? WAVORA_IPP_PLUGIN : nullptr;
#else
    plugin = nullptr;
    if (ipp) {
        state.SkipWithError("built without the IPP plug-in");
        return false;
    }
#endif
    return true;
}

// Paired CPU times of a piece of work and of the floor run right after it. The samples are
// kept up to a capacity reserved at the start, so that sampling does not allocate in the loop.
class PairedTimes {
public:
    PairedTimes()
    {
        work_.reserve(1 << 16);
        floors_.reserve(1 << 16);
    }
    void Add(double work, double floor)
    {
        if (work_.size() < work_.capacity()) {
            work_.push_back(work);
            floors_.push_back(floor);
        }
    }
    // The medians as "<workCounter>", "floor_us" and their "ratio".
    void Report(benchmark::State& state, const char* workCounter)
    {
        const double work = Median(work_);
        const double bare = Median(floors_);
        state.counters[workCounter] = 1e6 * work;
        state.counters["floor_us"] = 1e6 * bare;
        state.counters["ratio"] = bare > 0.0 ? work / bare : 0.0;
    }

private:
    std::vector<double> work_;
    std::vector<double> floors_;
};

void FloorArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"size", "transforms", "ipp"})
        ->ArgsProduct({{64, 128, 256, 512}, {5}, {0, 1}})
        ->Unit(benchmark::kMicrosecond);
}

// Arg 0: grid size; arg 1: transforms; arg 2: 0 the CPU back end, 1 the IPP plug-in.
void BM_FrameOverFloor(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int transforms = static_cast<int>(state.range(1));
    const bool ipp = state.range(2) != 0;
    const char* plugin = nullptr;
    if (!PluginForArg(state, ipp, plugin)) return;
    BenchSea sea(size, transforms, Wavora::FFT_PHILLIPS, plugin, ipp ? "WavoraIPP" : nullptr);
    const char* expected = ipp ? "Intel Integrated Performance Primitives" : "CPU-based FFTSS library";
    if (!sea.ok || sea.model->GetTransformCount() != transforms ||
        std::strcmp(sea.model->GetFFTName(), expected) != 0) {
        state.SkipWithError("the sea could not be set up on the requested back end");
        return;
    }
    BareFloor floor(size, transforms, ipp);
    if (!floor.Ok()) {
        state.SkipWithError("the floor could not be planned");
        return;
    }
    state.SetLabel(ipp ? "IPP" : "CPU");

    double t = 1.0;
    for (int warm = 0; warm < 3; ++warm) {
        sea.model->UpdateSimulation(t += 1.0 / 60.0);
        floor.Run();
    }
    PairedTimes times;
    long long frameAllocations = 0; // the frames' own, not the floor's
    for (auto _ : state) {
        const long long allocationsBefore = AllocationCalls();
        const double a = ThreadSeconds();
        sea.model->UpdateSimulation(t += 1.0 / 60.0);
        const double b = ThreadSeconds();
        frameAllocations += AllocationCalls() - allocationsBefore;
        times.Add(b - a, floor.Run());
    }
    if (!floor.OutputFinite()) {
        state.SkipWithError("the floor's transforms ran on overflowed values");
        return;
    }
    times.Report(state, "frame_us");
    state.counters["allocs_per_frame"] =
        static_cast<double>(frameAllocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameOverFloor)->Apply(FloorArgs);

// The back end's own share of a frame: its InverseTransform2D on fixed spectra against the same
// floor, alternately in one run. Args as for BM_FrameOverFloor.
void BM_BackEndOverFloor(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int transforms = static_cast<int>(state.range(1));
    const bool ipp = state.range(2) != 0;
    const char* plugin = nullptr;
    if (!PluginForArg(state, ipp, plugin)) return;
    BenchSea sea(size, transforms, Wavora::FFT_PHILLIPS, plugin, ipp ? "WavoraIPP" : nullptr);
    BareFloor floor(size, transforms, ipp);
    if (!sea.ok || !sea.model->GetFFT() || !floor.Ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    Wavora::FFT* fft = sea.model->GetFFT();
    const std::size_t columns = fft->IsHalfComplex() ? size / 2 + 1 : size;
    const std::size_t cells = static_cast<std::size_t>(size) * size;
    std::vector<std::vector<float>> spectra(transforms, std::vector<float>(2 * columns * size));
    std::vector<std::vector<float>> fields(transforms, std::vector<float>(cells, 0.0f));
    std::vector<const float*> in;
    std::vector<float*> out;
    unsigned int seed = 99u;
    for (int i = 0; i < transforms; ++i) {
        for (float& v : spectra[i]) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
        }
        in.push_back(spectra[i].data());
        out.push_back(fields[i].data());
    }
    PairedTimes times;
    for (auto _ : state) {
        const double a = ThreadSeconds();
        fft->InverseTransform2D(in.data(), out.data(), static_cast<unsigned int>(transforms));
        benchmark::ClobberMemory();
        const double b = ThreadSeconds();
        times.Add(b - a, floor.Run());
    }
    if (!floor.OutputFinite()) {
        state.SkipWithError("the floor's transforms ran on overflowed values");
        return;
    }
    times.Report(state, "back_end_us");
    state.SetLabel(ipp ? "IPP" : "CPU");
}
BENCHMARK(BM_BackEndOverFloor)->Apply(FloorArgs);

// Rebuilding H0 from each spectrum (the work a change of wind, direction or fetch costs).
void BM_SpectrumRebuild(benchmark::State& state)
{
    const Wavora::WaterModelType type = static_cast<Wavora::WaterModelType>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    BenchSea sea(size, 5, type);
    if (!sea.ok) {
        state.SkipWithError("the sea could not be set up");
        return;
    }
    float wind = 10.0f;
    for (auto _ : state) {
        sea.model->Rebuild(wind);
        wind = wind == 10.0f ? 10.5f : 10.0f;
        benchmark::ClobberMemory();
    }
    state.SetLabel(type == Wavora::FFT_PHILLIPS ? "Phillips"
                   : type == Wavora::FFT_PIERSON_MOSKOWITZ ? "Pierson-Moskowitz" : "JONSWAP");
}
BENCHMARK(BM_SpectrumRebuild)
    ->Args({Wavora::FFT_PHILLIPS, 128})
    ->Args({Wavora::FFT_PIERSON_MOSKOWITZ, 128})
    ->Args({Wavora::FFT_JONSWAP, 128})
    ->Args({Wavora::FFT_PHILLIPS, 512})
    ->Args({Wavora::FFT_PIERSON_MOSKOWITZ, 512})
    ->Args({Wavora::FFT_JONSWAP, 512})
    ->Unit(benchmark::kMicrosecond);

// One height query (with its normal), nearest texel or interpolated.
void BM_HeightQuery(benchmark::State& state)
{
    const bool highResolution = state.range(0) != 0;
    BenchSea sea(128, 5);
    if (!sea.ok) {
        state.SkipWithError("the sea could not be set up");
        return;
    }
    sea.model->UpdateSimulation(1.0);
    unsigned int seed = 12345u;
    const AllocationSnapshot before = AllocationSnapshot::Take();
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        const Wavora::Vector3 point((seed >> 8) % 4096 * 0.5, (seed >> 20) * 0.37, 0.0);
        Wavora::Vector3 normal;
        benchmark::DoNotOptimize(sea.model->GetHeight(point, sea.grid, normal, highResolution));
    }
    const AllocationSnapshot after = AllocationSnapshot::Take();
    state.counters["allocs_per_call"] =
        static_cast<double>(after.CallsSince(before)) / static_cast<double>(state.iterations());
    state.SetLabel(highResolution ? "interpolated" : "nearest");
}
BENCHMARK(BM_HeightQuery)->Arg(0)->Arg(1);

// One Ocean::GetHeight query, as a host asks it: a ray straight down from above a point near the
// camera, with the distance fade, the wakes and the lock, on a 128 x 128 CPU sea. Arg: 1 for
// interpolated heights.
void BM_OceanHeightQuery(benchmark::State& state)
{
    const bool highResolution = state.range(0) != 0;
    BenchSea sea(128, 5);
    if (!sea.ok) {
        state.SkipWithError("the sea could not be set up");
        return;
    }
    Wavora::Ocean* ocean = Wavora::Ocean::Create(sea.env, Wavora::FFT_JONSWAP, false, false);
    if (!ocean) {
        state.SkipWithError("the ocean could not be made");
        return;
    }
    const double f = 1.0 / std::tan(0.5 * 60.0 * 3.14159265358979 / 180.0);
    const double projection[16] = {f / (16.0 / 9.0), 0, 0, 0, 0, f, 0, 0, 0, 0, -1.0002, -1,
                                   0, 0, -2.0002, 0};
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -20.0, 1};
    sea.env->SetProjectionMatrix(projection);
    sea.env->SetCameraMatrix(view);
    ocean->UpdateSimulation(1.0);
    ocean->UpdateSimulation(1.5);

    unsigned int seed = 12345u;
    const Wavora::Vector3 down(0.0, 0.0, -1.0);
    const AllocationSnapshot before = AllocationSnapshot::Take();
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        const Wavora::Vector3 point(static_cast<double>((seed >> 8) % 400) - 200.0,
                                    static_cast<double>((seed >> 20) % 400) - 200.0, 50.0);
        float height = 0.0f;
        Wavora::Vector3 normal;
        benchmark::DoNotOptimize(ocean->GetHeight(point, down, height, normal, true, true,
                                                  highResolution, true));
        benchmark::DoNotOptimize(height);
    }
    const AllocationSnapshot after = AllocationSnapshot::Take();
    state.counters["allocs_per_call"] =
        static_cast<double>(after.CallsSince(before)) / static_cast<double>(state.iterations());
    state.SetLabel(highResolution ? "interpolated" : "nearest");
    delete ocean;
}
BENCHMARK(BM_OceanHeightQuery)->Arg(0)->Arg(1);

// Raw FFTW: one backward 2-D complex double transform, planned with each flag, on buffers it was
// planned for (the steady state of FFTCPU). Arg 1: 0 estimate, 1 measure, 2 patient.
void BM_FFTWPlanFlag(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const unsigned flags[] = {FFTW_ESTIMATE, FFTW_MEASURE, FFTW_PATIENT};
    const char* names[] = {"FFTW_ESTIMATE", "FFTW_MEASURE", "FFTW_PATIENT"};
    const int which = static_cast<int>(state.range(1));
    fftw_complex* in = fftw_alloc_complex(static_cast<std::size_t>(size) * size);
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(size) * size);
    fftw_forget_wisdom(); // a cold plan, as in a fresh process
    const auto start = std::chrono::steady_clock::now();
    fftw_plan plan = fftw_plan_dft_2d(size, size, in, out, FFTW_BACKWARD, flags[which]);
    const double planSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t n = 0; n < static_cast<std::size_t>(size) * size; ++n) {
        in[n][0] = 0.25;
        in[n][1] = -0.5;
    }
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::ClobberMemory();
    }
    state.counters["plan_ms"] = planSeconds * 1e3;
    state.SetLabel(names[which]);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_FFTWPlanFlag)
    ->ArgsProduct({{64, 128, 256, 512}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
