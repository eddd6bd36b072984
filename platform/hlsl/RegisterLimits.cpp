// Register allocation and limits of the shader model 2/3 class targets.
#include "RegisterLimits.h"

#include "EffectParser.h"

#include <glslang/SPIRV/GLSL.std.450.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace hlsl {

bool LimitsOfProfile(const std::string& profile, ProfileLimits& limits)
{
    limits = ProfileLimits();
    if (profile == "vs_2_0" || profile == "vs_2_a") {
        limits.floatRegisters = 256;
        limits.totalSlots = 256;
        limits.textureReads = false;
    } else if (profile == "vs_3_0") {
        // The compiler allocates past c255; the device has 256 vertex shader constants and refuses
        // to create a shader that reads further.
        limits.floatRegisters = 256;
        limits.samplers = 4;
        limits.deviceConstants = true;
    } else if (profile == "ps_2_0") {
        limits.floatRegisters = 32;
        limits.samplers = 16;
        limits.arithmeticSlots = 64;
        limits.textureSlots = 32;
        limits.sampleLevel = false;
        limits.derivatives = false;
    } else if (profile == "ps_2_a" || profile == "ps_2_b") {
        limits.floatRegisters = 32;
        limits.samplers = 16;
        limits.totalSlots = 512;
        limits.sampleLevel = false;
    } else if (profile == "ps_3_0") {
        limits.floatRegisters = 224;
        limits.samplers = 16;
    } else if (profile == "vs_4_0_level_9_1" || profile == "vs_4_0_level_9_3") {
        limits.floatRegisters = 256;
        limits.totalSlots = 256;
        limits.inputRegisters = 16;
        limits.textureReads = false;
        limits.shaderModel4Packing = true;
    } else if (profile == "ps_4_0_level_9_1") {
        limits.floatRegisters = 32;
        limits.samplers = 16;
        limits.arithmeticSlots = 64;
        limits.textureSlots = 32;
        limits.inputRegisters = 8;
        limits.sampleLevel = false;
        limits.derivatives = false;
        limits.positionInput = false;
        limits.shaderModel4Packing = true;
    } else if (profile == "ps_4_0_level_9_3") {
        limits.floatRegisters = 32;
        limits.samplers = 16;
        limits.totalSlots = 512;
        limits.inputRegisters = 8;
        limits.sampleLevel = false;
        limits.positionInput = false;
        limits.shaderModel4Packing = true;
    } else {
        return false;
    }
    return true;
}

namespace {

// Registers one element of a variable takes under shader model 1-3 rules.
int ElementRegisters(const Variable& v)
{
    switch (v.kind) {
    case VariableClass::Scalar:
    case VariableClass::Vector: return 1;
    case VariableClass::Matrix: return v.rowMajor ? v.rows : v.columns;
    case VariableClass::Struct: {
        int sum = 0;
        for (const Variable& m : v.members) sum += ElementRegisters(m) * std::max(1, m.arraySize);
        return sum;
    }
    default: return 0;
    }
}

// Slots of one SPIR-V instruction in shader model 2 assembly (an estimate).
struct SlotCount {
    int arithmetic = 0;
    int texture = 0;
};

int ExtInstSlots(std::uint32_t instruction, int components)
{
    switch (instruction) {
    case GLSLstd450FAbs:
    case GLSLstd450Fract:
    case GLSLstd450Exp2:
    case GLSLstd450Log2:
    case GLSLstd450InverseSqrt:
    case GLSLstd450FMin:
    case GLSLstd450FMax:
    case GLSLstd450NMin:
    case GLSLstd450NMax:
    case GLSLstd450Fma: return 1;
    case GLSLstd450Floor:
    case GLSLstd450FClamp:
    case GLSLstd450NClamp:
    case GLSLstd450FMix:
    case GLSLstd450Step:
    case GLSLstd450Cross: return 2;
    case GLSLstd450Exp:
    case GLSLstd450Log: return 2;
    case GLSLstd450Sqrt: return 1 + components;  // rsq, then rcp per component
    case GLSLstd450Pow: return 3;
    case GLSLstd450Ceil:
    case GLSLstd450Round:
    case GLSLstd450RoundEven:
    case GLSLstd450Trunc:
    case GLSLstd450FSign: return 3;
    case GLSLstd450Length:
    case GLSLstd450Normalize:
    case GLSLstd450Reflect:
    case GLSLstd450FaceForward: return 3;
    case GLSLstd450Distance: return 4;
    case GLSLstd450SmoothStep: return 6;
    case GLSLstd450Refract: return 8;
    case GLSLstd450Sin:
    case GLSLstd450Cos: return 8;  // sincos
    default: return 10;            // tan, inverse trigonometry, determinants: a series each
    }
}

// Calls visit(opcode, word count, words) for each instruction after the module header, in order,
// and stops at the first one whose word count is 0 or runs past the end.
template <typename Visit>
void ForEachInstruction(const std::vector<std::uint32_t>& spirv, Visit visit)
{
    std::size_t at = 5;
    while (at < spirv.size()) {
        const std::uint32_t word = spirv[at];
        const std::uint32_t count = word >> 16;
        const std::uint32_t op = word & 0xFFFFu;
        if (count == 0 || at + count > spirv.size()) break;
        visit(op, count, &spirv[at]);
        at += count;
    }
}

struct SpirvCount {
    SlotCount slots;
    bool readsTextures = false;
};

void IdOperands(std::uint32_t op, std::uint32_t count, const std::uint32_t* w, std::vector<std::uint32_t>& ids);

// How many times each instruction (by its ordinal in the module) runs when the loops the compiler
// unrolls are unrolled: a loop whose header counts an integer from a constant by a constant step
// up to a constant bound, and that has no other way out (no break), runs that many times; other
// loops count once, and with `onlyMarked` (stages that can loop) every loop not marked `[unroll]`.
std::vector<int> LoopMultipliers(const std::vector<std::uint32_t>& spirv, bool onlyMarked)
{
    struct Record {
        std::uint32_t op;
        std::vector<std::uint32_t> words;
    };
    std::vector<Record> records;
    ForEachInstruction(spirv, [&](std::uint32_t op, std::uint32_t count, const std::uint32_t* w) {
        records.push_back({op, std::vector<std::uint32_t>(w, w + count)});
    });
    std::set<std::uint32_t> intTypes;
    std::unordered_map<std::uint32_t, std::int64_t> integers;
    std::unordered_map<std::uint32_t, std::size_t> labels;  // label id -> ordinal
    struct Loop {
        std::size_t header = 0;  // ordinal of the header's label
        std::uint32_t merge = 0;
        std::vector<std::size_t> phis;
        bool marked = false;  // marked `[unroll]`
    };
    std::vector<Loop> loops;
    std::size_t blockStart = 0;
    std::vector<std::size_t> blockPhis;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const auto& w = r.words;
        if (r.op == SpvOpTypeInt && w.size() >= 3) intTypes.insert(w[1]);
        if (r.op == SpvOpConstant && w.size() == 4 && intTypes.count(w[1]))
            integers[w[2]] = static_cast<std::int32_t>(w[3]);
        if (r.op == SpvOpLabel && w.size() >= 2) {
            labels[w[1]] = i;
            blockStart = i;
            blockPhis.clear();
        }
        if (r.op == SpvOpPhi) blockPhis.push_back(i);
        if (r.op == SpvOpLoopMerge && w.size() >= 2)
            loops.push_back({blockStart, w[1], blockPhis, w.size() >= 4 && (w[3] & SpvLoopControlUnrollMask) != 0});
    }
    std::vector<int> multiplier(records.size(), 1);
    for (const Loop& loop : loops) {
        if (onlyMarked && !loop.marked) continue;
        auto merge = labels.find(loop.merge);
        if (merge == labels.end() || merge->second <= loop.header) continue;
        const std::size_t end = merge->second;
        std::int64_t trips = 1;
        std::vector<std::size_t> counterOps;
        for (std::size_t p : loop.phis) {
            const auto& phi = records[p].words;
            if (phi.size() < 7) continue;
            const std::uint32_t counter = phi[2];
            std::int64_t init = 0;
            bool hasInit = false;
            for (std::size_t k = 3; k + 1 < phi.size(); k += 2)
                if (integers.count(phi[k])) {
                    init = integers[phi[k]];
                    hasInit = true;
                }
            if (!hasInit) continue;
            std::int64_t step = 0;
            std::int64_t bound = 0;
            std::uint32_t compare = 0;
            std::vector<std::size_t> counting;  // the counter's own step and test
            for (std::size_t i = loop.header; i < end; ++i) {
                const auto& w = records[i].words;
                if (w.size() < 5) continue;
                const std::uint32_t op = records[i].op;
                if (op == SpvOpIAdd && (w[3] == counter || w[4] == counter)) {
                    const std::uint32_t other = w[3] == counter ? w[4] : w[3];
                    if (integers.count(other)) {
                        step = integers[other];
                        counting.push_back(i);
                    }
                }
                if ((op == SpvOpSLessThan || op == SpvOpULessThan || op == SpvOpSLessThanEqual ||
                     op == SpvOpULessThanEqual || op == SpvOpINotEqual) &&
                    w[3] == counter && integers.count(w[4]) && compare == 0) {
                    compare = op;
                    bound = integers[w[4]];
                    counting.push_back(i);
                }
            }
            if (step <= 0 || compare == 0 || bound <= init) continue;
            std::int64_t span = bound - init;
            if (compare == SpvOpSLessThanEqual || compare == SpvOpULessThanEqual) span += 1;
            trips = std::min<std::int64_t>(4096, (span + step - 1) / step);
            counterOps.assign(counting.begin(), counting.end());
            break;
        }
        // A loop that may also leave early (a break) stays a loop with a constant count.
        int exits = 0;
        for (std::size_t i = loop.header; i < end; ++i) {
            const auto& w = records[i].words;
            if (records[i].op == SpvOpBranch && w.size() >= 2 && w[1] == loop.merge) ++exits;
            if (records[i].op == SpvOpBranchConditional && w.size() >= 4 && (w[2] == loop.merge || w[3] == loop.merge))
                ++exits;
        }
        if (trips <= 1 || exits > 1) continue;
        for (std::size_t i = loop.header; i < end; ++i)
            multiplier[i] = static_cast<int>(std::min<std::int64_t>(1 << 20, multiplier[i] * trips));
        // Unrolled, the counter is gone: its step and test cost nothing.
        for (std::size_t i : counterOps) multiplier[i] = 0;
    }
    return multiplier;
}

// Whether a function-body instruction has a result type and a result (the others are stores,
// branches, merges, debug lines and the like).
bool HasResultAndType(std::uint32_t op)
{
    switch (op) {
    case SpvOpNop:
    case SpvOpLine:
    case SpvOpNoLine:
    case SpvOpLabel:
    case SpvOpStore:
    case SpvOpCopyMemory:
    case SpvOpSelectionMerge:
    case SpvOpLoopMerge:
    case SpvOpBranch:
    case SpvOpBranchConditional:
    case SpvOpSwitch:
    case SpvOpReturn:
    case SpvOpReturnValue:
    case SpvOpKill:
    case SpvOpUnreachable:
    case SpvOpImageWrite:
    case SpvOpControlBarrier:
    case SpvOpMemoryBarrier:
    case SpvOpEmitVertex:
    case SpvOpEndPrimitive:
    case SpvOpEmitStreamVertex:
    case SpvOpEndStreamPrimitive:
    case SpvOpAtomicStore:
    case SpvOpFunctionEnd: return false;
    default: return true;
    }
}

} // namespace

