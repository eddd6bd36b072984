// Effect compilation: glslang (HLSL to SPIR-V) and spirv-cross (SPIR-V to GLSL 4.30).
#include "HLSLCompiler.h"

#include "EffectParser.h"
#include "EffectSerializer.h"
#include "RegisterLimits.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace hlsl {

// --- Effect lookups ----------------------------------------------------------------------------

const char* StageName(Stage stage)
{
    switch (stage) {
    case Stage::Vertex: return "vertex";
    case Stage::Pixel: return "pixel";
    case Stage::Geometry: return "geometry";
    case Stage::Hull: return "hull";
    case Stage::Domain: return "domain";
    case Stage::Compute: return "compute";
    }
    return "?";
}

const Variable* Effect::FindVariable(const std::string& name) const
{
    for (const Variable& v : variables)
        if (v.name == name) return &v;
    return nullptr;
}

int Effect::FindConstantBuffer(const std::string& name) const
{
    for (std::size_t i = 0; i < constantBuffers.size(); ++i)
        if (constantBuffers[i].name == name) return static_cast<int>(i);
    return -1;
}

const Technique* Effect::FindTechnique(const std::string& name) const
{
    for (const Technique& t : techniques)
        if (t.name == name) return &t;
    return nullptr;
}

bool Effect::Locate(const std::string& path, VariableLocation& out) const
{
    out = VariableLocation();
    std::size_t at = 0;
    auto readName = [&](std::string& name) {
        const std::size_t start = at;
        while (at < path.size() && (std::isalnum(static_cast<unsigned char>(path[at])) || path[at] == '_'))
            ++at;
        name = path.substr(start, at - start);
        return !name.empty();
    };
    std::string name;
    if (!readName(name)) return false;
    const Variable* v = FindVariable(name);
    if (!v) return false;
    std::uint32_t offset = v->offset;
    bool element = false;
    for (;;) {
        if (at < path.size() && path[at] == '[') {
            if (v->arraySize <= 0 || element) return false;
            const std::size_t close = path.find(']', at);
            if (close == std::string::npos || close == at + 1) return false;
            const std::string digits = path.substr(at + 1, close - at - 1);
            if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
                return false;
            const long index = std::stol(digits);
            if (index >= v->arraySize) return false;
            offset += static_cast<std::uint32_t>(index) * v->stride;
            element = true;
            at = close + 1;
        } else if (at < path.size() && path[at] == '.') {
            if (v->kind != VariableClass::Struct || (v->arraySize > 0 && !element)) return false;
            ++at;
            if (!readName(name)) return false;
            const Variable* member = nullptr;
            for (const Variable& m : v->members)
                if (m.name == name) member = &m;
            if (!member) return false;
            offset += member->offset;
            v = member;
            element = false;
        } else if (at == path.size()) {
            break;
        } else {
            return false;
        }
    }
    out.variable = v;
    out.cbuffer = v->IsNumeric() ? FindVariable(path.substr(0, path.find_first_of("[.")))->cbuffer : -1;
    out.offset = offset;
    out.element = element;
    return true;
}

void WriteMatrix(const Variable& matrix, const float* rowByRow, std::uint8_t* bytes)
{
    for (int r = 0; r < matrix.rows; ++r)
        for (int c = 0; c < matrix.columns; ++c) {
            const int offset = matrix.rowMajor ? r * 16 + c * 4 : c * 16 + r * 4;
            std::memcpy(bytes + offset, rowByRow + r * 4 + c, 4);
        }
}

// --- glslang -------------------------------------------------------------------------------------

