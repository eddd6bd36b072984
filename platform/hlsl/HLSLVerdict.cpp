// hlsl_verdict: compiles a list of jobs the way the Direct3D stand-ins compile them and prints
// whether each one is accepted, and if not which limit of its target it passes.
//
//   hlsl_verdict [-j N] [-v] <job file>      (-v: "MSG usage ..." lines for programs accepted; -vv: and their constants)
//
// A job is one line of tab-separated fields (lines that are empty or start with '#' are skipped):
//   <id> <source file> <target> <entry point or -> <flags, hex> <macros: NAME=VALUE;... or ->
// A leading "Z:" on the file is dropped. Targets: fx_2_0 (an effect as the Direct3D 9 stand-in
// creates it), fx_4_0/fx_4_1/fx_5_0 (as the Direct3D 11 stand-in creates it), or a shader profile
// (vs_3_0, ps_4_0_level_9_1, cs_5_0, ...) with an entry point. Of the flags, PREFER_FLOW_CONTROL
// (0x400) is read: it keeps branches without an attribute as branches (X4580 on a position one
// side leaves unwritten); the others are ignored.
//
// For each job, in the order of the file:
//   JOB <id> OK
//   JOB <id> REFUSE <reason>
// where reason is the first failing program's limit (vs-constants, ps-constants, vs-slots,
// ps-slots, vs-inputs, ps-inputs, texlod, derivatives, samplers) or "error" for anything else,
// then one line for each program of a shader model 2/3 class profile (vs_2_0 ... ps_3_0, and the
// feature level 9 profiles), accepted or refused, in the effect's program order:
//   COUNT <id> <profile> <entry> <highest constant> <literal registers> <slots>
// (single spaces; the figures the real compiler's listing gives: the highest float constant
// register the program uses, literals and expressions over constants included, -1 for none; the
// literal registers (`def`) among them; the instruction slots, "-" for vs_3_0 and ps_3_0, which
// have no slot limit and are not estimated), and last "MSG <text>" lines: every limit that failed,
// or the compiler's first errors. A job that does not compile as far as the limits has no COUNT.
// Exits 0 when every job was run (whatever the verdicts), 2 on a usage or job-file error.
#include "HLSLCompiler.h"
#include "RegisterLimits.h"
#include "Verdict.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMaxJobFileBytes = 16u << 20;
constexpr std::size_t kMaxSourceBytes = 16u << 20;
constexpr std::size_t kMaxJobs = 100000;

struct Job {
    std::string id;
    std::string file;
    std::string target;
    std::string entry;
    unsigned flags = 0;
    std::vector<hlsl::Macro> macros;
    std::string output;
};

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

bool ReadFile(const std::string& path, std::size_t limit, std::string& out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<unsigned long long>(size) > limit) return false;
    out.assign(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(&out[0], size);
    return in.gcount() == size;
}

int verbose = 0;

// "MSG usage ..." lines for the programs of an accepted job (the compile is cached).
std::string Usage(const std::string& source, const Job& job)
{
    hlsl::Compiler& compiler = hlsl::Compiler::Shared();
    hlsl::CompileResult result;
    if (job.target.rfind("fx_", 0) == 0)
        result = compiler.CompileEffect(source.data(), source.size(), job.file, job.macros,
                                        job.target == "fx_2_0" ? hlsl::Dialect::ShaderModel3 : hlsl::Dialect::Effects5,
                                        job.flags);
    else
        result = compiler.CompileShader(source.data(), source.size(), job.file, job.macros, job.entry, job.target,
                                        job.flags);
    std::string out;
    if (!result.effect) return out;
    for (const hlsl::Program& program : result.effect->programs) {
        hlsl::ProfileLimits limits;
        if (!hlsl::LimitsOfProfile(program.profile, limits)) continue;
        const hlsl::ShaderUsage u = hlsl::MeasureProgram(*result.effect, program);
        out += "MSG usage " + program.entry + " (" + program.profile + "): " + std::to_string(u.floatRegisters) +
               " float registers (" + std::to_string(u.preshaderRegisters) + " expressions, " +
               std::to_string(u.literalRegisters) + " literals: " + std::to_string(u.literalValues) + " values, " +
               std::to_string(u.literalUses) + " uses), " + std::to_string(u.arithmeticSlots) + "+" +
               std::to_string(u.textureSlots) + " slots, " + std::to_string(u.inputRegisters) + " inputs\n";
        if (verbose > 1)
            for (const hlsl::ConstantUse& c : u.constants)
                out += "MSG   " + c.name + " c" + std::to_string(c.first) + " " + std::to_string(c.registers) + "\n";
    }
    return out;
}