// Whether the position a vertex shader writes may hold a value the program never defined on some
// path (a local read before it is written, a struct member left unset), as the compiler's
// uninitialised-data analysis sees it. Values are followed component by component (struct members
// one level deep) from the optimised code's undefined values: through inserts, extracts,
// constructors, swizzles and component-wise operations, and through the joins of branches. A join
// of a branch marked `[flatten]`, or of a loop's header, keeps a component undefined only when
// every incoming value leaves it so (the compiler selects between the sides; a loop's variables it
// takes for defined, as if the loop ran), and so does the join of a branch without an attribute
// and a selection the optimiser made of one, unless `keptBranches`: the compiler flattens such a
// branch unless it prefers flow control (a branch that returns from inside it stays a branch
// either way; `[branch]` too). With `keptBranches` any undefined side makes the join undefined,
// selections included, which errs on the refusing side: the caller compiles the program again with
// every branch marked before refusing it (MarkBranches).
bool PositionMayBeUndefined(const std::vector<std::uint32_t>& spirv, bool keptBranches)
{
    struct Instruction {
        std::uint32_t op;
        std::uint32_t count;
        std::size_t at;
        std::uint32_t block;  // label of the block it is in
    };
    std::vector<Instruction> body;
    std::unordered_map<std::uint32_t, int> vectorSize;                       // vector type -> components
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> structs;   // struct type -> member types
    std::unordered_map<std::uint32_t, std::uint32_t> typeOf;                 // result -> type
    std::set<std::uint32_t> positionBuiltins;
    std::set<std::uint32_t> outputs;
    std::set<std::uint32_t> joinsTaken;  // blocks of `[flatten]` branches: their values are selected between
    std::set<std::uint32_t> mayFlatten;  // joins of branches without an attribute (and no return inside)
    std::set<std::uint32_t> loopHeaders;
    {
        bool inFunction = false;
        std::uint32_t block = 0;
        std::uint32_t pendingMerge = 0;  // merge block of the selection just opened
        std::uint32_t control = 0;       // and its control
        ForEachInstruction(spirv, [&](std::uint32_t op, std::uint32_t count, const std::uint32_t* w) {
            switch (op) {
            case SpvOpDecorate:
                if (count >= 4 && w[2] == SpvDecorationBuiltIn && w[3] == SpvBuiltInPosition) positionBuiltins.insert(w[1]);
                break;
            case SpvOpTypeVector:
                if (count >= 4) vectorSize[w[1]] = static_cast<int>(std::min<std::uint32_t>(w[3], 4));
                break;
            case SpvOpTypeStruct:
                if (count >= 2) structs[w[1]].assign(w + 2, w + count);
                break;
            case SpvOpVariable:
                if (count >= 4 && w[3] == SpvStorageClassOutput) outputs.insert(w[2]);
                break;
            case SpvOpFunction: inFunction = true; break;
            case SpvOpFunctionEnd: inFunction = false; break;
            case SpvOpLabel:
                if (count >= 2) block = w[1];
                break;
            case SpvOpLoopMerge: loopHeaders.insert(block); break;
            case SpvOpSelectionMerge:
                pendingMerge = count >= 3 ? w[1] : 0;
                control = count >= 3 ? w[2] : static_cast<std::uint32_t>(SpvSelectionControlDontFlattenMask);
                break;
            case SpvOpBranchConditional:
                if (pendingMerge && count >= 4 && (control & SpvSelectionControlFlattenMask) != 0) {
                    joinsTaken.insert(pendingMerge);
                    joinsTaken.insert(w[2]);
                    joinsTaken.insert(w[3]);
                } else if (pendingMerge && control == 0 && !keptBranches) {
                    mayFlatten.insert(pendingMerge);
                }
                pendingMerge = 0;
                break;
            case SpvOpSwitch: pendingMerge = 0; break;
            default: break;
            }
            // Undefined values are declared beside the constants, outside the functions.
            if (inFunction || op == SpvOpUndef) {
                body.push_back({op, count, static_cast<std::size_t>(&w[0] - spirv.data()), block});
                if (count >= 3 && HasResultAndType(op)) typeOf[w[2]] = w[1];
            }
        });
    }
    std::set<std::uint32_t> positions;
    for (std::uint32_t id : positionBuiltins)
        if (outputs.count(id)) positions.insert(id);
    if (positions.empty()) return false;

    // A value's undefined components: one mask for a scalar or vector, one per member for a struct
    // (a member that is no vector counts as one component).
    using Mask = std::vector<std::uint32_t>;
    auto memberBits = [&](std::uint32_t type) -> std::uint32_t {
        auto vector = vectorSize.find(type);
        return vector == vectorSize.end() ? 1u : (1u << vector->second) - 1u;
    };
    auto full = [&](std::uint32_t type) {
        auto members = structs.find(type);
        if (members == structs.end()) return Mask{memberBits(type)};
        Mask mask;
        for (std::uint32_t member : members->second) mask.push_back(memberBits(member));
        return mask;
    };
    auto any = [](const Mask& mask) {
        for (std::uint32_t bits : mask)
            if (bits) return true;
        return false;
    };
    std::unordered_map<std::uint32_t, Mask> undefined;
    auto maskOf = [&](std::uint32_t id) -> Mask {
        auto found = undefined.find(id);
        return found == undefined.end() ? Mask() : found->second;
    };
    auto anyOf = [&](std::uint32_t id) { return any(maskOf(id)); };
    auto bitsOf = [&](std::uint32_t id) {  // a scalar's or vector's mask
        const Mask mask = maskOf(id);
        return mask.empty() ? 0u : mask[0];
    };
    // A collapsed "something undefined" spread over `type`.
    auto spread = [&](std::uint32_t type, bool undefinedValue) {
        Mask mask = full(type);
        if (!undefinedValue) std::fill(mask.begin(), mask.end(), 0u);
        return mask;
    };
    std::vector<std::uint32_t> ids;
    bool changed = true;
    for (int round = 0; changed && round < 64; ++round) {
        changed = false;
        for (const Instruction& in : body) {
            const std::uint32_t* w = &spirv[in.at];
            const std::uint32_t count = in.count;
            // Memory is not followed: what a load reads counts as defined.
            if (count < 3 || !HasResultAndType(in.op) || in.op == SpvOpFunction || in.op == SpvOpFunctionParameter ||
                in.op == SpvOpVariable || in.op == SpvOpLoad || in.op == SpvOpAccessChain ||
                in.op == SpvOpInBoundsAccessChain || in.op == SpvOpFunctionCall)
                continue;
            const std::uint32_t type = w[1];
            const std::uint32_t result = w[2];
            Mask mask;
            switch (in.op) {
            case SpvOpUndef: mask = full(type); break;
            case SpvOpPhi: {
                bool selected = loopHeaders.count(in.block) > 0 || joinsTaken.count(in.block) > 0 ||
                                mayFlatten.count(in.block) > 0;
                for (std::uint32_t k = 4; k < count; k += 2)
                    if (joinsTaken.count(w[k])) selected = true;
                bool first = true;
                for (std::uint32_t k = 3; k + 1 < count; k += 2) {
                    Mask incoming = maskOf(w[k]);
                    incoming.resize(full(type).size(), 0u);
                    if (first) {
                        mask = incoming;
                        first = false;
                        continue;
                    }
                    for (std::size_t i = 0; i < mask.size(); ++i)
                        mask[i] = selected ? (mask[i] & incoming[i]) : (mask[i] | incoming[i]);
                }
                break;
            }
            case SpvOpCompositeInsert: {
                if (count < 6) break;
                mask = maskOf(w[4]);
                mask.resize(full(type).size(), 0u);
                const bool objectUndefined = anyOf(w[3]);
                const std::uint32_t first = w[5];
                if (structs.count(type)) {
                    if (first >= mask.size()) break;
                    const std::uint32_t member = structs[type][first];
                    if (count == 6) {
                        mask[first] = vectorSize.count(member) ? (bitsOf(w[3]) & memberBits(member))
                                                               : (objectUndefined ? 1u : 0u);
                    } else if (count == 7 && vectorSize.count(member) && w[6] < 32) {
                        mask[first] = objectUndefined ? (mask[first] | (1u << w[6])) : (mask[first] & ~(1u << w[6]));
                    } else {
                        mask[first] = objectUndefined ? memberBits(member) : 0u;
                    }
                } else if (vectorSize.count(type) && count == 6 && first < 32) {
                    mask[0] = objectUndefined ? (mask[0] | (1u << first)) : (mask[0] & ~(1u << first));
                } else {
                    mask = spread(type, any(mask) || objectUndefined);
                }
                break;
            }
            case SpvOpCompositeExtract: {
                if (count < 5) break;
                const std::uint32_t from = typeOf.count(w[3]) ? typeOf[w[3]] : 0;
                const Mask source = maskOf(w[3]);
                if (source.empty()) break;
                const std::uint32_t first = w[4];
                if (structs.count(from)) {
                    const std::uint32_t bits = first < source.size() ? source[first] : 0u;
                    if (count == 5 && vectorSize.count(type)) mask = {bits};
                    else if (count == 6 && w[5] < 32) mask = spread(type, (bits >> w[5]) & 1u);
                    else mask = spread(type, bits != 0);
                } else if (vectorSize.count(from) && first < 32) {
                    mask = spread(type, (source[0] >> first) & 1u);
                } else {
                    mask = spread(type, any(source));
                }
                break;
            }
            case SpvOpCompositeConstruct:
                if (structs.count(type)) {
                    for (std::uint32_t k = 3; k < count; ++k) {
                        const std::size_t member = k - 3;
                        if (member >= structs[type].size()) break;
                        const std::uint32_t memberType = structs[type][member];
                        mask.push_back(vectorSize.count(memberType) ? (bitsOf(w[k]) & memberBits(memberType))
                                                                    : (anyOf(w[k]) ? 1u : 0u));
                    }
                } else if (vectorSize.count(type)) {
                    std::uint32_t bits = 0;
                    int at = 0;
                    for (std::uint32_t k = 3; k < count && at < 32; ++k) {
                        const std::uint32_t part = typeOf.count(w[k]) ? typeOf[w[k]] : 0;
                        const int n = vectorSize.count(part) ? vectorSize[part] : 1;
                        bits |= (bitsOf(w[k]) & ((1u << n) - 1u)) << at;
                        at += n;
                    }
                    mask = {bits & memberBits(type)};
                } else {
                    bool some = false;
                    for (std::uint32_t k = 3; k < count; ++k) some = some || anyOf(w[k]);
                    mask = spread(type, some);
                }
                break;
            case SpvOpSelect: {
                // A branch converted by the optimiser: as its join (the values selected between).
                if (count < 6) break;
                if (anyOf(w[3])) {
                    mask = full(type);
                    break;
                }
                Mask a = maskOf(w[4]);
                Mask b = maskOf(w[5]);
                a.resize(full(type).size(), 0u);
                b.resize(a.size(), 0u);
                for (std::size_t i = 0; i < a.size(); ++i) a[i] = keptBranches ? (a[i] | b[i]) : (a[i] & b[i]);
                mask = a;
                break;
            }
            case SpvOpVectorShuffle: {
                if (count < 5) break;
                const std::uint32_t left = typeOf.count(w[3]) ? typeOf[w[3]] : 0;
                const std::uint32_t n = vectorSize.count(left) ? static_cast<std::uint32_t>(vectorSize[left]) : 1u;
                std::uint32_t bits = 0;
                for (std::uint32_t k = 5; k < count && k - 5 < 32; ++k) {
                    const std::uint32_t c = w[k];
                    const bool undefinedComponent = c == 0xFFFFFFFFu ? false
                                                  : c < n ? ((bitsOf(w[3]) >> c) & 1u) != 0
                                                          : c - n < 32 && ((bitsOf(w[4]) >> (c - n)) & 1u) != 0;
                    if (undefinedComponent) bits |= 1u << (k - 5);
                }
                mask = {bits};
                break;
            }
            default: {
                // Component-wise when an operand has the result's shape; otherwise anything
                // undefined among the operands makes the whole result so.
                IdOperands(in.op, count, w, ids);
                if (!vectorSize.count(type) && !structs.count(type)) {
                    bool some = false;
                    for (std::uint32_t id : ids) some = some || anyOf(id);
                    mask = spread(type, some);
                    break;
                }
                std::uint32_t bits = 0;
                bool whole = false;
                for (std::uint32_t id : ids) {
                    if (!anyOf(id)) continue;
                    const std::uint32_t operandType = typeOf.count(id) ? typeOf[id] : 0;
                    if (operandType == type && vectorSize.count(type)) bits |= bitsOf(id);
                    else whole = true;
                }
                mask = whole ? full(type) : Mask{bits};
                break;
            }
            }
            if (mask.empty() || !any(mask)) {
                if (undefined.erase(result)) changed = true;
                continue;
            }
            auto& slot = undefined[result];
            if (slot != mask) {
                slot = mask;
                changed = true;
            }
        }
    }
    // Pointers into a position output, and what is stored through them.
    // Never stored at all: the optimiser dropped a store of a value never defined.
    std::set<std::uint32_t> pointers(positions);
    bool stored = false;
    for (const Instruction& in : body) {
        const std::uint32_t* w = &spirv[in.at];
        if ((in.op == SpvOpAccessChain || in.op == SpvOpInBoundsAccessChain) && in.count >= 4 && pointers.count(w[3]))
            pointers.insert(w[2]);
        if (in.op == SpvOpStore && in.count >= 3 && pointers.count(w[1])) {
            if (anyOf(w[2])) return true;
            stored = true;
        }
    }
    return !stored;
}

