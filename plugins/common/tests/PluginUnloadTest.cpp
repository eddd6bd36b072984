// A plug-in that ran parallel loops can be unloaded: the OpenMP runtime, whose idle worker threads
// stay parked in its own code, must outlive it. This program does not use OpenMP itself, so the
// plug-in is the runtime's only user.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

namespace {

TEST(PluginUnload, UnloadedAfterParallelLoops)
{
    for (int round = 0; round < 3; ++round) {
        void* module = dlopen(WAVORA_PARALLEL_PROBE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        typedef int (*Collect)(unsigned int);
        Collect collect = reinterpret_cast<Collect>(dlsym(module, "CollectSpraysInParallel"));
        ASSERT_NE(collect, nullptr);
        EXPECT_GT(collect(256), 0);
        EXPECT_EQ(dlclose(module), 0);
        void* still = dlopen(WAVORA_PARALLEL_PROBE_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr);
        if (still) dlclose(still);
        // Worker threads that were spinning or sleeping run on after the unload.
        usleep(100000);
    }
}

} // namespace
