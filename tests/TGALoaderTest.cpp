// Wavora::TGALoader on TGA files made byte by byte in the test.
#include "TGALoader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Allocator.h"
#include "LogCapture.h"
#include "ResourceLoader.h"
#include "TempDir.h"

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

// An 18-byte TGA header, then the image ID (idLength bytes of 'I'), then the pixel bytes.
std::string Tga(int type, int width, int height, int bitsPerPixel, const std::string& pixels,
                int idLength = 0, int descriptor = 0)
{
    std::string file(18, '\0');
    file[0] = static_cast<char>(idLength);
    file[2] = static_cast<char>(type);
    file[12] = static_cast<char>(width & 0xFF);
    file[13] = static_cast<char>((width >> 8) & 0xFF);
    file[14] = static_cast<char>(height & 0xFF);
    file[15] = static_cast<char>((height >> 8) & 0xFF);
    file[16] = static_cast<char>(bitsPerPixel);
    file[17] = static_cast<char>(descriptor);
    file += std::string(static_cast<std::size_t>(idLength), 'I');
    file += pixels;
    return file;
}

std::string Pixels(const Wavora::TGALoader& tga)
{
    const std::size_t size = static_cast<std::size_t>(tga.width) *
                             static_cast<std::size_t>(tga.height) *
                             static_cast<std::size_t>(tga.bitsPerPixel / 8);
    return tga.pixels ? std::string(reinterpret_cast<const char*>(tga.pixels), size) : "";
}

// Counts the blocks outstanding from the current allocator; can refuse one chosen allocation.
class CountingAllocator : public Wavora::Allocator {
public:
    void* Allocate(unsigned int size) override
    {
        ++calls;
        if (calls == failCall) return nullptr;
        largest = std::max(largest, size);
        void* block = Wavora::GetDefaultAllocator()->Allocate(size);
        if (block) blocks.insert(block);
        return block;
    }
    void Free(void* block) override
    {
        if (!block) return;
        blocks.erase(block);
        Wavora::GetDefaultAllocator()->Free(block);
    }
    std::set<void*> blocks;
    int calls = 0;
    int failCall = 0;  // the 1-based allocation to refuse, 0 for none
    unsigned int largest = 0;
};

class ScopedAllocator {
public:
    explicit ScopedAllocator(Wavora::Allocator* allocator)
        : previous_(Wavora::SetCurrentAllocator(allocator)) {}
    ~ScopedAllocator() { Wavora::SetCurrentAllocator(previous_); }

private:
    Wavora::Allocator* previous_;
};

class TGALoaderTest : public ::testing::Test {
protected:
    TGALoaderTest() : loader(dir.Path().c_str()) {}

    // Writes the file and loads it with the test's reader.
    bool Load(const std::string& bytes)
    {
        dir.Write("image.tga", bytes);
        return tga.Load("image.tga", &loader);
    }

    WavoraTest::TempDir dir;
    Wavora::ResourceLoader loader;
    Wavora::TGALoader tga;
};

// --- images that load ---------------------------------------------------------------------------

