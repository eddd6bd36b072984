// What a compiled program takes of its target's registers and instruction slots, and the limits of
// the shader model 2/3 class targets (the Direct3D 9 profiles and Direct3D 11's feature level 9
// profiles), which the real compiler enforces when it allocates registers.
//
// Shader models 1 to 3 give every scalar and vector a float4 constant register of its own (struct
// members included, each array element again); a matrix takes one register per column
// (column_major, the default) or per row (row_major). Only the constants a program reads are
// allocated: the rest of the effect costs that program nothing. Feature level 9 programs keep
// shader model 4 packing: their constant buffers are copied register by register, so they take the
// 16-byte registers they read.
//
// Literal values in the code take float constant registers as well (shader model 2/3 code loads
// them from registers it defines): each instruction's values placed in one register in program
// order, a register reused when it holds them or has room; pixel shaders indexing an array by a
// value that varies also take its element numbers. Effects of the shader model 3 dialect evaluate
// expressions over constants alone before the shader runs and give each result a register of the
// shader. Variables count up to the last register read. (README.md has the details and how close
// the counts come to the real compiler's.)
//
// Instruction slots are estimated from the optimised SPIR-V of the program, which holds every
// function inlined: one arithmetic slot per vector operation, more for operations that shader
// model 2 spells as several instructions (a division is a reciprocal per component and a multiply,
// normalize a dot product, a reciprocal square root and a multiply, a matrix product one dot
// product per column, and so on), one texture slot per sample, nothing for loads, swizzles and
// constructors. Pixel shaders count loops with a constant count as unrolled; vertex shaders count
// those marked `[unroll]` so and each other loop body once.
#ifndef WAVORA_PLATFORM_HLSL_REGISTER_LIMITS_H
#define WAVORA_PLATFORM_HLSL_REGISTER_LIMITS_H

#include "HLSLEffect.h"

#include <string>
#include <vector>

namespace hlsl {

// A constant a program reads, with the registers it takes in the program's register model.
struct ConstantUse {
    std::string name;
    int registers = 0;
    int first = 0;  // first register in allocation order (declaration order)
};

struct ShaderUsage {
    int floatRegisters = 0;   // float constant registers allocated
    int literalRegisters = 0; // of which the literal values the code uses (`def`), four a register
    int literalUses = 0;      // literal values per instruction, summed (0 and 1 aside)
    int literalValues = 0;    // distinct literal values (0 and 1 aside)
    int preshaderRegisters = 0; // of which the results of expressions over constants alone (effects)
    int samplers = 0;         // sampler registers (distinct samplers read, arrays up to the last element read)
    int samplersUsed = 0;     // samplers read (an array's elements each)
    int samplerBindings = 0;  // distinct samplers read (an array one)
    std::string samplerArray; // the array of samplers reaching furthest, if any
    int arithmeticSlots = 0;  // estimated
    int textureSlots = 0;     // estimated
    int inputRegisters = 0;   // input registers of the stage's signature (packed as the compiler packs)
    bool sampleLevel = false; // samples at a given level of detail (tex2Dlod, SampleLevel)
    bool derivatives = false; // ddx, ddy, fwidth
    bool readsPosition = false; // a pixel shader reading its SV_Position
    std::vector<ConstantUse> constants;
    std::vector<std::string> samplerNames;
};

// The limits of one target. 0 means "not limited here".
struct ProfileLimits {
    int floatRegisters = 0;
    int samplers = 0;
    int arithmeticSlots = 0;
    int textureSlots = 0;
    int totalSlots = 0;         // arithmetic and texture together
    int inputRegisters = 0;
    bool textureReads = true;   // false: the target's vertex stage cannot sample
    bool sampleLevel = true;    // false: no sampling at an explicit level of detail
    bool derivatives = true;    // false: no ddx/ddy/fwidth
    bool positionInput = true;  // false: a pixel shader may not read SV_Position
    bool deviceConstants = false; // the float limit is the device's, not the compiler's (vs_3_0)
    bool shaderModel4Packing = false;
};

// True for the shader model 2/3 class profiles (vs_2_0 ... ps_3_0, vs/ps_4_0_level_9_x), with
// their limits; false for profiles this module does not limit (shader model 4 and 5).
bool LimitsOfProfile(const std::string& profile, ProfileLimits& limits);

// What `program` of `effect` takes, counted in the register model of its profile (shader model
// 1-3 rules unless the profile is a feature level 9 one).
ShaderUsage MeasureProgram(const Effect& effect, const Program& program);

// Appends the real compiler's errors ("file(line): error X....: ...") for every limit the program
// passes and returns false; true when it fits (or its profile is not limited here).
// The input registers the parameters of `entry` in `source` declare, used or not: the position
// alone, other inputs in declaration order (struct members in theirs), each starting a register
// unless it fits in the components the one before left free (`pack`: pixel inputs; a vertex
// shader's inputs take a register each); a matrix or an array element takes a register each. -1
// when the entry point's parameters cannot be read.
int DeclaredInputRegisters(const std::string& source, const std::string& entry, bool pack = true);

// The first function that `entry` calls (directly or not) which returns a value and has a
// statement "if (...) ... return ...;" with no else and more statements after it: the real
// compiler, preferring flow control, takes such a function's result for potentially
// uninitialized, and refuses a vertex shader whose SV_Position depends on it (X4580). Not
// preferring flow control, it flattens such an `if` unless it is marked `[branch]`: only those
// count then. "" if none.
std::string EarlyReturnFunction(const std::string& source, const std::string& entry, bool preferFlowControl);

// Whether the position output of a vertex shader's SPIR-V may be left undefined on some path
// (X4580). The optimiser turns branches without an attribute (and `[flatten]` ones) into
// selections: by default both count as flattened, as the real compiler flattens them unless it
// prefers flow control. `keptBranches` counts every such join as a branch, a selection included,
// which also refuses a `[flatten]` branch the real compiler accepts: compile the source again
// through MarkBranches and judge that program without it to tell them apart.
bool PositionMayBeUndefined(const std::vector<std::uint32_t>& spirv, bool keptBranches);

// `source` (preprocessed) with every `if` that has no attribute marked `[branch]`: what the real
// compiler keeps as branches when it prefers flow control, which the optimiser then keeps too.
std::string MarkBranches(const std::string& source);

// The figures of `usage` that compare with the real compiler's listing of `program`.
ProgramCount CountOf(const Program& program, const ShaderUsage& usage);

// Each limit that failed is also added to `failures` when given; `count` receives the program's
// figures when its profile is one this module limits (and is left alone otherwise).
bool CheckProgramLimits(const Effect& effect, const Program& program, int line, std::string& errors,
                        std::vector<LimitFailure>* failures = nullptr, ProgramCount* count = nullptr);

} // namespace hlsl

#endif