void Run(Job& job)
{
    std::string& out = job.output;
    std::string source;
    if (!ReadFile(job.file, kMaxSourceBytes, source)) {
        out = "JOB " + job.id + " REFUSE error\nMSG cannot read " + job.file + " (missing or over 16 MB)\n";
        return;
    }
    const hlsl::Verdict verdict = hlsl::JudgeJob(source, job.file, job.target, job.entry, job.macros, job.flags);
    out = "JOB " + job.id + (verdict.accepted ? " OK" : " REFUSE " + verdict.reason) + "\n";
    for (const hlsl::ProgramCount& c : verdict.counts)
        out += "COUNT " + job.id + " " + c.profile + " " + c.entry + " " + std::to_string(c.highestConstant) + " " +
               std::to_string(c.literalRegisters) + " " + (c.slots < 0 ? std::string("-") : std::to_string(c.slots)) +
               "\n";
    if (verdict.accepted) {
        if (verbose) out += Usage(source, job);
        return;
    }
    for (const std::string& message : verdict.messages) out += "MSG " + message + "\n";
}

int PrintUsage()
{
    std::cerr << "usage: hlsl_verdict [-j threads] [-v] <job file>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int threads = 4;
    std::string jobFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-v" || arg == "-vv") {
            verbose = arg == "-v" ? 1 : 2;
        } else if (arg == "-j" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
            if (threads < 1 || threads > 64) return PrintUsage();
        } else if (jobFile.empty() && !arg.empty() && arg[0] != '-') {
            jobFile = arg;
        } else {
            return PrintUsage();
        }
    }
    if (jobFile.empty()) return PrintUsage();
    std::string text;
    if (!ReadFile(jobFile, kMaxJobFileBytes, text)) {
        std::cerr << "hlsl_verdict: cannot read " << jobFile << " (missing or over 16 MB)\n";
        return 2;
    }
    std::vector<Job> jobs;
    int lineNumber = 0;
    for (std::string line : Split(text, '\n')) {
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Split(line, '\t');
        if (fields.size() != 6 || fields[0].empty() || fields[1].empty() || fields[2].empty()) {
            std::cerr << "hlsl_verdict: " << jobFile << ":" << lineNumber << ": expected six tab-separated fields\n";
            return 2;
        }
        if (jobs.size() >= kMaxJobs) {
            std::cerr << "hlsl_verdict: more than " << kMaxJobs << " jobs\n";
            return 2;
        }
        Job job;
        job.id = fields[0];
        job.file = fields[1].rfind("Z:", 0) == 0 ? fields[1].substr(2) : fields[1];
        job.target = fields[2];
        job.entry = fields[3] == "-" ? std::string() : fields[3];
        char* flagsEnd = nullptr;
        const unsigned long flags = std::strtoul(fields[4].c_str(), &flagsEnd, 16);
        if (fields[4].empty() || *flagsEnd != '\0' || flags > 0xFFFFFFFFul) {
            std::cerr << "hlsl_verdict: " << jobFile << ":" << lineNumber << ": the flags are no hexadecimal number\n";
            return 2;
        }
        job.flags = static_cast<unsigned>(flags);
        if (fields[5] != "-" && !fields[5].empty()) {
            for (const std::string& item : Split(fields[5], ';')) {
                if (item.empty()) continue;
                const std::size_t eq = item.find('=');
                // A name without a value is defined as 1, as the real compiler's callers do.
                if (eq == std::string::npos) job.macros.push_back({item, "1"});
                else job.macros.push_back({item.substr(0, eq), item.substr(eq + 1)});
            }
        }
        jobs.push_back(std::move(job));
    }

    // Jobs run on a few threads (the compiler is thread-safe); verdicts print in the file's order.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(threads), jobs.size());
    for (std::size_t t = 0; t < count; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < jobs.size(); i = next++) Run(jobs[i]);
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (const Job& job : jobs) std::cout << job.output;
    std::cout.flush();
    return 0;
}