TEST_F(TGALoaderTest, DecodesTrueColourAndGreyImages)
{
    struct Case {
        const char* what;
        std::string file;
        int width, height, bitsPerPixel;
        std::string pixels;
    };
    const Case cases[] = {
        {"24-bit BGR becomes RGB", Tga(2, 2, 1, 24, Bytes({1, 2, 3, 4, 5, 6})), 2, 1, 24,
         Bytes({3, 2, 1, 6, 5, 4})},
        {"32-bit BGRA becomes RGBA, alpha kept", Tga(2, 1, 1, 32, Bytes({10, 20, 30, 40})), 1, 1,
         32, Bytes({30, 20, 10, 40})},
        {"8-bit grey is copied unchanged", Tga(3, 3, 1, 8, Bytes({7, 8, 9})), 3, 1, 8,
         Bytes({7, 8, 9})},
        {"the image ID is skipped", Tga(2, 1, 1, 24, Bytes({1, 2, 3}), 5), 1, 1, 24,
         Bytes({3, 2, 1})},
        {"a 255-byte image ID is skipped", Tga(3, 1, 1, 8, Bytes({42}), 255), 1, 1, 8,
         Bytes({42})},
        {"bottom-left origin: rows stay in file order", Tga(3, 2, 2, 8, Bytes({1, 2, 3, 4}), 0, 0x00),
         2, 2, 8, Bytes({1, 2, 3, 4})},
        {"top-left origin: rows stay in file order", Tga(3, 2, 2, 8, Bytes({1, 2, 3, 4}), 0, 0x20),
         2, 2, 8, Bytes({1, 2, 3, 4})},
        {"top-left 32-bit true colour", Tga(2, 1, 2, 32, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), 0, 0x28),
         1, 2, 32, Bytes({3, 2, 1, 4, 7, 6, 5, 8})},
        {"bytes after the pixels (a file footer) are ignored",
         Tga(2, 1, 1, 24, Bytes({1, 2, 3}) + "TRUEVISION-XFILE.\0"), 1, 1, 24, Bytes({3, 2, 1})},
        {"bits per pixel round down to whole bytes", Tga(2, 1, 1, 25, Bytes({1, 2, 3})), 1, 1, 25,
         Bytes({3, 2, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavoraTest::LogCapture log;
        ASSERT_TRUE(Load(c.file));
        EXPECT_EQ(tga.width, c.width);
        EXPECT_EQ(tga.height, c.height);
        EXPECT_EQ(tga.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(Pixels(tga), c.pixels);
        EXPECT_EQ(log.Lines().size(), 0u) << log.Text();
    }
}

TEST_F(TGALoaderTest, ReadsALargerImageWhole)
{
    // 300 x 200 x 24 bits: more than one 16-bit row count's worth of bytes, every pixel distinct.
    const int width = 300;
    const int height = 200;
    std::string stored;
    std::string expected;
    for (int i = 0; i < width * height; ++i) {
        const int b = i & 0xFF, g = (i >> 8) & 0xFF, r = (i * 7) & 0xFF;
        stored += Bytes({b, g, r});
        expected += Bytes({r, g, b});
    }
    ASSERT_TRUE(Load(Tga(2, width, height, 24, stored)));
    EXPECT_EQ(tga.width, width);
    EXPECT_EQ(tga.height, height);
    EXPECT_EQ(Pixels(tga), expected);
}

// --- files that are refused -----------------------------------------------------------------------

TEST_F(TGALoaderTest, RefusesWhatItCannotDecodeWithALogLineAndNoChange)
{
    struct Case {
        const char* what;
        std::string file;
        const char* logged;
    };
    const Case cases[] = {
        {"empty file", std::string(), "Invalid TGA header"},
        {"10-byte file (short header)", std::string(10, '\0'), "Invalid TGA header"},
        {"17-byte file (one short of a header)", Tga(2, 1, 1, 24, "").substr(0, 17),
         "Invalid TGA header"},
        {"16-bit true colour", Tga(2, 1, 1, 16, Bytes({1, 2})), "Invalid TGA header"},
        {"colour-mapped (type 1)", Tga(1, 1, 1, 8, Bytes({1})), "Invalid TGA header"},
        {"run-length grey (type 11)", Tga(11, 1, 1, 8, Bytes({0, 1})), "Invalid TGA header"},
        {"no image data (type 0)", Tga(0, 1, 1, 24, Bytes({1, 2, 3})), "Invalid TGA header"},
        {"width 0", Tga(2, 0, 1, 24, ""), "Invalid TGA header"},
        {"height 0", Tga(3, 1, 0, 8, ""), "Invalid TGA header"},
        {"8-bit true colour (no room for a blue/red exchange)", Tga(2, 2, 1, 8, Bytes({1, 2})),
         "Invalid TGA header"},
        {"grey with 48 bits per pixel", Tga(3, 1, 1, 48, std::string(6, 'x')),
         "Invalid TGA header"},
        {"run-length true colour (type 10)", Tga(10, 2, 1, 24, Bytes({0x81, 1, 2, 3})),
         "Run-length encoded TGA images are not supported: image.tga"},
        {"pixel data one byte short", Tga(2, 2, 1, 24, Bytes({1, 2, 3, 4, 5})),
         "TGA pixel data is shorter than its header states: image.tga"},
        {"header only, no pixels", Tga(3, 4, 4, 8, ""),
         "TGA pixel data is shorter than its header states: image.tga"},
        {"image ID runs past the end", Tga(3, 1, 1, 8, Bytes({1}), 16).substr(0, 18 + 3),
         "TGA pixel data is shorter than its header states: image.tga"},
        {"absurd dimensions for the data", Tga(2, 65535, 65535, 32, std::string(64, 'x')),
         "TGA pixel data is shorter than its header states: image.tga"},
    };

    // A good image first: every refusal must leave it in place.
    ASSERT_TRUE(Load(Tga(2, 1, 1, 24, Bytes({1, 2, 3}))));
    const unsigned char* before = tga.pixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavoraTest::LogCapture log;
        EXPECT_FALSE(Load(c.file));
        EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        EXPECT_EQ(tga.pixels, before);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tga.pixels), 3), Bytes({3, 2, 1}));
    }
}

