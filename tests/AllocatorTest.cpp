// The allocator, MemObject and the container allocator: every block goes through the current
// allocator, exhaustion is passed on (null for MemObject, bad_alloc for containers) and the
// containers keep to the 100,000,000-byte limit.
#include <gtest/gtest.h>

#include <deque>
#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Allocator.h"
#include "MemObject.h"
#include "WavoraAllocator.h"

using Wavora::Allocator;

namespace {

// Taken during static initialisation of this test program, before main: the current allocator is
// usable from any static constructor.
void* g_staticBlock = Wavora::GetCurrentAllocator()->Allocate(64);

class CountingAllocator : public Allocator {
public:
    void* Allocate(unsigned int size) override
    {
        ++allocations;
        lastSize = size;
        if (failAll) return nullptr;
        bytes += size;
        void* block = Allocator::Allocate(size);
        blocks[block] = size;
        return block;
    }
    void Free(void* block) override
    {
        if (!block) return;
        ++frees;
        auto found = blocks.find(block);
        if (found == blocks.end()) {
            ++foreignFrees;
            return;
        }
        blocks.erase(found);
        Allocator::Free(block);
    }
    int allocations = 0;
    int frees = 0;
    int foreignFrees = 0;
    unsigned int lastSize = 0;
    unsigned long long bytes = 0;
    bool failAll = false;
    std::map<void*, unsigned int> blocks;
};

// Installs a counting allocator for one test and restores the previous one afterwards.
class AllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { previous = Wavora::SetCurrentAllocator(&counter); }
    void TearDown() override
    {
        Wavora::SetCurrentAllocator(previous);
        EXPECT_TRUE(counter.blocks.empty()) << "blocks leaked through the allocator";
        EXPECT_EQ(0, counter.foreignFrees);
    }
    CountingAllocator counter;
    Allocator* previous = nullptr;
};

int g_constructed = 0;
int g_destroyed = 0;

class Widget : public Wavora::MemObject {
public:
    Widget() { ++g_constructed; }
    virtual ~Widget() { ++g_destroyed; }
    double payload[5] = {};
};

class BigWidget : public Widget {
public:
    char extra[100] = {};
};

} // namespace

TEST(AllocatorDefaults, CurrentAllocatorIsTheDefaultAndUsableBeforeMain)
{
    ASSERT_NE(nullptr, g_staticBlock);
    Wavora::GetCurrentAllocator()->Free(g_staticBlock);
    g_staticBlock = nullptr;

    EXPECT_EQ(Wavora::GetDefaultAllocator(), Wavora::GetCurrentAllocator());

    // Null restores the default, and the setter hands back what it replaced.
    CountingAllocator counter;
    EXPECT_EQ(Wavora::GetDefaultAllocator(), Wavora::SetCurrentAllocator(&counter));
    EXPECT_EQ(&counter, Wavora::GetCurrentAllocator());
    EXPECT_EQ(&counter, Wavora::SetCurrentAllocator(nullptr));
    EXPECT_EQ(Wavora::GetDefaultAllocator(), Wavora::GetCurrentAllocator());
}