namespace {

// Sampler registers that arrays of samplers take beyond the one binding each has: an array takes
// registers up to the last element the program samples (all of them for an index that varies).
struct SamplerArrays {
    int extraRegisters = 0;  // up to the last element sampled
    int extraSamplers = 0;   // elements sampled
    std::string name;        // the array reaching furthest
};

SamplerArrays MeasureSamplerArrays(const std::vector<std::uint32_t>& spirv)
{
    SamplerArrays out;
    std::set<std::uint32_t> samplerTypes;  // images, samplers and both combined
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> arrays;  // type -> element, length id
    std::unordered_map<std::uint32_t, std::uint32_t> pointee;
    std::unordered_map<std::uint32_t, std::int64_t> integers;
    std::unordered_map<std::uint32_t, std::int64_t> lengths;  // sampler array variable -> elements
    std::unordered_map<std::uint32_t, std::int64_t> reached;  // sampler array variable -> elements up to the last used
    std::unordered_map<std::uint32_t, std::set<std::int64_t>> used;  // sampler array variable -> elements used
    std::unordered_map<std::uint32_t, std::string> names;
    std::set<std::uint32_t> intTypes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chains;  // (array variable, index id)
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> phis;  // two incoming values
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>> sums;
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> bounds;  // value -> (test, bound)
    std::unordered_map<std::uint32_t, std::uint32_t> copies;
    ForEachInstruction(spirv, [&](std::uint32_t op, std::uint32_t count, const std::uint32_t* w) {
        switch (op) {
        case SpvOpName:
            if (count >= 3) {
                const char* text = reinterpret_cast<const char*>(&w[2]);
                names[w[1]] = std::string(text, strnlen(text, (count - 2) * sizeof(std::uint32_t)));
            }
            break;
        case SpvOpTypeInt:
            if (count >= 3) intTypes.insert(w[1]);
            break;
        case SpvOpTypeImage:
        case SpvOpTypeSampler:
        case SpvOpTypeSampledImage:
            if (count >= 2) samplerTypes.insert(w[1]);
            break;
        case SpvOpTypeArray:
            if (count >= 4) arrays[w[1]] = {w[2], w[3]};
            break;
        case SpvOpTypePointer:
            if (count >= 4) pointee[w[1]] = w[3];
            break;
        case SpvOpConstant:
            if (count == 4 && intTypes.count(w[1])) integers[w[2]] = static_cast<std::int32_t>(w[3]);
            break;
        case SpvOpVariable:
            if (count >= 4 && w[3] == SpvStorageClassUniformConstant) {
                auto type = pointee.find(w[1]);
                if (type == pointee.end()) break;
                auto array = arrays.find(type->second);
                if (array == arrays.end() || !samplerTypes.count(array->second.first)) break;
                auto length = integers.find(array->second.second);
                if (length != integers.end() && length->second > 1) lengths[w[2]] = length->second;
            }
            break;
        case SpvOpAccessChain:
        case SpvOpInBoundsAccessChain:
            if (count >= 5 && lengths.count(w[3])) chains.push_back({w[3], w[4]});
            break;
        case SpvOpPhi:
            if (count == 7) phis[w[2]] = {w[3], w[5]};
            break;
        case SpvOpIAdd:
        case SpvOpISub:
            if (count >= 5) sums[w[2]] = {op, {w[3], w[4]}};
            break;
        case SpvOpSLessThan:
        case SpvOpULessThan:
        case SpvOpSLessThanEqual:
        case SpvOpULessThanEqual:
            if (count >= 5) bounds[w[3]] = {op, w[4]};
            break;
        case SpvOpBitcast:
        case SpvOpCopyObject:
            if (count >= 4) copies[w[2]] = w[3];
            break;
        default: break;
        }
    });
    // The values an index may take: constants, the counter of a loop that counts from a constant
    // up by a constant step while below a constant, and such values plus or minus a constant.
    // Anything else may be any element.
    std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> ranges;
    std::set<std::uint32_t> visiting;
    std::function<bool(std::uint32_t, std::int64_t&, std::int64_t&)> range =
        [&](std::uint32_t id, std::int64_t& low, std::int64_t& high) -> bool {
        auto constant = integers.find(id);
        if (constant != integers.end()) {
            low = high = constant->second;
            return true;
        }
        auto known = ranges.find(id);
        if (known != ranges.end()) {
            low = known->second.first;
            high = known->second.second;
            return true;
        }
        if (!visiting.insert(id).second || visiting.size() > 64) return false;
        bool found = false;
        auto copy = copies.find(id);
        auto sum = sums.find(id);
        auto phi = phis.find(id);
        if (copy != copies.end()) {
            found = range(copy->second, low, high);
        } else if (sum != sums.end() && integers.count(sum->second.second.second)) {
            const std::int64_t c = integers[sum->second.second.second];
            found = range(sum->second.second.first, low, high);
            if (found && sum->second.first == SpvOpISub) low -= c, high -= c;
            else if (found) low += c, high += c;
        } else if (phi != phis.end() && bounds.count(id)) {
            // One incoming value the start, the other the counter plus a positive constant step.
            for (int start = 0; start < 2 && !found; ++start) {
                const std::uint32_t init = start == 0 ? phi->second.first : phi->second.second;
                const std::uint32_t next = start == 0 ? phi->second.second : phi->second.first;
                auto step = sums.find(next);
                if (!integers.count(init) || step == sums.end() || step->second.first != SpvOpIAdd ||
                    step->second.second.first != id || !integers.count(step->second.second.second) ||
                    integers[step->second.second.second] <= 0)
                    continue;
                const auto& bound = bounds[id];
                if (!integers.count(bound.second)) continue;
                const bool inclusive = bound.first == SpvOpSLessThanEqual || bound.first == SpvOpULessThanEqual;
                low = integers[init];
                high = integers[bound.second] - (inclusive ? 0 : 1);
                found = high >= low;
            }
        }
        visiting.erase(id);
        if (found) ranges[id] = {low, high};
        return found;
    };
    for (const auto& chain : chains) {
        const std::int64_t length = lengths[chain.first];
        std::int64_t low = 0;
        std::int64_t high = length - 1;
        if (!range(chain.second, low, high) || low < 0 || high >= length) {
            low = 0;
            high = length - 1;
        }
        reached[chain.first] = std::max(reached[chain.first], high + 1);
        for (std::int64_t e = low; e <= high; ++e) used[chain.first].insert(e);
    }
    std::int64_t furthest = 0;
    for (const auto& array : reached) {
        out.extraRegisters += static_cast<int>(array.second - 1);
        out.extraSamplers += static_cast<int>(used[array.first].size()) - 1;
        if (array.second > furthest) {
            furthest = array.second;
            out.name = names.count(array.first) ? names[array.first] : std::string();
        }
    }
    return out;
}

// Loops with a constant count are counted as often as they run when `unroll`: all of them in pixel
// shaders of the shader model 2 class (they cannot loop), those marked `[unroll]` in vertex shaders
// (the compiler keeps the others as loops when it prefers flow control, as effects are compiled);
// otherwise each loop body counts once. `fuse` (pixel shaders): a product added once fuses into a
// multiply-add.
SpirvCount CountSlots(const std::vector<std::uint32_t>& spirv, bool unroll, bool fuse,
                      const std::set<std::uint32_t>& evaluatedBefore)
{
    SpirvCount out;
    if (spirv.size() < 5) return out;
    const std::vector<int> multiplier = unroll ? LoopMultipliers(spirv, !fuse) : std::vector<int>();
    // A product used once, by an addition, fuses with it into one multiply-add.
    std::unordered_map<std::uint32_t, int> uses;
    std::set<std::uint32_t> products;
    std::set<std::uint32_t> addedProducts;
    std::unordered_map<std::uint32_t, std::set<std::uint32_t>> componentsRead;  // value -> components (all: ~0)
    std::unordered_map<std::uint32_t, int> vectorTypes, vectorSize;
    std::unordered_map<std::uint32_t, int> conditionUses;  // uses as a branch's condition
    std::set<std::uint32_t> outputVariables, positionVariables;
    std::set<std::uint32_t> computed;  // values an instruction of their own computes
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> constructs;
    {
        bool body = false;
        std::vector<std::uint32_t> ids;
        ForEachInstruction(spirv, [&](std::uint32_t op, std::uint32_t count, const std::uint32_t* w) {
            if (op == SpvOpTypeVector && count >= 4) vectorTypes[w[1]] = static_cast<int>(w[3]);
            if (op == SpvOpFunction) body = true;
            if (op == SpvOpFunctionEnd) body = false;
            if (!body) return;
            if ((op == SpvOpFMul || op == SpvOpVectorTimesScalar || (op == SpvOpFDiv && !fuse)) && count >= 3) products.insert(w[2]);
            IdOperands(op, count, w, ids);
            for (std::uint32_t id : ids) ++uses[id];
            if (op == SpvOpBranchConditional && count >= 2) ++conditionUses[w[1]];
            if ((op == SpvOpFAdd || op == SpvOpFSub) && count >= 5)
                for (std::uint32_t i = 3; i < 5; ++i)
                    if (products.count(w[i])) addedProducts.insert(w[i]);
            // The components of each value that are read: an extract or a swizzle reads some,
            // any other use all of them.
            if (op == SpvOpCompositeExtract && count >= 5) {
                componentsRead[w[3]].insert(w[4]);
            } else if (op == SpvOpVectorShuffle && count >= 5) {
                const int first = vectorSize.count(w[3]) ? vectorSize[w[3]] : 4;
                for (std::uint32_t i = 5; i < count; ++i) {
                    if (w[i] == 0xFFFFFFFFu) continue;
                    if (static_cast<int>(w[i]) < first) componentsRead[w[3]].insert(w[i]);
                    else componentsRead[w[4]].insert(w[i] - static_cast<std::uint32_t>(first));
                }
            } else {
                for (std::uint32_t id : ids) componentsRead[id].insert(0xFFFFFFFFu);
            }
            if (HasResultAndType(op) && count >= 3 && vectorTypes.count(w[1])) vectorSize[w[2]] = vectorTypes[w[1]];
        });
    }
    // Vertex shaders also fuse the product a division ends with.
    auto fused = [&](std::uint32_t id) { return addedProducts.count(id) && uses[id] == 1; };
    std::size_t ordinal = 0;
    std::unordered_map<std::uint32_t, int> components;  // type id -> components (matrices: columns)
    std::unordered_map<std::uint32_t, int> matrixColumns;
    std::uint32_t glslExt = 0;
    bool inFunction = false;
    std::set<std::uint32_t> loopMerges;        // merge blocks of loops
    std::uint32_t loopTest = 0;                // merge block of the loop whose test comes next
    std::set<std::uint32_t> uniformVariables;  // constant buffers
    std::set<std::uint32_t> constantIds;
    std::set<std::uint32_t> addressed;         // indices that vary, loaded into the address register
    // Vertex shaders: the compiler computes a value once where the code spells it twice in a block
    // (the same operation on the same operands, loads of constants and inputs included), and takes
    // the sine and cosine of one angle with one sincos.
    std::set<std::uint32_t> readOnly;          // pointers into constants and inputs
    std::unordered_map<std::uint32_t, std::uint32_t> sameAs;  // repeated value -> its first spelling
    struct Scope {
        std::uint32_t merge = 0;      // the construct's merge block
        std::uint32_t otherSide = 0;  // a branch's second target
        std::map<std::vector<std::uint32_t>, std::uint32_t> values;
        std::set<std::uint32_t> angles;  // angles whose sincos is computed
    };
    std::vector<Scope> scopes(1);
    std::set<std::uint32_t> broadcast;         // vectors of one value in every component
    std::unordered_map<std::uint32_t, float> scalarValues;               // constant -> value (its bits as a float)
    std::unordered_map<std::uint32_t, std::vector<float>> constantParts;  // constant vector -> values
    ForEachInstruction(spirv, [&](std::uint32_t op, std::uint32_t count, const std::uint32_t* w) {
        if ((op == SpvOpConstant || op == SpvOpConstantComposite || op == SpvOpSpecConstant) && count >= 3)
            constantIds.insert(w[2]);
        if (op == SpvOpConstant && count == 4) {
            float value;
            std::memcpy(&value, &w[3], sizeof value);
            scalarValues[w[2]] = value;
        }
        if (op == SpvOpConstantComposite && count >= 4) {
            std::vector<float> parts;
            for (std::uint32_t k = 3; k < count; ++k)
                if (scalarValues.count(w[k])) parts.push_back(scalarValues[w[k]]);
            if (parts.size() == count - 3) constantParts[w[2]] = parts;
        }
        if (op == SpvOpVariable && count >= 4 && w[3] == SpvStorageClassUniform) uniformVariables.insert(w[2]);
        if (op == SpvOpVariable && count >= 4 && w[3] == SpvStorageClassOutput) outputVariables.insert(w[2]);
        if (op == SpvOpDecorate && count >= 4 && w[2] == SpvDecorationBuiltIn && w[3] == SpvBuiltInPosition)
            positionVariables.insert(w[1]);
        if (op == SpvOpCompositeConstruct && count >= 4) constructs[w[2]].assign(w + 3, w + count);
        if (op == SpvOpVariable && count >= 4 &&
            (w[3] == SpvStorageClassUniform || w[3] == SpvStorageClassInput || w[3] == SpvStorageClassUniformConstant))
            readOnly.insert(w[2]);
        if (op == SpvOpCompositeConstruct && count >= 5 && std::all_of(w + 4, w + count, [&](std::uint32_t c) { return c == w[3]; }))
            broadcast.insert(w[2]);
        bool repeated = false;
        if (inFunction && !fuse) {
            if (op == SpvOpLabel) {
                // Values stay available inside the constructs nested in the one that computed
                // them; the other side of a branch and what follows a construct start afresh.
                if (!scopes.empty() && count >= 2 && w[1] == scopes.back().merge) {
                    scopes.pop_back();
                } else if (!scopes.empty() && count >= 2 && w[1] == scopes.back().otherSide) {
                    scopes.back().values.clear();
                    scopes.back().angles.clear();
                }
            } else if (op == SpvOpSelectionMerge || op == SpvOpLoopMerge) {
                if (count >= 2) scopes.push_back({w[1], 0, {}, {}});
            } else if (op == SpvOpBranchConditional && count >= 4 && !scopes.empty() && scopes.back().otherSide == 0 &&
                       w[3] != scopes.back().merge) {
                scopes.back().otherSide = w[3];
            } else if (count >= 3 && HasResultAndType(op) && op != SpvOpPhi && op != SpvOpVariable &&
                       op != SpvOpFunctionCall && op != SpvOpFunctionParameter &&
                       (op != SpvOpLoad || (count >= 4 && readOnly.count(w[3])))) {
                std::vector<std::uint32_t> key{op, w[1]};
                for (std::uint32_t k = 3; k < count; ++k) {
                    auto first = sameAs.find(w[k]);
                    key.push_back(first == sameAs.end() ? w[k] : first->second);
                }
                for (const Scope& scope : scopes) {
                    auto seen = scope.values.find(key);
                    if (seen != scope.values.end()) {
                        sameAs[w[2]] = seen->second;
                        repeated = true;
                    }
                }
                if (!repeated) scopes.back().values.emplace(std::move(key), w[2]);
                if ((op == SpvOpAccessChain || op == SpvOpInBoundsAccessChain) && count >= 4 && readOnly.count(w[3]))
                    readOnly.insert(w[2]);
            }
        }
        auto componentsOf = [&](std::uint32_t type) {
            auto found = components.find(type);
            return found == components.end() ? 1 : found->second;
        };
        switch (op) {
        case SpvOpExtInstImport:
            if (count >= 3) {
                // The set's name, NUL-padded within the instruction's own words.
                const char* text = reinterpret_cast<const char*>(&w[2]);
                const std::size_t room = (count - 2) * sizeof(std::uint32_t);
                const std::string name(text, strnlen(text, room));
                if (name == "GLSL.std.450") glslExt = w[1];
            }
            break;
        case SpvOpTypeVector:
            if (count >= 4) components[w[1]] = static_cast<int>(w[3]);
            break;
        case SpvOpTypeMatrix:
            if (count >= 4) {
                components[w[1]] = static_cast<int>(w[3]);
                matrixColumns[w[1]] = static_cast<int>(w[3]);
            }
            break;
        case SpvOpFunction: inFunction = true; break;
        case SpvOpFunctionEnd: inFunction = false; break;
        default: break;
        }
        const int times = ordinal < multiplier.size() ? multiplier[ordinal] : 1;
        ++ordinal;
        const SlotCount before = out.slots;
        // Vertex shaders: a loop the code keeps takes two slots of its own (rep and endrep), a
        // conditional break out of it one, and each index that varies into the constants one (the
        // address register load). The selections it keeps are left out: the estimate of their
        // sides, which the compiler often flattens, already errs on the counting side.
        if (inFunction && !fuse) {
            if (op == SpvOpLoopMerge && count >= 3) {
                if (times == 1) out.slots.arithmetic += 5;  // rep (3), endrep (2); none when unrolled
                loopMerges.insert(w[1]);
                loopTest = w[1];
            } else if (op == SpvOpSelectionMerge) {
                out.slots.arithmetic += 5;  // if_comp (3), else and endif (the compiler writes both)
            } else if (op == SpvOpBranchConditional && count >= 4 &&
                       (loopMerges.count(w[2]) || loopMerges.count(w[3]))) {
                if (loopTest == w[2] || loopTest == w[3]) loopTest = 0;  // the loop's own test
                else out.slots.arithmetic += 3;  // break_comp
            } else if (op == SpvOpBranch && count >= 2 && loopMerges.count(w[1])) {
                out.slots.arithmetic += 3;  // a break under an if
            } else if (op == SpvOpPhi && times == 1) {
                // A constant a join takes from one side is moved into its register there.
                for (std::uint32_t k = 3; k + 1 < count; k += 2)
                    if (constantIds.count(w[k])) out.slots.arithmetic += 1;
            } else if (op == SpvOpStore && count >= 3 && outputVariables.count(w[1])) {
                // Writing an output: the position takes the runtime's offset (a mad) and a mov
                // of w; a value one instruction computes for the output alone is written by it,
                // anything else (constants, joins, values also used elsewhere) with a mov, and a
                // vector of constants and values is assembled in a register first.
                const std::uint32_t value = w[2];
                auto computedHere = [&](std::uint32_t id) { return computed.count(id) && uses[id] == 1; };
                if (positionVariables.count(w[1])) {
                    out.slots.arithmetic += 2;
                } else if (constructs.count(value)) {
                    bool constant = false, other = false;
                    for (std::uint32_t part : constructs[value]) {
                        if (constantIds.count(part)) constant = true;
                        else if (!computedHere(part)) other = true;
                    }
                    const bool mixed = constant && constructs[value].size() > 1 &&
                                       std::any_of(constructs[value].begin(), constructs[value].end(),
                                                   [&](std::uint32_t part) { return !constantIds.count(part); });
                    out.slots.arithmetic += (constant ? 1 : 0) + ((other || mixed) ? 1 : 0);
                } else if (!computedHere(value)) {
                    out.slots.arithmetic += 1;
                }
            } else if ((op == SpvOpAccessChain || op == SpvOpInBoundsAccessChain) && count >= 5 &&
                       uniformVariables.count(w[3])) {
                for (std::uint32_t k = 4; k < count; ++k)
                    if (!constantIds.count(w[k]) && addressed.insert(w[k]).second) out.slots.arithmetic += 1;
            }
        }
        if (!fuse && count >= 3 && conditionUses.count(w[2]) && conditionUses[w[2]] == uses[w[2]] &&
            op >= SpvOpIEqual && op <= SpvOpFUnordGreaterThanEqual)
            repeated = true;  // if_comp compares itself
        if (inFunction && count >= 3 && !evaluatedBefore.count(w[2]) && !repeated) {
            const std::uint32_t resultType = w[1];
            const int n = componentsOf(resultType);
            if (!fuse && n == 1 && op == SpvOpExtInst && count >= 6 && w[3] == glslExt &&
                (w[4] == GLSLstd450Sin || w[4] == GLSLstd450Cos)) {
                // The angle's range reduction (mad, frc, mad) and a sincos (8) giving both.
                auto first = sameAs.find(w[5]);
                const std::uint32_t angle = first == sameAs.end() ? w[5] : first->second;
                bool known = false;
                for (const Scope& scope : scopes) known = known || scope.angles.count(angle);
                if (!known) {
                    scopes.back().angles.insert(angle);
                    out.slots.arithmetic += 11;
                }
                op = SpvOpNop;
            }
            switch (op) {
            case SpvOpFMul:
            case SpvOpVectorTimesScalar:
                if (!fused(w[2])) out.slots.arithmetic += 1;
                break;
            case SpvOpFAdd:
            case SpvOpFSub:
            case SpvOpIAdd:
            case SpvOpISub:
            case SpvOpIMul:
            case SpvOpDot:
            case SpvOpSelect:
            case SpvOpAny:
            case SpvOpAll:
            case SpvOpLogicalAnd:
            case SpvOpLogicalOr:
            case SpvOpLogicalNot:
            case SpvOpFOrdEqual:
            case SpvOpFOrdNotEqual:
            case SpvOpFOrdLessThan:
            case SpvOpFOrdGreaterThan:
            case SpvOpFOrdLessThanEqual:
            case SpvOpFOrdGreaterThanEqual:
            case SpvOpFUnordEqual:
            case SpvOpFUnordNotEqual:
            case SpvOpFUnordLessThan:
            case SpvOpFUnordGreaterThan:
            case SpvOpFUnordLessThanEqual:
            case SpvOpFUnordGreaterThanEqual:
            case SpvOpIEqual:
            case SpvOpINotEqual:
            case SpvOpSLessThan:
            case SpvOpSGreaterThan:
            case SpvOpSLessThanEqual:
            case SpvOpSGreaterThanEqual:
            case SpvOpConvertFToS:
            case SpvOpConvertFToU:
            case SpvOpDPdx:
            case SpvOpDPdy:
            case SpvOpDPdxFine:
            case SpvOpDPdyFine:
            case SpvOpDPdxCoarse:
            case SpvOpDPdyCoarse: out.slots.arithmetic += 1; break;
            case SpvOpFwidth:
            case SpvOpFwidthFine:
            case SpvOpFwidthCoarse: out.slots.arithmetic += 4; break;  // two derivatives, abs, add
            case SpvOpFMod:
            case SpvOpFRem: out.slots.arithmetic += 3; break;
            case SpvOpFDiv:
                // Vertex shaders: a divisor of one value (a scalar, or one spread over the
                // components) takes one rcp; a constant divisor none (a product with its reciprocal).
                if (!fuse && count >= 5 && (constantIds.count(w[4]) || broadcast.count(w[4]) || n == 1)) {
                    const bool reciprocal = n == 1 && scalarValues.count(w[3]) && scalarValues[w[3]] == 1.0f;
                    out.slots.arithmetic += (constantIds.count(w[4]) || reciprocal ? 1 : 2) - (fused(w[2]) && !reciprocal ? 1 : 0);
                    break;
                }
                out.slots.arithmetic += n + 1;  // rcp per component, mul
                break;
            case SpvOpSDiv:
            case SpvOpUDiv: out.slots.arithmetic += n + 1; break;  // rcp per component, mul
            case SpvOpVectorTimesMatrix:
            case SpvOpMatrixTimesVector:
                if (!fuse) {
                    // Vertex shaders: a dot product per component the program reads; a product
                    // with a constant vector of one 1 picks a row or column of constants (none).
                    const std::uint32_t vec = op == SpvOpVectorTimesMatrix ? w[3] : w[4];
                    auto parts = constantParts.find(vec);
                    if (parts != constantParts.end() && parts->second.size() > 1 &&
                        std::count(parts->second.begin(), parts->second.end(), 1.0f) == 1 &&
                        std::count(parts->second.begin(), parts->second.end(), 0.0f) + 1 ==
                            static_cast<std::ptrdiff_t>(parts->second.size()))
                        break;
                    auto read = componentsRead.find(w[2]);
                    if (read != componentsRead.end() && !read->second.count(0xFFFFFFFFu)) {
                        out.slots.arithmetic += std::min<int>(n, static_cast<int>(read->second.size()));
                        break;
                    }
                }
                out.slots.arithmetic += n;  // a dot product per column
                break;
            case SpvOpMatrixTimesScalar: out.slots.arithmetic += n; break;  // a dot product per column
            case SpvOpMatrixTimesMatrix: {
                auto columns = matrixColumns.find(resultType);
                out.slots.arithmetic += (columns == matrixColumns.end() ? 4 : columns->second) * 4;
                break;
            }
            case SpvOpExtInst:
                if (!fuse && count >= 8 && w[3] == glslExt && w[4] == GLSLstd450SmoothStep &&
                    !(constantIds.count(w[5]) && constantIds.count(w[6])))
                    out.slots.arithmetic += 9;  // two differences, rcp, mul, saturate (2), the cubic (3)
                else if (count >= 5 && w[3] == glslExt) out.slots.arithmetic += ExtInstSlots(w[4], n);
                else out.slots.arithmetic += 2;
                break;
            case SpvOpImageSampleImplicitLod:
            case SpvOpImageSampleExplicitLod:
            case SpvOpImageSampleDrefImplicitLod:
            case SpvOpImageSampleDrefExplicitLod:
            case SpvOpImageSampleProjImplicitLod:
            case SpvOpImageSampleProjExplicitLod:
            case SpvOpImageSampleProjDrefImplicitLod:
            case SpvOpImageSampleProjDrefExplicitLod:
            case SpvOpImageFetch:
            case SpvOpImageGather:
            case SpvOpImageDrefGather:
            case SpvOpImageRead:
                out.slots.texture += 1;
                out.readsTextures = true;
                break;
            default: break;
            }
        }
        if (inFunction && count >= 3 && HasResultAndType(op) && out.slots.arithmetic > before.arithmetic) computed.insert(w[2]);
        if (times != 1) {
            out.slots.arithmetic = before.arithmetic + (out.slots.arithmetic - before.arithmetic) * times;
            out.slots.texture = before.texture + (out.slots.texture - before.texture) * times;
        }
    });
    return out;
}

// What the compiler's code generation takes beyond the instructions: literal registers, the
// results of expressions over constants alone (effects evaluate those once per draw, before the
// shader runs, and hand them to it in registers of their own), the stage's input registers and
// the operations a target may lack.
// How a program reaches the elements of a constant buffer member.
struct ElementAccess {
    bool whole = false;                // the member taken whole (or not an array)
    bool dynamic = false;              // an element index that is no constant
    std::set<std::int64_t> elements;   // constant element indices
};

struct SpirvAnalysis {
    int literalRegisters = 0;
    int literalUses = 0;  // (instruction, value) pairs
    int literalValues = 0;  // distinct values
    int preshaderRegisters = 0;
    // Constant buffer members the shader reads itself (by buffer and member name), when
    // expressions over constants are counted apart; members only those expressions read take no
    // register of the shader.
    std::map<std::string, std::set<std::string>> directMembers;
    // Registers a matrix member takes when the program reaches only its first ones (the compiler
    // allocates up to the last register read), by buffer and member name.
    std::map<std::string, std::map<std::string, int>> matrixRegisters;
    // Members loaded only to decide branches (a boolean takes a boolean register then).
    std::map<std::string, std::set<std::string>> branchOnly;
    // How each member read is reached (by buffer and member name).
    std::map<std::string, std::map<std::string, ElementAccess>> accesses;
    // Members indexed by a value that varies (by buffer and member name).
    std::map<std::string, std::set<std::string>> indexedMembers;
    int inputRegisters = 0;
    bool readsPosition = false;
    bool sampleLevel = false;
    bool derivatives = false;
    bool sineOrCosine = false;  // sin, cos (one sincos instruction each)
    // Results an effect computes before the shader runs (counted apart): they take no slot.
    std::set<std::uint32_t> evaluatedBefore;
};

// The operand words of a function-body instruction that are ids (literal operands such as
// component indices, instruction numbers and operand masks could otherwise alias an id).
void IdOperands(std::uint32_t op, std::uint32_t count, const std::uint32_t* w, std::vector<std::uint32_t>& ids)
{
    ids.clear();
    auto range = [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t i = first; i < std::min(last, count); ++i) ids.push_back(w[i]);
    };
    switch (op) {
    case SpvOpVectorShuffle: range(3, 5); return;
    case SpvOpCompositeExtract: range(3, 4); return;
    case SpvOpCompositeInsert: range(3, 5); return;
    case SpvOpExtInst: range(5, count); return;
    case SpvOpLoad: range(3, 4); return;
    case SpvOpStore: range(1, 3); return;
    case SpvOpSelectionMerge:
    case SpvOpLoopMerge:
    case SpvOpBranch:
    case SpvOpLabel:
    case SpvOpFunction:
    case SpvOpFunctionEnd:
    case SpvOpFunctionParameter:
    case SpvOpVariable:
    case SpvOpReturn:
    case SpvOpKill:
    case SpvOpUnreachable:
    case SpvOpLine:
    case SpvOpNoLine: return;
    case SpvOpSwitch:
    case SpvOpBranchConditional:
    case SpvOpReturnValue: range(1, 2); return;
    case SpvOpPhi:
        for (std::uint32_t i = 3; i + 1 < count; i += 2) ids.push_back(w[i]);  // values, not their blocks
        return;
    case SpvOpImageSampleImplicitLod:
    case SpvOpImageSampleExplicitLod:
    case SpvOpImageSampleDrefImplicitLod:
    case SpvOpImageSampleDrefExplicitLod:
    case SpvOpImageSampleProjImplicitLod:
    case SpvOpImageSampleProjExplicitLod:
    case SpvOpImageSampleProjDrefImplicitLod:
    case SpvOpImageSampleProjDrefExplicitLod:
    case SpvOpImageFetch: {
        // Result type, result, image, coordinate, [dref], then an operand mask and its ids.
        const bool dref = op == SpvOpImageSampleDrefImplicitLod || op == SpvOpImageSampleDrefExplicitLod ||
                          op == SpvOpImageSampleProjDrefImplicitLod || op == SpvOpImageSampleProjDrefExplicitLod;
        const std::uint32_t mask = dref ? 6 : 5;
        for (std::uint32_t i = 3; i < count; ++i)
            if (i != mask) ids.push_back(w[i]);
        return;
    }
    default: range(3, count); return;
    }
}

