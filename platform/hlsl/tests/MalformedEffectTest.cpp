// The effect compiler against malformed effects and damaged cache files: sizes that would wrap,
// nesting that would exhaust the stack, array-size arithmetic that would overflow, integer
// defaults past int's range, and cached effects whose indices and offsets point outside their
// tables and buffers.
#include "EffectSerializer.h"
#include "HLSLCompiler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using hlsl::Compiler;
using hlsl::CompileResult;
using hlsl::Dialect;
using hlsl::Effect;
using hlsl::Variable;

namespace {

const char* const kShaders = R"(
float4 VS(float4 p : POSITION) : SV_Position { return p; }
float4 PS() : SV_Target { return float4(1, 1, 1, 1); }
technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";

CompileResult Compile(const std::string& text, Dialect dialect = Dialect::Effects5)
{
    Compiler compiler;
    return compiler.CompileEffect(text.c_str(), text.size(), "bad.fx", {}, dialect);
}

std::string Repeat(const std::string& piece, int count)
{
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// The effect fails to compile with `expected` in its messages; with `at`, the first message
// starts there ("bad.fx(8," names the line).
void ExpectRefused(const std::string& text, const char* expected, const char* at = nullptr)
{
    const CompileResult r = Compile(text);
    EXPECT_FALSE(r.effect);
    if (at) {
        EXPECT_EQ(r.errors.compare(0, std::strlen(at), at), 0) << r.errors;
    }
    EXPECT_NE(r.errors.find(expected), std::string::npos) << r.errors;
}

// Each body, put between head and tail, compiles.
template <typename Bodies>
void ExpectAccepted(const std::string& head, const Bodies& bodies, const std::string& tail)
{
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const CompileResult r = Compile(head + body + tail);
        EXPECT_TRUE(r.effect) << r.errors;
    }
}

} // namespace

