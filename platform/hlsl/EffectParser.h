// The effect structure that glslang does not understand: techniques and passes, sampler_state
// initialisers, state objects, DX9 texture declarations, defaults, annotations and semantics.
// ParseEffect reads preprocessed source, fills the Effect's variables (with their layout),
// constant buffers and techniques, and returns the source with those constructs replaced by
// blanks (line numbers kept) for the HLSL front end.
#ifndef WAVORA_PLATFORM_HLSL_EFFECT_PARSER_H
#define WAVORA_PLATFORM_HLSL_EFFECT_PARSER_H

#include "HLSLEffect.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hlsl {

// A shader named by a pass (or by the caller of a single-shader compile).
struct ShaderReference {
    Stage stage = Stage::Vertex;
    std::string profile;
    std::string entry;
    int line = 0;
};

// Why a function cannot be an entry point, and where.
struct EntryPointProblem {
    int line = 0;
    int column = 0;
    std::string error;  // "error Xnnnn: ..."
};

struct ParsedEffect {
    std::string blanked;                        // source for the HLSL front end
    std::vector<ShaderReference> shaders;       // unique, in first-use order
    std::vector<std::vector<int>> passShaders;  // per technique*pass (flattened): shader indices by stage
    // Defined functions that could not be entry points (a parameter without a name, an object
    // returned), by name: the first problem found.
    std::map<std::string, EntryPointProblem> entryPointProblems;
};

// Fills effect.variables, constantBuffers, techniques (programs by index into out.shaders) and
// functions. Returns false with `error`, its line and its column (1-based; 0 when the message
// names a line only) on a malformed structure.
bool ParseEffect(const std::string& preprocessed, bool shaderModel3, Effect& effect,
                 ParsedEffect& out, int& errorLine, int& errorColumn, std::string& error);
// Checks bracket nesting in source before it is preprocessed (the preprocessor recurses into
// nested parentheses, in #if expressions and macro arguments, without a bound of its own).
bool CheckSourceNesting(const std::string& source, int& errorLine, int& errorColumn, std::string& error);
// Checks that expanding the macros of `source` (the caller's definitions first) stays within 16M
// tokens and 256 levels of macros within macros, by bounding each macro's expansion size rather
// than expanding it: the preprocessor itself has no limit and would run out of memory.
bool CheckMacroExpansion(const std::string& source, int& errorLine, std::string& error);
// "file(line,column): error Xnnnn: text" for messages carrying the compiler's code (and a column
// where known), "file(line): error: text" for the others.
std::string FormatParseError(const std::string& fileName, int line, int column, const std::string& error);

// Microsoft's compiler's packing, where what follows an array, a matrix or a struct shares its last
// register (the layout of Variable::offset keeps that register apart, as OpenGL does): the bytes of
// one element of v, and where v ends when placed at or after `cursor` (its offset in `offset`).
std::uint64_t PackedElementSize(const Variable& v);
std::uint64_t PackedEnd(const Variable& v, std::uint64_t cursor, std::uint64_t* offset = nullptr);

// Stage and shader model of a profile ("vs_3_0" -> Vertex, 3). False for unknown profiles.
bool ParseProfile(const std::string& profile, Stage& stage, int& major);

} // namespace hlsl

#endif