namespace {

std::once_flag g_initialised;

void InitialiseGlslang()
{
    // glslang's process state is kept until exit: finalising it while another thread compiles
    // would break that compile.
    std::call_once(g_initialised, [] { glslang::InitializeProcess(); });
}

EShLanguage Language(Stage stage)
{
    switch (stage) {
    case Stage::Vertex: return EShLangVertex;
    case Stage::Pixel: return EShLangFragment;
    case Stage::Geometry: return EShLangGeometry;
    case Stage::Hull: return EShLangTessControl;
    case Stage::Domain: return EShLangTessEvaluation;
    case Stage::Compute: return EShLangCompute;
    }
    return EShLangVertex;
}

EShMessages Messages(bool shaderModel3)
{
    int m = EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslOffsets;
    if (shaderModel3) m |= EShMsgHlslDX9Compatible;
    return static_cast<EShMessages>(m);
}

// glslang prints "ERROR: file:line: text"; the HLSL compilers print "file(line): error: text".
std::string FormatLog(const std::string& log, const std::string& fileName)
{
    std::istringstream in(log);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::string severity;
        std::string rest;
        if (line.compare(0, 7, "ERROR: ") == 0) {
            severity = "error";
            rest = line.substr(7);
        } else if (line.compare(0, 9, "WARNING: ") == 0) {
            severity = "warning";
            rest = line.substr(9);
        } else {
            continue;
        }
        // "N compilation errors.  No code generated." and other summaries carry no position.
        const std::size_t colon = rest.find(':');
        std::string where;
        if (colon != std::string::npos) {
            const std::size_t second = rest.find(':', colon + 1);
            const std::string number = second == std::string::npos ? "" : rest.substr(colon + 1, second - colon - 1);
            if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
                std::string file = rest.substr(0, colon);
                if (file.empty() || file == "0") file = fileName;
                where = file + "(" + number + ")";
                rest = rest.substr(second + 1);
                while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            }
        }
        if (where.empty()) {
            if (rest.find("compilation errors") != std::string::npos ||
                rest.find("compilation warnings") != std::string::npos)
                continue;
            where = fileName;
        }
        out += where + ": " + severity + ": " + rest + "\n";
    }
    if (out.empty() && !log.empty()) out = fileName + ": error: " + log + "\n";
    return out;
}

std::string Preamble(const std::vector<Macro>& macros, std::string& errors, const std::string& fileName)
{
    std::string preamble;
    for (const Macro& m : macros) {
        const bool valid = !m.name.empty() &&
                           (std::isalpha(static_cast<unsigned char>(m.name[0])) || m.name[0] == '_') &&
                           std::all_of(m.name.begin(), m.name.end(), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                           });
        if (!valid) {
            errors += fileName + ": error: invalid macro name '" + m.name + "'\n";
            continue;
        }
        std::string definition = m.definition.empty() ? "1" : m.definition;
        for (char& c : definition)
            if (c == '\n' || c == '\r') c = ' ';
        preamble += "#define " + m.name + " " + definition + "\n";
    }
    return preamble;
}

std::string StripNul(const char* source, std::size_t size)
{
    std::string text(source ? source : "", source ? size : 0);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

bool RunPreprocessor(const std::string& text, const std::string& fileName,
                     const std::vector<Macro>& macros, bool shaderModel3, std::string& output,
                     std::string& errors)
{
    InitialiseGlslang();
    const std::string preamble = Preamble(macros, errors, fileName);
    if (!errors.empty()) return false;
    if (text.find('\0') != std::string::npos) {
        errors += fileName + ": error: the source contains a NUL character before its end\n";
        return false;
    }
    int nestingLine = 0;
    int nestingColumn = 0;
    std::string nesting;
    if (!CheckSourceNesting(text, nestingLine, nestingColumn, nesting)) {
        errors += FormatParseError(fileName, nestingLine, nestingColumn, nesting) + "\n";
        return false;
    }
    // The caller's macros come first, one line each.
    const int preambleLines = static_cast<int>(std::count(preamble.begin(), preamble.end(), '\n'));
    if (!CheckMacroExpansion(preamble + text, nestingLine, nesting)) {
        errors += FormatParseError(fileName, std::max(1, nestingLine - preambleLines), 0, nesting) + "\n";
        return false;
    }
    glslang::TShader shader(EShLangVertex);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {static_cast<int>(text.size())};
    const char* names[] = {fileName.c_str()};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setPreamble(preamble.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, EShLangVertex, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    glslang::TShader::ForbidIncluder includer;
    if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false,
                           Messages(shaderModel3), &output, includer)) {
        errors += FormatLog(shader.getInfoLog(), fileName);
        if (errors.empty()) errors = fileName + ": error: preprocessing failed\n";
        return false;
    }
    return true;
}

