// The resource loader: path spelling, the module search folder, whole-file loads in text and binary
// mode, and every way a load can fail (which must never read or write past a buffer).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Allocator.h"
#include "LogCapture.h"
#include "Platform/Platform.h"
#include "ResourceLoader.h"
#include "TempDir.h"

using Wavora::ResourceLoader;

namespace {

// Counts the blocks handed out, and can refuse them.
class CountingAllocator : public Wavora::Allocator {
public:
    void* Allocate(unsigned int size) override
    {
        ++allocations;
        sizes.push_back(size);
        return failAll ? nullptr : Allocator::Allocate(size);
    }
    int allocations = 0;
    std::vector<unsigned int> sizes;
    bool failAll = false;
};

class ScopedAllocator {
public:
    explicit ScopedAllocator(Wavora::Allocator* allocator) : previous(Wavora::SetCurrentAllocator(allocator)) {}
    ~ScopedAllocator() { Wavora::SetCurrentAllocator(previous); }

private:
    Wavora::Allocator* previous;
};

std::string Cwd()
{
    return std::filesystem::current_path().string();
}

// Expects the two failure lines for the path and nothing else.
void ExpectFailureLines(const WavoraTest::LogCapture& log, const std::string& path)
{
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("WAVORA: Failed to load the following resource:\n", lines[0]);
    EXPECT_EQ("WAVORA: " + path + "\n", lines[1]);
}

} // namespace

TEST(NormalizePath, SeparatorsBecomeSlashesAndRunsCollapse)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a//b\\c", "a/b/c"},
        {"..\\..\\Resources\\", "../../Resources/"},
        {"//x", "/x"},
        {"\\\\server\\share", "/server/share"},
        {"/abs/path/", "/abs/path/"},
        {"a\\/\\/b", "a/b"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, Wavora::NormalizePath(c.in)) << c.in;
    EXPECT_EQ("", Wavora::NormalizePath(nullptr));
}

TEST(ResourceLoader, StoredPathEndsInExactlyOneSeparator)
{
    struct Case {
        const char* in;
        const char* stored;
    } cases[] = {
        {"/data//res", "/data/res/"},
        {"/data/res/", "/data/res/"},
        {"/data/res", "/data/res/"},
        {"/data\\res\\\\", "/data/res/"},
        {"..\\..\\Resources\\", "../../Resources/"},
        {"relative", "relative/"},
    };
    for (const Case& c : cases) {
        ResourceLoader loader(c.in);
        ASSERT_NE(nullptr, loader.GetResourcePath());
        EXPECT_STREQ(c.stored, loader.GetResourcePath()) << c.in;
    }

    // Setting a new path replaces the old one.
    ResourceLoader loader("/first");
    loader.SetResourcePath("/second/", false);
    EXPECT_STREQ("/second/", loader.GetResourcePath());
}

TEST(ResourceLoader, RegistersTheAbsoluteDllFolderAsModuleSearchDirectory)
{
    const std::string saved = Wavora::Platform::GetModuleSearchDirectory();
    {
        ResourceLoader loader("/opt/ocean\\Resources", true);
        EXPECT_EQ("/opt/ocean/Resources/dll/", loader.GetDllDirectory());
        EXPECT_EQ("/opt/ocean/Resources/dll/", Wavora::Platform::GetModuleSearchDirectory());

        // A relative path is resolved against the working directory, whether or not it exists.
        loader.SetResourcePath("..\\..\\Resources\\", false);
        EXPECT_EQ(Cwd() + "/../../Resources/dll/", loader.GetDllDirectory());
        EXPECT_EQ(loader.GetDllDirectory(), Wavora::Platform::GetModuleSearchDirectory());
    }
    Wavora::Platform::SetModuleSearchDirectory(saved.c_str());
}

TEST(ResourceLoader, NullPathIsLoggedAndEveryLoadFails)
{
    WavoraTest::LogCapture log;
    ResourceLoader loader(nullptr);
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ("WAVORA: Null path passed into ResourceLoader constructor\n", log.Lines()[0]);
    EXPECT_EQ(nullptr, loader.GetResourcePath());

    log.Clear();
    char* data = reinterpret_cast<char*>(&loader); // must be overwritten
    unsigned int length = 99;
    EXPECT_FALSE(loader.LoadResource("Wavora.config", data, length, true));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, length);
    ExpectFailureLines(log, "/Wavora.config");
}

