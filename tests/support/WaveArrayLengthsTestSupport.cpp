#include "WaveArrayLengthsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LogCapture.h"

namespace WavoraTest {

std::string ShippedConfigText()
{
    std::ifstream in(std::string(WAVORA_SOURCE_DIR) + "/Resources/Wavora.config", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int LineOf(const std::vector<std::string>& lines, const std::string& text)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

std::string OfferedText(const std::string& line)
{
    return line.substr(line.find(kLengthOver) + std::string(kLengthOver).size());
}

void ExpectOnlyTheseKeysOver(const std::vector<std::string>& lines, const std::vector<std::string>& over)
{
    for (const std::string& line : lines) {
        if (line.find(kLengthOver) == std::string::npos) continue;
        bool expected = false;
        for (const std::string& key : over) expected = expected || line.find("WAVORA: " + key + kLengthOver) == 0;
        EXPECT_TRUE(expected) << line;
    }
}

int SmallestOffered(const std::vector<std::string>& lines, const std::string& key)
{
    int smallest = 0;
    for (const std::string& line : lines) {
        if (line.find("WAVORA: " + key + kLengthOver) != 0) continue;
        const std::string tail = OfferedText(line);
        if (tail.find(" with ") != std::string::npos) continue;  // found with the other keys changed
        const int offered = std::atoi(tail.c_str());
        EXPECT_GE(offered, 1) << line;
        if (smallest == 0 || offered < smallest) smallest = offered;
    }
    return smallest;
}

void ExpectWaveArrayLengthsVerdict(const std::vector<std::string>& lines, const std::string& logText, bool created,
                                   const std::vector<std::string>& failures, bool failureFollowsRefusal,
                                   const std::vector<std::string>& over, const char* refusal,
                                   const std::function<bool(const std::string& key, int value)>& createWith)
{
    if (over.empty() && !refusal) {
        EXPECT_TRUE(created) << logText;
        EXPECT_EQ(-1, LineOf(lines, kLengthOver)) << logText;
        return;
    }
    EXPECT_FALSE(created);
    int failure = -1;
    for (const std::string& text : failures) {
        const int at = LineOf(lines, text);
        if (at >= 0 && (failure < 0 || at < failure)) failure = at;
    }
    if (refusal) {
        const int refused = LineOf(lines, refusal);
        EXPECT_GE(refused, 0) << logText;
        if (failureFollowsRefusal) {
            ASSERT_GE(failure, 0) << "the family's own failure line stays: " << logText;
            EXPECT_LT(refused, failure) << logText;
        }
        return;
    }
    ASSERT_GE(failure, 0) << "the family's own failure line stays: " << logText;
    // Each program that fails names the keys too large for it before its own failure lines; no
    // other key is named.
    ExpectOnlyTheseKeysOver(lines, over);
    for (const std::string& key : over) {
        const int named = LineOf(lines, "WAVORA: " + key + kLengthOver);
        ASSERT_GE(named, 0) << key << " is not named: " << logText;
        EXPECT_LT(named, failure) << logText;
        // The smallest value offered (the programs differ) fits, and it is the largest: one more
        // does not.
        const int largest = SmallestOffered(lines, key);
        if (largest == 0) continue;
        const std::string name = key.substr(0, key.find(" = "));
        LogCapture again;
        EXPECT_TRUE(createWith(name, largest)) << name << " = " << largest << ": " << again.Text();
        EXPECT_FALSE(createWith(name, largest + 1)) << name << " = " << largest + 1;
    }
}

}  // namespace WavoraTest
