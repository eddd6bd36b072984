// The lengths of the wake arrays in a family's grid shaders ("max-wake-waves-*",
// "max-circular-waves-*", "max-prop-wash-*"), and what a family tells the user when its device
// cannot hold the arrays they make: which key is too large and the largest value that fits, found
// by building the shaders again with smaller lengths.
#ifndef WAVORA_WAVE_ARRAY_LENGTHS_H
#define WAVORA_WAVE_ARRAY_LENGTHS_H

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Wavora {

struct WaveArrayLengths {
    // In the order of the macro lists: Kelvin wakes, circular waves, propeller washes.
    static constexpr int kCount = 3;
    static constexpr int kPreset = 25;
    std::string keys[kCount];
    int values[kCount];
};

// The macro each length defines in the shaders, in the same order.
extern const char* const kWaveArrayMacros[WaveArrayLengths::kCount];

// The three keys of a family ("dx9", "dx11" or "opengl") and their configured values (preset 25).
WaveArrayLengths ReadWaveArrayLengths(const char* family);

// Logs "<key> = <value> is not an array length; it must be 0 or more." for each length below 0.
// True when no length is negative. A length of 0 means none of that kind: the shaders keep a
// one-element array nothing is uploaded to.
bool CheckWaveArrayLengthsAreNotNegative(const WaveArrayLengths& lengths);

// Builds a family's shaders with the given lengths: true when they build and the device takes them.
using WaveArrayBuild = std::function<bool(const int values[WaveArrayLengths::kCount])>;

// Called after the shaders failed to build with `configured`. When they build with every length at
// 1 (0 where configured so), names each length that does not build even with the other lengths at most the preset (25),
// and logs for it "<key> = <value> is more than this device's effects can hold; the largest that
// fits is <n>.": the largest value that builds with the other lengths as configured, or, when none
// does, with them at most the preset, then at 1 (the message then names the other lengths it was
// found with). The search tries 1, 2, 4, ... then halves the gap, so it builds about twice the bits
// of the value. Returns the number of keys logged: 0 when the failure has nothing to do with the
// lengths.
int ExplainWaveArrayLengths(const WaveArrayLengths& configured, const WaveArrayBuild& build);

// A copy of a Direct3D macro list (pairs of Name and Definition ended by a null Name) with the
// three count macros defined as `values`; `texts` holds the definitions and must outlive the copy.
template <typename Macro>
std::vector<Macro> MacrosWithLengths(const Macro* list, const int values[WaveArrayLengths::kCount],
                                     std::string texts[WaveArrayLengths::kCount])
{
    std::vector<Macro> out;
    for (int i = 0; i < WaveArrayLengths::kCount; ++i) texts[i] = std::to_string(values[i]);
    for (; list && list->Name; ++list) {
        Macro m = *list;
        for (int i = 0; i < WaveArrayLengths::kCount; ++i) {
            if (std::strcmp(m.Name, kWaveArrayMacros[i]) == 0) m.Definition = texts[i].c_str();
        }
        out.push_back(m);
    }
    Macro end;
    std::memset(&end, 0, sizeof(end));
    out.push_back(end);
    return out;
}

} // namespace Wavora

#endif