// Operations that compute a value from their operands alone: over constants only, an effect
// evaluates them before the shader runs.
bool IsComputation(std::uint32_t op)
{
    switch (op) {
    case SpvOpFAdd: case SpvOpFSub: case SpvOpFMul: case SpvOpFDiv: case SpvOpFMod: case SpvOpFRem:
    case SpvOpIAdd: case SpvOpISub: case SpvOpIMul: case SpvOpSDiv: case SpvOpUDiv: case SpvOpSMod:
    case SpvOpUMod: case SpvOpSRem: case SpvOpSNegate:
    case SpvOpVectorTimesScalar: case SpvOpMatrixTimesScalar: case SpvOpVectorTimesMatrix:
    case SpvOpMatrixTimesVector: case SpvOpMatrixTimesMatrix: case SpvOpOuterProduct: case SpvOpDot:
    case SpvOpTranspose:
    case SpvOpConvertFToU: case SpvOpConvertFToS: case SpvOpConvertSToF: case SpvOpConvertUToF:
    case SpvOpSelect: case SpvOpAny: case SpvOpAll: case SpvOpIsNan: case SpvOpIsInf:
    case SpvOpLogicalEqual: case SpvOpLogicalNotEqual: case SpvOpLogicalOr: case SpvOpLogicalAnd:
    case SpvOpLogicalNot: case SpvOpIEqual: case SpvOpINotEqual:
    case SpvOpUGreaterThan: case SpvOpSGreaterThan: case SpvOpUGreaterThanEqual: case SpvOpSGreaterThanEqual:
    case SpvOpULessThan: case SpvOpSLessThan: case SpvOpULessThanEqual: case SpvOpSLessThanEqual:
    case SpvOpFOrdEqual: case SpvOpFUnordEqual: case SpvOpFOrdNotEqual: case SpvOpFUnordNotEqual:
    case SpvOpFOrdLessThan: case SpvOpFUnordLessThan: case SpvOpFOrdGreaterThan: case SpvOpFUnordGreaterThan:
    case SpvOpFOrdLessThanEqual: case SpvOpFUnordLessThanEqual: case SpvOpFOrdGreaterThanEqual:
    case SpvOpFUnordGreaterThanEqual:
    case SpvOpShiftRightLogical: case SpvOpShiftRightArithmetic: case SpvOpShiftLeftLogical:
    case SpvOpBitwiseOr: case SpvOpBitwiseXor: case SpvOpBitwiseAnd: case SpvOpNot:
    case SpvOpExtInst: return true;
    default: return false;
    }
}

// Operations that only pick or arrange register components (swizzles, source modifiers).
bool IsRearrangement(std::uint32_t op)
{
    return op == SpvOpCompositeExtract || op == SpvOpVectorShuffle || op == SpvOpCompositeConstruct ||
           op == SpvOpCopyObject || op == SpvOpFNegate || op == SpvOpBitcast;
}

// Literal values the code generator adds for operations it expands (range reduction of sine and
// cosine, the cubic of smoothstep, the base change of exp and log).
void ExpansionLiterals(std::uint32_t instruction, std::set<float>& values)
{
    switch (instruction) {
    case GLSLstd450Sin:
    case GLSLstd450Cos:
        for (float v : {0.159154937f, 0.5f, 6.28318548f, 3.14159274f}) values.insert(v);
        break;
    case GLSLstd450SmoothStep:
        values.insert(2.0f);
        values.insert(3.0f);
        break;
    case GLSLstd450Exp: values.insert(1.44269502f); break;
    case GLSLstd450Log: values.insert(0.693147182f); break;
    default: break;
    }
}

