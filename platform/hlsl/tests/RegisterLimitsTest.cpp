// The shader model 2/3 class targets: how their constant registers are counted, and the limits the
// compiler refuses beyond (constants, samplers, vertex texture reads, ps_2_0 instruction slots),
// with the real compiler's kind of message.
#include "HLSLCompiler.h"
#include "RegisterLimits.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using hlsl::Compiler;
using hlsl::CompileResult;
using hlsl::Dialect;
using hlsl::Stage;

namespace {

CompileResult Compile(const std::string& text, Dialect dialect, const std::string& name = "limits.fx")
{
    Compiler compiler;
    return compiler.CompileEffect(text.c_str(), text.size(), name, {}, dialect);
}

const hlsl::Program* ProgramOf(const hlsl::Effect& effect, Stage stage)
{
    for (const hlsl::Program& p : effect.programs)
        if (p.stage == stage) return &p;
    return nullptr;
}

std::map<std::string, int> RegistersByName(const hlsl::ShaderUsage& usage)
{
    std::map<std::string, int> out;
    for (const hlsl::ConstantUse& use : usage.constants) out[use.name] = use.registers;
    return out;
}

// A one-pass effect: the vertex and pixel shaders given, compiled for the profiles given.
std::string Sm3Effect(const std::string& globals, const std::string& vsBody, const std::string& psBody,
                      const char* vsProfile = "vs_3_0", const char* psProfile = "ps_3_0")
{
    return globals + "\nfloat4 VS(float4 p : POSITION) : POSITION\n{\n" + vsBody + "\n}\n" +
           "float4 PS(float4 t : TEXCOORD0) : COLOR0\n{\n" + psBody + "\n}\n" +
           "technique T\n{\n    pass P\n    {\n        VertexShader = compile " + vsProfile + " VS();\n" +
           "        PixelShader = compile " + psProfile + " PS();\n    }\n}\n";
}

// The pixel shader reads a texture coordinate: feature level 9 pixel shaders may not read their
// position.
std::string Fx5Effect(const std::string& globals, const std::string& vsBody, const std::string& psBody,
                      const char* vsProfile, const char* psProfile)
{
    return globals + "\nstruct VOut { float4 position : SV_Position; float4 t : TEXCOORD0; };\n" +
           "float4 Displace(float4 p)\n{\n" + vsBody + "\n}\n" +
           "VOut VS(float4 p : POSITION)\n{\n    VOut o;\n    o.position = Displace(p);\n    o.t = p;\n    return o;\n}\n" +
           "float4 PS(float4 position : SV_Position, float4 t : TEXCOORD0) : SV_Target\n{\n" + psBody + "\n}\n" +
           "technique11 T\n{\n    pass P\n    {\n        SetVertexShader(CompileShader(" + vsProfile + ", VS()));\n" +
           "        SetPixelShader(CompileShader(" + psProfile + ", PS()));\n    }\n}\n";
}

// The error for a program of `profile` that takes `used` float registers past its `limit`: the
// compiler's own for pixel shaders and feature level 9, the device's for vs_3_0 (the compiler
// allocates past c255, the device has 256 constants).
std::string ConstantError(const std::string& profile, int used, int limit)
{
    if (profile == "ps_3_0" || profile.rfind("vs_4_0_level_9", 0) == 0)
        return "error X4507: maximum " + profile + " constant register index (" + std::to_string(limit) + ") exceeded";
    if (profile == "vs_3_0")
        return "error X5589: Invalid const register num: " + std::to_string(used - 1) + ". The device has " +
               std::to_string(limit) + " vertex shader constants";
    return "error X5589: Invalid const register num: " + std::to_string(used - 1) + ". Max allowed is " +
           std::to_string(limit - 1);
}

// Reads every element of `name` (n elements) into the result.
std::string SumOf(const std::string& name, int n, const std::string& input)
{
    return "    float4 s = " + input + ";\n    for (int i = 0; i < " + std::to_string(n) + "; ++i) s += " + name +
           "[i] * " + input + ";\n    return s;";
}

} // namespace