// --- spirv-cross ---------------------------------------------------------------------------------

std::string SemanticOf(spvc_compiler compiler, spvc_variable_id id)
{
    const char* text = spvc_compiler_get_decoration_string(compiler, id, SpvDecorationUserSemantic);
    std::string semantic = text ? text : "";
    for (char& c : semantic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!semantic.empty() && !std::isdigit(static_cast<unsigned char>(semantic.back()))) semantic += "0";
    return semantic;
}

// The render target a pixel shader output's semantic names ("COLOR1", "SV_TARGET2"), or -1.
int RenderTargetOf(const std::string& semantic)
{
    for (const char* prefix : {"COLOR", "SV_TARGET"}) {
        const std::size_t length = std::strlen(prefix);
        if (semantic.size() > length && semantic.compare(0, length, prefix) == 0 &&
            semantic.size() - length <= 2 &&
            std::all_of(semantic.begin() + static_cast<std::ptrdiff_t>(length), semantic.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
            return std::stoi(semantic.substr(length));
    }
    return -1;
}

class Translator {
public:
    Translator(Effect& effect, std::map<std::string, int>& varyings, std::string& errors)
        : effect_(effect), varyings_(varyings), errors_(errors)
    {
        spvc_context_create(&context_);
    }
    ~Translator() { spvc_context_destroy(context_); }
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    bool Translate(Program& program)
    {
        spvc_parsed_ir ir = nullptr;
        spvc_compiler compiler = nullptr;
        if (spvc_context_parse_spirv(context_, program.spirv.data(), program.spirv.size(), &ir) != SPVC_SUCCESS ||
            spvc_context_create_compiler(context_, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                         &compiler) != SPVC_SUCCESS)
            return Fail(program);
        spvc_compiler_options options = nullptr;
        spvc_compiler_create_compiler_options(compiler, &options);
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 430);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
        spvc_compiler_install_compiler_options(compiler, options);

        spvc_variable_id dummy = 0;
        spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy);
        spvc_compiler_build_combined_image_samplers(compiler);

        spvc_resources resources = nullptr;
        if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) return Fail(program);
        const spvc_reflected_resource* list = nullptr;
        std::size_t count = 0;

        // Stage inputs and outputs.
        const bool vertex = program.stage == Stage::Vertex;
        const bool pixel = program.stage == Stage::Pixel;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
        for (std::size_t i = 0; i < count; ++i) {
            StageInput input;
            input.semantic = SemanticOf(compiler, list[i].id);
            input.glslName = spvc_compiler_get_name(compiler, list[i].id);
            if (!input.semantic.empty()) {
                // A stable GLSL name (the front end's names carry '@' and '.').
                input.glslName = "wv_in_" + input.semantic;
                spvc_compiler_set_name(compiler, list[i].id, input.glslName.c_str());
            }
            spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].type_id);
            input.components = static_cast<int>(spvc_type_get_vector_size(type));
            const spvc_basetype base = spvc_type_get_basetype(type);
            input.scalar = base == SPVC_BASETYPE_INT32 ? ScalarType::Int
                         : base == SPVC_BASETYPE_UINT32 ? ScalarType::UInt
                         : base == SPVC_BASETYPE_BOOLEAN ? ScalarType::Bool : ScalarType::Float;
            if (!vertex && !input.semantic.empty()) {
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation,
                                             VaryingLocation(input.semantic));
            }
            input.location = static_cast<int>(spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation));
            program.inputs.push_back(input);
        }
        // Shader model 3 vertex shaders returning a struct leave POSITION and PSIZE as ordinary
        // outputs: they become gl_Position and gl_PointSize below.
        std::vector<std::pair<std::string, const char*>> builtins;
        if (pixel) {
            // Colour outputs sit at the render target their semantic names. The front end's own
            // numbering can shift them (a shader reading COLOR0 and TEXCOORD0, after a function
            // with COLOR0 in and out parameters, wrote its COLOR0 to target 1).
            spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
            for (std::size_t i = 0; i < count; ++i) {
                const int target = RenderTargetOf(SemanticOf(compiler, list[i].id));
                if (target >= 0)
                    spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation,
                                                 static_cast<unsigned>(target));
            }
        } else {
            spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::string semantic = SemanticOf(compiler, list[i].id);
                if (vertex && effect_.shaderModel3 && (semantic == "POSITION0" || semantic == "PSIZE0")) {
                    const std::string name = "wv_out_" + semantic;
                    spvc_compiler_set_name(compiler, list[i].id, name.c_str());
                    builtins.emplace_back(name, semantic == "POSITION0" ? "gl_Position" : "gl_PointSize");
                    continue;
                }
                if (!semantic.empty())
                    spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation,
                                                 VaryingLocation(semantic));
            }
        }

        // Constant buffers at the effect's indices; layout checked against the effect's own.
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = list[i].name;
            if (name == "$Global") name = "$Globals";
            const int index = effect_.FindConstantBuffer(name);
            if (index < 0) {
                errors_ += effect_.fileName + ": error: constant buffer '" + name + "' of " +
                           program.entry + " is unknown to the effect\n";
                return false;
            }
            if (!CheckLayout(compiler, list[i].base_type_id, index, program)) return false;
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding, static_cast<unsigned>(index));
            spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
            program.constantBuffers.push_back(index);
        }
        std::sort(program.constantBuffers.begin(), program.constantBuffers.end());

        // Texture units: combined texture/sampler pairs, then DX9 samplers. A pair keeps one unit
        // across the effect, so stages sharing it agree on its binding.
        const spvc_combined_image_sampler* combined = nullptr;
        std::size_t combinedCount = 0;
        spvc_compiler_get_combined_image_samplers(compiler, &combined, &combinedCount);
        std::vector<spvc_variable_id> combinedIds;
        for (std::size_t i = 0; i < combinedCount; ++i) {
            SamplerBinding binding;
            binding.texture = spvc_compiler_get_name(compiler, combined[i].image_id);
            binding.sampler = combined[i].sampler_id == dummy ? "" : spvc_compiler_get_name(compiler, combined[i].sampler_id);
            binding.unit = TextureUnit(binding.texture, binding.sampler);
            const std::string glslName = "wv_" + binding.texture + (binding.sampler.empty() ? "" : "_" + binding.sampler);
            spvc_compiler_set_name(compiler, combined[i].combined_id, glslName.c_str());
            spvc_compiler_set_decoration(compiler, combined[i].combined_id, SpvDecorationBinding,
                                         static_cast<unsigned>(binding.unit));
            combinedIds.push_back(combined[i].combined_id);
            program.samplers.push_back(binding);
        }
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
        for (std::size_t i = 0; i < count; ++i) {
            if (std::find(combinedIds.begin(), combinedIds.end(), list[i].id) != combinedIds.end()) continue;
            SamplerBinding binding;
            binding.sampler = list[i].name;
            binding.texture = TextureOfSampler(binding.sampler);
            binding.unit = TextureUnit(binding.texture, binding.sampler);
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding, static_cast<unsigned>(binding.unit));
            spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
            spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
            program.samplers.push_back(binding);
        }
        // Storage buffers and images, numbered across the effect by name like the texture units.
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STORAGE_BUFFER, &list, &count);
        for (std::size_t i = 0; i < count; ++i) {
            ResourceBinding binding;
            binding.name = list[i].name;
            binding.binding = Number(storageBindings_, binding.name);
            binding.readOnly = spvc_compiler_has_decoration(compiler, list[i].id, SpvDecorationNonWritable) != 0;
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding, static_cast<unsigned>(binding.binding));
            program.resources.push_back(binding);
        }
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STORAGE_IMAGE, &list, &count);
        for (std::size_t i = 0; i < count; ++i) {
            ResourceBinding binding;
            binding.name = list[i].name;
            binding.binding = Number(imageBindings_, binding.name);
            binding.image = true;
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding, static_cast<unsigned>(binding.binding));
            spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
            program.resources.push_back(binding);
        }
        if (program.stage == Stage::Compute)
            for (unsigned axis = 0; axis < 3; ++axis)
                program.threadGroup[axis] = static_cast<int>(
                    spvc_compiler_get_execution_mode_argument_by_index(compiler, SpvExecutionModeLocalSize, axis));

        const char* glsl = nullptr;
        if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || !glsl) return Fail(program);
        program.glsl = glsl;
        for (const auto& builtin : builtins) {
            // "layout(location = N) out vec4 NAME;" becomes "#define NAME gl_Position".
            const std::string tail = " " + builtin.first + ";";
            std::size_t at = 0;
            while ((at = program.glsl.find(tail, at)) != std::string::npos) {
                const std::size_t lineStart = program.glsl.rfind('\n', at) + 1;
                const std::string line = program.glsl.substr(lineStart, at - lineStart);
                if (line.find(" out ") != std::string::npos || line.compare(0, 4, "out ") == 0) {
                    const std::size_t lineEnd = program.glsl.find('\n', at);
                    program.glsl.replace(lineStart, lineEnd - lineStart,
                                         "#define " + builtin.first + " " + builtin.second);
                    break;
                }
                at += tail.size();
            }
        }
        program.writesPointSize = program.stage == Stage::Vertex && program.glsl.find("gl_PointSize") != std::string::npos;
        return true;
    }