TEST_F(TGALoaderTest, RefusedHeaderLeavesItsValuesInTheFields)
{
    ASSERT_FALSE(Load(Tga(2, 7, 5, 16, std::string(70, 'x'))));
    EXPECT_EQ(tga.width, 7);
    EXPECT_EQ(tga.height, 5);
    EXPECT_EQ(tga.bitsPerPixel, 16);
    EXPECT_EQ(tga.pixels, nullptr);
}

TEST_F(TGALoaderTest, AbsurdDimensionsAllocateNothingLarge)
{
    CountingAllocator counting;
    ScopedAllocator scope(&counting);
    EXPECT_FALSE(Load(Tga(2, 65535, 65535, 32, std::string(1000, 'x'))));
    EXPECT_LT(counting.largest, 4096u);
    EXPECT_TRUE(counting.blocks.empty());
}

TEST_F(TGALoaderTest, MissingFileLogsOnlyTheLoadersLines)
{
    WavoraTest::LogCapture log;
    EXPECT_FALSE(tga.Load("no-such-image.tga", &loader));
    EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
    EXPECT_TRUE(log.Contains("Failed to load the following resource:"));
    EXPECT_TRUE(log.Contains("no-such-image.tga"));
    EXPECT_EQ(tga.pixels, nullptr);
}

TEST_F(TGALoaderTest, NullArgumentsFailWithALogLine)
{
    dir.Write("image.tga", Tga(3, 1, 1, 8, Bytes({1})));
    WavoraTest::LogCapture log;
    EXPECT_FALSE(tga.Load("image.tga", nullptr));
    EXPECT_FALSE(tga.Load(nullptr, &loader));
    EXPECT_GE(log.Lines().size(), 2u);
    EXPECT_EQ(tga.pixels, nullptr);
}

// --- memory --------------------------------------------------------------------------------------

TEST_F(TGALoaderTest, SuccessiveLoadsKeepOnlyTheLastImage)
{
    CountingAllocator counting;
    ScopedAllocator scope(&counting);
    {
        Wavora::TGALoader reader;
        dir.Write("a.tga", Tga(2, 2, 2, 32, std::string(16, 'a')));
        dir.Write("b.tga", Tga(3, 5, 3, 8, std::string(15, 'b')));
        dir.Write("c.tga", Tga(2, 3, 1, 24, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})));
        ASSERT_TRUE(reader.Load("a.tga", &loader));
        EXPECT_EQ(counting.blocks.size(), 1u);
        ASSERT_TRUE(reader.Load("b.tga", &loader));
        EXPECT_EQ(counting.blocks.size(), 1u);
        ASSERT_TRUE(reader.Load("c.tga", &loader));
        ASSERT_EQ(counting.blocks.size(), 1u);
        EXPECT_EQ(*counting.blocks.begin(), static_cast<void*>(reader.pixels));
        EXPECT_EQ(Pixels(reader), Bytes({3, 2, 1, 6, 5, 4, 9, 8, 7}));
    }
    EXPECT_TRUE(counting.blocks.empty()) << "the destructor returns the pixels";
}

TEST_F(TGALoaderTest, OutOfMemoryForThePixelsKeepsThePreviousImage)
{
    const std::string next = Tga(3, 2, 1, 8, Bytes({8, 9}));
    CountingAllocator counting;
    ScopedAllocator scope(&counting);
    ASSERT_TRUE(Load(Tga(3, 1, 1, 8, Bytes({5}))));
    // The pixel buffer is the last allocation of a load: refuse exactly that one.
    const int callsPerLoad = counting.calls;
    counting.failCall = counting.calls + callsPerLoad;
    WavoraTest::LogCapture log;
    EXPECT_FALSE(Load(next));
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    ASSERT_NE(tga.pixels, nullptr);
    EXPECT_EQ(tga.pixels[0], 5);
    EXPECT_EQ(counting.blocks.size(), 1u) << "the file buffer was returned";
}

} // namespace
