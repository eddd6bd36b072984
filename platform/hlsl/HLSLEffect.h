// The compiled form of an effect file (.fx) in either dialect: shader model 3 effects
// (`technique`/`pass`, `VertexShader = compile vs_3_0 F();`, `sampler_state`, `texture`) and
// fx_5_0 effects (`technique11`, `SetVertexShader(CompileShader(vs_5_0, F()))`, cbuffers,
// Texture2D, SamplerState and state objects).
//
// An Effect lists every variable the source declares, used or not, with its constant-buffer
// layout (HLSL packing), its default value and its annotations; the techniques with their passes
// and state assignments; and one Program per referenced entry point, translated to GLSL 4.30
// with the bindings the GPU executor needs.
//
// Layout conventions:
//   - Every top-level non-static variable outside a cbuffer lives in the cbuffer "$Globals"
//     (always constant buffer 0 when the effect has any such variable).
//   - Constant buffer i of the effect is bound at uniform-block binding i in every program.
//   - Matrices keep HLSL packing in the constant bytes: column_major (the default) stores each
//     column in one 16-byte register, row_major each row. WriteMatrix takes 16 floats row by row
//     (the order of `mul(v, M)` maths) and stores them as the variable declares.
#ifndef WAVORA_PLATFORM_HLSL_EFFECT_H
#define WAVORA_PLATFORM_HLSL_EFFECT_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hlsl {

struct Macro {
    std::string name;
    std::string definition;  // "" defines the name as 1
};

enum class Stage { Vertex, Pixel, Geometry, Hull, Domain, Compute };
const char* StageName(Stage stage);

enum class ScalarType { Float, Int, UInt, Bool };

// What kind of thing a variable is.
enum class VariableClass {
    Scalar,
    Vector,
    Matrix,
    Struct,
    Texture,          // texture, Texture1D/2D/3D/Cube(+Array), Buffer
    Sampler,          // sampler, sampler2D..., SamplerState, SamplerComparisonState
    RWResource,       // RWTexture*, RWBuffer, (RW)StructuredBuffer, ByteAddressBuffer
    BlendState,
    DepthStencilState,
    RasterizerState,
    String
};

struct Annotation {
    std::string type;   // "string", "float", "int", ...
    std::string name;
    std::string value;  // the initialiser's text; strings without their quotes
};

// One `Name = Value;` (SM3 passes, sampler_state, state objects) or `SetXxx(args);` (fx_5_0
// passes). `index` holds the text between brackets for indexed states (RenderTargetWriteMask[0]).
struct StateAssignment {
    std::string name;
    std::string index;
    std::string value;  // the right-hand side, or the argument list of SetXxx, as written
    int line = 0;
};

struct Variable {
    std::string name;
    std::string typeName;          // as written: "float4", "CircularWave", "Texture2D", ...
    VariableClass kind = VariableClass::Scalar;
    ScalarType scalar = ScalarType::Float;
    int rows = 1;                  // 1 for scalars and vectors
    int columns = 1;               // vector size, or matrix columns
    bool rowMajor = false;         // matrices only
    int arraySize = 0;             // 0: not an array
    std::string semantic;          // ": NAME", upper case as written
    std::string registerName;      // ": register(x)" contents
    std::vector<Annotation> annotations;
    std::vector<Variable> members;  // struct members, offsets relative to the struct
    std::vector<StateAssignment> states;  // sampler_state / state-object body
    std::string defaultText;       // initialiser text, "" when none
    std::vector<double> defaultValues;  // flattened numeric initialiser, when there is one

    // Layout in its constant buffer (numeric classes only).
    int cbuffer = -1;
    std::uint32_t offset = 0;      // bytes from the start of the cbuffer (or of the struct)
    std::uint32_t size = 0;        // bytes spanned, last element included
    std::uint32_t elementSize = 0; // bytes of one element
    std::uint32_t stride = 0;      // bytes between array elements (16-byte aligned)
    int line = 0;

    bool IsNumeric() const
    {
        return kind == VariableClass::Scalar || kind == VariableClass::Vector ||
               kind == VariableClass::Matrix || kind == VariableClass::Struct;
    }
};

struct ConstantBuffer {
    std::string name;            // "$Globals" for the loose globals
    std::uint32_t size = 0;      // bytes, rounded up to 16
    std::vector<int> variables;  // indices into Effect::variables
    std::vector<std::uint8_t> defaults;  // initial contents with the declared defaults
};

// A texture/sampler pair that a program samples through one GL texture unit. Units are numbered
// across the effect: a pair has the same unit in every program.
struct SamplerBinding {
    int unit = 0;
    std::string texture;  // texture variable (fx_5_0), or the texture of the sampler_state
    std::string sampler;  // sampler variable; "" for plain loads
};

struct ResourceBinding {
    int binding = 0;
    std::string name;
    bool image = false;   // RWTexture: an image unit; otherwise a shader storage buffer
    bool readOnly = false;
};