// Shader model 1-3 give each scalar, vector and struct member a register, each array element again;
// a matrix one register per column (column_major) or per row (row_major). Constants a program does
// not read cost it nothing. Feature level 9 programs keep shader model 4 packing.
TEST(RegisterLimits, RegistersAreCountedPerMemberPerElementAndOnlyWhereRead)
{
    const std::string globals = "struct Wave { float3 position; float amplitude; float k; };\n"
                                "Wave waves[6];\n"
                                "float2x4 byColumns;\n"
                                "row_major float2x4 byRows;\n"
                                "float scalars[5];\n"
                                "float4 unusedBig[300];\n";
    const std::string ps = "    float4 s = t;\n"
                           "    for (int i = 0; i < 6; ++i) s.xyz += waves[i].position * waves[i].amplitude * waves[i].k;\n"
                           "    s += mul(t.xy, byColumns) + mul(t.zw, byRows);\n"
                           "    for (int j = 0; j < 5; ++j) s.x += scalars[j];\n"
                           "    return s;";
    CompileResult sm3 = Compile(Sm3Effect(globals, "    return p;", ps), Dialect::ShaderModel3);
    ASSERT_TRUE(sm3.effect) << sm3.errors;
    const hlsl::ShaderUsage pixel = hlsl::MeasureProgram(*sm3.effect, *ProgramOf(*sm3.effect, Stage::Pixel));
    const std::map<std::string, int> expected = {{"waves", 18}, {"byColumns", 4}, {"byRows", 2}, {"scalars", 5}};
    EXPECT_EQ(expected, RegistersByName(pixel));
    // The loops index with a value that varies, which a pixel shader compares with every element
    // number (0 to 5, literals): two registers more.
    EXPECT_EQ(29 + 2, pixel.floatRegisters);
    const hlsl::ShaderUsage vertex = hlsl::MeasureProgram(*sm3.effect, *ProgramOf(*sm3.effect, Stage::Vertex));
    EXPECT_EQ(0, vertex.floatRegisters);

    // The same constants in shader model 4 packing (feature level 9): a Wave fills two registers,
    // the five scalars one register each (array elements start registers), the matrices 4 and 2.
    CompileResult level9 = Compile(Fx5Effect(globals, "    return p;", ps, "vs_4_0_level_9_3", "ps_4_0_level_9_3"),
                                   Dialect::Effects5);
    ASSERT_TRUE(level9.effect) << level9.errors;
    const hlsl::ShaderUsage packed = hlsl::MeasureProgram(*level9.effect, *ProgramOf(*level9.effect, Stage::Pixel));
    EXPECT_EQ(12 + 4 + 2 + 5, packed.floatRegisters);
}

// Feature level 9 maps only the registers a program reads, as Microsoft's compiler packs the
// buffer: of a matrix through a float3x3 cast (either side of the product, stored by columns or by
// rows) three, of a product of which two components are used two; a float after an array or a
// matrix shares its last register. Each count is the one in Microsoft's listing
// (ps_4_0_level_9_3, the mapped registers of cb0).
TEST(RegisterLimits, Level9MapsOnlyTheRegistersReadAsTheCompilerPacksThem)
{
    const std::string matrices = "float4x4 M;\nrow_major float4x4 R;\n";
    struct Case {
        std::string globals;
        const char* result;
        int registers;
    };
    const Case cases[] = {
        {matrices, "float4(mul(t.xyz, (float3x3)M), 1)", 3},
        {matrices, "float4(mul((float3x3)M, t.xyz), 1)", 3},
        {matrices, "float4(mul(t.xyz, (float3x3)R), 1)", 3},
        {matrices, "float4(mul((float3x3)R, t.xyz), 1)", 3},
        {matrices, "float4(mul(t.xy, (float2x2)M), 1, 1)", 2},
        {matrices, "mul(t, M).xyyy", 2},
        {matrices, "mul(t, M)", 4},
        // f sits in b[2]'s register (offset 104), and in m's last (offset 108).
        {"float4 a[4];\nfloat2 b[3];\nfloat f;\n", "a[0] + b[2].xyxy + t * f", 2},
        {"float4 a[4];\nfloat3x3 m;\nfloat f;\n", "float4(m[2], 1) + t * f", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.globals + c.result);
        const std::string text = Fx5Effect(c.globals, "    return p;", std::string("    return ") + c.result + ";",
                                           "vs_4_0_level_9_3", "ps_4_0_level_9_3");
        CompileResult r = Compile(text, Dialect::Effects5);
        ASSERT_TRUE(r.effect) << r.errors;
        const hlsl::ShaderUsage usage = hlsl::MeasureProgram(*r.effect, *ProgramOf(*r.effect, Stage::Pixel));
        EXPECT_EQ(c.registers, usage.floatRegisters - usage.literalRegisters);
    }
}