// A struct whose size needs more than 32 bits (16 members of 2^28 bytes each) used to wrap to
// zero, pass the buffer limit and have its defaults written into a zero-size buffer.
TEST(MalformedEffect, SizesPastAConstantBufferAreRefusedNotWrapped)
{
    std::string wrapping = "struct Inner { float4 v[4096]; };\nstruct Outer {\n";
    for (int i = 0; i < 16; ++i) wrapping += "  Inner a" + std::to_string(i) + "[4096];\n";
    wrapping += "};\nOuter o = { 1, 2, 3, 4 };\n";

    struct Case {
        const char* what;
        std::string source;
        const char* expected;  // position and code
        const char* text;
    };
    const Case cases[] = {
        {"struct of 2^32 bytes", wrapping, "bad.fx(3,9): error X3059", "'a0' (Inner[4096]) is larger than a constant buffer"},
        {"array of a buffer-sized struct", "struct S { float4 v[4096]; };\nS s[2];\n", "bad.fx(2,3): error X3059",
         "'s' (S[2]) is larger than a constant buffer"},
        {"struct one register too large", "struct S { float4 v[4096]; float x; };\nS s;\n", "bad.fx(1,8): error X3059",
         "struct 'S' is larger than a constant buffer"},
        {"cbuffer one register too large", "cbuffer B {\n float4 a[4095];\n float4x4 m; };\n",
         "bad.fx(3,11): error X3059", "constant buffer 'B' exceeds 4096 registers at 'm'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CompileResult r = Compile(c.source + kShaders);
        EXPECT_FALSE(r.effect);
        EXPECT_NE(r.errors.find(c.expected), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(c.text), std::string::npos) << r.errors;
    }
    // Exactly a buffer is fine, defaults included.
    const CompileResult full = Compile("struct S { float4 v[4095]; float x; };\nS s = { 1, 2 };\n" + std::string(kShaders));
    ASSERT_TRUE(full.effect) << full.errors;
    EXPECT_EQ(full.effect->constantBuffers.at(0).size, 65536u);
}

// Microsoft's compiler packs what follows an array, a matrix or a struct into the rest of its last
// register, and its limit of 4096 registers applies to that packing: each case fits exactly and
// one more float is refused (X8000 there; each verdict is the one d3dcompiler_47 gave, the
// shaders reading the buffer). The first is the shape of the ocean's propeller washes, whose
// 1300 elements fit after 196 registers.
TEST(MalformedEffect, ConstantBufferLimitFollowsTheCompilersPacking)
{
    const std::string wash = "struct PropWash { float3 deltaPos; float washWidth; float3 propPosition; "
                             "float distFromSource; float washLength; };\nfloat4 before[196];\n";
    struct Case {
        const char* what;
        std::string fits;
        std::string read;       // what the pixel shader returns (reads the first and the last constant)
        std::string oneMore;    // with one float more (or one element more)
        std::string readMore;
        const char* last;       // the constant the refusal names
    };
    const Case cases[] = {
        {"array of structs", wash + "PropWash washes[1300];\n", "before[0] + washes[1299].washLength",
         wash + "PropWash washes[1301];\n", "before[0] + washes[1300].washLength", "washes"},
        {"after an array", "float4 a[4095];\nfloat2 b[1];\nfloat c;\nfloat d;\n", "a[0] + b[0].x + c + d",
         "float4 a[4095];\nfloat2 b[1];\nfloat c;\nfloat d;\nfloat e;\n", "a[0] + b[0].x + c + d + e", "e"},
        {"after a matrix", "float4 a[4093];\nfloat3x3 m;\nfloat f;\n", "a[0] + m[2].x + f",
         "float4 a[4093];\nfloat3x3 m;\nfloat f;\nfloat g;\n", "a[0] + m[2].x + f + g", "g"},
        {"after a struct", "struct S { float3 p; float a; float r; };\nfloat4 a[4094];\nS s[1];\nfloat t;\nfloat u;\nfloat v;\n",
         "a[0] + s[0].r + t + u + v",
         "struct S { float3 p; float a; float r; };\nfloat4 a[4094];\nS s[1];\nfloat t;\nfloat u;\nfloat v;\nfloat w;\n",
         "a[0] + s[0].r + t + u + v + w", "w"},
    };
    const auto effect = [](const std::string& globals, const std::string& read) {
        return globals + "float4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                         "float4 PS() : SV_Target { return " + read + "; }\n"
                         "technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); "
                         "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CompileResult fits = Compile(effect(c.fits, c.read));
        EXPECT_TRUE(fits.effect) << fits.errors;
        const CompileResult over = Compile(effect(c.oneMore, c.readMore));
        EXPECT_FALSE(over.effect);
        EXPECT_NE(over.errors.find(std::string("error X3059: constant buffer '$Globals' exceeds 4096 registers at '") +
                                   c.last + "'"),
                  std::string::npos)
            << over.errors;
    }
}

TEST(MalformedEffect, ArraySizeArithmeticIsCheckedInThirtyTwoBits)
{
    struct Case {
        std::string expression;
        int size;              // 0: refused
        const char* problem;   // part of the message when refused
        const char* where = "bad.fx(1,8): error X3058: array size of 'a' ";
    };
    const char* const preprocessor = "bad.fx(1): error: ";  // literals it refuses itself
    // 2^16 terms of 2^48 plus 4 is 4 modulo 2^64: an evaluator that overflows silently gets 4.
    const std::string wrapsTo4 = Repeat("16777216*16777216+", 65536) + "4";
    const Case cases[] = {
        {"(2+3)*4", 20, ""},
        {"1 << 4", 16, ""},
        {"256 >> 2", 64, ""},
        {"17 % 5", 2, ""},
        {"-(-3)", 3, ""},
        {"- - - - 5", 5, ""},
        {"010", 8, ""},
        {"0x10u", 16, ""},
        {"2147483647 + 1", 0, "overflows 32-bit integer arithmetic"},
        {"-2147483647 - 2", 0, "overflows 32-bit integer arithmetic"},
        {"65536 * 65536", 0, "overflows 32-bit integer arithmetic"},
        {"(-2147483647 - 1) / -1", 0, "overflows 32-bit integer arithmetic"},
        {"4294967296", 0, "literal too big", preprocessor},
        {"99999999999999999999999", 0, "literal too big", preprocessor},
        {wrapsTo4, 0, "overflows 32-bit integer arithmetic"},
        {"1 / 0", 0, "divides by zero"},
        {"5 % (2 - 2)", 0, "divides by zero"},
        {"1 << 32", 0, "shifts by a count outside 0 to 31"},
        {"1 << -1", 0, "shifts by a count outside 0 to 31"},
        {"-1 << 2", 0, "shifts a negative value left"},
        {"2 +", 0, "not an integer constant"},
        {"09", 0, "digit too large", preprocessor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression.substr(0, 40));
        const CompileResult r = Compile("float a[" + c.expression + "];\n" + kShaders);
        if (c.size > 0) {
            ASSERT_TRUE(r.effect) << r.errors;
            EXPECT_EQ(r.effect->variables.at(0).arraySize, c.size);
        } else {
            EXPECT_FALSE(r.effect);
            EXPECT_NE(r.errors.find(c.where), std::string::npos) << r.errors;
            EXPECT_NE(r.errors.find(c.problem), std::string::npos) << r.errors;
        }
    }
}

// Each of these once recursed (or copied) once per level and ran out of stack, time or memory.
TEST(MalformedEffect, DeepNestingIsRefusedWithACompilerMessage)
{
    std::string emptyStructs = "struct E0 {};\n";
    for (int i = 1; i <= 12; ++i) {
        const std::string inner = "E" + std::to_string(i - 1);
        emptyStructs += "struct E" + std::to_string(i) + " { " + inner + " a; " + inner + " b; " + inner + " c; " +
                        inner + " d; };\n";
    }
    std::string structChain = "struct S0 { float x; };\n";
    for (int i = 1; i <= 100000; ++i)
        structChain += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " m; };\n";
    std::string manyCopies = "struct Big {";
    for (int i = 0; i < 1000; ++i) manyCopies += " float m" + std::to_string(i) + ";";
    manyCopies += " };\nstatic Big ";
    for (int i = 0; i < 100000; ++i) manyCopies += (i ? ", b" : "b") + std::to_string(i);
    manyCopies += ";\n";

    struct Case {
        const char* what;
        std::string source;
        const char* expected;
    };
    const Case cases[] = {
        {"parentheses in an array size", "float a[" + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "];\n",
         "bad.fx(1,264): error X3000: syntax error: brackets nested deeper than 256 levels"},
        {"parentheses in #if", "#if " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "\nfloat a;\n#endif\n",
         "bad.fx(1,261): error X3000: syntax error: brackets nested deeper than 256 levels"},
        {"macro arguments", "#define P(x) (x)\nfloat a[" + Repeat("P(", 100000) + "1" + Repeat(")", 100000) + "];\n",
         "bad.fx(2,520): error X3000: syntax error: brackets nested deeper than 256 levels"},
        {"a sign chain in an array size", "float a[" + Repeat("- ", 99999) + "1];\n",
         "bad.fx(1,8): error X3059: array dimension of 'a' must be greater than zero"},
        {"braces in a function", "float4 F() " + Repeat("{", 100000) + Repeat("}", 100000) + "\n",
         "error X3000: syntax error: brackets nested deeper than 256 levels"},
        {"an initialiser list", "float a[2] = " + Repeat("{", 100000) + "1, 2" + Repeat("}", 100000) + ";\n",
         "error X3000: syntax error: brackets nested deeper than 256 levels"},
        {"a chain of structs", structChain, "bad.fx(17,18): error X3000: struct 'S16' nests structs deeper than 16 levels"},
        {"members of empty structs", emptyStructs, "error X3000: struct members are declared more than"},
        {"copies of a struct", manyCopies, "error X3000: struct members are declared more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CompileResult r = Compile(c.source + kShaders);
        EXPECT_FALSE(r.effect);
        EXPECT_NE(r.errors.find(c.expected), std::string::npos) << r.errors.substr(0, 300);
    }
    // At the limits: 256 levels of brackets (in the HLSL front end too) and 16 of structs compile.
    std::string deep = "float a[" + Repeat("(", 255) + "1" + Repeat(")", 255) + "];\n"
                       "float Deep() { return " + Repeat("(", 254) + "a[0]" + Repeat(")", 254) + "; }\n";
    std::string sixteen = "struct S1 { float x; };\n";
    for (int i = 2; i <= 16; ++i)
        sixteen += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " m; };\n";
    const CompileResult atLimits = Compile(deep + sixteen + "S16 s;\n" + kShaders);
    ASSERT_TRUE(atLimits.effect) << atLimits.errors;
    hlsl::VariableLocation at;
    EXPECT_TRUE(atLimits.effect->Locate("s.m.m.m.m.m.m.m.m.m.m.m.m.m.m.m.x", at));
}

// Macros whose expansion doubles at each level once ran the preprocessor out of memory (2^40
// tokens from 42 short lines); their size is bounded before anything is expanded.
TEST(MalformedEffect, MacroExpansionIsBoundedBeforePreprocessing)
{
    std::string doubling = "#define L0 1+\n";
    for (int i = 1; i <= 40; ++i)
        doubling += "#define L" + std::to_string(i) + " L" + std::to_string(i - 1) + " L" + std::to_string(i - 1) + "\n";
    std::string chain = "#define C0 1\n";
    for (int i = 1; i <= 100000; ++i) chain += "#define C" + std::to_string(i) + " C" + std::to_string(i - 1) + "\n";
    const std::string nestedCalls = Repeat("D(", 40) + "1" + Repeat(")", 40);
    struct Case {
        const char* what;
        std::string source;
        const char* expected;
    };
    const Case cases[] = {
        {"object-like macros", doubling + "float a[L40 1];\n",
         "bad.fx(42): error: macro expansion would produce more than 16777216 tokens"},
        {"an #if expression", doubling + "#if L40 1\n#endif\n", "bad.fx(42): error: macro expansion would produce more"},
        {"a function-like macro using its argument twice", "#define D(x) x x\nfloat a[" + nestedCalls + "];\n",
         "bad.fx(2): error: macro expansion would produce more"},
        {"variadic arguments", "#define D(...) __VA_ARGS__ __VA_ARGS__\nfloat a[" + nestedCalls + "];\n",
         "bad.fx(2): error: macro expansion would produce more"},
        {"a body calling another macro twice",
         "#define T(x) (x)+(x)\n#define D(x) T(T(x))\nfloat a[" + Repeat("D(", 20) + "1" + Repeat(")", 20) + "];\n",
         "bad.fx(3): error: macro expansion would produce more"},
        {"a chain of 100000 macros", chain + "float a[C100000];\n",
         "error: macros expand within each other more than 256 levels deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CompileResult r = Compile(c.source + kShaders);
        EXPECT_FALSE(r.effect);
        EXPECT_NE(r.errors.find(c.expected), std::string::npos) << r.errors.substr(0, 300);
    }
    // Defined but never expanded, or expanded within bounds: fine. Macros given by the caller
    // count too, and recursion stops where the preprocessor stops it.
    Compiler compiler;
    const std::string fine = doubling + "#define SELF SELF + 1\nfloat a[L10 SELF];\nfloat b[L3 1];\n" + kShaders;
    const CompileResult unused = compiler.CompileEffect(fine.c_str(), fine.size(), "fine.fx", {}, Dialect::Effects5);
    EXPECT_NE(unused.errors.find("fine.fx(43,8): error X3058: array size of 'a' not an integer constant"),
              std::string::npos) << unused.errors;  // SELF stays a name: past the preprocessor, refused by size
    const std::string small = doubling + "float b[L3 1];\n" + kShaders;
    EXPECT_TRUE(compiler.CompileEffect(small.c_str(), small.size(), "fine.fx", {}, Dialect::Effects5).effect);
    const std::string usesCallerMacro = "float a[BIG];\n" + std::string(kShaders);
    const CompileResult fromCaller = compiler.CompileEffect(usesCallerMacro.c_str(), usesCallerMacro.size(), "m.fx",
                                                            {{"Q", "1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1"},
                                                             {"R", "Q Q Q Q Q Q Q Q Q Q Q Q Q Q Q Q"},
                                                             {"S", "R R R R R R R R R R R R R R R R"},
                                                             {"T", "S S S S S S S S S S S S S S S S"},
                                                             {"U", "T T T T T T T T T T T T T T T T"},
                                                             {"BIG", "U U U U U U U U U U U U U U U U"}},
                                                            Dialect::Effects5);
    EXPECT_NE(fromCaller.errors.find("m.fx(1): error: macro expansion would produce more"), std::string::npos)
        << fromCaller.errors.substr(0, 300);
}

// Integer defaults keep their exact 32-bit value; floating-point values convert to int and uint
// as the hardware converts (truncated, clamped), never through an undefined cast.
TEST(MalformedEffect, IntegerDefaultsAreExact)
{
    const std::string source = R"(
cbuffer D {
    uint mask = 0xFFFFFFFF;
    uint big = 3000000000;
    uint minusOne = -1;
    int allBits = 0xFFFFFFFF;
    int truncated = 2.75;
    int negativeTruncated = -2.75;
    int huge = 1e20;
    int hugeNegative = -1e20;
    uint negativeFloat = -2.5;
    uint hugeUnsigned = 1e20;
    float overflowing = 1e300;
    bool two = 2;
    uint2 pair = uint2(4294967295, 7);
};
struct S { float a; uint b; int c; };
S s = { 1.5, 4294967295, -3 };
)";
    const CompileResult r = Compile(source + kShaders);
    ASSERT_TRUE(r.effect) << r.errors;
    const Effect& fx = *r.effect;
    auto bitsOf = [&](const char* path) {
        hlsl::VariableLocation at;
        EXPECT_TRUE(fx.Locate(path, at)) << path;
        std::uint32_t bits = 0;
        std::memcpy(&bits, fx.constantBuffers.at(static_cast<std::size_t>(at.cbuffer)).defaults.data() + at.offset, 4);
        return bits;
    };
    const float infinity = HUGE_VALF;
    std::uint32_t infinityBits = 0;
    std::memcpy(&infinityBits, &infinity, 4);
    const struct {
        const char* path;
        std::uint32_t bits;
    } expected[] = {
        {"mask", 0xFFFFFFFFu},        {"big", 3000000000u},        {"minusOne", 0xFFFFFFFFu},
        {"allBits", 0xFFFFFFFFu},     {"truncated", 2u},           {"negativeTruncated", static_cast<std::uint32_t>(-2)},
        {"huge", 0x7FFFFFFFu},        {"hugeNegative", 0x80000000u}, {"negativeFloat", 0u},
        {"hugeUnsigned", 0xFFFFFFFFu}, {"overflowing", infinityBits}, {"two", 1u},
        {"s.b", 0xFFFFFFFFu},        {"s.c", static_cast<std::uint32_t>(-3)},
    };
    for (const auto& e : expected) EXPECT_EQ(bitsOf(e.path), e.bits) << e.path;
    hlsl::VariableLocation pair;
    ASSERT_TRUE(fx.Locate("pair", pair));
    std::uint32_t both[2] = {};
    std::memcpy(both, fx.constantBuffers.at(static_cast<std::size_t>(pair.cbuffer)).defaults.data() + pair.offset, 8);
    EXPECT_EQ(both[0], 0xFFFFFFFFu);
    EXPECT_EQ(both[1], 7u);
    // The values the effect reports match the bytes.
    EXPECT_EQ(fx.FindVariable("minusOne")->defaultValues.at(0), 4294967295.0);
    EXPECT_EQ(fx.FindVariable("allBits")->defaultValues.at(0), -1.0);
    EXPECT_EQ(hlsl::FloatToInt32(std::nan("")), 0);
    EXPECT_EQ(hlsl::FloatToUInt32(-0.5), 0u);
    EXPECT_EQ(hlsl::FloatToInt32(-2147483648.5), INT_MIN);
}

namespace {

// A compiled effect with every kind of table the cache stores: a cbuffer and the loose globals,
// a struct array, defaults, two techniques, programs of two stages.
std::shared_ptr<const Effect> CompiledEffect()
{
    static const std::string source = std::string(R"(
struct W { float a; float4 p; };
cbuffer B { float4x4 m; W waves[3]; };
float4 tint = float4(1, 2, 3, 4);
uint count = 3;
)") + kShaders;
    const CompileResult r = Compile(source);
    EXPECT_TRUE(r.effect) << r.errors;
    return r.effect;
}

} // namespace

// Damage that keeps the file well formed: only the values are wrong. Each must make the file a
// miss rather than an effect whose readers write outside its buffers.
TEST(MalformedEffect, CachedEffectsWithInconsistentTablesAreMisses)
{
    const std::shared_ptr<const Effect> compiled = CompiledEffect();
    ASSERT_TRUE(compiled);
    const std::string key = "key";
    ASSERT_TRUE(hlsl::DeserializeEffect(key, hlsl::SerializeEffect(key, *compiled)));
    const int b = compiled->FindConstantBuffer("B");
    ASSERT_GE(b, 0);
    auto variable = [](Effect& e, const char* name) -> Variable& {
        for (Variable& v : e.variables)
            if (v.name == name) return v;
        static Variable none;
        ADD_FAILURE() << name;
        return none;
    };
    struct Damage {
        const char* what;
        std::function<void(Effect&)> apply;
    };
    const Damage damages[] = {
        {"offset past its buffer", [&](Effect& e) { variable(e, "tint").offset = e.constantBuffers[0].size; }},
        {"offset that wraps", [&](Effect& e) { variable(e, "tint").offset = 0xFFFFFFF0u; }},
        {"negative buffer index", [&](Effect& e) { variable(e, "tint").cbuffer = -2; }},
        {"numeric variable without a buffer", [&](Effect& e) { variable(e, "tint").cbuffer = -1; }},
        {"buffer index past the table", [&](Effect& e) { variable(e, "tint").cbuffer = 7; }},
        {"size past its buffer", [&](Effect& e) { variable(e, "m").size = 1u << 20; }},
        {"array stride below its element", [&](Effect& e) { variable(e, "waves").stride = 4; }},
        {"array longer than its size", [&](Effect& e) { variable(e, "waves").arraySize = 4000; }},
        {"negative array size", [&](Effect& e) { variable(e, "waves").arraySize = -1; }},
        {"member past its struct", [&](Effect& e) { variable(e, "waves").members.at(1).offset = 64; }},
        {"matrix larger than declared", [&](Effect& e) { variable(e, "m").rows = 7; }},
        {"matrix element smaller than its registers", [&](Effect& e) { variable(e, "m").elementSize = 16; }},
        {"unknown variable class", [&](Effect& e) { variable(e, "tint").kind = static_cast<hlsl::VariableClass>(99); }},
        {"unknown scalar type", [&](Effect& e) { variable(e, "count").scalar = static_cast<hlsl::ScalarType>(-1); }},
        {"buffer list naming a missing variable", [&](Effect& e) { e.constantBuffers[0].variables.push_back(-1); }},
        {"buffer size off its defaults", [&](Effect& e) { e.constantBuffers[0].size += 16; }},
        // The layout may pass the compiler's 4096 registers by the last registers of arrays,
        // matrices and structs it keeps apart, never by 64 times.
        {"buffer past 64 times 4096 registers", [&](Effect& e) {
             e.constantBuffers[0].size = 64 * 65536 + 16;
             e.constantBuffers[0].defaults.resize(64 * 65536 + 16);
         }},
        {"pass program of another stage", [&](Effect& e) {
             std::swap(e.techniques[0].passes[0].programs[0], e.techniques[0].passes[0].programs[1]);
         }},
        {"pass program past the table", [&](Effect& e) { e.techniques[0].passes[0].programs[1] = 2; }},
        {"program stage out of range", [&](Effect& e) { e.programs[0].stage = static_cast<hlsl::Stage>(6); }},
        {"program buffer past the table", [&](Effect& e) { e.programs[0].constantBuffers.push_back(9); }},
        {"program buffer negative", [&](Effect& e) { e.programs[0].constantBuffers.push_back(-1); }},
        {"negative texture unit", [&](Effect& e) { e.programs[1].samplers.push_back({-5, "t", "s"}); }},
        {"input with nine components", [&](Effect& e) { e.programs[0].inputs.at(0).components = 9; }},
        {"negative input location", [&](Effect& e) { e.programs[0].inputs.at(0).location = -1; }},
        {"empty thread group", [&](Effect& e) { e.programs[0].threadGroup[1] = 0; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Effect damaged = *compiled;
        d.apply(damaged);
        EXPECT_FALSE(hlsl::DeserializeEffect(key, hlsl::SerializeEffect(key, damaged)));
    }
}

// Counts that claim more items than the file holds are refused before anything is allocated;
// counts that fit allocate only as the items are read.
TEST(MalformedEffect, CacheCountsAreCheckedAgainstTheBytesLeft)
{
    const std::shared_ptr<const Effect> compiled = CompiledEffect();
    ASSERT_TRUE(compiled);
    const std::string key = "k";
    const std::string good = hlsl::SerializeEffect(key, *compiled);
    // The variable count follows magic, version, key, file name and the dialect flag.
    const std::size_t countAt = 4 + 4 + 4 + key.size() + 4 + compiled->fileName.size() + 4;
    for (std::uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, static_cast<std::uint32_t>(good.size())}) {
        std::string bad = good;
        std::memcpy(&bad[countAt], &count, 4);
        EXPECT_FALSE(hlsl::DeserializeEffect(key, bad)) << count;
    }
    // Every truncation is a miss.
    for (std::size_t length = 0; length < good.size(); length += 7)
        EXPECT_FALSE(hlsl::DeserializeEffect(key, good.substr(0, length))) << length;
}

// Through the disk cache: a damaged file of the right name is a miss, and the effect is compiled
// afresh (and the file rewritten).
TEST(MalformedEffect, DamagedCacheFilesAreRecompiled)
{
    const std::filesystem::path folder = std::string(WAVORA_HLSL_TEST_CACHE_DIR) + "-malformed";
    std::filesystem::remove_all(folder);
    const std::string source = std::string("float4 tint = float4(1, 2, 3, 4);\n") + kShaders;
    Compiler first;
    first.SetDiskCacheFolder(folder.string());
    const CompileResult compiled = first.CompileEffect(source.c_str(), source.size(), "cached.fx", {}, Dialect::Effects5);
    ASSERT_TRUE(compiled.effect) << compiled.errors;
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) file = entry.path();
    ASSERT_FALSE(file.empty());
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        bytes = s.str();
    }
    std::uint32_t keyLength = 0;
    std::memcpy(&keyLength, bytes.data() + 8, 4);
    ASSERT_LE(12u + keyLength, bytes.size());
    const std::string key = bytes.substr(12, keyLength);
    Effect damaged = *compiled.effect;
    damaged.variables.at(0).offset = 4096;  // past the 16-byte "$Globals"
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string written = hlsl::SerializeEffect(key, damaged);
        out.write(written.data(), static_cast<std::streamsize>(written.size()));
    }
    Compiler second;
    second.SetDiskCacheFolder(folder.string());
    const CompileResult again = second.CompileEffect(source.c_str(), source.size(), "cached.fx", {}, Dialect::Effects5);
    ASSERT_TRUE(again.effect) << again.errors;
    EXPECT_FALSE(again.fromCache);
    EXPECT_EQ(again.effect->variables.at(0).offset, 0u);
    Compiler third;
    third.SetDiskCacheFolder(folder.string());
    const CompileResult rewritten = third.CompileEffect(source.c_str(), source.size(), "cached.fx", {}, Dialect::Effects5);
    EXPECT_TRUE(rewritten.fromCache);
    std::filesystem::remove_all(folder);
}