TEST(AllocatorDefaults, DefaultAllocatorGivesWritableBlocksIncludingZeroSize)
{
    Allocator* heap = Wavora::GetDefaultAllocator();
    void* empty = heap->Allocate(0);
    EXPECT_NE(nullptr, empty);
    heap->Free(empty);
    heap->Free(nullptr);

    unsigned char* block = static_cast<unsigned char*>(heap->Allocate(4096));
    ASSERT_NE(nullptr, block);
    for (int i = 0; i < 4096; ++i) block[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(255, block[4095]);
    heap->Free(block);
}

TEST_F(AllocatorTest, MemObjectNewAndDeleteGoThroughTheCurrentAllocator)
{
    g_constructed = g_destroyed = 0;
    Widget* widget = new BigWidget;
    ASSERT_NE(nullptr, widget);
    EXPECT_EQ(1, counter.allocations);
    EXPECT_EQ(sizeof(BigWidget), counter.lastSize);
    EXPECT_EQ(1, g_constructed);

    // Deleting through the base pointer returns the whole block.
    delete widget;
    EXPECT_EQ(1, counter.frees);
    EXPECT_EQ(1, g_destroyed);

    Widget* nothrow = new (std::nothrow) Widget;
    ASSERT_NE(nullptr, nothrow);
    delete nothrow;
    EXPECT_EQ(2, counter.allocations);
    EXPECT_EQ(2, counter.frees);
}

TEST_F(AllocatorTest, ExhaustedAllocatorMakesNewYieldNullWithoutConstructing)
{
    g_constructed = g_destroyed = 0;
    counter.failAll = true;
    Widget* widget = new Widget;
    EXPECT_EQ(nullptr, widget);
    EXPECT_EQ(0, g_constructed);
    EXPECT_EQ(1, counter.allocations);
    delete widget; // deleting null is harmless
    EXPECT_EQ(0, counter.frees);
    EXPECT_EQ(0, g_destroyed);
}

TEST_F(AllocatorTest, PlacementNewIsAvailableOnMemObjects)
{
    g_constructed = g_destroyed = 0;
    void* block = counter.Allocate(sizeof(Widget));
    Widget* widget = new (block) Widget;
    EXPECT_EQ(block, static_cast<void*>(widget));
    EXPECT_EQ(1, g_constructed);
    widget->~Widget();
    counter.Free(block);
    EXPECT_EQ(1, g_destroyed);
}

TEST_F(AllocatorTest, ContainersAllocateAndFreeThroughTheCurrentAllocator)
{
    {
        std::vector<int, WavoraAllocator<int>> numbers;
        for (int i = 0; i < 1000; ++i) numbers.push_back(i);
        EXPECT_EQ(499500, [&] { int s = 0; for (int n : numbers) s += n; return s; }());

        std::list<double, WavoraAllocator<double>> values(10, 1.5);
        std::deque<short, WavoraAllocator<short>> queue(5000, 7);
        typedef std::basic_string<char, std::char_traits<char>, WavoraAllocator<char>> String;
        String text(200, 'x');
        std::unordered_map<int, int, std::hash<int>, std::equal_to<int>,
                           WavoraAllocator<std::pair<const int, int>>>
            table;
        for (int i = 0; i < 100; ++i) table[i] = i * i;
        EXPECT_EQ(81, table[9]);
        EXPECT_GT(counter.allocations, 20);
        EXPECT_GT(counter.blocks.size(), 10u);
    }
    // Everything came back (checked again in TearDown).
    EXPECT_EQ(counter.allocations, counter.frees);
}

TEST_F(AllocatorTest, ContainerAllocationFailureRaisesBadAlloc)
{
    std::vector<int, WavoraAllocator<int>> numbers;
    counter.failAll = true;
    EXPECT_THROW(numbers.push_back(1), std::bad_alloc);
    EXPECT_TRUE(numbers.empty());

    WavoraAllocator<double> direct;
    EXPECT_THROW(direct.allocate(3), std::bad_alloc);
    counter.failAll = false;
    // Beyond the maximum the request never reaches the allocator (no wrapped byte count).
    const int before = counter.allocations;
    EXPECT_THROW(direct.allocate(direct.max_size() + 1), std::bad_alloc);
    EXPECT_EQ(before, counter.allocations);
}

namespace {
struct Record24 {
    double a, b, c;
};
struct Record80 {
    double values[10];
};
} // namespace

TEST(WavoraAllocatorLimits, MaximumSizeIsOneHundredMillionBytesInWholeElements)
{
    EXPECT_EQ(100000000u, WavoraAllocator<char>().max_size());
    EXPECT_EQ(25000000u, WavoraAllocator<int>().max_size());
    EXPECT_EQ(100000000u / sizeof(void*), WavoraAllocator<void*>().max_size());
    EXPECT_EQ(4166666u, WavoraAllocator<Record24>().max_size());
    EXPECT_EQ(1250000u, WavoraAllocator<Record80>().max_size());
    // Rebinding keeps the rule for the new element type.
    std::allocator_traits<WavoraAllocator<char>>::rebind_alloc<double> rebound;
    EXPECT_EQ(12500000u, rebound.max_size());
}

TEST(WavoraAllocatorLimits, ContainersRaiseLengthErrorBeyondTheMaximum)
{
    std::vector<void*, WavoraAllocator<void*>> pointers;
    EXPECT_EQ(100000000u / sizeof(void*), pointers.max_size());
    EXPECT_THROW(pointers.reserve(pointers.max_size() + 1), std::length_error);
    EXPECT_NO_THROW(pointers.reserve(1000));

    std::vector<Record80, WavoraAllocator<Record80>> records;
    EXPECT_EQ(1250000u, records.max_size());
    EXPECT_THROW(records.resize(1250001), std::length_error);
    EXPECT_TRUE(records.empty());

    typedef std::basic_string<char, std::char_traits<char>, WavoraAllocator<char>> String;
    String text;
    EXPECT_LT(text.max_size(), 100000000u);
    EXPECT_THROW(text.reserve(text.max_size() + 1), std::length_error);
    EXPECT_THROW(text.append(text.max_size() + 1, 'x'), std::length_error);

    std::deque<Record80, WavoraAllocator<Record80>> queue;
    EXPECT_EQ(1250000u, queue.max_size());
}
