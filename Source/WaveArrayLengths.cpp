#include "WaveArrayLengths.h"

#include <algorithm>

#include "Configuration.h"
#include "DebugMessage.h"

namespace Wavora {

const char* const kWaveArrayMacros[WaveArrayLengths::kCount] = {"MAX_KELVIN_WAKES", "MAX_CIRCULAR_WAVES",
                                                                "MAX_PROP_WASHES"};

namespace {

const char* const kKeyStems[WaveArrayLengths::kCount] = {"max-wake-waves-", "max-circular-waves-",
                                                         "max-prop-wash-"};

// The largest value of length `which` in [1, limit] that builds with the other lengths in `values`,
// or 0 when 1 does not. `limitFails` says the build with `limit` is already known to fail.
int LargestThatBuilds(int values[WaveArrayLengths::kCount], int which, int limit, bool limitFails,
                      const WaveArrayBuild& build)
{
    const auto builds = [&](int value) {
        values[which] = value;
        return build(values);
    };
    if (limit < 1 || (limit == 1 && limitFails) || !builds(1)) return 0;
    int good = 1; // known to build
    // Known not to build (one past the limit when the limit itself is untried; wider than an int
    // for a limit of INT_MAX).
    long long bad = limitFails ? limit : static_cast<long long>(limit) + 1;
    // Doubling while it builds, then halving the gap between the last value that built and the
    // first that did not.
    while (good < limit) {
        const int next = good > limit / 2 ? limit : good * 2;
        if (next >= bad) break;
        if (!builds(next)) {
            bad = next;
            break;
        }
        good = next;
    }
    while (bad - good > 1) {
        const int middle = static_cast<int>(good + (bad - good) / 2);
        if (builds(middle)) {
            good = middle;
        } else {
            bad = middle;
        }
    }
    return good;
}

} // namespace

WaveArrayLengths ReadWaveArrayLengths(const char* family)
{
    WaveArrayLengths lengths;
    for (int i = 0; i < WaveArrayLengths::kCount; ++i) {
        lengths.keys[i] = std::string(kKeyStems[i]) + family;
        lengths.values[i] = WaveArrayLengths::kPreset;
        Configuration::GetIntValue(lengths.keys[i].c_str(), lengths.values[i]);
    }
    return lengths;
}

bool CheckWaveArrayLengthsAreNotNegative(const WaveArrayLengths& lengths)
{
    bool valid = true;
    for (int i = 0; i < WaveArrayLengths::kCount; ++i) {
        if (lengths.values[i] >= 0) continue;
        const std::string message = lengths.keys[i] + " = " + std::to_string(lengths.values[i]) +
                                    " is not an array length; it must be 0 or more.";
        DebugMessage(message.c_str());
        valid = false;
    }
    return valid;
}

int ExplainWaveArrayLengths(const WaveArrayLengths& configured, const WaveArrayBuild& build)
{
    const int n = WaveArrayLengths::kCount;
    int values[WaveArrayLengths::kCount];
    for (int i = 0; i < n; ++i) values[i] = std::min(configured.values[i], 1);
    if (!build(values)) return 0;

    int logged = 0;
    for (int which = 0; which < n; ++which) {
        const int wanted = configured.values[which];
        if (wanted <= 1) continue;
        // A length is too large when it does not build even with the other lengths at most the
        // preset: a key left at its preset is not blamed for another key's excess.
        int trial[WaveArrayLengths::kCount];
        for (int i = 0; i < n; ++i) trial[i] = std::min(configured.values[i], WaveArrayLengths::kPreset);
        trial[which] = wanted;
        if (!std::equal(trial, trial + n, configured.values) && build(trial)) continue;

        // Its largest value with the other lengths as configured, else at most the preset, else
        // at 1. The first two settings are known not to build with the configured value.
        const int caps[] = {-1, WaveArrayLengths::kPreset, 1};
        int used[WaveArrayLengths::kCount] = {0, 0, 0};
        for (int attempt = 0; attempt < 3; ++attempt) {
            for (int i = 0; i < n; ++i) {
                values[i] = caps[attempt] < 0 ? configured.values[i] : std::min(configured.values[i], caps[attempt]);
            }
            values[which] = wanted;
            if (attempt > 0 && std::equal(values, values + n, used)) continue;
            std::copy(values, values + n, used);
            const int largest = LargestThatBuilds(values, which, wanted, attempt < 2, build);
            if (largest == 0) continue;
            if (largest < wanted) {
                std::string message = configured.keys[which] + " = " + std::to_string(wanted) +
                                      " is more than this device's effects can hold; the largest that fits is " +
                                      std::to_string(largest);
                std::string others;
                for (int i = 0; i < n; ++i) {
                    if (i == which || used[i] == configured.values[i]) continue;
                    others += (others.empty() ? " with " : " and ") + configured.keys[i] + " = " +
                              std::to_string(used[i]);
                }
                message += others + ".";
                DebugMessage(message.c_str());
                ++logged;
            }
            break;
        }
    }
    return logged;
}

} // namespace Wavora