private:
    bool Fail(const Program& program)
    {
        errors_ += effect_.fileName + ": error: translating " + program.entry + " to GLSL failed: " +
                   spvc_context_get_last_error_string(context_) + "\n";
        return false;
    }

    static int Number(std::map<std::string, int>& numbers, const std::string& key)
    {
        auto found = numbers.find(key);
        if (found != numbers.end()) return found->second;
        const int number = static_cast<int>(numbers.size());
        numbers[key] = number;
        return number;
    }

    int TextureUnit(const std::string& texture, const std::string& sampler)
    {
        return Number(units_, texture + "|" + sampler);
    }

    int VaryingLocation(const std::string& semantic)
    {
        auto found = varyings_.find(semantic);
        if (found != varyings_.end()) return found->second;
        const int location = static_cast<int>(varyings_.size());
        varyings_[semantic] = location;
        return location;
    }

    // The texture a DX9 sampler's sampler_state names (Texture = <tex>; or (tex)).
    std::string TextureOfSampler(const std::string& sampler) const
    {
        const Variable* v = effect_.FindVariable(sampler);
        if (!v) return "";
        for (const StateAssignment& s : v->states) {
            std::string lower = s.name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower != "texture") continue;
            std::string value;
            for (char c : s.value)
                if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') value += c;
            return value;
        }
        return "";
    }

    bool CheckLayout(spvc_compiler compiler, spvc_type_id typeId, int buffer, const Program& program)
    {
        const ConstantBuffer& cb = effect_.constantBuffers[static_cast<std::size_t>(buffer)];
        std::vector<const Variable*> variables;
        for (int index : cb.variables) variables.push_back(&effect_.variables[static_cast<std::size_t>(index)]);
        return CheckMembers(compiler, typeId, variables, "", program);
    }

    // Compares the front end's member offsets (and array strides) with the effect's, struct
    // members included.
    bool CheckMembers(spvc_compiler compiler, spvc_type_id typeId, const std::vector<const Variable*>& variables,
                      const std::string& prefix, const Program& program)
    {
        spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
        const unsigned members = spvc_type_get_num_member_types(type);
        for (unsigned k = 0; k < members; ++k) {
            const char* memberName = spvc_compiler_get_member_name(compiler, typeId, k);
            const Variable* v = nullptr;
            for (const Variable* candidate : variables)
                if (memberName && candidate->name == memberName) v = candidate;
            if (!v) continue;  // a name the effect does not know (front-end internals)
            unsigned offset = 0;
            spvc_compiler_type_struct_member_offset(compiler, type, k, &offset);
            unsigned stride = v->stride;
            if (v->arraySize > 0) spvc_compiler_type_struct_member_array_stride(compiler, type, k, &stride);
            if (v->offset != offset || stride != v->stride) {
                errors_ += effect_.fileName + "(" + std::to_string(v->line) + "): error: '" + prefix + v->name +
                           "' is laid out at offset " + std::to_string(offset) + " (stride " + std::to_string(stride) +
                           ") by the " + program.entry + " shader but at " + std::to_string(v->offset) +
                           " (stride " + std::to_string(v->stride) + ") by the effect\n";
                return false;
            }
            if (v->kind == VariableClass::Struct) {
                const spvc_type_id memberType = spvc_type_get_member_type(type, k);
                spvc_type handle = spvc_compiler_get_type_handle(compiler, memberType);
                const spvc_type_id base = spvc_type_get_base_type_id(handle);
                std::vector<const Variable*> inner;
                for (const Variable& m : v->members) inner.push_back(&m);
                if (!CheckMembers(compiler, base, inner, prefix + v->name + ".", program)) return false;
            }
        }
        return true;
    }

    Effect& effect_;
    std::map<std::string, int>& varyings_;
    std::map<std::string, int> units_;
    std::map<std::string, int> storageBindings_;
    std::map<std::string, int> imageBindings_;
    std::string& errors_;
    spvc_context context_ = nullptr;
};

