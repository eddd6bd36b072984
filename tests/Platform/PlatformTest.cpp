#include "Platform/Platform.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace Wavora;

TEST(PlatformPaths, NormalizeAcceptsBothSeparators)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"..\\..\\Resources\\", "../../Resources/"},
        {"a/b\\c", "a/b/c"},
        {"plain", "plain"},
        {"", ""},
        {"\\\\server\\share", "//server/share"},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform::NormalizePath(c.in), c.out) << c.in;
    EXPECT_EQ(Platform::NormalizePath(nullptr), "");
    EXPECT_EQ(Platform::PathSeparator(), '/');
}

TEST(PlatformPaths, FullPathResolvesAgainstWorkingDirectory)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(Platform::FullPath("res\\x.tga"), std::string(cwd) + "/res/x.tga");
    EXPECT_EQ(Platform::FullPath("/abs/path"), "/abs/path");
}

TEST(PlatformFiles, KindsOfFile)
{
    WavoraTest::TempDir dir;
    const std::string file = dir.Write("file.txt", "x");
    const std::string fifo = dir.Path() + "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Platform::GetFileKind(file.c_str()), Platform::FILE_REGULAR);
    EXPECT_EQ(Platform::GetFileKind(dir.Path().c_str()), Platform::FILE_DIRECTORY);
    EXPECT_EQ(Platform::GetFileKind(fifo.c_str()), Platform::FILE_OTHER);
    EXPECT_EQ(Platform::GetFileKind((dir.Path() + "missing").c_str()), Platform::FILE_MISSING);
    EXPECT_EQ(Platform::GetFileKind(nullptr), Platform::FILE_MISSING);
}

TEST(PlatformModules, LoadsSystemLibraryAndFindsSymbol)
{
    Platform::ModuleHandle libm = Platform::LoadModule("libm.so.6");
    ASSERT_NE(libm, nullptr) << Platform::LastModuleError();
    typedef double (*CosFn)(double);
    CosFn fn = reinterpret_cast<CosFn>(Platform::GetModuleSymbol(libm, "cos"));
    ASSERT_NE(fn, nullptr);
    EXPECT_DOUBLE_EQ(fn(0.0), 1.0);
    EXPECT_EQ(Platform::GetModuleSymbol(libm, "no_such_symbol_in_libm"), nullptr);
    EXPECT_FALSE(Platform::LastModuleError().empty());
    Platform::ReleaseModule(libm);
}

TEST(PlatformModules, FailuresCarryTheLoaderText)
{
    WavoraTest::TempDir dir;
    const std::string notElf = dir.Write("libfake.so", "this is not a shared object");
    EXPECT_EQ(Platform::LoadModule(notElf.c_str()), nullptr);
    EXPECT_NE(Platform::LastModuleError().find("libfake.so"), std::string::npos) << Platform::LastModuleError();
    EXPECT_EQ(Platform::LoadModule((dir.Path() + "missing.so").c_str()), nullptr);
    EXPECT_FALSE(Platform::LastModuleError().empty());
    EXPECT_EQ(Platform::LoadModule(""), nullptr);
    EXPECT_EQ(Platform::LoadModule(nullptr), nullptr);
    Platform::ReleaseModule(nullptr);  // ignored
}

TEST(PlatformModules, NamingOnThisPlatform)
{
    EXPECT_STREQ(Platform::ModuleFolder(), "linux/");
    EXPECT_STREQ(Platform::ModulePrefix(), "lib");
    EXPECT_STREQ(Platform::ModuleExtension(), ".so");
    const std::string arch = Platform::ModuleArchitectureFolder();
    ASSERT_FALSE(arch.empty());
    EXPECT_EQ(arch.back(), '/');
    Platform::SetModuleSearchDirectory("a\\b");
    EXPECT_EQ(Platform::GetModuleSearchDirectory(), "a/b");
    Platform::SetModuleSearchDirectory(nullptr);
    EXPECT_EQ(Platform::GetModuleSearchDirectory(), "");
}

TEST(PlatformDebugOutput, SinkReceivesLinesAndAlerts)
{
    WavoraTest::LogCapture capture;
    Platform::WriteDebugOutput("first line\n");
    Platform::ShowAlert("an alert\n");
    Platform::WriteDebugOutput(nullptr);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "first line\n");
    ASSERT_EQ(capture.Alerts().size(), 1u);
    EXPECT_EQ(capture.Alerts()[0], "an alert\n");
}

// Removing a sink must not return while another thread is still inside it: the remover then frees
// what the sink uses.
TEST(PlatformDebugOutput, RemovingTheSinkWaitsForADeliveryInProgress)
{
    struct Probe {
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    } probe;
    Platform::DebugSink slow = [](const char*, bool, void* user) {
        Probe* p = static_cast<Probe*>(user);
        p->entered = true;
        usleep(100000);
        p->finished = true;
    };
    Platform::SetDebugStderr(false);
    Platform::SetDebugSink(slow, &probe);
    std::thread writer([] { Platform::WriteDebugOutput("from another thread\n"); });
    while (!probe.entered) usleep(1000);
    Platform::SetDebugSink(nullptr, nullptr);
    EXPECT_TRUE(probe.finished.load()) << "the sink was removed while it was still running";
    writer.join();
    Platform::SetDebugStderr(true);

    // A sink that itself writes debug output does not block on its own delivery.
    int calls = 0;
    Platform::DebugSink echo = [](const char* text, bool, void* user) {
        int* count = static_cast<int*>(user);
        if (++*count == 1) Platform::WriteDebugOutput(text);
    };
    Platform::SetDebugStderr(false);
    Platform::SetDebugSink(echo, &calls);
    Platform::WriteDebugOutput("echo\n");
    Platform::SetDebugSink(nullptr, nullptr);
    Platform::SetDebugStderr(true);
    EXPECT_EQ(calls, 2);
}

TEST(PlatformMutex, RecursiveForItsOwnerExclusiveForOthers)
{
    Platform::RecursiveMutex mutex;
    mutex.Lock();
    EXPECT_TRUE(mutex.TryLock());  // the owner may enter again
    std::atomic<bool> otherGot{true};
    std::thread other([&] {
        otherGot = mutex.TryLock();
        if (otherGot) mutex.Unlock();
    });
    other.join();
    EXPECT_FALSE(otherGot.load());
    mutex.Unlock();
    mutex.Unlock();
    std::thread after([&] {
        otherGot = mutex.TryLock();
        if (otherGot) mutex.Unlock();
    });
    after.join();
    EXPECT_TRUE(otherGot.load());
}

TEST(PlatformClock, MonotonicMilliseconds)
{
    const double s0 = Platform::Seconds();
    const std::uint32_t m0 = Platform::Milliseconds();
    usleep(20000);
    EXPECT_GE(Platform::Seconds() - s0, 0.019);
    EXPECT_GE(static_cast<std::uint32_t>(Platform::Milliseconds() - m0), 19u);
}

TEST(PlatformHeap, ZeroSizedAndNormalBlocks)
{
    void* zero = Platform::HeapAllocate(0);
    EXPECT_NE(zero, nullptr);
    Platform::HeapFree(zero);
    char* block = static_cast<char*>(Platform::HeapAllocate(64));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 64);
    Platform::HeapFree(block);
    Platform::HeapFree(nullptr);
}
