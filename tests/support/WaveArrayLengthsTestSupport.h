// What the wave-array-length tests of every renderer family read from the log: when a configured
// length is more than the device holds, the log names the key with the largest value that fits
// ("WAVORA: <key> = <value> is more than this device's effects can hold; the largest that fits is
// <n>", followed by " with ..." when that value was found with other keys changed too).
#ifndef WAVORA_TEST_WAVE_ARRAY_LENGTHS_TEST_SUPPORT_H
#define WAVORA_TEST_WAVE_ARRAY_LENGTHS_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

namespace WavoraTest {

// The middle of the line that names a length too large.
constexpr const char* kLengthOver = " is more than this device's effects can hold; the largest that fits is ";

// The shipped configuration, as it stands in the source tree.
std::string ShippedConfigText();

// The index of the first of 'lines' containing 'text', or -1.
int LineOf(const std::vector<std::string>& lines, const std::string& text);

// What follows kLengthOver on 'line': the value offered and anything after it.
std::string OfferedText(const std::string& line);

// Every line that names a length too large names one of 'over' ("<key> = <value>").
void ExpectOnlyTheseKeysOver(const std::vector<std::string>& lines, const std::vector<std::string>& over);

// The smallest value offered for 'key' ("<key> = <value>") on the lines that name it on its own
// (not found with other keys changed), each of them at least 1; 0 when there is none.
int SmallestOffered(const std::vector<std::string>& lines, const std::string& key);

// One case's verdict from the log `lines`, the same in every family. With nothing too large (`over`
// empty, no `refusal`) the ocean was `created` and no length is named. Otherwise it was not: a
// `refusal` line (a negative length) stands, before the family's first failure line (any of
// `failures`) when `failureFollowsRefusal`; else that failure line stands and, before it, the log
// names each key of `over` ("<key> = <value>") and no other, and for each key named on its own,
// `createWith(key, n)` (the case's configuration with "<key> = <n>" after it) creates the ocean with
// the value offered and not with one more.
void ExpectWaveArrayLengthsVerdict(const std::vector<std::string>& lines, const std::string& logText, bool created,
                                   const std::vector<std::string>& failures, bool failureFollowsRefusal,
                                   const std::vector<std::string>& over, const char* refusal,
                                   const std::function<bool(const std::string& key, int value)>& createWith);

}  // namespace WavoraTest

#endif