// At and one past each target's limit of float constants; shader model 4 targets are not limited here.
TEST(RegisterLimits, EachTargetTakesItsFloatConstantsAndRefusesOneMore)
{
    struct Case {
        const char* profile;
        Stage stage;
        int limit;  // 0: a size well past the shader model 2/3 limits compiles
        int extra;  // registers the target takes besides the array (level 9 vertex: the position offset)
    };
    const Case cases[] = {
        {"vs_3_0", Stage::Vertex, 256, 0},          {"ps_3_0", Stage::Pixel, 224, 0},
        {"ps_2_0", Stage::Pixel, 32, 0},            {"vs_4_0_level_9_3", Stage::Vertex, 256, 1},
        {"ps_4_0_level_9_3", Stage::Pixel, 32, 0},  {"ps_4_0_level_9_1", Stage::Pixel, 32, 0},
        {"ps_4_0", Stage::Pixel, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string profile = c.profile;
        const bool sm3 = profile.find("_level_9_") == std::string::npos && profile[3] < '4';
        const int fits = c.limit - c.extra;
        for (int n : c.limit ? std::vector<int>{fits, fits + 1} : std::vector<int>{1000}) {
            SCOPED_TRACE(profile + " with " + std::to_string(n) + " registers");
            const std::string globals = "float4 c[" + std::to_string(n) + "];";
            const bool vertex = c.stage == Stage::Vertex;
            const std::string vs = vertex ? SumOf("c", n, "p") : "    return p;";
            // Shader model 2/3 pixel shaders: the last element alone makes the compiler allocate the
            // whole array (an index that varies would also take a literal per element number).
            // Feature level 9 maps only the registers read, all of them for an index that varies.
            const std::string ps = vertex ? "    return t;"
                                 : sm3 ? "    return c[" + std::to_string(n - 1) + "] * t + c[0];"
                                       : SumOf("c", n, "t");
            const char* vsProfile = vertex ? c.profile : sm3 ? "vs_3_0" : profile.find("level_9") != std::string::npos ? "vs_4_0_level_9_3" : "vs_4_0";
            const char* psProfile = vertex ? (sm3 ? "ps_3_0" : "ps_4_0_level_9_3") : c.profile;
            const std::string text = sm3 ? Sm3Effect(globals, vs, ps, vsProfile, psProfile)
                                         : Fx5Effect(globals, vs, ps, vsProfile, psProfile);
            CompileResult r = Compile(text, sm3 ? Dialect::ShaderModel3 : Dialect::Effects5);
            if (c.limit == 0 || n == fits) {
                EXPECT_TRUE(r.effect) << r.errors;
            } else {
                EXPECT_FALSE(r.effect);
                EXPECT_NE(r.errors.find(ConstantError(profile, n + c.extra, c.limit)),
                          std::string::npos)
                    << r.errors;
                EXPECT_NE(r.errors.find("'c'"), std::string::npos) << r.errors;
            }
        }
    }
}

// Each stage counts what it reads: two arrays that fit their own stages compile, the same arrays
// read together by one stage do not, and the message names the file, the pass, the program and the
// array that went past the limit.
TEST(RegisterLimits, OnlyWhatAStageReadsCountsTowardThatStage)
{
    const std::string globals = "float4 vertexOnly[200];\nfloat4 pixelOnly[150];\n";
    CompileResult split = Compile(Sm3Effect(globals, SumOf("vertexOnly", 200, "p"), SumOf("pixelOnly", 150, "t")),
                                  Dialect::ShaderModel3);
    ASSERT_TRUE(split.effect) << split.errors;

    const std::string both = "    float4 s = p;\n"
                             "    for (int i = 0; i < 200; ++i) s += vertexOnly[i] * p;\n"
                             "    for (int j = 0; j < 150; ++j) s += pixelOnly[j] * p;\n"
                             "    return s;";
    CompileResult together = Compile(Sm3Effect(globals, both, SumOf("pixelOnly", 150, "t")), Dialect::ShaderModel3,
                                     "wake.fx");
    ASSERT_FALSE(together.effect);
    // The pass names the vertex shader on line 21 of the generated text.
    EXPECT_NE(together.errors.find("wake.fx(21): " + ConstantError("vs_3_0", 350, 256)),
              std::string::npos)
        << together.errors;
    EXPECT_NE(together.errors.find("VS (vs_3_0)"), std::string::npos) << together.errors;
    EXPECT_NE(together.errors.find("'pixelOnly' takes c200-c349"), std::string::npos) << together.errors;
    EXPECT_EQ(together.errors.find("PS (ps_3_0)"), std::string::npos) << together.errors;
}

// Sampler registers (vs_3_0 has four), texture reads in shader model 2 class vertex shaders, and the
// 64 arithmetic and 32 texture instruction slots of ps_2_0.
TEST(RegisterLimits, SamplersVertexTextureReadsAndPixelShader2InstructionSlots)
{
    std::string samplers;
    std::string reads = "    float4 s = p;\n";
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        samplers += "texture t" + n + ";\nsampler2D s" + n + " = sampler_state { Texture = <t" + n + ">; };\n";
        reads += "    s += tex2Dlod(s" + n + ", float4(p.xy * " + n + ".5, 0, 0));\n";
    }
    const std::string four = reads.substr(0, reads.rfind("    s += ")) + "    return s;";
    CompileResult fits = Compile(Sm3Effect(samplers, four, "    return t;"), Dialect::ShaderModel3);
    EXPECT_TRUE(fits.effect) << fits.errors;
    CompileResult five = Compile(Sm3Effect(samplers, reads + "    return s;", "    return t;"), Dialect::ShaderModel3);
    EXPECT_FALSE(five.effect);
    EXPECT_NE(five.errors.find("error X4510: maximum number of samplers exceeded. vs_3_0 target can have a maximum of 4 samplers"),
              std::string::npos)
        << five.errors;
    EXPECT_NE(five.errors.find("'s4' would take s4"), std::string::npos) << five.errors;

    // Feature level 9 vertex shaders (and vs_2_0) sample no texture; the pixel stage and shader
    // model 4 vertex stages may.
    const std::string texture = "Texture2D tex;\nSamplerState smp;\n";
    const std::string sampleLevel = "    return p + tex.SampleLevel(smp, p.xy, 0);";
    CompileResult level9 = Compile(Fx5Effect(texture, sampleLevel, "    return tex.Sample(smp, t.xy);",
                                             "vs_4_0_level_9_3", "ps_4_0_level_9_3"),
                                   Dialect::Effects5);
    EXPECT_FALSE(level9.effect);
    EXPECT_NE(level9.errors.find("error X4532: cannot map expression to vs_4_0_level_9_3 instruction set"),
              std::string::npos)
        << level9.errors;
    CompileResult level9Pixel = Compile(Fx5Effect(texture, "    return p;", "    return tex.Sample(smp, t.xy);",
                                                  "vs_4_0_level_9_3", "ps_4_0_level_9_3"),
                                        Dialect::Effects5);
    EXPECT_TRUE(level9Pixel.effect) << level9Pixel.errors;
    CompileResult sm4 = Compile(Fx5Effect(texture, sampleLevel, "    return t;", "vs_4_0", "ps_4_0"), Dialect::Effects5);
    EXPECT_TRUE(sm4.effect) << sm4.errors;
    CompileResult vs20 = Compile(Sm3Effect("texture t0;\nsampler2D s0 = sampler_state { Texture = <t0>; };\n",
                                           "    return tex2Dlod(s0, float4(p.xy, 0, 0));", "    return t;", "vs_2_0"),
                                 Dialect::ShaderModel3);
    EXPECT_FALSE(vs20.effect);
    EXPECT_NE(vs20.errors.find("X4532"), std::string::npos) << vs20.errors;

    // ps_2_0: each sine takes eight slots (sincos), so twelve of them pass the 64 arithmetic slots;
    // 33 texture reads pass the 32 texture slots. A few of each fit.
    auto sines = [](int n) {
        std::string body = "    float4 s = t;\n";
        for (int i = 0; i < n; ++i) body += "    s = sin(s * " + std::to_string(i + 2) + ".0);\n";
        return body + "    return s;";
    };
    auto lookups = [](int n) {
        std::string body = "    float4 s = t;\n";
        for (int i = 0; i < n; ++i) body += "    s += tex2D(s0, t.xy * " + std::to_string(i + 2) + ".0);\n";
        return body + "    return s;";
    };
    const std::string oneSampler = "texture t0;\nsampler2D s0 = sampler_state { Texture = <t0>; };\n";
    struct SlotCase {
        std::string body;
        const char* error;  // nullptr: compiles
    };
    const SlotCase slotCases[] = {
        {sines(4), nullptr},
        {sines(12), "error X5608: Compiled shader code uses too many arithmetic instruction slots"},
        {lookups(8), nullptr},
        {lookups(33), "error X5609: Compiled shader code uses too many texture instruction slots (33). Max. allowed "
                      "by the target (ps_2_0) is 32."},
    };
    for (const SlotCase& c : slotCases) {
        CompileResult r = Compile(Sm3Effect(oneSampler, "    return p;", c.body, "vs_3_0", "ps_2_0"), Dialect::ShaderModel3);
        if (!c.error) {
            EXPECT_TRUE(r.effect) << r.errors;
        } else {
            EXPECT_FALSE(r.effect);
            EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
        }
    }
    // The same long shader is fine for ps_3_0.
    CompileResult ps30 = Compile(Sm3Effect(oneSampler, "    return p;", sines(12)), Dialect::ShaderModel3);
    EXPECT_TRUE(ps30.effect) << ps30.errors;
}