TEST(ResourceLoader, TextModeTurnsCrLfIntoLfAndAppendsCountedNul)
{
    WavoraTest::TempDir dir;
    dir.Write("two-lines.txt", "abc\r\ndef\r\n"); // 10 bytes
    ResourceLoader loader(dir.Path().c_str());

    char* data = nullptr;
    unsigned int length = 0;
    ASSERT_TRUE(loader.LoadResource("two-lines.txt", data, length, true));
    EXPECT_EQ(9u, length);
    EXPECT_EQ(std::string("abc\ndef\n", 9), std::string(data, length));
    EXPECT_EQ('\0', data[8]);
    loader.FreeResource(data);

    ASSERT_TRUE(loader.LoadResource("two-lines.txt", data, length, false));
    EXPECT_EQ(10u, length);
    EXPECT_EQ("abc\r\ndef\r\n", std::string(data, length));
    loader.FreeResource(data);

    // A lone CR and a CR before the end of the file stay; CR CR LF keeps one CR.
    dir.Write("cr.txt", "a\rb\r\r\nc\r");
    ASSERT_TRUE(loader.LoadResource("cr.txt", data, length, true));
    EXPECT_EQ(std::string("a\rb\r\nc\r", 8), std::string(data, length));
    loader.FreeResource(data);

    // Embedded NULs and high bytes pass through binary mode untouched.
    const std::string bytes("\0\x01\xFF\r\n\0", 6);
    dir.Write("bytes.bin", bytes);
    ASSERT_TRUE(loader.LoadResource("bytes.bin", data, length, false));
    EXPECT_EQ(bytes, std::string(data, length));
    loader.FreeResource(data);

    loader.FreeResource(nullptr);
}

TEST(ResourceLoader, EmptyFilesLoad)
{
    WavoraTest::TempDir dir;
    dir.Write("empty.txt", "");
    ResourceLoader loader(dir.Path().c_str());
    char* data = nullptr;
    unsigned int length = 7;
    ASSERT_TRUE(loader.LoadResource("empty.txt", data, length, true));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(1u, length);
    EXPECT_EQ('\0', data[0]);
    loader.FreeResource(data);

    ASSERT_TRUE(loader.LoadResource("empty.txt", data, length, false));
    EXPECT_EQ(0u, length);
    loader.FreeResource(data);
}

TEST(ResourceLoader, NamesMayUseEitherSeparatorAndSubfolders)
{
    WavoraTest::TempDir dir;
    dir.Write("shaders/sub/deep.glsl", "void main() {}");
    // The folder is given with backslashes and a doubled separator.
    std::string path = dir.Path();
    path.replace(path.find("/wavora-test"), 1, "\\\\");
    ResourceLoader loader(path.c_str());

    const char* names[] = {"shaders/sub/deep.glsl", "shaders\\sub\\deep.glsl", "/shaders//sub\\deep.glsl"};
    for (const char* name : names) {
        char* data = nullptr;
        unsigned int length = 0;
        ASSERT_TRUE(loader.LoadResource(name, data, length, true)) << name;
        EXPECT_STREQ("void main() {}", data);
        loader.FreeResource(data);
    }
}

TEST(ResourceLoader, MissingFileLogsTwoLinesAndLeavesNothing)
{
    WavoraTest::TempDir dir;
    ResourceLoader loader(dir.Path().c_str());
    WavoraTest::LogCapture log;
    char* data = reinterpret_cast<char*>(&loader);
    unsigned int length = 5;
    EXPECT_FALSE(loader.LoadResource("sub\\missing.tga", data, length, false));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, length);
    ExpectFailureLines(log, dir.Path() + "sub/missing.tga");

    log.Clear();
    EXPECT_FALSE(loader.LoadResource(nullptr, data, length, true));
    EXPECT_EQ(2u, log.Lines().size());
}

