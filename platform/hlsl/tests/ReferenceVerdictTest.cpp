// Small programs at and past each limit of the shader model 2/3 class targets (and the vertex
// shader paths of shader model 4), each with the verdict Microsoft's compiler gave it recorded in
// its header: the stand-in compiler reaches the same verdict and names the same limit.
//
// A fixture starts with three comment lines:
//   // job: <target> <entry point or -> <flags, hex> <macros or ->
//   // real: OK | <limit>          (vs-constants, ps-inputs, texlod, ..., or error)
//   // real-message: <the compiler's first error, or what it compiled to>
#include "Verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uintmax_t kMaxFixtureBytes = 1u << 20;

struct Fixture {
    std::string name;
    std::string source;
    std::string target;
    std::string entry;
    std::vector<hlsl::Macro> macros;
    unsigned flags = 0;
    std::string real;
    std::string realMessage;
};

std::vector<std::string> FixtureNames()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(WAVORA_HLSL_REFERENCE_DIR, error))
        if (entry.path().extension() == ".hlsl") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a fixture; "" in `problem` when it is well formed.
Fixture ReadFixture(const std::string& name, std::string& problem)
{
    Fixture f;
    f.name = name;
    const std::string path = std::string(WAVORA_HLSL_REFERENCE_DIR) + "/" + name + ".hlsl";
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFixtureBytes) {
        problem = "missing or over 1 MB";
        return f;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    f.source = text.str();
    std::istringstream lines(f.source);
    std::string job, real, message;
    std::getline(lines, job);
    std::getline(lines, real);
    std::getline(lines, message);
    std::istringstream fields(job);
    std::string comment, tag, flags, macros;
    fields >> comment >> tag >> f.target >> f.entry >> flags >> macros;
    if (comment != "//" || tag != "job:" || macros.empty() || real.rfind("// real: ", 0) != 0 ||
        message.rfind("// real-message: ", 0) != 0) {
        problem = "the header is not '// job: ...', '// real: ...', '// real-message: ...'";
        return f;
    }
    if (f.entry == "-") f.entry.clear();
    f.flags = static_cast<unsigned>(std::strtoul(flags.c_str(), nullptr, 16));
    if (macros != "-") {
        std::istringstream items(macros);
        std::string item;
        while (std::getline(items, item, ';')) {
            const std::size_t eq = item.find('=');
            if (!item.empty()) f.macros.push_back({item.substr(0, eq), eq == std::string::npos ? "1" : item.substr(eq + 1)});
        }
    }
    f.real = real.substr(9);
    f.realMessage = message.substr(17);
    return f;
}

class ReferenceVerdict : public testing::TestWithParam<std::string> {};

TEST_P(ReferenceVerdict, StandInReachesTheRecordedVerdict)
{
    std::string problem;
    const Fixture f = ReadFixture(GetParam(), problem);
    ASSERT_EQ("", problem) << f.name;
    SCOPED_TRACE(f.name + " (" + f.target + "): the real compiler: " + f.real + ", " + f.realMessage);
    const hlsl::Verdict verdict = hlsl::JudgeJob(f.source, f.name + ".hlsl", f.target, f.entry, f.macros, f.flags);
    std::string messages;
    for (const std::string& m : verdict.messages) messages += "\n  " + m;
    EXPECT_EQ(f.real, verdict.accepted ? std::string("OK") : verdict.reason) << messages;
}

std::string TestName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceVerdict, testing::ValuesIn(FixtureNames()), TestName);

// The fixtures cover every limit the stand-in refuses with, and programs the real compiler
// accepts close to each of them (so that a stricter stand-in shows too).
TEST(ReferenceVerdicts, FixturesCoverEachLimitAndItsAcceptedNeighbours)
{
    std::map<std::string, int> verdicts;
    for (const std::string& name : FixtureNames()) {
        std::string problem;
        const Fixture f = ReadFixture(name, problem);
        EXPECT_EQ("", problem) << name;
        ++verdicts[f.real];
    }
    for (const char* verdict : {"OK", "vs-constants", "ps-constants", "vs-slots", "ps-slots", "vs-inputs",
                                "ps-inputs", "samplers", "texlod", "derivatives", "error"})
        EXPECT_GT(verdicts[verdict], 0) << verdict;
    EXPECT_GE(verdicts["OK"], 20);
}

} // namespace