struct StageInput {
    std::string semantic;  // upper case with its index: "POSITION0", "TEXCOORD1"
    std::string glslName;  // the input's name in Program::glsl
    int location = 0;
    int components = 4;
    ScalarType scalar = ScalarType::Float;
};

struct Program {
    Stage stage = Stage::Vertex;
    std::string entry;
    std::string profile;     // "vs_5_0", "ps_3_0", ...
    std::vector<std::uint32_t> spirv;
    std::string glsl;        // GLSL 4.30 core
    std::vector<int> constantBuffers;    // effect cbuffer indices this program reads
    std::vector<SamplerBinding> samplers;
    std::vector<ResourceBinding> resources;
    std::vector<StageInput> inputs;      // stage inputs by semantic (vertex attributes, varyings)
    bool writesPointSize = false;
    int threadGroup[3] = {1, 1, 1};      // compute shaders
    std::string earlyReturn;             // shader model 4+ vertex shaders: a function called that
                                         // returns early (see EarlyReturnFunction), or ""
    bool positionUnsetOnABranch = false; // shader model 4+ vertex shaders compiled preferring flow
                                         // control: a branch without an attribute leaves the
                                         // position unwritten on one of its paths
    int declaredInputRegisters = -1;     // input registers of the entry point's declared parameters
                                         // (read or not), as feature level 9 counts them; -1 unknown
};

struct Pass {
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<StateAssignment> states;  // every assignment except the shader ones
    int programs[6] = {-1, -1, -1, -1, -1, -1};  // by Stage; -1 none (or explicit NULL)
    bool setsStage[6] = {false, false, false, false, false, false};  // stage named in the pass
    int line = 0;
};

struct Technique {
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<Pass> passes;
    int line = 0;
};

// Where a path such as "circularWaves[0].k" lives.
struct VariableLocation {
    const Variable* variable = nullptr;  // the declaration reached (a member, for member paths)
    int cbuffer = -1;
    std::uint32_t offset = 0;             // absolute, in the cbuffer
    bool element = false;                 // the path indexed into an array
};

class Effect {
public:
    std::string fileName;
    bool shaderModel3 = false;  // compiled in the SM2/3 dialect
    std::vector<Variable> variables;
    std::vector<ConstantBuffer> constantBuffers;
    std::vector<Technique> techniques;
    std::vector<Program> programs;
    std::vector<std::string> functions;  // every function defined, in source order

    const Variable* FindVariable(const std::string& name) const;
    int FindConstantBuffer(const std::string& name) const;
    const Technique* FindTechnique(const std::string& name) const;
    // Resolves "a", "a[2]", "s.m", "arr[1].m[0]". Returns false for unknown names and
    // out-of-range indices.
    bool Locate(const std::string& path, VariableLocation& out) const;
};

// Float to integer as Direct3D 10 and later convert (and as the compiler folds constants):
// truncation toward zero, NaN to 0, values past the type's range clamped to its ends. Defined
// for every input, unlike a plain cast.
inline std::int32_t FloatToInt32(double value)
{
    if (!(value == value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(value);
}
inline std::uint32_t FloatToUInt32(double value)
{
    if (!(value > 0.0)) return 0;  // NaN too
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(value);
}

// Writes 16 floats given row by row (element [r][c] at r*4+c) into a matrix variable's bytes
// following its packing, for rows x columns of the declaration. `bytes` points at the variable.
void WriteMatrix(const Variable& matrix, const float* rowByRow, std::uint8_t* bytes);

// A program that passes a limit of its target: which limit ("vs-constants", "ps-constants",
// "vs-slots", "ps-slots", "vs-inputs", "ps-inputs", "texlod", "derivatives", "samplers"), the
// program's entry point and profile, and the error line the compiler printed for it.
struct LimitFailure {
    std::string reason;
    std::string entry;
    std::string profile;
    std::string message;
};

// What a shader model 2/3 class program (feature level 9 ones included) takes, in the figures
// the real compiler's listing shows: the highest float constant register (literals and the
// results of expressions over constants included; -1 for none), the literal registers (`def`)
// among them, and the instruction slots (-1 where the target has no slot limit and they are not
// estimated: vs_3_0, ps_3_0).
struct ProgramCount {
    std::string entry;
    std::string profile;
    int highestConstant = -1;
    int literalRegisters = 0;
    int slots = -1;
};

struct CompileResult {
    std::shared_ptr<const Effect> effect;  // null on failure
    std::string errors;                    // "file(line): error: text" lines; warnings too
    bool fromCache = false;
    std::vector<LimitFailure> limitFailures;  // in program order; empty unless a limit failed
    std::vector<ProgramCount> counts;  // the shader model 2/3 class programs, in program order, as
                                       // measured when compiled (empty for a result from a cache)
};

} // namespace hlsl

#endif
