#include "WaveArrayLengthsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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

}  // namespace WavoraTest