SpirvAnalysis AnalyseSpirv(const std::vector<std::uint32_t>& spirv, bool preshaders, bool vertex)
{
    SpirvAnalysis out;
    if (spirv.size() < 5) return out;
    std::set<std::uint32_t> floatTypes;                                 // 32-bit float scalar types
    std::unordered_map<std::uint32_t, float> scalars;                   // float constant id -> value
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> composites;  // id -> constituents
    std::set<std::uint32_t> constants;                                  // every constant id
    std::unordered_map<std::uint32_t, std::int64_t> integers;           // integer constant id -> value
    std::unordered_map<std::uint32_t, int> components;                  // type -> vector size
    std::unordered_map<std::uint32_t, int> matrixColumns;               // matrix type -> columns
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> arrays;  // type -> element, length id
    std::unordered_map<std::uint32_t, std::uint32_t> pointee;           // pointer type -> type
    std::unordered_map<std::uint32_t, std::uint32_t> variableType;      // variable -> pointer type
    std::unordered_map<std::uint32_t, std::uint32_t> storage;           // variable -> storage class
    std::unordered_map<std::uint32_t, std::uint32_t> builtin;
    std::unordered_map<std::uint32_t, std::uint32_t> location;
    std::unordered_map<std::uint32_t, std::string> names;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> memberNames;
    std::set<std::pair<std::uint32_t, std::uint32_t>> rowMajorMembers;  // (block type, member)
    std::vector<std::uint32_t> interface;
    std::uint32_t glslExt = 0;

    // Ids of values computed from constants alone, whether they involve arithmetic, and for
    // loads from constant buffers the (variable, member) read.
    std::unordered_map<std::uint32_t, bool> uniform;  // id -> computed
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> memberOf;  // pointer/load -> member
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> sources;  // rearranged id -> operand ids
    std::set<std::uint32_t> uniformPointers;
    std::set<std::uint32_t> positionPointers;
    std::set<std::pair<std::uint32_t, std::uint32_t>> direct;
    std::set<std::pair<std::uint32_t, std::uint32_t>> indexed;
    std::set<std::uint32_t> memberDepth;  // chains that stop at a member (no element index yet)
    // Which registers of a matrix member the program reaches, and booleans that only decide branches.
    using MemberKey = std::pair<std::uint32_t, std::uint32_t>;
    std::unordered_map<std::uint32_t, MemberKey> matrixValue;                          // loaded whole
    std::unordered_map<std::uint32_t, std::pair<MemberKey, std::uint32_t>> columnValue;  // a column of it
    std::unordered_map<std::uint32_t, std::pair<MemberKey, std::uint32_t>> columnPointer;
    std::map<MemberKey, std::set<std::uint32_t>> columnsUsed;
    std::map<MemberKey, std::set<std::uint32_t>> componentsUsed;
    std::set<MemberKey> matrixWhole;
    std::unordered_map<std::uint32_t, MemberKey> productOf;  // matrix-times-vector results
    std::map<MemberKey, std::set<std::uint32_t>> rowsOfProduct;
    std::unordered_map<std::uint32_t, MemberKey> loadedValue;  // a member loaded whole (any type)
    std::unordered_map<std::uint32_t, MemberKey> booleanTest;  // such a load tested against a constant
    std::set<MemberKey> usedAsValue;
    std::map<std::pair<std::uint32_t, std::uint32_t>, ElementAccess> elementAccess;
    std::set<std::uint32_t> outputs;
    std::unordered_map<std::uint32_t, std::uint32_t> rearrangedFrom;  // swizzled/negated computed value -> it
    std::unordered_map<std::uint32_t, std::uint32_t> resultTypes;
    std::vector<std::set<float>> groups;  // each shader instruction's literal values, in order
    std::vector<bool> vectorGroups;       // whether the instruction reads a vector of several literals
    // The literal values among an instruction's operands (through composite constants), and those
    // the code generator adds for `extInstruction`; a value and its negation are one.
    auto addGroup = [&](const std::vector<std::uint32_t>& operands, std::uint32_t extInstruction, std::uint32_t op) {
        std::set<float> here;
        bool vectorOperand = false;
        for (std::uint32_t id : operands) {
            if (!constants.count(id)) continue;
            auto whole = composites.find(id);
            if (whole != composites.end()) {
                std::set<float> values;
                for (std::uint32_t part : whole->second)
                    if (scalars.count(part)) values.insert(scalars[part]);
                vectorOperand = vectorOperand || values.size() > 1;
            }
            std::vector<std::uint32_t> parts{id};
            while (!parts.empty()) {
                const std::uint32_t part = parts.back();
                parts.pop_back();
                auto scalar = scalars.find(part);
                if (scalar != scalars.end()) here.insert(vertex ? scalar->second : std::fabs(scalar->second));
                auto composite = composites.find(part);
                if (composite != composites.end() && parts.size() < 64)
                    parts.insert(parts.end(), composite->second.begin(), composite->second.end());
            }
        }
        // The values the code generator adds: vertex shaders load them in instructions of their own.
        std::set<float> expansion;
        if (extInstruction) ExpansionLiterals(extInstruction, expansion);
        if (!expansion.empty() && vertex) {
            groups.push_back(expansion);
            vectorGroups.push_back(false);
        } else {
            here.insert(expansion.begin(), expansion.end());
        }
        if (extInstruction == GLSLstd450Sin || extInstruction == GLSLstd450Cos) out.sineOrCosine = true;
        const bool zero = here.count(0.0f) > 0;
        const bool one = here.count(1.0f) > 0;
        here.erase(0.0f);
        here.erase(1.0f);
        out.literalUses += static_cast<int>(here.size());
        // Vertex shaders load 0 and 1 from `def` registers too (pixel shaders spell them mostly
        // through modifiers and the instruction set): measured on the shipped programs. A product
        // with 1 or 0 and a sum with 0 are no instructions at all.
        const bool product = op == SpvOpFMul || op == SpvOpVectorTimesScalar || op == SpvOpFDiv;
        const bool sum = op == SpvOpFAdd || op == SpvOpFSub;
        if (vertex && one && !product) here.insert(1.0f);
        if (vertex && zero && !product && !sum) here.insert(0.0f);
        if (!here.empty()) {
            groups.push_back(here);
            vectorGroups.push_back(vectorOperand);
        }
    };

    auto markDirect = [&](std::uint32_t id) {
        std::vector<std::uint32_t> pending{id};
        std::set<std::uint32_t> seen;
        while (!pending.empty()) {
            const std::uint32_t at = pending.back();
            pending.pop_back();
            if (!seen.insert(at).second) continue;
            auto member = memberOf.find(at);
            if (member != memberOf.end()) direct.insert(member->second);
            auto from = sources.find(at);
            if (from != sources.end()) pending.insert(pending.end(), from->second.begin(), from->second.end());
        }
    };

    bool inFunction = false;
    std::vector<std::uint32_t> ids;
    ForEachInstruction(spirv, [&](std::uint32_t op, std::uint32_t count, const std::uint32_t* w) {
        switch (op) {
        case SpvOpExtInstImport:
            if (count >= 3) {
                const char* text = reinterpret_cast<const char*>(&w[2]);
                const std::size_t room = (count - 2) * sizeof(std::uint32_t);
                if (std::string(text, strnlen(text, room)) == "GLSL.std.450") glslExt = w[1];
            }
            return;
        case SpvOpEntryPoint:
            if (count >= 4) {
                // The name runs to its NUL; the interface ids follow it.
                std::uint32_t at = 3;
                while (at < count) {
                    const std::uint32_t word = w[at++];
                    if ((word & 0xFF000000u) == 0 || (word & 0xFF0000u) == 0 || (word & 0xFF00u) == 0 ||
                        (word & 0xFFu) == 0)
                        break;
                }
                interface.assign(w + at, w + count);
            }
            return;
        case SpvOpName:
            if (count >= 3) {
                const char* text = reinterpret_cast<const char*>(&w[2]);
                names[w[1]] = std::string(text, strnlen(text, (count - 2) * sizeof(std::uint32_t)));
            }
            return;
        case SpvOpMemberName:
            if (count >= 4) {
                const char* text = reinterpret_cast<const char*>(&w[3]);
                memberNames[{w[1], w[2]}] = std::string(text, strnlen(text, (count - 3) * sizeof(std::uint32_t)));
            }
            return;
        case SpvOpDecorate:
            if (count >= 4 && w[2] == SpvDecorationBuiltIn) builtin[w[1]] = w[3];
            if (count >= 4 && w[2] == SpvDecorationLocation) location[w[1]] = w[3];
            return;
        case SpvOpMemberDecorate:
            if (count >= 4 && w[3] == SpvDecorationRowMajor) rowMajorMembers.insert({w[1], w[2]});
            return;
        case SpvOpTypeFloat:
            if (count >= 3 && w[2] == 32) floatTypes.insert(w[1]);
            return;
        case SpvOpTypeVector:
            if (count >= 4) components[w[1]] = static_cast<int>(w[3]);
            return;
        case SpvOpTypeMatrix:
            if (count >= 4) {
                matrixColumns[w[1]] = static_cast<int>(w[3]);
                auto column = components.find(w[2]);
                components[w[1]] = column == components.end() ? 4 : column->second;
            }
            return;
        case SpvOpTypeArray:
            if (count >= 4) arrays[w[1]] = {w[2], w[3]};
            return;
        case SpvOpTypePointer:
            if (count >= 4) pointee[w[1]] = w[3];
            return;
        case SpvOpConstant:
        case SpvOpSpecConstant:
            if (count >= 4) {
                constants.insert(w[2]);
                if (count == 4 && floatTypes.count(w[1])) {
                    float value;
                    std::memcpy(&value, &w[3], sizeof value);
                    scalars[w[2]] = value;
                } else if (count == 4) {
                    integers[w[2]] = static_cast<std::int32_t>(w[3]);
                }
            }
            return;
        case SpvOpConstantTrue:
        case SpvOpConstantFalse:
        case SpvOpConstantNull:
        case SpvOpUndef:
            if (count >= 3) constants.insert(w[2]);
            return;
        case SpvOpConstantComposite:
        case SpvOpSpecConstantComposite:
            if (count >= 3) {
                constants.insert(w[2]);
                composites[w[2]].assign(w + 3, w + count);
            }
            return;
        case SpvOpVariable:
            if (count >= 4) {
                variableType[w[2]] = w[1];
                storage[w[2]] = w[3];
            }
            break;
        case SpvOpFunction: inFunction = true; return;
        case SpvOpFunctionEnd: inFunction = false; return;
        default: break;
        }
        if (!inFunction) return;
        IdOperands(op, count, w, ids);
        const bool hasResult = count >= 3 && op != SpvOpStore && op != SpvOpBranchConditional &&
                               op != SpvOpReturnValue && op != SpvOpSwitch && op != SpvOpSelectionMerge &&
                               op != SpvOpLoopMerge && op != SpvOpBranch;
        const std::uint32_t result = hasResult ? w[2] : 0;
        if (hasResult) resultTypes[result] = w[1];
        auto isUniform = [&](std::uint32_t id) { return constants.count(id) || uniform.count(id); };
        if (op == SpvOpLoad && count >= 4 && memberDepth.count(w[3])) {
            matrixValue[result] = memberOf[w[3]];
            loadedValue[result] = memberOf[w[3]];
        }
        if (op == SpvOpLoad && count >= 4 && columnPointer.count(w[3])) columnValue[result] = columnPointer[w[3]];
        if ((op == SpvOpAccessChain || op == SpvOpInBoundsAccessChain) && count == 5 && memberDepth.count(w[3]) &&
            integers.count(w[4]))
            columnPointer[result] = {memberOf[w[3]], static_cast<std::uint32_t>(integers[w[4]])};
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const std::uint32_t id = ids[k];
            auto matrix = matrixValue.find(id);
            if (matrix != matrixValue.end()) {
                if (op == SpvOpCompositeExtract && count >= 5 && w[3] == id) {
                    columnsUsed[matrix->second].insert(w[4]);
                    if (count >= 6) componentsUsed[matrix->second].insert(w[5]);
                    else columnValue[result] = {matrix->second, w[4]};
                } else if (op == SpvOpMatrixTimesVector && count >= 5 && w[3] == id && w[4] != id) {
                    // Component i of the product is the dot product with row i: for a matrix
                    // stored by rows that is register i. Which components are used tells.
                    columnsUsed[matrix->second];
                    productOf[result] = matrix->second;
                } else {
                    matrixWhole.insert(matrix->second);
                }
            }
            // The components of value `id` this instruction reads: those a shuffle or an extract
            // picks, else all four.
            const auto componentsRead = [&](auto& into) {
                if (op == SpvOpVectorShuffle && count >= 5) {
                    auto type = resultTypes.find(w[3]);
                    const std::uint32_t first =
                        type != resultTypes.end() && components.count(type->second) ? components[type->second] : 4;
                    for (std::uint32_t i = 5; i < count; ++i) {
                        if (w[i] == 0xFFFFFFFFu) continue;
                        if (w[i] < first && w[3] == id) into.insert(w[i]);
                        if (w[i] >= first && w[4] == id) into.insert(w[i] - first);
                    }
                } else if (op == SpvOpCompositeExtract && count >= 5 && w[3] == id) {
                    into.insert(w[4]);
                } else {
                    for (std::uint32_t c = 0; c < 4; ++c) into.insert(c);
                }
            };
            auto product = productOf.find(id);
            if (product != productOf.end()) componentsRead(rowsOfProduct[product->second]);
            auto column = columnValue.find(id);
            if (column != columnValue.end()) {
                const MemberKey key = column->second.first;
                columnsUsed[key].insert(column->second.second);
                componentsRead(componentsUsed[key]);
            }
            auto loaded = loadedValue.find(id);
            if (loaded != loadedValue.end()) {
                const bool againstConstant = ids.size() == 2 && constants.count(ids[1 - k]);
                if ((op == SpvOpINotEqual || op == SpvOpIEqual) && againstConstant) booleanTest[result] = loaded->second;
                else if (op != SpvOpBranchConditional) usedAsValue.insert(loaded->second);
            }
            auto test = booleanTest.find(id);
            if (test != booleanTest.end()) {
                // Tests joined by && and || still only decide branches (the compiler nests them).
                if (op == SpvOpLogicalNot) {
                    if (booleanTest.count(result) && booleanTest[result] != test->second)
                        usedAsValue.insert(booleanTest[result]);  // one test per result: keep the other honest
                    booleanTest[result] = test->second;
                } else if (op != SpvOpBranchConditional) {
                    usedAsValue.insert(test->second);
                }
            }
        }

        bool uniformResult = false;
        if (op == SpvOpAccessChain || op == SpvOpInBoundsAccessChain) {
            if (count >= 4) {
                const std::uint32_t base = w[3];
                auto store = storage.find(base);
                // The element index: the chain's second index from the block, or the first index of
                // a chain continuing one that stopped at the member.
                std::uint32_t elementIndex = 0;
                if (store != storage.end() && store->second == SpvStorageClassUniform && count >= 5 &&
                    integers.count(w[4])) {
                    memberOf[result] = {base, static_cast<std::uint32_t>(integers[w[4]])};
                    if (count >= 6) elementIndex = w[5];
                    else memberDepth.insert(result);
                } else if (memberOf.count(base)) {
                    memberOf[result] = memberOf[base];
                    if (memberDepth.count(base) && count >= 5) elementIndex = w[4];
                }
                if (memberOf.count(result)) {
                    ElementAccess& access = elementAccess[memberOf[result]];
                    if (elementIndex == 0) {
                        if (memberDepth.count(result)) access.whole = true;
                    } else if (integers.count(elementIndex)) {
                        access.elements.insert(integers[elementIndex]);
                    } else {
                        access.dynamic = true;
                    }
                }
                if (positionPointers.count(base) || (builtin.count(base) && builtin[base] == SpvBuiltInFragCoord))
                    positionPointers.insert(result);
                const bool uniformBase = (store != storage.end() && store->second == SpvStorageClassUniform) ||
                                         uniformPointers.count(base);
                bool indicesUniform = true;
                for (std::uint32_t i = 4; i < count; ++i) indicesUniform = indicesUniform && isUniform(w[i]);
                if (uniformBase && indicesUniform) uniformPointers.insert(result);
                if (uniformBase && !indicesUniform && memberOf.count(result)) {
                    // An index that varies: the shader reads the member itself, indexing its registers.
                    direct.insert(memberOf[result]);
                    indexed.insert(memberOf[result]);
                }
            }
            uniformResult = uniformPointers.count(result) > 0;
            if (uniformResult) {
                // Indices are operands of the pointer, not reads of the shader.
                return;
            }
        } else if (op == SpvOpLoad && count >= 4) {
            const std::uint32_t pointer = w[3];
            auto store = storage.find(pointer);
            if (positionPointers.count(pointer) || (store != storage.end() && builtin.count(pointer) &&
                                                    builtin[pointer] == SpvBuiltInFragCoord))
                out.readsPosition = true;
            if (uniformPointers.count(pointer)) {
                uniform[result] = false;
                if (memberOf.count(pointer)) memberOf[result] = memberOf[pointer];
                return;
            }
            if (memberOf.count(pointer)) direct.insert(memberOf[pointer]);
            return;
        } else if (hasResult && (IsRearrangement(op) || IsComputation(op)) && !ids.empty()) {
            bool all = true;
            bool computed = IsComputation(op);
            for (std::uint32_t id : ids) {
                if (!isUniform(id)) all = false;
                else if (uniform.count(id) && uniform[id]) computed = true;
            }
            // A boolean read compared with a constant is the boolean itself.
            if (all && (op == SpvOpINotEqual || op == SpvOpIEqual) && ids.size() == 2 &&
                (constants.count(ids[0]) || constants.count(ids[1])) &&
                !(uniform.count(ids[0]) && uniform[ids[0]]) && !(uniform.count(ids[1]) && uniform[ids[1]]))
                computed = false;
            if (all) {
                uniformResult = true;
                uniform[result] = computed;
                if (!computed) sources[result] = ids;
                // A swizzle or negation of one computed value reads that value's register.
                if (computed && !IsComputation(op) && op != SpvOpCompositeConstruct) {
                    std::uint32_t from = 0;
                    for (std::uint32_t id : ids)
                        if (uniform.count(id) && uniform[id]) from = from == 0 || from == id ? id : ~0u;
                    if (from != 0 && from != ~0u) rearrangedFrom[result] = rearrangedFrom.count(from) ? rearrangedFrom[from] : from;
                }
            }
        }
        if (op == SpvOpDPdx || op == SpvOpDPdy || op == SpvOpDPdxFine || op == SpvOpDPdyFine ||
            op == SpvOpDPdxCoarse || op == SpvOpDPdyCoarse || op == SpvOpFwidth || op == SpvOpFwidthFine ||
            op == SpvOpFwidthCoarse)
            out.derivatives = true;
        if ((op == SpvOpImageSampleExplicitLod || op == SpvOpImageSampleDrefExplicitLod ||
             op == SpvOpImageSampleProjExplicitLod || op == SpvOpImageSampleProjDrefExplicitLod) &&
            count >= 6) {
            const bool dref = op == SpvOpImageSampleDrefExplicitLod || op == SpvOpImageSampleProjDrefExplicitLod;
            const std::uint32_t mask = dref ? 6 : 5;
            if (mask < count && (w[mask] & SpvImageOperandsLodMask)) out.sampleLevel = true;
        }
        if (uniformResult && preshaders) {
            if (uniform[result]) out.evaluatedBefore.insert(result);
            // Computed: evaluated before the shader runs. Rearranged: the shader assembles it from
            // the registers of its parts and its literals.
            if (!uniform[result]) addGroup(ids, 0u, op);
            return;
        }
        // A shader instruction: its constant operands are literals, its operands computed from
        // constants alone are registers the effect fills, the constants it reads itself are direct.
        addGroup(ids, op == SpvOpExtInst && count >= 5 && w[3] == glslExt ? w[4] : 0u, op);
        for (std::uint32_t id : ids) {
            if (constants.count(id) || !preshaders) continue;
            auto found = uniform.find(id);
            if (found == uniform.end()) continue;
            // A branch on constants alone takes a boolean register, not a float one.
            if (op == SpvOpBranchConditional) continue;
            if (found->second) outputs.insert(rearrangedFrom.count(id) ? rearrangedFrom[id] : id);
            else markDirect(id);
        }
    });

    // Literal registers (`def`): the compiler places each instruction's literals in one register
    // as it meets them, reusing a register that holds them or has room for the rest; values seen
    // before are found again only where they sit with the others the instruction needs. Packing
    // the groups in program order the same way comes within a register or two of the compiler's
    // count on the shipped programs (never above it there).
    std::set<float> distinct;
    std::vector<std::set<float>> defs;
    std::vector<bool> vectorDefs;  // registers holding a vector the code reads whole
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::set<float>& group = groups[g];
        distinct.insert(group.begin(), group.end());
        std::vector<std::set<float>> chunks;
        for (float v : group) {
            if (chunks.empty() || chunks.back().size() == 4) chunks.emplace_back();
            chunks.back().insert(v);
        }
        const bool wholeVector = vertex && vectorGroups[g];
        for (const std::set<float>& chunk : chunks) {
            bool placed = false;
            for (std::size_t r = 0; r < defs.size() && !placed; ++r) {
                std::set<float>& reg = defs[r];
                if (vertex && !wholeVector && !vectorDefs[r]) {
                    std::set<float> merged = reg;
                    merged.insert(chunk.begin(), chunk.end());
                    if (merged.size() <= 4) {
                        reg = merged;
                        placed = true;
                    }
                } else if (vectorDefs[r] == wholeVector && std::includes(reg.begin(), reg.end(), chunk.begin(), chunk.end()))
                    placed = true;
            }
            if (!placed && !wholeVector && !defs.empty() && !vectorDefs.back()) {
                std::set<float> merged = defs.back();
                merged.insert(chunk.begin(), chunk.end());
                if (merged.size() <= 4) {
                    defs.back() = merged;
                    placed = true;
                }
            }
            if (!placed) {
                defs.push_back(chunk);
                vectorDefs.push_back(wholeVector);
            }
        }
    }
    out.literalValues = static_cast<int>(distinct.size());
    out.literalRegisters = static_cast<int>(defs.size());

    // Registers of the results computed before the shader runs: a matrix one per column.
    for (std::uint32_t id : outputs) {
        auto type = resultTypes.find(id);
        int registers = 1;
        if (type != resultTypes.end()) {
            auto columns = matrixColumns.find(type->second);
            if (columns != matrixColumns.end()) registers = columns->second;
        }
        out.preshaderRegisters += registers;
    }
    auto nameOf = [&](const MemberKey& member, std::string& buffer, std::string& field, std::uint32_t& block) {
        auto variable = variableType.find(member.first);
        buffer = names.count(member.first) ? names[member.first] : std::string();
        block = 0;
        if (variable != variableType.end() && pointee.count(variable->second)) block = pointee[variable->second];
        if (buffer.empty() && names.count(block)) buffer = names[block];
        if (buffer == "$Global") buffer = "$Globals";
        auto memberName = memberNames.find({block, member.second});
        field = memberName == memberNames.end() ? std::string() : memberName->second;
        return !field.empty();
    };
    for (const auto& entry : columnsUsed) {
        std::string buffer, field;
        std::uint32_t block = 0;
        if (matrixWhole.count(entry.first) || !nameOf(entry.first, buffer, field, block)) continue;
        // Row-major in SPIR-V is the front end's spelling of a column_major matrix: a register
        // holds one component of every SPIR-V column.
        const bool byComponent = rowMajorMembers.count({block, entry.first.second}) > 0;
        std::set<std::uint32_t> used = byComponent ? componentsUsed[entry.first] : entry.second;
        if (rowsOfProduct.count(entry.first)) {
            if (!byComponent) continue;  // each row of a matrix stored by columns spans every register
            used.insert(rowsOfProduct[entry.first].begin(), rowsOfProduct[entry.first].end());
        }
        if (used.empty()) continue;
        out.matrixRegisters[buffer][field] = static_cast<int>(*used.rbegin()) + 1;
    }
    for (const auto& entry : loadedValue) {
        if (usedAsValue.count(entry.second)) continue;
        std::string buffer, field;
        std::uint32_t block = 0;
        if (nameOf(entry.second, buffer, field, block)) out.branchOnly[buffer].insert(field);
    }
    for (const auto& member : elementAccess) {
        std::string buffer, field;
        std::uint32_t block = 0;
        if (nameOf(member.first, buffer, field, block)) out.accesses[buffer][field] = member.second;
    }
    for (const auto& member : indexed) {
        std::string buffer, field;
        std::uint32_t block = 0;
        if (nameOf({member.first, member.second}, buffer, field, block)) out.indexedMembers[buffer].insert(field);
    }
    for (const auto& member : direct) {
        std::string buffer, field;
        std::uint32_t block = 0;
        if (nameOf({member.first, member.second}, buffer, field, block)) out.directMembers[buffer].insert(field);
    }

    // Input registers: the position alone, other inputs in location order, each starting a
    // register unless it fits in the components the one before left free.
    std::vector<std::pair<std::uint32_t, std::pair<int, int>>> inputs;  // location -> registers, components
    for (std::uint32_t id : interface) {
        auto store = storage.find(id);
        if (store == storage.end() || store->second != SpvStorageClassInput) continue;
        auto b = builtin.find(id);
        if (b != builtin.end()) {
            if (b->second == SpvBuiltInFragCoord || b->second == SpvBuiltInPosition) out.inputRegisters += 1;
            continue;
        }
        std::uint32_t type = pointee.count(variableType[id]) ? pointee[variableType[id]] : 0;
        int elements = 1;
        auto array = arrays.find(type);
        if (array != arrays.end()) {
            auto length = integers.find(array->second.second);
            elements = length == integers.end() ? 1 : static_cast<int>(std::max<std::int64_t>(1, length->second));
            type = array->second.first;
        }
        int registers = elements;
        auto columns = matrixColumns.find(type);
        if (columns != matrixColumns.end()) registers *= columns->second;
        const int width = registers > 1 ? 4 : (components.count(type) ? components[type] : 1);
        inputs.push_back({location.count(id) ? location[id] : 0, {registers, width}});
    }
    std::sort(inputs.begin(), inputs.end());
    int free = 0;
    for (const auto& input : inputs) {
        const int registers = input.second.first;
        const int width = input.second.second;
        // Vertex inputs are the input assembler's elements: each takes registers of its own.
        if (!vertex && registers == 1 && width <= free) {
            free -= width;
            continue;
        }
        out.inputRegisters += registers;
        free = registers == 1 ? 4 - width : 0;
    }
    return out;
}