// Literal values take float constant registers too, four to a register, from the same limit as
// the variables: a program whose variables fill all but four registers fits with sixteen distinct
// literals and not with seventeen. In pixel shaders 0, 1 and the negation of a value already
// counted come free and the components of a vector literal count like scalars; vertex shaders
// keep negations apart and a vector they read whole in a register of its own (Microsoft's
// compiler puts the vs_3_0 program with them past c255).
TEST(RegisterLimits, LiteralValuesShareTheFloatConstantRegisters)
{
    // Each step multiplies by one literal; adding the input between steps keeps the optimiser
    // from folding two literals into one.
    auto steps = [](int literals, const std::string& input, const std::string& extra) {
        std::string body = "    float4 s = " + input + ";\n";
        for (int i = 0; i < literals; ++i) body += "    s = s * " + std::to_string(i + 2) + ".5 + " + input + ";\n";
        return body + extra;
    };
    auto free = [](const std::string& input) {
        return "    s = s * -2.5 + " + input + ";\n    s = s * -1.0 + " + input + ";\n    s = s * 0.0 + s.yzwx;\n";
    };
    struct Case {
        const char* profile;
        Stage stage;
        int variables;  // registers of the array the program reads
        int literals;   // distinct literal values (besides the free ones)
        bool freeOnes;  // also uses 0, 1, -1 and the negation of the first value
        bool vector;    // also uses float4(2.5, 3.5, 4.5, 5.5), values already counted
        int limit;      // 0: fits
    };
    const Case cases[] = {
        {"ps_2_0", Stage::Pixel, 28, 16, true, true, 0},
        {"ps_2_0", Stage::Pixel, 28, 17, false, false, 32},
        {"ps_2_0", Stage::Pixel, 29, 13, false, false, 32},
        {"ps_4_0_level_9_3", Stage::Pixel, 28, 16, true, false, 0},
        {"ps_4_0_level_9_3", Stage::Pixel, 28, 17, false, false, 32},
        {"vs_3_0", Stage::Vertex, 252, 16, false, false, 0},
        {"vs_3_0", Stage::Vertex, 252, 17, false, false, 256},
    };
    for (const Case& c : cases) {
        const std::string profile = c.profile;
        SCOPED_TRACE(profile + " with " + std::to_string(c.variables) + " registers and " +
                     std::to_string(c.literals) + " literals");
        const bool vertex = c.stage == Stage::Vertex;
        const bool level9 = profile.find("level_9") != std::string::npos;
        const std::string input = vertex ? "p" : "t";
        std::string extra = (c.freeOnes ? free(input) : std::string()) +
                            (c.vector ? "    s = s * float4(2.5, 3.5, 4.5, 5.5) + " + input + ";\n" : "");
        // Feature level 9 maps only the registers read: a loop reads them all.
        std::string reads = vertex || level9 ? SumOf("c", c.variables, input)
                                             : "    return s * c[" + std::to_string(c.variables - 1) + "] + c[0];";
        if (vertex || level9) reads.replace(reads.find("float4 s = " + input + ";"), 13, "s += " + input + ";");
        const std::string body = steps(c.literals, input, extra) + reads;
        const std::string globals = "float4 c[" + std::to_string(c.variables) + "];";
        const std::string text = level9 ? Fx5Effect(globals, "    return p;", body, "vs_4_0_level_9_3", c.profile)
                                 : vertex ? Sm3Effect(globals, body, "    return t;", c.profile, "ps_3_0")
                                          : Sm3Effect(globals, "    return p;", body, "vs_3_0", c.profile);
        CompileResult r = Compile(text, level9 ? Dialect::Effects5 : Dialect::ShaderModel3);
        if (c.limit == 0) {
            ASSERT_TRUE(r.effect) << r.errors;
            const hlsl::ShaderUsage usage = hlsl::MeasureProgram(*r.effect, *ProgramOf(*r.effect, c.stage));
            EXPECT_EQ(4, usage.literalRegisters);
            EXPECT_EQ(c.variables + 4, usage.floatRegisters);
        } else {
            EXPECT_FALSE(r.effect);
            const int used = c.variables + (c.literals + 3) / 4;
            EXPECT_NE(r.errors.find(ConstantError(profile, used, c.limit)),
                      std::string::npos)
                << r.errors;
            EXPECT_NE(r.errors.find("literal constants take " + std::to_string((c.literals + 3) / 4) + " registers"),
                      std::string::npos)
                << r.errors;
        }
    }
}

