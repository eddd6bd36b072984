#include "RandomNumberGenerator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

using Wavora::DefaultRandomNumberGenerator;
using Wavora::RandomNumberGenerator;

namespace {

std::vector<int> Draw(DefaultRandomNumberGenerator& generator, int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(generator.GetRandomInt(0, 32768));
    return values;
}

} // namespace

// The generator is the classic 15-bit congruential one; its first draws from the default seed 1
// are a well-known sequence.
TEST(DefaultRandomNumberGenerator, DefaultSeedGivesTheClassicSequence)
{
    DefaultRandomNumberGenerator generator;
    EXPECT_EQ(Draw(generator, 5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));

    generator.SetRandomSeed(1);
    EXPECT_EQ(generator.Next(), 41);
}

TEST(DefaultRandomNumberGenerator, SameSeedRepeatsTheSequenceWhateverTheCLibraryDoes)
{
    DefaultRandomNumberGenerator first;
    first.SetRandomSeed(1234);
    const std::vector<int> expected = Draw(first, 1000);

    // Seeding and drawing the C library's generator must not disturb the library's.
    DefaultRandomNumberGenerator second;
    second.SetRandomSeed(1234);
    std::vector<int> actual;
    for (int i = 0; i < 1000; ++i) {
        std::srand(static_cast<unsigned int>(i));
        (void)std::rand();
        actual.push_back(second.GetRandomInt(0, 32768));
    }
    EXPECT_EQ(actual, expected);

    // Reseeding restarts the sequence; other instances keep their own state.
    DefaultRandomNumberGenerator untouched;
    first.SetRandomSeed(1234);
    EXPECT_EQ(Draw(first, 1000), expected);
    EXPECT_EQ(untouched.Next(), 41);

    DefaultRandomNumberGenerator other;
    other.SetRandomSeed(4321);
    EXPECT_NE(Draw(other, 1000), expected);
}

// Through the abstract interface, as the water models use it.
TEST(DefaultRandomNumberGenerator, DoublesStayWithinTheirRangeAndReachBothEnds)
{
    DefaultRandomNumberGenerator concrete;
    RandomNumberGenerator& generator = concrete;

    bool sawMin = false;
    bool sawMax = false;
    for (int i = 0; i < 400000; ++i) {
        // Reversed bounds are swapped.
        const double value = generator.GetRandomDouble(2.0, 1.0);
        ASSERT_GE(value, 1.0);
        ASSERT_LE(value, 2.0);
        sawMin = sawMin || value == 1.0;
        sawMax = sawMax || value == 2.0;
    }
    EXPECT_TRUE(sawMin);
    EXPECT_TRUE(sawMax);

    EXPECT_EQ(generator.GetRandomDouble(-3.5, -3.5), -3.5);
}

TEST(DefaultRandomNumberGenerator, DoublesAreUniform)
{
    DefaultRandomNumberGenerator generator;
    generator.SetRandomSeed(1234);
    const int kBins = 10;
    const int kDraws = 100000;
    int counts[kBins] = {};
    for (int i = 0; i < kDraws; ++i) {
        const double value = generator.GetRandomDouble(-1.0, 1.0);
        int bin = static_cast<int>((value + 1.0) / 2.0 * kBins);
        if (bin == kBins) bin = kBins - 1;
        ++counts[bin];
    }
    // Chi-square with 9 degrees of freedom: 27.9 is the 0.1% critical value.
    const double expected = static_cast<double>(kDraws) / kBins;
    double chiSquare = 0.0;
    for (int count : counts) chiSquare += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chiSquare, 27.9);
}

TEST(DefaultRandomNumberGenerator, IntegersCoverMinToMaxMinusOne)
{
    DefaultRandomNumberGenerator generator;
    EXPECT_EQ(generator.GetRandomInt(5, 5), 5);
    EXPECT_EQ(generator.GetRandomInt(5, 3), 5);

    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int value = generator.GetRandomInt(-3, 3);
        ASSERT_GE(value, -3);
        ASSERT_LE(value, 2);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 6u);

    // The widest span must not overflow; only 32768 distinct draws exist, all from the low end.
    for (int i = 0; i < 1000; ++i) {
        const int value = generator.GetRandomInt(INT_MIN, INT_MAX);
        ASSERT_GE(value, INT_MIN);
        ASSERT_LE(value, INT_MIN + DefaultRandomNumberGenerator::kRandomMax);
    }
}