// The constant buffer members a program reads (by cbuffer index and member name), and for
// shader model 4 packing the 16-byte registers they touch.
struct ActiveConstants {
    std::map<int, std::set<std::string>> members;
    std::map<int, std::map<std::string, std::set<std::uint32_t>>> registers;
    bool ok = false;
};

ActiveConstants FindActiveConstants(const Effect& effect, const Program& program)
{
    ActiveConstants out;
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS) return out;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_resources resources = nullptr;
    if (spvc_context_parse_spirv(context, program.spirv.data(), program.spirv.size(), &ir) == SPVC_SUCCESS &&
        spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) ==
            SPVC_SUCCESS &&
        spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS) {
        const spvc_reflected_resource* list = nullptr;
        std::size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
        out.ok = true;
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = list[i].name;
            if (name == "$Global") name = "$Globals";
            const int buffer = effect.FindConstantBuffer(name);
            if (buffer < 0) continue;
            const spvc_buffer_range* ranges = nullptr;
            std::size_t rangeCount = 0;
            if (spvc_compiler_get_active_buffer_ranges(compiler, list[i].id, &ranges, &rangeCount) != SPVC_SUCCESS)
                continue;
            for (std::size_t r = 0; r < rangeCount; ++r) {
                const char* member = spvc_compiler_get_member_name(compiler, list[i].base_type_id, ranges[r].index);
                if (!member) continue;
                out.members[buffer].insert(member);
                if (ranges[r].range == 0) continue;
                const std::size_t first = ranges[r].offset / 16;
                const std::size_t last = (ranges[r].offset + ranges[r].range - 1) / 16;
                for (std::size_t reg = first; reg <= last; ++reg)
                    out.registers[buffer][member].insert(static_cast<std::uint32_t>(reg));
            }
        }
    }
    spvc_context_destroy(context);
    return out;
}

} // namespace