// Thread-group sizes the HLSL front end would turn into a broken program instead of an error.
TEST(MalformedEffect, ThreadGroupSizesAreCheckedConstants)
{
    const struct {
        const char* arguments;
        bool valid;
        const char* expected;
    } cases[] = {
        {"8, 8, 1", true, ""},
        {"2 * 16, 1 << 5, 1", true, ""},
        {"1024, 1, 1", true, ""},
        {"-1e39, 1, 1", false, "bad.fx(3,2): error X3058: numthreads argument 1 not an integer constant"},
        {"0, 1, 1", false, "bad.fx(3,2): error X3059: numthreads(0, 1, 1) is outside"},
        {"1025, 1, 1", false, "error X3059: numthreads(1025, 1, 1)"},
        {"1, 1, 65", false, "error X3059: numthreads(1, 1, 65)"},
        {"32, 32, 2", false, "error X3059: numthreads(32, 32, 2)"},
        {"8, 8", false, "error X3000: syntax error: numthreads takes 3 arguments"},
        {"2147483647 * 2, 1, 1", false, "overflows 32-bit integer arithmetic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string source = std::string("RWStructuredBuffer<float> values;\n\n[numthreads(") + c.arguments +
                                   ")]\nvoid CS(uint3 id : SV_DispatchThreadID) { values[id.x] = 1; }\n"
                                   "technique11 T { pass P { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
        const CompileResult r = Compile(source);
        EXPECT_EQ(static_cast<bool>(r.effect), c.valid) << r.errors;
        if (!c.valid) {
            EXPECT_NE(r.errors.find(c.expected), std::string::npos) << r.errors;
        }
    }
}

// An entry point's parameter with a type and no name, or a structured buffer returned, crashed the
// HLSL front end when it mapped the stage's inputs and outputs; the compiler wants names there.
// Other functions may leave them out.
TEST(MalformedEffect, EntryPointParametersWithoutNamesAreRefused)
{
    const char* const sm3Tail = "float4 PS() : COLOR { return 1; }\n"
                                "technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n";
    const char* const fx5Tail = "float4 PS() : SV_Target { return 1; }\n"
                                "technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); "
                                "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    struct Case {
        const char* what;
        const char* vertexShader;
        bool shaderModel3;
        const char* expected;
    };
    const Case refused[] = {
        {"out parameter", "void VS(out float4 p : POSITION, out float) { p = 0; }\n", true, "bad.fx(1,34): error X3000"},
        {"out parameter with a semantic", "void VS(out float4 p : POSITION,\n out float : outUv) { p = 0; }\n", true,
         "bad.fx(2,2): error X3000"},
        {"input with a semantic", "float4 VS(float4 : POSITION) : SV_Position { return 0; }\n", false, "bad.fx(1,11): error X3000"},
        {"struct input", "struct V { float4 p : POSITION; };\nfloat4 VS(in V) : SV_Position { return 0; }\n", false,
         "bad.fx(2,11): error X3000"},
        {"template type", "float4 VS(vector<float, 4> : POSITION) : SV_Position { return 0; }\n", false,
         "bad.fx(1,11): error X3000"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const CompileResult r = Compile(std::string(c.vertexShader) + (c.shaderModel3 ? sm3Tail : fx5Tail),
                                        c.shaderModel3 ? Dialect::ShaderModel3 : Dialect::Effects5);
        EXPECT_FALSE(r.effect);
        EXPECT_NE(r.errors.find(c.expected), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("parameters of the entry point 'VS' need names"), std::string::npos) << r.errors;
    }
    // Nor can an entry point return an object.
    const std::string buffer = "RWStructuredBuffer<float> values;\n"
                               "[numthreads(8, 1, 1)]\nRWStructuredBuffer<float> CS(uint3 id : SV_DispatchThreadID) { return values; }\n"
                               "technique11 T { pass P { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    const CompileResult returnsBuffer = Compile(buffer);
    EXPECT_FALSE(returnsBuffer.effect);
    EXPECT_EQ(returnsBuffer.errors.compare(0, 9, "bad.fx(3,"), 0) << returnsBuffer.errors;
    EXPECT_NE(returnsBuffer.errors.find("error X3502: 'CS': an entry point cannot return 'RWStructuredBuffer'"), std::string::npos)
        << returnsBuffer.errors;
    // A single shader's entry point too.
    Compiler compiler;
    const std::string shader = "void VS(out float4 p : POSITION, out float) { p = 0; }\n";
    const CompileResult single = compiler.CompileShader(shader.c_str(), shader.size(), "bad.fx", {}, "VS", "vs_3_0");
    EXPECT_FALSE(single.effect);
    EXPECT_NE(single.errors.find("bad.fx(1,34): error X3000"), std::string::npos) << single.errors;

    const Case accepted[] = {
        {"named parameters of every form",
         "struct V { float4 p : POSITION; };\nfloat4 VS(in V v, vector<float, 2> uv : TEXCOORD0, out float fog : FOG) "
         ": SV_Position { fog = uv.x; return v.p; }\n",
         false, ""},
        {"other functions may leave names out",
         "float Twice(float, float x) { return 2 * x; }\nfloat4 VS(float4 p : POSITION) : SV_Position { return p * Twice(0, 1); }\n",
         false, ""},
        {"an empty list spelled void", "float4 VS(void) : POSITION { return 0; }\n", true, ""},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.what);
        const CompileResult r = Compile(std::string(c.vertexShader) + (c.shaderModel3 ? sm3Tail : fx5Tail),
                                        c.shaderModel3 ? Dialect::ShaderModel3 : Dialect::Effects5);
        EXPECT_TRUE(r.effect) << r.errors;
    }
}

// A postfix ++ or -- of something that is no variable the shader may change, used as a value (a
// return value, an argument, an operand), crashed the HLSL front end; such operands are refused
// with the compiler's messages, wherever they stand. Increments of variables stay fine.
TEST(MalformedEffect, IncrementsOfWhatIsNoVariableAreRefused)
{
    const std::string head = "float4 g;\nstatic float4 s;\nstatic const float4 k = 1;\nstruct S { float4 m; };\n"
                             "Texture2D t;\nfloat4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                             "float4 PS(float4 a : TEXCOORD0) : SV_Target {\n";
    const std::string tail = "\n}\ntechnique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); "
                             "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    struct Case {
        const char* body;      // on line 8
        const char* expected;  // code and text (the column is the preprocessed text's)
    };
    const Case refused[] = {
        {"return zz--;", "error X3004: undeclared identifier 'zz'"},
        {"return mul(zz--, 1);", "error X3004: undeclared identifier 'zz'"},
        {"return zz.x++ + 1;", "error X3004: undeclared identifier 'zz'"},
        {"return --zz;", "error X3004: undeclared identifier 'zz'"},
        {"zz++; return 0;", "error X3004: undeclared identifier 'zz'"},
        {"{ float4 q = a; } return q--;", "error X3004: undeclared identifier 'q'"},
        {"return float--1;", "error X3000: syntax error: unexpected token '--'"},
        {"return S++;", "error X3000: syntax error: unexpected token '++'"},
        {"return 5--;", "error X3025: l-value specifies const object"},
        {"return true--;", "error X3025: l-value specifies const object"},
        {"return (a + 1)--;", "error X3025: l-value specifies const object"},
        {"return float4(a)--;", "error X3025: l-value specifies const object"},
        {"return PS(a)--;", "error X3025: l-value specifies const object"},
        {"return PS--;", "error X3025: l-value specifies const object"},
        {"return a++--;", "error X3025: l-value specifies const object"},
        {"return (a++)--;", "error X3025: l-value specifies const object"},
        {"return k--;", "error X3025: l-value specifies const object"},
        {"const float4 c = a; return c--;", "error X3025: l-value specifies const object"},
        {"return g--;", "error X3025: global variables are implicitly constant"},
        {"return a + g.x++;", "error X3025: global variables are implicitly constant"},
        {"return t--;", "error X3022: scalar, vector, or matrix expected"},
        {"S v = (S)0; return v--.m;", "error X3022: scalar, vector, or matrix expected"},
        {"S v = (S)0; return v.n--;", "error X3018: invalid subscript 'n'"},
        {"S v[2] = (S[2])0; return max(v[1].m.x, v[0].mm--);", "error X3018: invalid subscript 'mm'"},
        {"bool b = true; return max(b++, 1);", "error X3020: type mismatch"},
        {"bool2 b = true; float x = b.x--; return x;", "error X3020: type mismatch"},
        {"bool b[2] = { true, true }; b[0]--; return 0;", "error X3020: type mismatch"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.body);
        ExpectRefused(head + c.body + tail, c.expected, "bad.fx(8,");
    }
    const char* const accepted[] = {
        "float4 v = a; return v++ + v-- + --v + ++v;",
        "int i = 0; if (a.x > 0) ++i; float4 v = a; v.x += (float)++i; v.y += (i)++; return v + i--;",
        "float4 v = a; for (int i = 0, j = 1; i < 3; i++, j++) v += i + j; return v;",
        "float4 b = a, c = a * 2; return b-- + c--;",
        "S v; v.m = a; float4 w[2] = { a, a }; return v.m-- + (v.m).x++ + w[1]-- + w[0].xy++.x;",
        "s = a; return s++;",
        "float4 g = a; return g++;",
        "return a--;",
        "float4 v = a; return (v)++;",
    };
    ExpectAccepted(head, accepted, tail);
    // Writable buffers are globals that shaders change.
    const std::string compute = "RWStructuredBuffer<uint> counts;\nRWStructuredBuffer<uint2> pairs;\n"
                                "[numthreads(1, 1, 1)] void CS() { uint n = counts[0]++; counts[1] = n + counts[2]-- + pairs[0].x++; }\n"
                                "technique11 T { pass P { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    const CompileResult r = Compile(compute);
    EXPECT_TRUE(r.effect) << r.errors;
}

// A parameter's array size naming what is not declared (or another parameter) crashed the HLSL
// front end once the name was parenthesised, indexed or had a member.
TEST(MalformedEffect, ParameterArraySizesNameConstants)
{
    const std::string tail = "float4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                             "float4 PS() : SV_Target { float4 v[2] = { 1, 2 }; return Sum(v); }\n"
                             "technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); "
                             "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    struct Case {
        const char* function;  // on line 1
        const char* expected;
    };
    const Case refused[] = {
        {"float4 Sum(float4 v[id.x]) { return v[0]; }\n", "bad.fx(1,21): error X3004: undeclared identifier 'id'"},
        {"float4 Sum(float4 v[1 + (id)]) { return v[0]; }\n", "error X3004: undeclared identifier 'id'"},
        {"float4 Sum(float4 v[id[0]]) { return v[0]; }\n", "error X3004: undeclared identifier 'id'"},
        {"float4 Sum(float4 w[2], float4 v[w.x]) { return v[0]; }\n", "error X3058"},
        {"float4 Sum(float4 v[0x7FFFFFFF]) { return v[0]; }\n", "bad.fx(1,20): error X3059: array dimension of 'v' must be 1 to 4096"},
        {"float4 Sum(float4 v[1 - 2]) { return v[0]; }\n", "bad.fx(1,20): error X3059: array dimension of 'v' must be 1 to 4096"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.function);
        ExpectRefused(c.function + tail, c.expected);
    }
    const CompileResult constant =
        Compile("static const int N = 1;\nfloat4 Sum(float4 v[N * (1 + 1)]) { return v[0] + v[1]; }\n" + tail);
    EXPECT_TRUE(constant.effect) << constant.errors;
}

// Arrays declared in a function: a size below one with an initialiser aborted the HLSL front end,
// and a huge one with an initialiser exhausted its memory.
TEST(MalformedEffect, LocalArraySizesAreChecked)
{
    const std::string head = "float4 VS(float4 p : POSITION) : SV_Position { return p; }\nfloat4 PS() : SV_Target {\n";
    const std::string tail = "\n}\ntechnique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); "
                             "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    struct Case {
        const char* body;  // on line 3
        const char* expected;
    };
    const Case refused[] = {
        {"const float2 c[ - 4] = { float2(1, 1), float2(1, 1) }; return c[0].xyxy;",
         "bad.fx(3,15): error X3059: array dimension of 'c' must be greater than zero"},
        {"float c[2][1 - 2] = { 1 }; return 0;", "bad.fx(3,11): error X3059: array dimension of 'c' must be greater than zero"},
        {"float a = 1, c[0]; return a;", "bad.fx(3,15): error X3059: array dimension of 'c' must be greater than zero"},
        {"float c[100000000] = { 1 }; return c[0];", "bad.fx(3,8): error X3059: array dimension of 'c' exceeds 4096 elements"},
        {"float c[4096][2] = { 1 }; return c[0][0];", "bad.fx(3,8): error X3059: array dimension of 'c' exceeds 4096 elements"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.body);
        ExpectRefused(head + c.body + tail, c.expected);
    }
    const char* const accepted[] = {
        "float c[2] = { 1, 2 }; float d[] = { 3, 4 }; return c[1] + d[0];",
        "static const int N = 2; float c[N - 1] = { 1 }; return c[0];",
        "float c[4096] = { 1 }; return c[0];",
    };
    ExpectAccepted(head, accepted, tail);
}