namespace {

// A vertex shader whose position is written by `body` (locals: o, an Out with p : SV_Position and
// t : TEXCOORD0, and the input p; n and depthOffset are constants).
std::string PositionShader(const std::string& helpers, const std::string& body)
{
    return "cbuffer PerFrame { float depthOffset; int n; };\n"
           "struct Out { float4 p : SV_Position; float4 t : TEXCOORD0; };\n" +
           helpers + "\nOut Main(float4 p : POSITION)\n{\n    Out o;\n    o.t = p;\n" + body + "\n    return o;\n}\n";
}

} // namespace

// Preferring flow control (as the library compiles its effects), Microsoft's compiler keeps an `if`
// without an attribute as a branch and refuses a vertex shader whose SV_Position one of its paths
// leaves unwritten (X4580); without that flag it flattens the branch and accepts. A loop's
// variables it takes for written, even when the loop may not run. Each verdict below is the one
// Microsoft's compiler gave (d3dcompiler_47, vs_5_0 and vs_4_0_level_9_3).
TEST(RegisterLimits, PositionUnwrittenOnAPathIsRefusedWhenFlowControlIsPreferred)
{
    struct Case {
        const char* name;
        std::string helpers;
        std::string body;
        bool acceptedPreferringFlowControl;
        bool acceptedOtherwise;
    };
    const Case cases[] = {
        {"if without else", "", "    if (p.x > 0) o.p = p;", false, true},
        {"if without else on a constant", "", "    if (depthOffset < 1e30) o.p = p * depthOffset;", false, true},
        {"one component under an if", "", "    o.p.xyz = p.xyz;\n    if (p.y > 0) o.p.w = 3;", false, true},
        {"written by a function that may not", "void SetPosition(inout Out o, float4 p) { if (p.x > 0) o.p = p; }",
         "    SetPosition(o, p);", false, true},
        {"else if without a last else", "", "    if (p.x > 0) o.p = p;\n    else if (p.y > 0) o.p = -p;", false, true},
        {"early return", "", "    if (p.x > 0) return o;\n    o.p = p;", false, false},
        {"switch without default", "", "    switch (n) { case 0: o.p = p; break; case 1: o.p = -p; break; }", false,
         false},
        {"both branches written", "", "    if (p.x > 0) o.p = p; else o.p = -p;", true, true},
        {"else if with a last else", "", "    if (p.x > 0) o.p = p;\n    else if (p.y > 0) o.p = -p;\n    else o.p = 0;",
         true, true},
        {"flattened if without else", "", "    [flatten] if (p.x > 0) o.p = p;", true, true},
        {"written before, overwritten under an if", "", "    o.p = p;\n    if (p.x > 0) o.p = -p;", true, true},
        {"written in a loop that may not run", "", "    for (int i = 0; i < n; ++i) o.p = p * i;", true, true},
        {"written in a while loop", "", "    int i = 0;\n    while (i < n) { o.p = p * i; ++i; }", true, true},
    };
    for (const Case& c : cases) {
        const std::string text = PositionShader(c.helpers, c.body);
        for (const char* profile : {"vs_5_0", "vs_4_0_level_9_3"}) {
            if (std::string(profile) != "vs_5_0" && std::string(c.name).find("switch") != std::string::npos)
                continue;  // feature level 9 has no switch
            for (const bool prefer : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + ", " + profile + (prefer ? ", preferring flow control" : ""));
                Compiler compiler;
                const CompileResult r = compiler.CompileShader(text.c_str(), text.size(), "position.hlsl", {}, "Main",
                                                               profile, prefer ? hlsl::kPreferFlowControl : 0u);
                const bool expected = prefer ? c.acceptedPreferringFlowControl : c.acceptedOtherwise;
                EXPECT_EQ(expected, r.effect != nullptr) << r.errors;
                if (!expected) {
                    EXPECT_NE(r.errors.find("error X4580: Output variable Main contains a system-interpreted value "
                                            "(SV_Position) which must be written in every execution path"),
                              std::string::npos)
                        << r.errors;
                }
            }
        }
    }
}