ShaderUsage MeasureProgram(const Effect& effect, const Program& program)
{
    ShaderUsage usage;
    ProfileLimits limits;
    const bool limited = LimitsOfProfile(program.profile, limits);
    const bool packed = !limited || limits.shaderModel4Packing;
    // Effects of the shader model 3 dialect evaluate expressions over constants alone once per
    // draw (a preshader) and hand the results to the shader in registers of their own; a shader
    // compiled alone computes them itself.
    const bool preshaders = limited && !packed && effect.shaderModel3 && !effect.techniques.empty();
    const SpirvAnalysis analysis = AnalyseSpirv(program.spirv, preshaders, program.stage == Stage::Vertex);

    const ActiveConstants active = FindActiveConstants(effect, program);
    int next = 0;
    for (std::size_t b = 0; b < effect.constantBuffers.size(); ++b) {
        const int buffer = static_cast<int>(b);
        auto members = active.members.find(buffer);
        if (members == active.members.end()) continue;
        const std::set<std::string>* direct = nullptr;
        if (preshaders) {
            static const std::set<std::string> none;
            auto found = analysis.directMembers.find(effect.constantBuffers[b].name);
            direct = found == analysis.directMembers.end() ? &none : &found->second;
        }
        std::set<std::uint32_t> bufferRegisters;
        bool dynamicBuffer = false;
        // Feature level 9 maps registers as the compiler packs the buffer: what follows an array,
        // a matrix or a struct shares its last register (the layout kept for OpenGL does not).
        std::uint64_t packedCursor = 0;
        for (int index : effect.constantBuffers[b].variables) {
            const Variable& v = effect.variables[static_cast<std::size_t>(index)];
            std::uint64_t packedOffset = 0;
            const std::uint64_t packedEnd = PackedEnd(v, packedCursor, &packedOffset);
            packedCursor = packedEnd;
            if (!members->second.count(v.name)) continue;
            if (direct && !direct->count(v.name)) continue;  // read before the shader runs only
            ConstantUse use;
            use.name = v.name;
            if (packed) {
                std::set<std::uint32_t> touched;
                const std::uint32_t offset = static_cast<std::uint32_t>(packedOffset);
                const std::uint32_t end = static_cast<std::uint32_t>(std::max(packedEnd, packedOffset + 1));
                const std::uint32_t elementSize = static_cast<std::uint32_t>(PackedElementSize(v));
                const std::uint32_t stride = (elementSize + 15) / 16 * 16;
                auto buffers = analysis.accesses.find(effect.constantBuffers[b].name);
                const ElementAccess* access = nullptr;
                if (buffers != analysis.accesses.end()) {
                    auto found = buffers->second.find(v.name);
                    if (found != buffers->second.end()) access = &found->second;
                }
                if (access && access->dynamic) {
                    // Indexed by a value that varies: the registers from the buffer's start to the
                    // array's end (at least) are mapped as one range.
                    dynamicBuffer = true;
                    for (std::uint32_t reg = 0; reg <= (end - 1) / 16; ++reg) touched.insert(reg);
                } else if (access && !access->whole && !access->elements.empty() && v.arraySize > 0 && stride > 0) {
                    // Constant indices: the registers of the elements read.
                    for (std::int64_t e : access->elements) {
                        if (e < 0 || e >= v.arraySize) continue;
                        const std::uint32_t first = offset + static_cast<std::uint32_t>(e) * stride;
                        const std::uint32_t last = first + std::max<std::uint32_t>(elementSize, 1) - 1;
                        for (std::uint32_t reg = first / 16; reg <= last / 16; ++reg) touched.insert(reg);
                    }
                } else {
                    std::uint32_t last = (end - 1) / 16;
                    // A matrix read through its first columns (a float3x3 cast, a product of which
                    // only some components are used) maps only those registers.
                    auto matrices = analysis.matrixRegisters.find(effect.constantBuffers[b].name);
                    if (v.kind == VariableClass::Matrix && v.arraySize == 0 &&
                        matrices != analysis.matrixRegisters.end()) {
                        auto found = matrices->second.find(v.name);
                        if (found != matrices->second.end() && found->second > 0)
                            last = std::min(last, offset / 16 + static_cast<std::uint32_t>(found->second) - 1);
                    }
                    for (std::uint32_t reg = offset / 16; reg <= last; ++reg) touched.insert(reg);
                }
                use.registers = static_cast<int>(touched.size());
                use.first = touched.empty() ? 0 : static_cast<int>(*touched.begin());
                bufferRegisters.insert(touched.begin(), touched.end());
            } else {
                use.registers = ElementRegisters(v) * std::max(1, v.arraySize);
                const std::string& bufferName = effect.constantBuffers[b].name;
                // The compiler allocates a variable up to the last register read: a matrix used
                // through its first columns (a float3x3 cast), an array read at constant indices.
                auto matrices = analysis.matrixRegisters.find(bufferName);
                if (v.kind == VariableClass::Matrix && v.arraySize == 0 && matrices != analysis.matrixRegisters.end()) {
                    auto found = matrices->second.find(v.name);
                    if (found != matrices->second.end()) use.registers = std::min(use.registers, found->second);
                }
                auto buffers = analysis.accesses.find(bufferName);
                if (v.arraySize > 0 && buffers != analysis.accesses.end()) {
                    auto found = buffers->second.find(v.name);
                    if (found != buffers->second.end() && !found->second.dynamic && !found->second.whole &&
                        !found->second.elements.empty() && *found->second.elements.rbegin() >= 0 &&
                        *found->second.elements.rbegin() < v.arraySize)
                        use.registers = ElementRegisters(v) * static_cast<int>(*found->second.elements.rbegin() + 1);
                }
                // A boolean that only decides branches takes a boolean register instead.
                auto bools = analysis.branchOnly.find(bufferName);
                if (v.kind == VariableClass::Scalar && v.scalar == ScalarType::Bool && v.arraySize == 0 &&
                    bools != analysis.branchOnly.end() && bools->second.count(v.name))
                    continue;
                use.first = next;
                next += use.registers;
            }
            usage.constants.push_back(use);
        }
        // An index that varies maps the buffer as one range, from its start to the last register
        // the program reads.
        if (packed && dynamicBuffer && !bufferRegisters.empty())
            for (std::uint32_t reg = 0; reg < *bufferRegisters.rbegin(); ++reg) bufferRegisters.insert(reg);
        if (packed) usage.floatRegisters += static_cast<int>(bufferRegisters.size());
    }
    if (!packed) usage.floatRegisters = next;
    // Feature level 9 vertex shaders keep a register for the position offset the runtime applies.
    if (limited && packed && program.stage == Stage::Vertex) usage.floatRegisters += 1;
    if (limited && !packed && program.stage == Stage::Pixel) {
        // Pixel shaders of shader model 2/3 cannot index constant registers: an index that varies
        // is compared with every element number, each a literal value (shared by all arrays).
        int elements = 0;
        for (const auto& buffer : analysis.indexedMembers)
            for (const std::string& name : buffer.second)
                if (const Variable* v = effect.FindVariable(name)) elements = std::max(elements, v->arraySize);
        usage.literalRegisters += (elements + 3) / 4;
    }
    if (limited) {
        usage.preshaderRegisters = analysis.preshaderRegisters;
        usage.literalRegisters += analysis.literalRegisters;
        // Shader model 2 spells sin and cos as a sincos that reads two registers of constants of its
        // series (shader model 3's takes none).
        const bool shaderModel2 = program.profile.rfind("vs_2", 0) == 0 || program.profile.rfind("ps_2", 0) == 0 ||
                                  program.profile.find("level_9") != std::string::npos;
        if (shaderModel2 && analysis.sineOrCosine) usage.literalRegisters += 2;
        usage.floatRegisters += usage.preshaderRegisters + usage.literalRegisters;
    }
    // Feature level 9 counts every input the entry point declares, read or not.
    usage.literalUses = analysis.literalUses;
    usage.literalValues = analysis.literalValues;
    usage.inputRegisters = std::max(analysis.inputRegisters, program.declaredInputRegisters);
    usage.sampleLevel = analysis.sampleLevel;
    usage.derivatives = analysis.derivatives;
    usage.readsPosition = analysis.readsPosition;

    std::set<int> units;
    for (const SamplerBinding& s : program.samplers) {
        if (!units.insert(s.unit).second) continue;
        usage.samplerNames.push_back(s.sampler.empty() ? s.texture : s.sampler);
    }
    usage.samplerBindings = static_cast<int>(units.size());
    const SamplerArrays samplerArrays = MeasureSamplerArrays(program.spirv);
    usage.samplers = usage.samplerBindings + samplerArrays.extraRegisters;
    usage.samplersUsed = usage.samplerBindings + samplerArrays.extraSamplers;
    usage.samplerArray = samplerArrays.name;

    // Shader model 2 class pixel shaders cannot loop: the compiler unrolls their loops. In the
    // vertex shaders whose slots are limited (vs_2_0, feature level 9) it unrolls those marked
    // `[unroll]`; the others it keeps as loops when preferring flow control (and unrolls otherwise,
    // which the flags would tell: counted once, the estimate errs on the accepting side).
    const bool slotsLimited = limits.arithmeticSlots > 0 || limits.totalSlots > 0;
    const bool cannotLoop = program.stage == Stage::Pixel && slotsLimited;
    const bool unrolled = cannotLoop || (program.stage == Stage::Vertex && slotsLimited);
    const SpirvCount slots = CountSlots(program.spirv, unrolled, cannotLoop, analysis.evaluatedBefore);
    usage.arithmeticSlots = slots.slots.arithmetic;
    // Shader model 2 pixel shaders write their outputs (colours, depth) with a mov of their own.
    if (cannotLoop)
        ForEachInstruction(program.spirv, [&](std::uint32_t op, std::uint32_t count, const std::uint32_t* w) {
            if (op == SpvOpVariable && count >= 4 && w[3] == SpvStorageClassOutput) usage.arithmeticSlots += 1;
        });
    usage.textureSlots = slots.slots.texture;
    return usage;
}

ProgramCount CountOf(const Program& program, const ShaderUsage& usage)
{
    ProgramCount count;
    count.entry = program.entry;
    count.profile = program.profile;
    count.highestConstant = usage.floatRegisters - 1;
    count.literalRegisters = usage.literalRegisters;
    ProfileLimits limits;
    if (LimitsOfProfile(program.profile, limits) && (limits.arithmeticSlots > 0 || limits.totalSlots > 0))
        count.slots = usage.arithmeticSlots + usage.textureSlots;
    return count;
}

bool CheckProgramLimits(const Effect& effect, const Program& program, int line, std::string& errors,
                        std::vector<LimitFailure>* failures, ProgramCount* count)
{
    ProfileLimits limits;
    const bool limited = LimitsOfProfile(program.profile, limits);
    const std::string where = effect.fileName + "(" + std::to_string(line) + "): error ";
    const std::string who = program.entry + " (" + program.profile + ")";
    const std::string stage = program.stage == Stage::Vertex ? "vs-" : "ps-";
    bool ok = true;
    auto fail = [&](const std::string& reason, const std::string& message) {
        errors += where + message + "\n";
        if (failures) failures->push_back({reason, program.entry, program.profile, message});
        ok = false;
    };

    // A vertex shader whose position may depend on a value the compiler takes for uninitialized.
    // Shader model 2/3 class targets check their registers and slots first.
    const bool shaderModel4Vertex = program.stage == Stage::Vertex &&
                                    (program.profile.rfind("vs_4", 0) == 0 || program.profile.rfind("vs_5", 0) == 0);
    auto checkPaths = [&] {
        if (shaderModel4Vertex && (program.positionUnsetOnABranch || PositionMayBeUndefined(program.spirv, false))) {
            fail("error", "X4580: Output variable " + program.entry + " contains a system-interpreted value (SV_Position) "
                          "which must be written in every execution path of the shader.  Unconditional initialization "
                          "may help. (" +
                              std::string(program.positionUnsetOnABranch
                                              ? "a branch leaves part of it unwritten: compiled preferring flow "
                                                "control, an 'if' without 'else' stays a branch"
                                              : "a path leaves part of it unwritten") +
                              ")");
            return;
        }
        if (program.earlyReturn.empty()) return;
        fail("error", "X4580: Output variable " + program.entry + " contains a system-interpreted value (SV_Position) "
                      "which must be written in every execution path of the shader.  Unconditional initialization "
                      "may help. (" + program.earlyReturn + " returns early from inside an 'if' without 'else': the "
                      "compiler takes its result for potentially uninitialized)");
    };
    if (!limited) {
        checkPaths();
        return ok;
    }
    const ShaderUsage usage = MeasureProgram(effect, program);
    if (count) *count = CountOf(program, usage);
    // The input signature is laid out first, then instructions are chosen.
    if (limits.inputRegisters > 0 && usage.inputRegisters > limits.inputRegisters)
        fail(stage + "inputs", "X4506: " + program.profile + " input limit (" + std::to_string(limits.inputRegisters) +
                                   ") exceeded, shader uses " + std::to_string(usage.inputRegisters) +
                                   " inputs: " + who);
    if (!limits.textureReads && (usage.samplers > 0 || usage.textureSlots > 0)) {
        fail("texlod", "X4532: cannot map expression to " + program.profile + " instruction set: " + program.entry +
                           " samples " +
                           (usage.samplerNames.empty() ? std::string("a texture")
                                                       : "'" + usage.samplerNames.front() + "'") +
                           " in the vertex stage");
    } else if (limits.samplers > 0 && usage.samplersUsed > limits.samplers) {
        std::string culprit = usage.samplerBindings > limits.samplers
                                  ? "'" + usage.samplerNames[static_cast<std::size_t>(limits.samplers)] + "' would take s" +
                                        std::to_string(limits.samplers)
                                  : "elements of the array '" + usage.samplerArray + "' among them";
        fail("samplers", "X4510: maximum number of samplers exceeded. " + program.profile +
                             " target can have a maximum of " + std::to_string(limits.samplers) + " samplers: " +
                             who + " samples " + std::to_string(usage.samplersUsed) + " samplers, " + culprit);
    } else if (limits.samplers > 0 && usage.samplers > limits.samplers) {
        // An array of samplers takes registers up to the last element sampled.
        fail("samplers", "X4510: maximum " + program.profile + " sampler register index (" +
                             std::to_string(limits.samplers) + ") exceeded: " + who + " reads the array '" +
                             usage.samplerArray + "' up to s" + std::to_string(usage.samplers - 1));
    }
    if (!limits.sampleLevel && usage.sampleLevel)
        fail("texlod", "X4532: texlod not supported on this target: " + who + " samples at a given level of detail");
    if (!limits.derivatives && usage.derivatives)
        fail("derivatives", "X4532: cannot map expression to pixel shader instruction set: " + who +
                                " takes a derivative (ddx, ddy, fwidth)");
    if (!limits.positionInput && usage.readsPosition)
        fail("error", "X4502: Shader model " + program.profile + " doesn't allow reading from position semantics: " +
                          who + " reads SV_Position");
    // Registers are allocated after the instructions are chosen and the inputs laid out.
    if (limits.floatRegisters > 0 && usage.floatRegisters > limits.floatRegisters) {
        std::string culprit;
        for (const ConstantUse& use : usage.constants) {
            if (use.first + use.registers <= limits.floatRegisters) continue;
            culprit = "'" + use.name + "' takes c" + std::to_string(use.first) + "-c" +
                      std::to_string(use.first + use.registers - 1);
            break;
        }
        auto plural = [](int n) { return std::to_string(n) + " register" + (n == 1 ? "" : "s"); };
        if (culprit.empty() && usage.preshaderRegisters > 0)
            culprit = "expressions over constants alone take " + plural(usage.preshaderRegisters);
        if (culprit.empty() && usage.literalRegisters > 0)
            culprit = "literal constants take " + plural(usage.literalRegisters);
        if (culprit.empty() && limits.shaderModel4Packing && !usage.constants.empty()) {
            // Mapped registers past the limit only with what the target adds: the highest variable.
            const ConstantUse* last = &usage.constants.front();
            for (const ConstantUse& use : usage.constants)
                if (use.first + use.registers > last->first + last->registers) last = &use;
            culprit = "'" + last->name + "' takes c" + std::to_string(last->first) + "-c" +
                      std::to_string(last->first + last->registers - 1);
        }
        std::string breakdown = who + " reads " + std::to_string(usage.floatRegisters) + " float constant registers";
        if (usage.preshaderRegisters > 0 || usage.literalRegisters > 0)
            breakdown += " (" + std::to_string(usage.floatRegisters - usage.preshaderRegisters - usage.literalRegisters) +
                         " for variables, " + std::to_string(usage.preshaderRegisters) + " for expressions over " +
                         "constants, " + std::to_string(usage.literalRegisters) + " for literals)";
        if (!culprit.empty()) breakdown += "; " + culprit;
        std::string message;
        if (limits.deviceConstants) {
            // The compiler accepts it; creating the shader on the device fails.
            message = "X5589: Invalid const register num: " + std::to_string(usage.floatRegisters - 1) +
                      ". The device has " + std::to_string(limits.floatRegisters) +
                      " vertex shader constants (c0-c" + std::to_string(limits.floatRegisters - 1) + "): " + breakdown;
        } else if (program.profile == "ps_3_0" || program.stage == Stage::Vertex) {
            message = "X4507: maximum " + program.profile + " constant register index (" +
                      std::to_string(limits.floatRegisters) +
                      ") exceeded - Try reducing number of constants referenced: " + breakdown;
        } else {
            message = "X5589: Invalid const register num: " + std::to_string(usage.floatRegisters - 1) +
                      ". Max allowed is " + std::to_string(limits.floatRegisters - 1) + ": " + breakdown;
        }
        fail(stage + "constants", message);
    }
    if (limits.arithmeticSlots > 0 && usage.arithmeticSlots > limits.arithmeticSlots)
        fail(stage + "slots", "X5608: Compiled shader code uses too many arithmetic instruction slots (" +
                                  std::to_string(usage.arithmeticSlots) + "). Max. allowed by the target (" +
                                  program.profile + ") is " + std::to_string(limits.arithmeticSlots) + ".");
    if (limits.textureSlots > 0 && usage.textureSlots > limits.textureSlots)
        fail(stage + "slots", "X5609: Compiled shader code uses too many texture instruction slots (" +
                                  std::to_string(usage.textureSlots) + "). Max. allowed by the target (" +
                                  program.profile + ") is " + std::to_string(limits.textureSlots) + ".");
    const int total = usage.arithmeticSlots + usage.textureSlots;
    if (limits.totalSlots > 0 && total > limits.totalSlots)
        fail(stage + "slots", std::string(program.stage == Stage::Vertex ? "X5615" : "X5607") +
                                  ": Compiled shader code uses too many instruction slots (" + std::to_string(total) +
                                  "). Max. allowed by the target (" + program.profile + ") is " +
                                  std::to_string(limits.totalSlots) + ".");
    checkPaths();
    return ok;
}