// An unknown name after the `:` of a conditional expression that is returned or passed on crashed
// the HLSL front end.
TEST(MalformedEffect, ConditionalExpressionsNameDeclaredValues)
{
    const std::string head = "static const float4 k = 1;\nfloat4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                             "float4 PS(float4 a : TEXCOORD0) : SV_Target {\n";
    const std::string tail = "\n}\ntechnique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); "
                             "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    const char* const refused[] = {
        "return a.x > 0 ? a : zz;",
        "return max(a, a.x < 0.9 ? float4(1, 0, 0, 0) : zz);",
        "return a.x > 0 ? (a.y > 0 ? a : k) : zz.x;",
    };
    for (const char* body : refused) {
        SCOPED_TRACE(body);
        ExpectRefused(head + body + tail, "error X3004: undeclared identifier 'zz'", "bad.fx(4,");
    }
    const char* const accepted[] = {
        "return a.x > 0 ? a : -a;",
        "float4 b = a * 2; return a.x > 0 ? a.y > 0 ? a : k : b;",
        "return max(a, a.x > 0 ? k : float4(1, 2, 3, 4));",
    };
    ExpectAccepted(head, accepted, tail);
}

// A static variable of a function initialised from a parameter or a local crashed the optimiser
// behind the HLSL front end; constants and globals are fine.
TEST(MalformedEffect, StaticLocalsStartFromConstants)
{
    const std::string head = "float4 g;\nstatic const float4 k = 1;\nfloat4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                             "float4 PS(float4 a : TEXCOORD0) : SV_Target {\n";
    const std::string tail = "\n}\ntechnique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); "
                             "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    struct Case {
        const char* body;  // on line 5
        const char* expected;
    };
    const Case refused[] = {
        {"static float d = length(a); return d;", "error X3058: the initializer of static 'd' must be constant; 'a' is not"},
        {"float4 b = a; static float4 d[2] = { k, b }; return d[0];",
         "error X3058: the initializer of static 'd' must be constant; 'b' is not"},
        {"static float c = 1, d = a.x; return c + d;", "error X3058: the initializer of static 'd' must be constant; 'a' is not"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.body);
        ExpectRefused(head + c.body + tail, c.expected, "bad.fx(5,");
    }
    const char* const accepted[] = {
        "static float4 d = g * k; d += a; return d;",
        "const float4 c = 1; static float4 d = c + length(k); return d;",
    };
    ExpectAccepted(head, accepted, tail);
}