// The effect a family compiles, with its position set under one condition: every compile of it
// preferring flow control is refused, as Microsoft refuses it, and the stand-in device does not
// get an effect to draw.
TEST(RegisterLimits, EffectWithAConditionalPositionIsRefused)
{
    const std::string text = R"(cbuffer PerFrame { float4x4 mvp; float depthOffset; };
struct VSOut { float4 position : SV_Position; float4 tex : TEXCOORD0; };
VSOut VS(float4 p : POSITION)
{
    VSOut output;
    float4 clip = mul(p, mvp);
    output.tex = p;
#ifdef FAULT
    if (depthOffset < 1e30) output.position = clip;
#else
    output.position = clip;
    if (depthOffset < 1e30) output.position.z += depthOffset;
#endif
    return output;
}
float4 PS(VSOut i) : SV_Target { return i.tex; }
technique11 T { pass P { SetVertexShader(CompileShader(VS_PROFILE, VS())); SetPixelShader(CompileShader(PS_PROFILE, PS())); } }
)";
    const unsigned flags = hlsl::kPreferFlowControl | (1u << 15);  // and D3DCOMPILE_OPTIMIZATION_LEVEL3
    for (const char* level : {"5_0", "4_0_level_9_1"}) {
        for (const bool fault : {false, true}) {
            SCOPED_TRACE(std::string(level) + (fault ? ", position set under a condition" : ", position always set"));
            std::vector<hlsl::Macro> macros = {{"VS_PROFILE", std::string("vs_") + level},
                                               {"PS_PROFILE", std::string("ps_") + level}};
            if (fault) macros.push_back({"FAULT", "1"});
            Compiler compiler;
            const CompileResult r =
                compiler.CompileEffect(text.c_str(), text.size(), "ocean.fx", macros, Dialect::Effects5, flags);
            EXPECT_EQ(!fault, r.effect != nullptr) << r.errors;
            if (fault) {
                EXPECT_NE(r.errors.find("error X4580"), std::string::npos) << r.errors;
            }
        }
    }
}