bool CompileProgram(const std::string& blanked, const std::string& fileName, bool shaderModel3,
                    Program& program, std::string& errors)
{
    const EShLanguage language = Language(program.stage);
    glslang::TShader shader(language);
    const char* strings[] = {blanked.c_str()};
    const int lengths[] = {static_cast<int>(blanked.size())};
    const char* names[] = {fileName.c_str()};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setEntryPoint(program.entry.c_str());
    shader.setSourceEntryPoint(program.entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    const EShMessages messages = Messages(shaderModel3);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        errors += FormatLog(shader.getInfoLog(), fileName);
        return false;
    }
    glslang::TProgram linked;
    linked.addShader(&shader);
    if (!linked.link(messages) || !linked.mapIO()) {
        std::string log = linked.getInfoLog();
        errors += FormatLog(log, fileName);
        if (errors.empty()) errors = fileName + ": error: linking " + program.entry + " failed\n";
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false;  // the optimiser legalises HLSL (resources passed to functions)
    options.validate = false;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*linked.getIntermediate(language), program.spirv, &logger, &options);
    const std::string messagesText = logger.getAllMessages();
    if (program.spirv.empty()) {
        errors += fileName + ": error: " + program.entry + ": no SPIR-V generated " + messagesText + "\n";
        return false;
    }
    return true;
}

} // namespace