// A byte that starts no token, inside an argument of a conditional expression, crashed the HLSL
// front end (the preprocessor passes it on as text).
TEST(MalformedEffect, IllegalCharactersAreRefused)
{
    const std::string shaders = "float4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                                "float4 PS(float4 a : TEXCOORD0) : SV_Target {\n"
                                "    return max(a, a.x < 0.9 ? float4(1, 0, 0, 0) : float4(0.0, 1.0, 0\xAE" "0, 1));\n}\n"
                                "technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); "
                                "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    const CompileResult r = Compile(shaders);
    EXPECT_FALSE(r.effect);
    EXPECT_NE(r.errors.find("bad.fx(3,"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("error X3000: Illegal character in shader file"), std::string::npos) << r.errors;
    // In a comment it is fine.
    std::string commented = shaders;
    commented.replace(commented.find("0\xAE" "0"), 3, "0.0 /* \xAE */");
    const CompileResult fine = Compile(commented);
    EXPECT_TRUE(fine.effect) << fine.errors;
}

// A variable declared with the name of a type (a struct, or a built-in type after another type)
// crashed the HLSL front end on a later assignment to it or to a member of the struct.
TEST(MalformedEffect, DeclarationsNamedForTypesAreRefused)
{
    const std::string head = "struct VSOut { float4 pos : SV_Position; };\n"
                             "VSOut VS(float4 p : POSITION) { VSOut o; o.pos = p; return o; }\n"
                             "float4 PS(float4 a : TEXCOORD0) : SV_Target {\n";
    const std::string tail = "\n}\ntechnique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); "
                             "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    struct Case {
        const char* body;  // on line 4
        const char* expected;
    };
    const Case refused[] = {
        {"float4x4 VSOut output; output.pos = a; return a;", "bad.fx(4,10): error X3000: syntax error: unexpected token 'VSOut'"},
        {"float4x4 VSOut output; VSOut.x = a.x; return a;", "bad.fx(4,10): error X3000: syntax error: unexpected token 'VSOut'"},
        {"float4 VSOut; VSOut.x = 1; return VSOut;", "bad.fx(4,8): error X3000: syntax error: unexpected token 'VSOut'"},
        {"float4 b = a, VSOut; VSOut.x = 1; return b;", "bad.fx(4,15): error X3000: syntax error: unexpected token 'VSOut'"},
        {"const float float2 = 1; return a;", "bad.fx(4,13): error X3000: syntax error: unexpected token 'float2'"},
        {"{ VSOut Texture2D; } return a;", "bad.fx(4,9): error X3000: syntax error: unexpected token 'Texture2D'"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.body);
        ExpectRefused(head + c.body + tail, c.expected);
    }
    const char* const accepted[] = {
        "VSOut output; output.pos = a; return output.pos;",
        "const float4x4 m = (float4x4)0; float4 b = (float4)m[0] + float4(a); return b + ((VSOut)0).pos;",
        "VSOut o = (VSOut)0, p = VS(a); return a.x > 0 ? float4(o.pos) : p.pos;",
    };
    ExpectAccepted(head, accepted, tail);
}
