// The stand-ins' verdict on one compile job: whether the effect or shader is accepted, and if not
// which limit of its target refused it, as the Direct3D 9 and 11 stand-ins compile it.
#ifndef WAVORA_PLATFORM_HLSL_VERDICT_H
#define WAVORA_PLATFORM_HLSL_VERDICT_H

#include "HLSLEffect.h"

#include <string>
#include <vector>

namespace hlsl {

struct Verdict {
    bool accepted = false;
    // When refused: "vs-constants", "ps-constants", "vs-slots", "ps-slots", "vs-inputs",
    // "ps-inputs", "texlod", "derivatives", "samplers", or "error" for anything else.
    std::string reason;
    std::vector<std::string> messages;  // every limit that failed, or the compiler's first errors
    // The figures of each shader model 2/3 class program (feature level 9 ones included), accepted
    // or not, in program order; empty when the source did not compile that far.
    std::vector<ProgramCount> counts;
};

// Compiles `source` for `target` with the caller's compile `flags`: fx_2_0 (an effect as
// D3DXCreateEffect in the Direct3D 9 stand-in creates it), fx_4_0/fx_4_1/fx_5_0 (as
// D3DX11CompileFromMemory in the Direct3D 11 stand-in), or a shader profile with `entry`. What the
// compiler refuses comes before what only the device refuses (a vs_3_0 program reading past c255
// compiles, and fails to be created).
Verdict JudgeJob(const std::string& source, const std::string& fileName, const std::string& target,
                 const std::string& entry, const std::vector<Macro>& macros, unsigned flags);

} // namespace hlsl

#endif