// --- Compiler ----------------------------------------------------------------------------------

std::string Preprocess(const char* source, std::size_t size, const std::string& fileName,
                       const std::vector<Macro>& macros, std::string& errors)
{
    std::string output;
    if (!RunPreprocessor(StripNul(source, size), fileName, macros, false, output, errors)) return "";
    return output;
}

Compiler& Compiler::Shared()
{
    static Compiler* shared = new Compiler();  // outlives every static user
    return *shared;
}

CompileResult Compiler::CompileEffect(const char* source, std::size_t size, const std::string& fileName,
                                      const std::vector<Macro>& macros, Dialect dialect, unsigned flags)
{
    return Compile(source, size, fileName, macros, dialect, "", "", flags);
}

CompileResult Compiler::CompileShader(const char* source, std::size_t size, const std::string& fileName,
                                      const std::vector<Macro>& macros, const std::string& entry,
                                      const std::string& profile, unsigned flags)
{
    Stage stage = Stage::Vertex;
    int major = 0;
    if (!ParseProfile(profile, stage, major)) {
        CompileResult result;
        result.errors = fileName + ": error: unknown shader profile '" + profile + "'\n";
        return result;
    }
    return Compile(source, size, fileName, macros, major < 4 ? Dialect::ShaderModel3 : Dialect::Effects5,
                   entry, profile, flags);
}

