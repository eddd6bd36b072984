#include "Verdict.h"

#include "HLSLCompiler.h"
#include "RegisterLimits.h"

#include <algorithm>
#include <sstream>

namespace hlsl {

namespace {

constexpr int kMaxErrorLines = 8;

} // namespace

Verdict JudgeJob(const std::string& source, const std::string& fileName, const std::string& target,
                 const std::string& entry, const std::vector<Macro>& macros, unsigned flags)
{
    Verdict verdict;
    CompileResult result;
    Compiler& compiler = Compiler::Shared();
    if (target == "fx_2_0") {
        result = compiler.CompileEffect(source.data(), source.size(), fileName, macros, Dialect::ShaderModel3, flags);
    } else if (target == "fx_5_0" || target == "fx_4_0" || target == "fx_4_1") {
        result = compiler.CompileEffect(source.data(), source.size(), fileName, macros, Dialect::Effects5, flags);
    } else if (target.rfind("fx_", 0) == 0 || entry.empty()) {
        verdict.reason = "error";
        verdict.messages.push_back("unsupported target " + target + (entry.empty() ? " without an entry point" : ""));
        return verdict;
    } else {
        result = compiler.CompileShader(source.data(), source.size(), fileName, macros, entry, target, flags);
    }
    verdict.counts = result.counts;
    if (result.effect && result.fromCache) {
        verdict.counts.clear();
        for (const Program& program : result.effect->programs) {
            ProfileLimits limits;
            if (LimitsOfProfile(program.profile, limits))
                verdict.counts.push_back(CountOf(program, MeasureProgram(*result.effect, program)));
        }
    }
    if (result.effect) {
        verdict.accepted = true;
        return verdict;
    }
    if (!result.limitFailures.empty()) {
        std::stable_partition(result.limitFailures.begin(), result.limitFailures.end(), [](const LimitFailure& f) {
            return !(f.profile == "vs_3_0" && f.reason == "vs-constants");
        });
        verdict.reason = result.limitFailures.front().reason;
        for (const LimitFailure& f : result.limitFailures)
            verdict.messages.push_back(f.reason + " " + f.entry + " (" + f.profile + "): " + f.message);
        return verdict;
    }
    verdict.reason = "error";
    std::istringstream lines(result.errors.empty() ? std::string("compilation failed") : result.errors);
    std::string line;
    while (std::getline(lines, line) && static_cast<int>(verdict.messages.size()) < kMaxErrorLines)
        if (!line.empty()) verdict.messages.push_back(line);
    return verdict;
}

} // namespace hlsl