// What the stand-in counts for programs of the shipped effects never falls below what Microsoft's
// compiler counted for them (d3dcompiler_47, as the families compile them: fx_2_0 with flags 0x400,
// fx_5_0 with 0x8400), and stays within the limit where Microsoft's compiler accepts. The figures
// are those of its listings; the effect check (tools/scripts/check-effects.sh) measures them all
// again.
TEST(RegisterLimits, ShippedProgramsAreCountedNoLowerThanMicrosoftsCompiler)
{
    const std::string level9 = "DX10LEVEL9=1;PS30=1;MAX_KELVIN_WAKES=25;MAX_CIRCULAR_WAVES=25;MAX_PROP_WASHES=25";
    const std::string dx9 = "DX9=1;PS30=1;VS30=1;MAX_KELVIN_WAKES=25;MAX_CIRCULAR_WAVES=25;MAX_PROP_WASHES=25";
    const std::string dx9ps2 = "DX9=1;VS30=1;MAX_KELVIN_WAKES=25;MAX_CIRCULAR_WAVES=25;MAX_PROP_WASHES=25";
    struct Case {
        const char* effect;
        std::string macros;
        const char* profile;
        int highestConstant;  // Microsoft's
        int slots;            // Microsoft's; -1: not compared (no slot limit)
        int slotLimit;        // 0: none
    };
    const Case cases[] = {
        // At the level 9 vertex limit of 256 slots: the kept loop, its break and the address
        // register loads of the indexed waves were not counted (253).
        {"ellipsoid-gerstner", level9, "vs_4_0_level_9_3", 162, 256, 256},
        // sincos reads two registers of constants in shader model 2 (counted two short before).
        {"flat-fft", level9, "vs_4_0_level_9_3", 128, 191, 256},
        // The branches the compiler keeps (if, else, endif: five slots each), the movs of outputs
        // and of constants into joins (213 and 131 were counted).
        {"flat-gerstner", level9, "vs_4_0_level_9_3", 162, 221, 256},
        {"ellipsoid-fft-patch", level9, "vs_4_0_level_9_3", 127, 137, 256},
        // The FFT pixel programs at the level 9 limit, c31: the environment map's matrix, read
        // through a float3x3 cast, maps three registers (four were counted, and the effect refused).
        {"flat-fft", level9, "ps_4_0_level_9_3", 31, 325, 512},
        {"ellipsoid-fft-patch", level9, "ps_4_0_level_9_3", 31, 325, 512},
        // The largest circular-wave array level 9 holds (71, every option on): Microsoft's compiler
        // maps up to c245 and places the literals up to c254; the registers after each array
        // were counted one further (c256, refused).
        {"flat-gerstner",
         "DX10LEVEL9=1;PS30=1;MAX_KELVIN_WAKES=25;MAX_CIRCULAR_WAVES=71;MAX_PROP_WASHES=25;PROPELLER_WASH=1;"
         "KELVIN_WAKES=1;HDR=1;BREAKING_WAVES=1",
         "vs_4_0_level_9_3", 254, -1, 0},
        // A vertex literal vector in a register of its own (one short before).
        {"particle", dx9, "vs_3_0", 21, -1, 0},
        // ps_2_0 writes its colour with a mov of its own (one slot short before).
        {"particle", dx9ps2, "ps_2_0", -1, 3, 64},
        // The Kelvin and breaking wave lists, near the device's c255.
        {"flat-fft", dx9 + ";KELVIN_WAKES=1;BREAKING_WAVES=1", "vs_3_0", 248, -1, 0},
        // At the level 9 pixel limit, c31: the environment map's matrix, read through a float3x3
        // cast, is mapped three registers deep (four were counted, and the effect refused).
        {"flat-fft", level9, "ps_4_0_level_9_3", 31, 325, 512},
        {"ellipsoid-fft-patch", level9 + ";KELVIN_WAKES=1", "ps_4_0_level_9_3", 31, 325, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " " + c.profile + " " + c.macros);
        const std::string path = std::string(WAVORA_RESOURCES_DIR) + c.effect + ".fx";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::ostringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        std::vector<hlsl::Macro> macros;
        std::istringstream items(c.macros);
        std::string item;
        while (std::getline(items, item, ';')) {
            const std::size_t eq = item.find('=');
            macros.push_back({item.substr(0, eq), item.substr(eq + 1)});
        }
        const bool fx5 = std::string(c.profile).find("level_9") != std::string::npos;
        Compiler compiler;
        const CompileResult r = compiler.CompileEffect(source.c_str(), source.size(), path, macros,
                                                       fx5 ? Dialect::Effects5 : Dialect::ShaderModel3,
                                                       hlsl::kPreferFlowControl | (fx5 ? 1u << 15 : 0u));
        ASSERT_TRUE(r.effect) << r.errors;
        int found = 0;
        for (const hlsl::Program& program : r.effect->programs) {
            if (program.profile != c.profile) continue;
            ++found;
            const hlsl::ProgramCount count = hlsl::CountOf(program, hlsl::MeasureProgram(*r.effect, program));
            EXPECT_GE(count.highestConstant, c.highestConstant) << program.entry;
            if (std::string(c.profile) == "vs_3_0") {
                EXPECT_LE(count.highestConstant, 255) << program.entry;
            }
            if (std::string(c.profile).rfind("ps_4_0_level_9", 0) == 0) {
                EXPECT_LE(count.highestConstant, 31) << program.entry;
            }
            if (c.slots >= 0) {
                EXPECT_GE(count.slots, c.slots) << program.entry;
                EXPECT_LE(count.slots, c.slotLimit) << program.entry;
            }
        }
        EXPECT_GT(found, 0);
    }
}