void Compiler::SetDiskCacheFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    diskFolder_ = folder;
}

namespace {

std::string CacheFileName(const std::string& folder, const std::string& key)
{
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx.fxc", static_cast<unsigned long long>(hash));
    return (std::filesystem::path(folder) / name).string();
}

// A cache file is read whole, so one past any compiled effect's size is a miss, unread.
constexpr std::uintmax_t kMaxCacheFileBytes = 256u << 20;

std::shared_ptr<Effect> ReadCacheFile(const std::string& folder, const std::string& key)
{
    const std::string path = CacheFileName(folder, key);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxCacheFileBytes) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return nullptr;
    return DeserializeEffect(key, bytes);
}

void WriteCacheFile(const std::string& folder, const std::string& key, const Effect& effect)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = CacheFileName(folder, key);
    // Written aside and renamed, so that a reader in another process never sees half a file.
    std::ostringstream unique;
    unique << path << ".tmp" << std::this_thread::get_id();
    const std::string temporary = unique.str();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        const std::string bytes = SerializeEffect(key, effect);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            out.close();
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
}

} // namespace

void Compiler::ClearCache()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cache_.clear();
}

std::size_t Compiler::CacheSize() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cache_.size();
}

CompileResult Compiler::Compile(const char* source, std::size_t size, const std::string& fileName,
                                const std::vector<Macro>& macros, Dialect dialect,
                                const std::string& entry, const std::string& profile, unsigned flags)
{
    CompileResult result;
    const std::string text = StripNul(source, size);
    const bool shaderModel3 = dialect == Dialect::ShaderModel3;
    const bool preferFlowControl = (flags & kPreferFlowControl) != 0;

    std::string key;
    key.reserve(text.size() + fileName.size() + 64);
    key += fileName;
    key += '\0';
    key += shaderModel3 ? "sm3" : "fx5";
    key += preferFlowControl ? " flow" : "";
    key += '\0';
    key += entry + '\0' + profile + '\0';
    for (const Macro& m : macros) key += m.name + '=' + m.definition + '\0';
    key += '\0';
    key += text;
    std::string diskFolder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = cache_.find(key);
        if (found != cache_.end()) {
            result.effect = found->second;
            result.fromCache = true;
            return result;
        }
        diskFolder = diskFolder_;
    }
    if (!diskFolder.empty()) {
        if (std::shared_ptr<const Effect> stored = ReadCacheFile(diskFolder, key)) {
            std::lock_guard<std::mutex> lock(mutex_);
            result.effect = cache_.emplace(key, stored).first->second;
            result.fromCache = true;
            return result;
        }
    }

    std::string preprocessed;
    if (!RunPreprocessor(text, fileName, macros, shaderModel3, preprocessed, result.errors)) return result;

    auto effect = std::make_shared<Effect>();
    effect->fileName = fileName;
    effect->shaderModel3 = shaderModel3;
    ParsedEffect parsed;
    int errorLine = 0;
    int errorColumn = 0;
    std::string error;
    if (!ParseEffect(preprocessed, shaderModel3, *effect, parsed, errorLine, errorColumn, error)) {
        result.errors = FormatParseError(fileName, errorLine, errorColumn, error) + "\n";
        return result;
    }
    if (!entry.empty()) {
        // A single shader: the source's techniques are ignored.
        effect->techniques.clear();
        parsed.shaders.clear();
        Stage stage = Stage::Vertex;
        int major = 0;
        ParseProfile(profile, stage, major);
        if (std::find(effect->functions.begin(), effect->functions.end(), entry) == effect->functions.end()) {
            result.errors = fileName + ": error X3501: '" + entry + "': entrypoint not found\n";
            return result;
        }
        parsed.shaders.push_back({stage, profile, entry, 0});
    } else if (effect->techniques.empty() && shaderModel3) {
        result.errors = fileName + ": error: the effect has no technique\n";
        return result;
    }

    // Functions the HLSL front end cannot compile as entry points (the compiler refuses them too).
    for (const ShaderReference& reference : parsed.shaders) {
        const auto problem = parsed.entryPointProblems.find(reference.entry);
        if (problem == parsed.entryPointProblems.end()) continue;
        result.errors =
            FormatParseError(fileName, problem->second.line, problem->second.column, problem->second.error) + "\n";
        return result;
    }

    std::map<std::string, int> varyings;
    Translator translator(*effect, varyings, result.errors);
    for (const ShaderReference& reference : parsed.shaders) {
        Program program;
        program.stage = reference.stage;
        program.entry = reference.entry;
        program.profile = reference.profile;
        if (!CompileProgram(parsed.blanked, fileName, shaderModel3, program, result.errors)) return result;
        if (program.stage == Stage::Pixel) program.declaredInputRegisters = DeclaredInputRegisters(parsed.blanked, program.entry);
        if (program.stage == Stage::Vertex && !shaderModel3)
            program.declaredInputRegisters = DeclaredInputRegisters(parsed.blanked, program.entry, false);
        if (program.stage == Stage::Vertex && !shaderModel3) {
            program.earlyReturn = EarlyReturnFunction(parsed.blanked, program.entry, preferFlowControl);
            // The optimiser turns a branch without an attribute into a selection between its sides,
            // as the real compiler does only when it does not prefer flow control. When a branch may
            // leave the position unwritten, the program is compiled again with its branches kept.
            if (preferFlowControl && PositionMayBeUndefined(program.spirv, true) &&
                !PositionMayBeUndefined(program.spirv, false)) {
                Program kept;
                kept.stage = program.stage;
                kept.entry = program.entry;
                kept.profile = program.profile;
                std::string ignored;
                program.positionUnsetOnABranch =
                    !CompileProgram(MarkBranches(parsed.blanked), fileName, shaderModel3, kept, ignored) ||
                    PositionMayBeUndefined(kept.spirv, false);
            }
        }
        if (!translator.Translate(program)) return result;
        effect->programs.push_back(std::move(program));
    }
    // The registers and instruction slots of the shader model 2/3 class targets.
    bool fits = true;
    for (std::size_t i = 0; i < effect->programs.size(); ++i) {
        ProgramCount count;
        fits = CheckProgramLimits(*effect, effect->programs[i], parsed.shaders[i].line, result.errors,
                                  &result.limitFailures, &count) &&
               fits;
        if (!count.profile.empty()) result.counts.push_back(count);
    }
    if (!fits) return result;

    if (!diskFolder.empty()) WriteCacheFile(diskFolder, key, *effect);
    std::shared_ptr<const Effect> done = effect;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cache_.emplace(std::move(key), done);
    }
    result.effect = done;
    return result;
}

} // namespace hlsl
