// Compiles effect source into an hlsl::Effect: preprocessing with the caller's macros, the
// effect structure (parsed here, then blanked out with line numbers kept), every referenced entry
// point through glslang's HLSL front end to SPIR-V, layout and bindings, and GLSL 4.30 through
// spirv-cross. Results are cached in memory by file name, dialect, source and macros, and on
// disk when a cache folder is set (the build folder's, for tests and samples).
//
// Errors come back as the real compiler prints them: "file(line): error: text", one a line.
#ifndef WAVORA_PLATFORM_HLSL_COMPILER_H
#define WAVORA_PLATFORM_HLSL_COMPILER_H

#include "HLSLEffect.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace hlsl {

enum class Dialect {
    ShaderModel3,  // D3DX9 effects: technique/pass, compile vs_3_0, sampler_state, texture
    Effects5       // fx_5_0: technique10/11, SetXxxShader(CompileShader(...)), state objects
};

// The compile flag both Direct3D compilers name PREFER_FLOW_CONTROL (D3DCOMPILE_, D3DXSHADER_): the
// only flag the stand-in reads. Preferring flow control, the real compiler keeps a branch without
// an attribute as a branch, so an output it leaves unwritten on one side stays so (X4580);
// otherwise it flattens it and selects between the sides.
constexpr unsigned kPreferFlowControl = 1u << 10;

class Compiler {
public:
    Compiler() = default;
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Compiles `source` (size bytes; a trailing NUL is allowed) named `fileName` in messages, with
    // the caller's compile flags (kPreferFlowControl is read, the others are ignored).
    // Never throws. Thread-safe.
    CompileResult CompileEffect(const char* source, std::size_t size, const std::string& fileName,
                                const std::vector<Macro>& macros, Dialect dialect, unsigned flags = 0);

    // Compiles one entry point outside any effect (for D3DCompile-style callers). The result is
    // an effect with no technique and one program.
    CompileResult CompileShader(const char* source, std::size_t size, const std::string& fileName,
                                const std::vector<Macro>& macros, const std::string& entry,
                                const std::string& profile, unsigned flags = 0);

    // Clears the memory cache (the disk cache stays).
    void ClearCache();
    std::size_t CacheSize() const;
    // Keeps compiled effects as files in `folder` (created when missing) and reads them back in
    // later runs; "" turns the disk cache off (the default).
    void SetDiskCacheFolder(const std::string& folder);

    // The process-wide compiler the stand-ins share.
    static Compiler& Shared();

private:
    CompileResult Compile(const char* source, std::size_t size, const std::string& fileName,
                          const std::vector<Macro>& macros, Dialect dialect,
                          const std::string& entry, const std::string& profile, unsigned flags);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Effect>> cache_;
    std::string diskFolder_;
};

// Only for tests and tools: the preprocessed text of a source (macros applied, comments removed,
// line numbers kept), or "" with `errors` filled.
std::string Preprocess(const char* source, std::size_t size, const std::string& fileName,
                       const std::vector<Macro>& macros, std::string& errors);

} // namespace hlsl

#endif