TEST(ResourceLoader, FoldersFifosAndUnreadableFilesFailWithoutAllocating)
{
    WavoraTest::TempDir dir;
    dir.Write("folder/inside.txt", "x");
    const std::string fifo = dir.Path() + "pipe";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string locked = dir.Write("locked.txt", "secret");
    ASSERT_EQ(0, chmod(locked.c_str(), 0));

    ResourceLoader loader(dir.Path().c_str());
    CountingAllocator counter;
    ScopedAllocator scope(&counter);

    std::vector<std::string> names = {"folder", "folder/", "pipe"};
    // Permissions do not stop the super-user, so that case only runs for other users.
    if (geteuid() != 0) names.push_back("locked.txt");
    for (const std::string& name : names) {
        for (bool text : {true, false}) {
            SCOPED_TRACE(name + (text ? " (text)" : " (binary)"));
            WavoraTest::LogCapture log;
            char* data = nullptr;
            unsigned int length = 3;
            EXPECT_FALSE(loader.LoadResource(name.c_str(), data, length, text)); // a FIFO must not block
            EXPECT_EQ(nullptr, data);
            EXPECT_EQ(0u, length);
            EXPECT_EQ(2u, log.Lines().size());
            EXPECT_EQ("Failed to load the following resource:\n", log.Lines()[0].substr(8));
        }
    }
    EXPECT_EQ(0, counter.allocations);
}

TEST(ResourceLoader, FilesTooLargeForTheLengthFailWithoutAllocating)
{
    WavoraTest::TempDir dir;
    // Sparse files: no disk space is used.
    const std::string huge = dir.Write("huge.bin", "");
    const std::string maxText = dir.Write("max.bin", "");
    ASSERT_EQ(0, truncate(huge.c_str(), static_cast<off_t>(5) << 30));
    // UINT_MAX bytes still fit a binary length but not a text length plus its terminator.
    ASSERT_EQ(0, truncate(maxText.c_str(), static_cast<off_t>(UINT_MAX)));

    ResourceLoader loader(dir.Path().c_str());
    CountingAllocator counter;
    counter.failAll = true; // a load that gets as far as allocating fails cleanly, without reading
    ScopedAllocator scope(&counter);

    struct Case {
        const char* name;
        bool text;
        int allocations;
    } cases[] = {{"huge.bin", false, 0}, {"huge.bin", true, 0}, {"max.bin", true, 0}, {"max.bin", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.text ? " (text)" : " (binary)"));
        counter.allocations = 0;
        counter.sizes.clear();
        WavoraTest::LogCapture log;
        char* data = nullptr;
        unsigned int length = 0;
        EXPECT_FALSE(loader.LoadResource(c.name, data, length, c.text));
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(0u, length);
        EXPECT_EQ(2u, log.Lines().size());
        EXPECT_EQ(c.allocations, counter.allocations);
        if (c.allocations) {
            EXPECT_EQ(UINT_MAX, counter.sizes[0]);
        }
    }
}

TEST(ResourceLoader, ExhaustedAllocatorFailsTheLoad)
{
    WavoraTest::TempDir dir;
    dir.Write("a.txt", "hello");
    ResourceLoader loader(dir.Path().c_str());
    CountingAllocator counter;
    counter.failAll = true;
    ScopedAllocator scope(&counter);

    WavoraTest::LogCapture log;
    char* data = nullptr;
    unsigned int length = 0;
    EXPECT_FALSE(loader.LoadResource("a.txt", data, length, true));
    EXPECT_EQ(nullptr, data);
    ExpectFailureLines(log, dir.Path() + "a.txt");
    ASSERT_EQ(1u, counter.sizes.size());
    EXPECT_EQ(6u, counter.sizes[0]); // five bytes and the terminator
}

TEST(ResourceLoader, IsAMemObjectOnTheCurrentAllocator)
{
    CountingAllocator counter;
    ScopedAllocator scope(&counter);
    ResourceLoader* loader = new ResourceLoader("/res");
    ASSERT_NE(nullptr, loader);
    // The object itself and its path copy.
    EXPECT_EQ(2, counter.allocations);
    EXPECT_EQ(sizeof(ResourceLoader), counter.sizes[0]);
    delete loader;

    counter.failAll = true;
    EXPECT_EQ(nullptr, new ResourceLoader("/res"));
}