namespace {

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Finds `name` followed by `(` as a whole word; returns the position after '(' or npos.
std::size_t FindCall(const std::string& source, const std::string& name, std::size_t from)
{
    for (std::size_t at = source.find(name, from); at != std::string::npos; at = source.find(name, at + 1)) {
        if (at > 0 && IsIdentifierChar(source[at - 1])) continue;
        std::size_t after = at + name.size();
        if (after < source.size() && IsIdentifierChar(source[after])) continue;
        while (after < source.size() && std::isspace(static_cast<unsigned char>(source[after]))) ++after;
        if (after < source.size() && source[after] == '(') return after + 1;
    }
    return std::string::npos;
}

// Splits at `separator` outside brackets.
std::vector<std::string> SplitTopLevel(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    int depth = 0;
    std::string current;
    for (char c : text) {
        if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
        if (c == ')' || c == ']' || c == '}' || c == '>') --depth;
        if (c == separator && depth == 0) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!Trim(current).empty()) parts.push_back(current);
    return parts;
}

struct DeclaredInput {
    bool position = false;
    int registers = 1;
    int width = 4;
};

// One declaration "[modifiers] type name[[n]] [: SEMANTIC]" of a parameter or member; structs are
// looked up in `source` and expanded (nested 8 deep at most).
void AddDeclaration(const std::string& source, const std::string& declaration, int depth,
                    std::vector<DeclaredInput>& inputs, bool& ok)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : declaration) {
        if (IsIdentifierChar(c)) {
            word += c;
        } else {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (c == ':' || c == '[') words.push_back(std::string(1, c));
        }
    }
    if (!word.empty()) words.push_back(word);
    static const std::set<std::string> modifiers = {"in", "uniform", "const", "linear", "centroid", "nointerpolation",
                                                     "noperspective", "sample", "precise", "point", "line",
                                                     "triangle", "lineadj", "triangleadj"};
    std::size_t at = 0;
    while (at < words.size() && modifiers.count(words[at])) ++at;
    if (at < words.size() && (words[at] == "out" || words[at] == "inout")) {
        if (words[at] == "out") return;
        ++at;
    }
    if (at + 1 >= words.size()) return;
    const std::string type = words[at];
    int elements = 1;
    std::string semantic;
    for (std::size_t i = at + 1; i < words.size(); ++i) {
        if (words[i] == "[" && i + 1 < words.size()) elements = std::max(1, std::atoi(words[i + 1].c_str()));
        if (words[i] == ":" && i + 1 < words.size()) semantic = words[i + 1];
    }
    std::string upper = semantic;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "SV_POSITION" || upper == "POSITION" || upper == "POSITION0" || upper == "VPOS") {
        inputs.push_back({true, 1, 4});
        return;
    }
    if (upper.rfind("SV_", 0) == 0 || upper == "VFACE") return;  // system values other than the position
    // Scalars, vectors and matrices of the numeric types.
    static const char* numeric[] = {"float", "half", "int", "uint", "bool", "min16float", "min10float", "double"};
    for (const char* base : numeric) {
        const std::string b = base;
        if (type.compare(0, b.size(), b) != 0) continue;
        const std::string rest = type.substr(b.size());
        if (rest.empty()) inputs.push_back({false, elements, 1});
        else if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') inputs.push_back({false, elements, rest[0] - '0'});
        else if (rest.size() == 3 && rest[1] == 'x') inputs.push_back({false, elements * (rest[0] - '0'), 4});
        else continue;
        return;
    }
    if (type == "vector") {
        inputs.push_back({false, elements, 4});
        return;
    }
    if (type == "matrix") {
        inputs.push_back({false, elements * 4, 4});
        return;
    }
    // A struct: its members, in order.
    if (depth >= 8) {
        ok = false;
        return;
    }
    for (std::size_t found = source.find("struct"); found != std::string::npos; found = source.find("struct", found + 6)) {
        if (found > 0 && IsIdentifierChar(source[found - 1])) continue;
        std::size_t name = found + 6;
        while (name < source.size() && std::isspace(static_cast<unsigned char>(source[name]))) ++name;
        if (source.compare(name, type.size(), type) != 0) continue;
        std::size_t after = name + type.size();
        if (after < source.size() && IsIdentifierChar(source[after])) continue;
        const std::size_t open = source.find('{', after);
        const std::size_t close = open == std::string::npos ? open : source.find('}', open);
        if (close == std::string::npos || Trim(source.substr(after, open - after)) != "") continue;
        for (int e = 0; e < elements; ++e)
            for (const std::string& member : SplitTopLevel(source.substr(open + 1, close - open - 1), ';'))
                if (!Trim(member).empty()) AddDeclaration(source, member, depth + 1, inputs, ok);
        return;
    }
    ok = false;  // an unknown type
}

} // namespace

namespace {

struct SourceFunction {
    std::string name;
    bool returnsValue = false;
    std::size_t bodyBegin = 0;  // after '{'
    std::size_t bodyEnd = 0;    // at the matching '}'
};

// Skips spaces; returns the position of the next character that is not one.
std::size_t SkipSpace(const std::string& source, std::size_t at)
{
    while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at]))) ++at;
    return at;
}

// The position after the bracket matching the one at `open`, or npos.
std::size_t MatchBracket(const std::string& source, std::size_t open)
{
    const char first = source[open];
    const char last = first == '(' ? ')' : first == '{' ? '}' : ']';
    int depth = 0;
    for (std::size_t at = open; at < source.size(); ++at) {
        if (source[at] == first) ++depth;
        if (source[at] == last && --depth == 0) return at + 1;
    }
    return std::string::npos;
}

// The function definitions at file scope: "type name(...) [: semantic] {".
std::vector<SourceFunction> FindFunctions(const std::string& source)
{
    std::vector<SourceFunction> functions;
    int depth = 0;
    std::string previous;
    std::string word;
    for (std::size_t at = 0; at < source.size(); ++at) {
        const char c = source[at];
        if (IsIdentifierChar(c)) {
            word += c;
            continue;
        }
        if (!word.empty()) {
            const std::string name = word;
            word.clear();
            const std::size_t open = SkipSpace(source, at);
            if (depth == 0 && open < source.size() && source[open] == '(' && !previous.empty()) {
                const std::size_t close = MatchBracket(source, open);
                if (close == std::string::npos) break;
                std::size_t body = SkipSpace(source, close);
                if (body < source.size() && source[body] == ':') {  // a semantic
                    body = SkipSpace(source, body + 1);
                    while (body < source.size() && IsIdentifierChar(source[body])) ++body;
                    body = SkipSpace(source, body);
                }
                if (body < source.size() && source[body] == '{') {
                    const std::size_t end = MatchBracket(source, body);
                    if (end == std::string::npos) break;
                    functions.push_back({name, previous != "void", body + 1, end - 1});
                    at = end - 1;
                    previous.clear();
                    continue;
                }
            }
            previous = name;
        }
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (c == ';' || c == '}' || c == '{') previous.clear();
    }
    return functions;
}

// True when the body has a statement "if (...) <statement returning>" with no else and more
// statements after it, at the body's own level (`branchOnly`: only such an `if` marked `[branch]`).
bool HasEarlyReturn(const std::string& source, std::size_t begin, std::size_t end, bool branchOnly)
{
    auto containsReturn = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = source.find("return", from); at != std::string::npos && at < to;
             at = source.find("return", at + 1)) {
            if ((at == 0 || !IsIdentifierChar(source[at - 1])) &&
                (at + 6 >= source.size() || !IsIdentifierChar(source[at + 6])))
                return true;
        }
        return false;
    };
    std::size_t at = begin;
    std::string attribute;  // of the statement at `at`
    while (at < end) {
        at = SkipSpace(source, at);
        if (at >= end) break;
        if (source[at] == '{' || source[at] == '[') {  // a block, or an attribute such as [branch]
            const std::size_t close = MatchBracket(source, at);
            if (close == std::string::npos) return false;
            attribute.clear();
            if (source[at] == '[')
                for (std::size_t k = at + 1; k + 1 < close; ++k)
                    if (!std::isspace(static_cast<unsigned char>(source[k]))) attribute += source[k];
            at = close;
            continue;
        }
        const bool branchMarked = attribute == "branch";
        attribute.clear();
        if (source.compare(at, 2, "if") == 0 && (at + 2 < end && !IsIdentifierChar(source[at + 2])) &&
            (at == 0 || !IsIdentifierChar(source[at - 1]))) {
            const std::size_t open = SkipSpace(source, at + 2);
            if (open >= end || source[open] != '(') return false;
            const std::size_t close = MatchBracket(source, open);
            if (close == std::string::npos || close > end) return false;
            std::size_t branch = SkipSpace(source, close);
            std::size_t after;
            if (branch < end && source[branch] == '{') {
                after = MatchBracket(source, branch);
            } else {
                after = source.find(';', branch);
                if (after != std::string::npos) ++after;
            }
            if (after == std::string::npos || after > end) return false;
            const std::size_t next = SkipSpace(source, after);
            const bool elseFollows = source.compare(next, 4, "else") == 0 &&
                                     (next + 4 >= source.size() || !IsIdentifierChar(source[next + 4]));
            if (containsReturn(branch, after) && !elseFollows && next < end && (branchMarked || !branchOnly)) return true;
            at = after;
            continue;
        }
        // Any other statement: to its end (a block or a semicolon at this level).
        std::size_t scan = at;
        while (scan < end && source[scan] != ';' && source[scan] != '{') {
            if (source[scan] == '(') {
                const std::size_t close = MatchBracket(source, scan);
                if (close == std::string::npos) return false;
                scan = close;
                continue;
            }
            ++scan;
        }
        if (scan < end && source[scan] == '{') {
            const std::size_t close = MatchBracket(source, scan);
            if (close == std::string::npos) return false;
            scan = close;
        } else {
            ++scan;
        }
        at = scan;
    }
    return false;
}

} // namespace

std::string EarlyReturnFunction(const std::string& source, const std::string& entry, bool preferFlowControl)
{
    const std::vector<SourceFunction> functions = FindFunctions(source);
    std::map<std::string, std::vector<const SourceFunction*>> byName;
    for (const SourceFunction& f : functions) byName[f.name].push_back(&f);
    // A call whose result only decides a branch ("if (F(...))", "if (!F(...))") passes no value on:
    // the compiler follows what is computed from a result, not what is decided by it.
    auto decidesOnly = [&](std::size_t call, std::size_t open) {
        const std::size_t close = MatchBracket(source, open);
        if (close == std::string::npos) return false;
        if (SkipSpace(source, close) >= source.size() || source[SkipSpace(source, close)] != ')') return false;
        std::size_t before = call;
        while (before > 0 && std::isspace(static_cast<unsigned char>(source[before - 1]))) --before;
        if (before > 0 && source[before - 1] == '!') --before;
        while (before > 0 && std::isspace(static_cast<unsigned char>(source[before - 1]))) --before;
        if (before == 0 || source[before - 1] != '(') return false;
        --before;
        while (before > 0 && std::isspace(static_cast<unsigned char>(source[before - 1]))) --before;
        return before >= 2 && source.compare(before - 2, 2, "if") == 0 &&
               (before == 2 || !IsIdentifierChar(source[before - 3]));
    };
    std::set<std::string> seen{entry};
    std::set<std::string> valueUsed;
    std::vector<std::string> pending{entry};
    std::vector<std::string> order;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        order.push_back(name);
        auto found = byName.find(name);
        if (found == byName.end()) continue;
        for (const SourceFunction* f : found->second) {
            // The functions it calls, and whether their results are used as values.
            std::string word;
            for (std::size_t at = f->bodyBegin; at <= f->bodyEnd; ++at) {
                if (at < f->bodyEnd && IsIdentifierChar(source[at])) {
                    word += source[at];
                    continue;
                }
                const std::size_t open = SkipSpace(source, at);
                if (!word.empty() && byName.count(word) && open < source.size() && source[open] == '(') {
                    if (!decidesOnly(at - word.size(), open)) valueUsed.insert(word);
                    if (seen.insert(word).second) pending.push_back(word);
                }
                word.clear();
            }
        }
    }
    for (const std::string& name : order) {
        if (name == entry || !valueUsed.count(name)) continue;
        for (const SourceFunction* f : byName[name])
            if (f->returnsValue && HasEarlyReturn(source, f->bodyBegin, f->bodyEnd, !preferFlowControl)) return name;
    }
    return std::string();
}

std::string MarkBranches(const std::string& source)
{
    std::string out;
    out.reserve(source.size() + 256);
    bool quoted = false;
    for (std::size_t at = 0; at < source.size(); ++at) {
        const char c = source[at];
        if (c == '"') quoted = !quoted;
        if (!quoted && c == 'i' && source.compare(at, 2, "if") == 0 &&
            (at == 0 || (!IsIdentifierChar(source[at - 1]) && source[at - 1] != '#')) &&
            (at + 2 >= source.size() || !IsIdentifierChar(source[at + 2]))) {
            std::size_t before = at;
            while (before > 0 && std::isspace(static_cast<unsigned char>(source[before - 1]))) --before;
            if (before == 0 || source[before - 1] != ']') out += "[branch] ";
        }
        out += c;
    }
    return out;
}

int DeclaredInputRegisters(const std::string& source, const std::string& entry, bool pack)
{
    // The definition: the name followed by its parameters and then a body (not a call).
    for (std::size_t open = FindCall(source, entry, 0); open != std::string::npos;
         open = FindCall(source, entry, open)) {
        int depth = 1;
        std::size_t close = open;
        while (close < source.size() && depth > 0) {
            if (source[close] == '(') ++depth;
            if (source[close] == ')') --depth;
            ++close;
        }
        if (depth != 0) return -1;
        std::size_t body = close;
        while (body < source.size() && source[body] != '{' && source[body] != ';' && source[body] != ')' &&
               source[body] != ',')
            ++body;
        if (body >= source.size() || source[body] != '{') continue;
        std::vector<DeclaredInput> inputs;
        bool ok = true;
        for (const std::string& parameter : SplitTopLevel(source.substr(open, close - 1 - open), ','))
            AddDeclaration(source, parameter, 0, inputs, ok);
        if (!ok) return -1;
        int registers = 0;
        int free = 0;
        for (const DeclaredInput& input : inputs) {
            if (input.position) {
                ++registers;
                continue;
            }
            if (pack && input.registers == 1 && input.width <= free) {
                free -= input.width;
                continue;
            }
            registers += input.registers;
            free = input.registers == 1 ? 4 - input.width : 0;
        }
        return registers;
    }
    return -1;
}

} // namespace hlsl
