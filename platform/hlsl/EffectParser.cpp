// Effect-structure parser: tokens over preprocessed HLSL, declarations at file scope, techniques,
// and HLSL constant-buffer packing.
#include "EffectParser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

namespace hlsl {

namespace {

enum class TokenKind { Identifier, Number, String, Punct, Pragma, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    std::size_t begin = 0;
    std::size_t end = 0;
    int line = 1;
    int column = 1;
};

std::vector<Token> Tokenize(const std::string& text)
{
    std::vector<Token> tokens;
    int line = 1;
    std::size_t lineStart = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            lineStart = ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)) || c == '\0') {
            ++i;
            continue;
        }
        // Preprocessor leftovers (#line, #pragma): skip the line, except the matrix packing
        // pragma.
        if (c == '#') {
            const std::size_t begin = i;
            while (i < n && text[i] != '\n') ++i;
            std::string directive;
            for (std::size_t k = begin; k < i; ++k)
                if (!std::isspace(static_cast<unsigned char>(text[k]))) directive += text[k];
            if (directive == "#pragmapack_matrix(row_major)" || directive == "#pragmapack_matrix(column_major)") {
                Token pragma;
                pragma.kind = TokenKind::Pragma;
                pragma.text = directive.find("row_major") != std::string::npos ? "row_major" : "column_major";
                pragma.begin = begin;
                pragma.end = i;
                pragma.line = line;
                tokens.push_back(pragma);
            }
            continue;
        }
        // Comments (the preprocessor removes them; kept for raw callers).
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] == '\n') {
                    ++line;
                    lineStart = i + 1;
                }
                ++i;
            }
            i = std::min(n, i + 2);
            continue;
        }
        Token token;
        token.begin = i;
        token.line = line;
        token.column = static_cast<int>(std::min<std::size_t>(i - lineStart + 1, 1u << 30));
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
            token.kind = TokenKind::Identifier;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            while (i < n) {
                const char d = text[i];
                if (std::isalnum(static_cast<unsigned char>(d)) || d == '.' ||
                    ((d == '+' || d == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E') &&
                     !(text[token.begin] == '0' && token.begin + 1 < n &&
                       (text[token.begin + 1] == 'x' || text[token.begin + 1] == 'X'))))
                    ++i;
                else
                    break;
            }
            token.kind = TokenKind::Number;
        } else if (c == '"') {
            ++i;
            while (i < n && text[i] != '"' && text[i] != '\n') {
                if (text[i] == '\\' && i + 1 < n) ++i;
                ++i;
            }
            if (i < n && text[i] == '"') ++i;
            token.kind = TokenKind::String;
        } else {
            static const char* const kTwo[] = {"::", "<=", ">=", "==", "!=", "&&", "||", "<<",
                                               ">>", "++", "--", "+=", "-=", "*=", "/="};
            token.kind = TokenKind::Punct;
            std::size_t length = 1;
            for (const char* two : kTwo)
                if (i + 1 < n && text[i] == two[0] && text[i + 1] == two[1]) length = 2;
            i += length;
        }
        token.end = i;
        token.text = text.substr(token.begin, token.end - token.begin);
        tokens.push_back(token);
    }
    Token end;
    end.kind = TokenKind::End;
    end.begin = end.end = n;
    end.line = line;
    tokens.push_back(end);
    return tokens;
}

// A constant buffer holds at most 4096 16-byte registers.
constexpr long long kMaxRegisters = 4096;
constexpr std::uint64_t kMaxBufferBytes = 16u * kMaxRegisters;
// Brackets ( { [ nest at most this deep anywhere in an effect, and structs hold structs at most
// this deep: both bound the recursion of this parser and of the HLSL front end behind it.
constexpr int kMaxNesting = 256;
constexpr int kMaxStructNesting = 16;
constexpr std::size_t kMaxCopiedMembers = 1u << 17;

// `column` 0: the message names a line only.
struct ParseError {
    int line;
    std::string text;
    int column = 0;
};

struct StructType {
    std::vector<Variable> members;
    std::uint32_t size = 0;
    int depth = 1;          // structs nested in it, itself included
    std::size_t nodes = 0;  // members, theirs included
};

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Numeric type names: float, float3, float4x4, int2, uint, bool, half, dword, matrix, vector.
bool ParseNumericType(const std::string& name, ScalarType& scalar, int& rows, int& columns,
                      VariableClass& kind)
{
    static const struct {
        const char* name;
        ScalarType scalar;
    } kBases[] = {{"float", ScalarType::Float}, {"half", ScalarType::Float},
                  {"min16float", ScalarType::Float}, {"int", ScalarType::Int},
                  {"uint", ScalarType::UInt}, {"dword", ScalarType::UInt},
                  {"bool", ScalarType::Bool}};
    if (name == "matrix") {
        scalar = ScalarType::Float;
        rows = columns = 4;
        kind = VariableClass::Matrix;
        return true;
    }
    if (name == "vector") {
        scalar = ScalarType::Float;
        rows = 1;
        columns = 4;
        kind = VariableClass::Vector;
        return true;
    }
    for (const auto& base : kBases) {
        const std::size_t length = std::strlen(base.name);
        if (name.compare(0, length, base.name) != 0) continue;
        const std::string rest = name.substr(length);
        scalar = base.scalar;
        if (rest.empty()) {
            rows = columns = 1;
            kind = VariableClass::Scalar;
            return true;
        }
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            rows = 1;
            columns = rest[0] - '0';
            kind = VariableClass::Vector;
            return true;
        }
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' &&
            rest[2] >= '1' && rest[2] <= '4') {
            rows = rest[0] - '0';
            columns = rest[2] - '0';
            kind = VariableClass::Matrix;
            return true;
        }
    }
    return false;
}

bool ObjectClass(const std::string& name, VariableClass& kind)
{
    static const char* const kTextures[] = {"texture", "texture1D", "texture2D", "texture3D",
                                            "textureCUBE", "Texture1D", "Texture2D", "Texture3D",
                                            "TextureCube", "Texture1DArray", "Texture2DArray",
                                            "TextureCubeArray", "Texture2DMS", "Buffer",
                                            "StructuredBuffer", "ByteAddressBuffer"};
    static const char* const kSamplers[] = {"sampler", "sampler1D", "sampler2D", "sampler3D",
                                            "samplerCUBE", "SamplerState",
                                            "SamplerComparisonState", "sampler_state"};
    static const char* const kRW[] = {"RWTexture1D", "RWTexture2D", "RWTexture3D",
                                      "RWTexture2DArray", "RWBuffer", "RWStructuredBuffer",
                                      "RWByteAddressBuffer", "AppendStructuredBuffer",
                                      "ConsumeStructuredBuffer"};
    for (const char* t : kTextures)
        if (name == t) return kind = VariableClass::Texture, true;
    for (const char* s : kSamplers)
        if (name == s) return kind = VariableClass::Sampler, true;
    for (const char* r : kRW)
        if (name == r) return kind = VariableClass::RWResource, true;
    if (name == "BlendState") return kind = VariableClass::BlendState, true;
    if (name == "DepthStencilState") return kind = VariableClass::DepthStencilState, true;
    if (name == "RasterizerState") return kind = VariableClass::RasterizerState, true;
    if (name == "string") return kind = VariableClass::String, true;
    return false;
}

// --- HLSL constant packing -------------------------------------------------------------------

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Size of one element of a variable (without array), and whether it must start on a register.
// Struct members were placed already, each within a constant buffer's size.
std::uint64_t ElementSize(const Variable& v, bool& registerAligned)
{
    registerAligned = false;
    switch (v.kind) {
    case VariableClass::Scalar:
    case VariableClass::Vector:
        return 4u * static_cast<std::uint32_t>(v.columns);
    case VariableClass::Matrix: {
        registerAligned = true;
        // column_major: one register per column holding `rows` components.
        const std::uint32_t registers = static_cast<std::uint32_t>(v.rowMajor ? v.rows : v.columns);
        const std::uint32_t components = static_cast<std::uint32_t>(v.rowMajor ? v.columns : v.rows);
        (void)components;  // the last register is not shared with what follows
        return 16u * registers;
    }
    case VariableClass::Struct: {
        registerAligned = true;
        std::uint64_t end = 0;
        for (const Variable& m : v.members) end = std::max<std::uint64_t>(end, std::uint64_t{m.offset} + m.size);
        return AlignUp(end, 16);  // like matrices, a struct's last register is its own
    }
    default:
        return 0;
    }
}

} // namespace

// Microsoft's compiler packs what follows a matrix, an array or a struct into the rest of its last
// register (a `float` after a `float3x3` at offset 44, after a `float2 a[3]` at 40); the layout
// here keeps that register to itself, as OpenGL's block layout does. The compiler's limit of 4096
// registers a buffer applies to its own packing, and feature level 9 maps registers by it.
std::uint64_t PackedElementSize(const Variable& v)
{
    switch (v.kind) {
    case VariableClass::Scalar:
    case VariableClass::Vector:
        return 4u * static_cast<std::uint64_t>(v.columns);
    case VariableClass::Matrix: {
        const std::uint64_t registers = static_cast<std::uint64_t>(v.rowMajor ? v.rows : v.columns);
        const std::uint64_t components = static_cast<std::uint64_t>(v.rowMajor ? v.columns : v.rows);
        return 16u * (registers - 1) + 4u * components;
    }
    case VariableClass::Struct: {
        std::uint64_t end = 0;
        for (const Variable& m : v.members) end = PackedEnd(m, end);
        return end;
    }
    default:
        return 0;
    }
}

std::uint64_t PackedEnd(const Variable& v, std::uint64_t cursor, std::uint64_t* offset)
{
    if (!v.IsNumeric()) return cursor;
    const std::uint64_t element = PackedElementSize(v);
    std::uint64_t size = element;
    if (v.arraySize > 0) size = AlignUp(element, 16) * static_cast<std::uint64_t>(v.arraySize - 1) + element;
    const bool startsRegister = v.arraySize > 0 || v.kind == VariableClass::Matrix || v.kind == VariableClass::Struct;
    const std::uint64_t at = startsRegister || (cursor % 16) + size > 16 ? AlignUp(cursor, 16) : cursor;
    if (offset) *offset = at;
    return at + size;
}

namespace {

// The most bytes this layout gives a buffer: it can pass the compiler's packing by up to a
// register per array, matrix and struct, and stays a 32-bit size.
constexpr std::uint64_t kMaxLayoutBytes = 64u * kMaxBufferBytes;

std::string TooLarge(const Variable& v)
{
    return "error X3059: '" + v.name + "' (" + v.typeName + (v.arraySize > 0 ? "[" + std::to_string(v.arraySize) + "]" : "") +
           ") is larger than a constant buffer of " + std::to_string(kMaxRegisters) + " registers";
}

// Places v at or after `cursor` (at most a buffer's size) following the packing rules; returns
// the new cursor, which the caller checks against the buffer's size. A variable larger than a
// whole buffer is refused here, before its size could wrap.
std::uint32_t Place(Variable& v, std::uint32_t cursor, int column)
{
    bool registerAligned = false;
    const std::uint64_t elementSize = ElementSize(v, registerAligned);
    std::uint64_t stride = 0;
    std::uint64_t size = elementSize;
    if (v.arraySize > 0) {
        stride = AlignUp(elementSize, 16);
        size = stride * static_cast<std::uint64_t>(v.arraySize);  // the last register too
        registerAligned = true;
    }
    if (size > kMaxLayoutBytes || PackedEnd(v, 0) > kMaxBufferBytes) throw ParseError{v.line, TooLarge(v), column};
    v.elementSize = static_cast<std::uint32_t>(elementSize);
    v.stride = static_cast<std::uint32_t>(stride);
    v.size = static_cast<std::uint32_t>(size);
    std::uint32_t offset = cursor;
    if (registerAligned) {
        offset = static_cast<std::uint32_t>(AlignUp(cursor, 16));
    } else if ((cursor % 16) + v.size > 16) {
        offset = static_cast<std::uint32_t>(AlignUp(cursor, 16));
    }
    v.offset = offset;
    return offset + v.size;
}

// --- integer constant expressions (array sizes) ----------------------------------------------

// HLSL integer arithmetic: every intermediate value stays a 32-bit int, or the expression is
// refused (never wrapped); division by zero and shifts past 31 bits are refused too.
class IntExpression {
public:
    IntExpression(const std::vector<Token>& tokens, std::size_t begin, std::size_t end)
        : tokens_(tokens), at_(begin), end_(end)
    {
    }
    // False with `problem` set when the tokens are not a constant or the arithmetic overflows.
    bool Evaluate(long long& value, std::string& problem)
    {
        value = Shift();
        if (problem_.empty() && at_ != end_) problem_ = "not an integer constant";
        problem = problem_;
        return problem_.empty();
    }

private:
    const Token* Peek() const { return at_ < end_ ? &tokens_[at_] : nullptr; }
    bool Accept(const char* punct)
    {
        const Token* t = Peek();
        if (problem_.empty() && t && t->kind == TokenKind::Punct && t->text == punct) {
            ++at_;
            return true;
        }
        return false;
    }
    long long Refuse(const char* why)
    {
        if (problem_.empty()) problem_ = why;
        at_ = end_;
        return 0;
    }
    long long Checked(long long v)
    {
        return v < INT32_MIN || v > INT32_MAX ? Refuse("overflows 32-bit integer arithmetic") : v;
    }
    long long Shift()
    {
        long long v = Sum();
        for (;;) {
            const bool left = Accept("<<");
            if (!left && !Accept(">>")) return v;
            const long long count = Sum();
            if (count < 0 || count > 31) return Refuse("shifts by a count outside 0 to 31");
            if (left && v < 0) return Refuse("shifts a negative value left");
            v = Checked(left ? v * (1LL << count) : v >> count);  // |v| < 2^31: no 64-bit overflow
        }
    }
    long long Sum()
    {
        long long v = Product();
        for (;;) {
            if (Accept("+")) v = Checked(v + Product());  // both within 32 bits: exact in 64
            else if (Accept("-")) v = Checked(v - Product());
            else return v;
        }
    }
    long long Product()
    {
        long long v = Unary();
        for (;;) {
            if (Accept("*")) {
                v = Checked(v * Unary());
            } else if (Accept("/") || Accept("%")) {
                const bool divide = tokens_[at_ - 1].text == "/";
                const long long d = Unary();
                if (!problem_.empty()) return 0;
                if (d == 0) return Refuse("divides by zero");
                v = Checked(divide ? v / d : v % d);  // INT_MIN / -1 is 2^31 here: refused
            } else {
                return v;
            }
        }
    }
    long long Unary()
    {
        // Sign chains are counted, not recursed into; parentheses recurse, as deep as the
        // effect's brackets may nest.
        bool negative = false;
        for (;;) {
            if (Accept("-")) negative = !negative;
            else if (!Accept("+")) break;
        }
        long long v = 0;
        if (Accept("(")) {
            if (++depth_ > kMaxNesting) return Refuse("nests parentheses too deeply");
            v = Shift();
            --depth_;
            if (!Accept(")")) return Refuse("not an integer constant");
        } else {
            const Token* t = Peek();
            if (!problem_.empty()) return 0;
            if (!t || t->kind != TokenKind::Number) return Refuse("not an integer constant");
            ++at_;
            v = Literal(t->text);
        }
        return Checked(negative ? -v : v);
    }
    // Decimal, 0x hexadecimal or 0 octal, with u/l suffixes; at most 2^31 - 1 (a larger value
    // could only come out of 32-bit arithmetic wrapped).
    long long Literal(std::string digits)
    {
        while (!digits.empty() && std::strchr("uUlL", digits.back())) digits.pop_back();
        int base = 10;
        std::size_t i = 0;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            i = 2;
        } else if (digits.size() > 1 && digits[0] == '0') {
            base = 8;
            i = 1;
        }
        if (i >= digits.size()) return Refuse("not an integer constant");
        long long v = 0;
        for (; i < digits.size(); ++i) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i])));
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
            if (d >= base) return Refuse("not an integer constant");
            v = v * base + d;
            if (v > INT32_MAX) return Refuse("overflows 32-bit integer arithmetic");
        }
        return v;
    }

    const std::vector<Token>& tokens_;
    std::size_t at_;
    std::size_t end_;
    int depth_ = 0;
    std::string problem_;
};

// --- the parser --------------------------------------------------------------------------------

struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string replacement;
    bool blank;
};

class Parser {
public:
    Parser(const std::string& text, bool shaderModel3, Effect& effect, ParsedEffect& out)
        : text_(text), tokens_(Tokenize(text)), sm3_(shaderModel3), effect_(effect), out_(out)
    {
    }

    void Run()
    {
        CheckCharacters();
        CheckBraces();
        while (Current().kind != TokenKind::End) TopLevel();
        Finish();
    }

private:
    const Token& Current() const { return tokens_[at_]; }
    const Token& Next(std::size_t ahead = 1) const
    {
        return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
    }
    bool Is(const char* text) const
    {
        return Current().kind != TokenKind::End && Current().kind != TokenKind::String &&
               Current().text == text;
    }
    [[noreturn]] void Fail(const std::string& message) const { Fail(Current().line, message); }
    [[noreturn]] static void Fail(int line, const std::string& message)
    {
        throw ParseError{line, message};
    }
    // A message in the compiler's own form ("error Xnnnn: ..."), placed at a token's line and column.
    [[noreturn]] static void FailAt(const Token& at, const std::string& message)
    {
        throw ParseError{at.line, message, at.column};
    }
    void Expect(const char* text)
    {
        if (!Is(text)) {
            Fail("syntax error: '" + std::string(text) + "' expected" +
                 (Current().kind == TokenKind::End ? std::string(" at the end of the file")
                                                   : ", found '" + Current().text + "'"));
        }
        ++at_;
    }
    std::string Identifier(const char* what)
    {
        if (Current().kind != TokenKind::Identifier)
            Fail(std::string("syntax error: ") + what + " expected" +
                 (Current().kind == TokenKind::End ? std::string() : ", found '" + Current().text + "'"));
        return tokens_[at_++].text;
    }
    // Index of the token closing the bracket opened at `open`.
    std::size_t Matching(std::size_t open) const
    {
        const std::string& o = tokens_[open].text;
        const char* c = o == "{" ? "}" : o == "(" ? ")" : o == "[" ? "]" : ">";
        int depth = 0;
        for (std::size_t i = open; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            if (t.kind != TokenKind::Punct) continue;
            if (t.text == o) ++depth;
            else if (t.text == c && --depth == 0) return i;
        }
        Fail(tokens_[open].line, "unbalanced '" + o + "'");
    }
    void Blank(std::size_t firstToken, std::size_t lastToken)
    {
        edits_.push_back({tokens_[firstToken].begin, tokens_[lastToken].end, "", true});
    }
    std::string TextOf(std::size_t first, std::size_t last) const
    {
        if (last < first) return "";
        return text_.substr(tokens_[first].begin, tokens_[last].end - tokens_[first].begin);
    }
    // The text for a message: its first 64 characters.
    std::string Excerpt(std::size_t first, std::size_t last) const
    {
        std::string text = TextOf(first, last);
        if (text.size() > 64) text = text.substr(0, 61) + "...";
        return text;
    }

    // The preprocessor writes a character that no token starts with as "<bad token>", which the
    // front end then reads as code (and may crash on); no HLSL holds that sequence of tokens.
    void CheckCharacters() const
    {
        for (std::size_t i = 0; i + 3 < tokens_.size(); ++i)
            if (tokens_[i].kind == TokenKind::Punct && tokens_[i].text == "<" && tokens_[i + 1].text == "bad" &&
                tokens_[i + 2].text == "token" && tokens_[i + 3].kind == TokenKind::Punct && tokens_[i + 3].text == ">")
                FailAt(tokens_[i], "error X3000: Illegal character in shader file");
    }

    void CheckBraces() const
    {
        std::vector<const Token*> stack;
        for (const Token& t : tokens_) {
            if (t.kind != TokenKind::Punct) continue;
            if (t.text == "{" || t.text == "(" || t.text == "[") {
                if (stack.size() >= static_cast<std::size_t>(kMaxNesting))
                    FailAt(t, "error X3000: syntax error: brackets nested deeper than " +
                                  std::to_string(kMaxNesting) + " levels");
                stack.push_back(&t);
            } else if (t.text == "}" || t.text == ")" || t.text == "]") {
                const char open = t.text == "}" ? '{' : t.text == ")" ? '(' : '[';
                if (stack.empty())
                    Fail(t.line, "syntax error: unexpected '" + t.text + "' (unbalanced braces)");
                if (stack.back()->text[0] != open)
                    Fail(t.line, "syntax error: '" + t.text + "' does not close '" +
                                     stack.back()->text + "' of line " +
                                     std::to_string(stack.back()->line) + " (unbalanced braces)");
                stack.pop_back();
            }
        }
        if (!stack.empty())
            Fail(stack.back()->line, "syntax error: '" + stack.back()->text +
                                         "' is never closed (unbalanced braces)");
    }

    void TopLevel()
    {
        const Token& t = Current();
        if (t.kind == TokenKind::Pragma) {
            // The HLSL front end ignores this pragma, so the shaders would not see row-major
            // matrices: refuse it rather than lay out what they do not read.
            if (t.text == "row_major")
                Fail("#pragma pack_matrix(row_major) is not supported; declare the matrices row_major");
            ++at_;
            return;
        }
        if (t.kind == TokenKind::Punct && t.text == ";") {
            ++at_;
            return;
        }
        if (t.kind == TokenKind::Punct && t.text == "[") {  // attributes: [numthreads(8,8,1)]
            const std::size_t close = Matching(at_);
            if (Next().kind == TokenKind::Identifier && Next().text == "numthreads") NumThreads(at_ + 1, close);
            at_ = close + 1;
            return;
        }
        if (t.kind != TokenKind::Identifier) Fail("syntax error: unexpected '" + t.text + "'");
        if (t.text == "struct") return StructDefinition();
        if (t.text == "cbuffer") return ConstantBufferBlock();
        if (t.text == "tbuffer") Fail("tbuffer is not supported; use a cbuffer");
        if (t.text == "typedef") Fail("typedef is not supported");
        if (t.text == "namespace") Fail("namespaces are not supported");
        if (t.text == "technique" || t.text == "technique10" || t.text == "technique11") {
            if (sm3_ && t.text != "technique")
                Fail("syntax error: unexpected token '" + t.text + "' (not a shader model 3 effect)");
            return TechniqueBlock();
        }
        if (t.text == "fxgroup") Fail("fxgroup is not supported");
        Declaration(-1);
    }

    // numthreads(x, y, z) of a compute shader: integer constants within the shader model 5
    // limits (the HLSL front end turns others into a broken program rather than an error).
    void NumThreads(std::size_t name, std::size_t close)
    {
        const Token& at = tokens_[name];
        const std::size_t open = name + 1;
        if (open >= close || tokens_[open].text != "(" || Matching(open) + 1 != close)
            FailAt(at, "error X3000: syntax error: numthreads(x, y, z) expected");
        const std::size_t end = close - 1;  // the closing parenthesis
        std::vector<long long> counts;
        std::size_t first = open + 1;
        int depth = 0;
        for (std::size_t i = first; i <= end; ++i) {
            const Token& t = tokens_[i];
            if (i < end) {
                if (t.kind == TokenKind::Punct && (t.text == "(" || t.text == "[")) ++depth;
                if (t.kind == TokenKind::Punct && (t.text == ")" || t.text == "]")) --depth;
                if (!(depth == 0 && t.kind == TokenKind::Punct && t.text == ",")) continue;
            }
            long long value = 0;
            std::string problem;
            IntExpression expression(tokens_, first, i);
            if (!expression.Evaluate(value, problem))
                FailAt(at, "error X3058: numthreads argument " + std::to_string(counts.size() + 1) + " " + problem + ": " +
                               Excerpt(first, i - 1));
            counts.push_back(value);
            first = i + 1;
        }
        if (counts.size() != 3) FailAt(at, "error X3000: syntax error: numthreads takes 3 arguments");
        if (counts[0] < 1 || counts[0] > 1024 || counts[1] < 1 || counts[1] > 1024 || counts[2] < 1 || counts[2] > 64 ||
            counts[0] * counts[1] * counts[2] > 1024)
            FailAt(at, "error X3059: numthreads(" + std::to_string(counts[0]) + ", " + std::to_string(counts[1]) + ", " +
                           std::to_string(counts[2]) +
                           ") is outside 1 to 1024 in x and y, 1 to 64 in z and 1024 threads in all");
    }

    // struct Name { members };
    void StructDefinition()
    {
        const int line = Current().line;
        ++at_;
        const Token& nameToken = Current();
        const std::string name = Identifier("structure name");
        if (structs_.count(name)) Fail(line, "redefinition of struct '" + name + "'");
        if (!Is("{")) Fail("syntax error: '{' expected after struct " + name);
        const std::size_t close = Matching(at_);
        ++at_;
        StructType type;
        std::uint32_t cursor = 0;
        std::uint64_t packed = 0;  // the compiler's packing
        while (at_ < close) {
            std::vector<int> columns;
            std::vector<Variable> fields = Fields(close, columns);
            for (std::size_t k = 0; k < fields.size(); ++k) {
                Variable& f = fields[k];
                for (const Variable& other : type.members)
                    if (other.name == f.name) Fail(f.line, "redefinition of member '" + f.name + "'");
                type.nodes += 1;
                if (const StructType* inner = StructOf(f)) {
                    const int depth = inner->depth + 1;
                    if (depth > kMaxStructNesting)
                        throw ParseError{f.line, "error X3000: struct '" + name + "' nests structs deeper than " +
                                                     std::to_string(kMaxStructNesting) + " levels", columns[k]};
                    type.depth = std::max(type.depth, depth);
                    type.nodes += inner->nodes;
                }
                // Checked member by member, so that a huge struct fails before it is copied on.
                cursor = Place(f, cursor, columns[k]);
                packed = PackedEnd(f, packed);
                if (packed > kMaxBufferBytes || cursor > kMaxLayoutBytes)
                    FailAt(nameToken, "error X3059: struct '" + name + "' is larger than a constant buffer of " +
                                          std::to_string(kMaxRegisters) + " registers");
                CheckAlignment(f);
                type.members.push_back(f);
            }
        }
        at_ = close + 1;
        type.size = cursor;
        structs_[name] = type;
        if (Current().kind == TokenKind::Identifier)
            Fail("declaring variables with a struct definition is not supported");
        Expect(";");
    }

    // Member declarations of a struct up to `limit`: [modifiers] type name[N] [: SEMANTIC];
    std::vector<Variable> Fields(std::size_t limit, std::vector<int>& columns)
    {
        std::vector<Variable> fields;
        bool rowMajor = false;
        bool columnMajor = false;
        static const std::set<std::string> kModifiers = {
            "linear", "centroid", "nointerpolation", "noperspective", "sample", "precise",
            "row_major", "column_major", "const", "uniform"};
        while (at_ < limit && Current().kind == TokenKind::Identifier && kModifiers.count(Current().text)) {
            rowMajor |= Current().text == "row_major";
            columnMajor |= Current().text == "column_major";
            ++at_;
        }
        Variable base;
        base.line = Current().line;
        ParseType(base);
        if (base.kind != VariableClass::Scalar && base.kind != VariableClass::Vector &&
            base.kind != VariableClass::Matrix && base.kind != VariableClass::Struct)
            Fail(base.line, "'" + base.typeName + "' cannot be a structure member");
        base.rowMajor = rowMajor && !columnMajor;
        for (bool firstName = true;; firstName = false) {
            if (!firstName) ChargeMembers(NodesOf(base), Current());
            Variable f = base;
            f.line = Current().line;
            columns.push_back(Current().column);
            f.name = Identifier("member name");
            ArraySuffix(f);
            while (Is(":")) {
                ++at_;
                f.semantic = Upper(Identifier("semantic"));
            }
            fields.push_back(f);
            if (Is(",")) {
                ++at_;
                continue;
            }
            Expect(";");
            break;
        }
        return fields;
    }

    // Type name at the cursor, including template arguments. Fills kind, scalar, rows, columns,
    // members (structs).
    void ParseType(Variable& v)
    {
        const std::size_t first = at_;
        const std::string name = Identifier("type name");
        v.typeName = name;
        if (Is("<") && (name == "matrix" || name == "vector" || StartsWith(name, "Texture") ||
                        StartsWith(name, "RW") || name == "Buffer" ||
                        name.find("StructuredBuffer") != std::string::npos)) {
            const std::size_t close = Matching(at_);
            if (name == "matrix" || name == "vector") {
                // matrix<float, R, C> / vector<float, N>
                std::vector<std::string> parts;
                for (std::size_t i = at_ + 1; i < close; ++i)
                    if (tokens_[i].text != ",") parts.push_back(tokens_[i].text);
                VariableClass kind;
                int r = 1, c = 1;
                if (parts.empty() || !ParseNumericType(parts[0], v.scalar, r, c, kind))
                    Fail("syntax error in the template arguments of '" + name + "'");
                // One digit each: anything longer is out of range (and never parsed into an int).
                const auto dimension = [](const std::string& text) {
                    return text.size() == 1 && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : 0;
                };
                if (name == "matrix" && parts.size() == 3) {
                    v.kind = VariableClass::Matrix;
                    v.rows = dimension(parts[1]);
                    v.columns = dimension(parts[2]);
                } else if (name == "vector" && parts.size() == 2) {
                    v.kind = VariableClass::Vector;
                    v.rows = 1;
                    v.columns = dimension(parts[1]);
                } else {
                    Fail("syntax error in the template arguments of '" + name + "'");
                }
                if (v.rows < 1 || v.rows > 4 || v.columns < 1 || v.columns > 4)
                    Fail("matrix and vector sizes must be 1 to 4");
                v.typeName = TextOf(first, close);
                at_ = close + 1;
                return;
            }
            v.typeName = TextOf(first, close);
            at_ = close + 1;
        }
        VariableClass kind;
        if (ParseNumericType(name, v.scalar, v.rows, v.columns, v.kind)) return;
        if (ObjectClass(name, kind)) {
            v.kind = kind;
            return;
        }
        if (name == "double" || StartsWith(name, "double")) Fail("double is not supported");
        auto s = structs_.find(name);
        if (s == structs_.end()) Fail("undeclared identifier '" + name + "'");
        ChargeMembers(s->second.nodes, tokens_[first]);
        v.kind = VariableClass::Struct;
        v.members = s->second.members;
    }

    const StructType* StructOf(const Variable& v) const
    {
        if (v.kind != VariableClass::Struct) return nullptr;
        auto found = structs_.find(v.typeName);
        return found == structs_.end() ? nullptr : &found->second;
    }
    std::size_t NodesOf(const Variable& v) const
    {
        const StructType* type = StructOf(v);
        return type ? type->nodes : 0;
    }
    // Every declaration of a struct type copies its members: their total is bounded, so that
    // declarations that each copy a large struct cannot add up to unbounded time and memory.
    void ChargeMembers(std::size_t nodes, const Token& at)
    {
        copiedMembers_ += nodes;
        if (copiedMembers_ > kMaxCopiedMembers)
            FailAt(at, "error X3000: struct members are declared more than " + std::to_string(kMaxCopiedMembers) +
                           " times in all");
    }

    void ArraySuffix(Variable& v)
    {
        if (!Is("[")) return;
        const Token& open = Current();
        const std::size_t close = Matching(at_);
        long long size = 0;
        std::string problem;
        IntExpression expression(tokens_, at_ + 1, close);
        if (!expression.Evaluate(size, problem))
            FailAt(open, "error X3058: array size of '" + v.name + "' " + problem + ": " +
                             Excerpt(at_ + 1, close - 1));
        if (size <= 0) FailAt(open, "error X3059: array dimension of '" + v.name + "' must be greater than zero");
        if (size > kMaxRegisters)
            FailAt(open, "error X3059: array dimension of '" + v.name + "' exceeds " + std::to_string(kMaxRegisters) +
                             " elements");
        v.arraySize = static_cast<int>(size);
        at_ = close + 1;
        if (Is("[")) Fail("multi-dimensional arrays are not supported ('" + v.name + "')");
    }

    // < type name = value; ... >
    std::vector<Annotation> Annotations()
    {
        std::vector<Annotation> list;
        if (!Is("<")) return list;
        const std::size_t open = at_;
        const std::size_t close = Matching(at_);
        ++at_;
        while (at_ < close) {
            Annotation a;
            a.type = Identifier("annotation type");
            a.name = Identifier("annotation name");
            Expect("=");
            const std::size_t first = at_;
            while (at_ < close && !Is(";")) ++at_;
            if (at_ >= close) Fail("syntax error: ';' expected in annotation '" + a.name + "'");
            a.value = TextOf(first, at_ - 1);
            if (a.value.size() >= 2 && a.value.front() == '"' && a.value.back() == '"')
                a.value = a.value.substr(1, a.value.size() - 2);
            ++at_;
            list.push_back(a);
        }
        Blank(open, close);
        at_ = close + 1;
        return list;
    }

    // { Name[idx] = value; ... } (sampler_state, state objects, SM3 passes)
    std::vector<StateAssignment> StateBlock(std::size_t close)
    {
        std::vector<StateAssignment> states;
        while (at_ < close) {
            StateAssignment s;
            s.line = Current().line;
            s.name = Identifier("state name");
            if (Is("[")) {
                const std::size_t c = Matching(at_);
                s.index = TextOf(at_ + 1, c - 1);
                at_ = c + 1;
            }
            Expect("=");
            const std::size_t first = at_;
            while (at_ < close && !Is(";")) ++at_;
            if (at_ >= close) Fail("syntax error: ';' expected after state '" + s.name + "'");
            s.value = TextOf(first, at_ - 1);
            if (s.value.size() >= 2 && s.value.front() == '<' && s.value.back() == '>')
                s.value = s.value.substr(1, s.value.size() - 2);  // Texture = <name>;
            while (!s.value.empty() && s.value.front() == ' ') s.value.erase(0, 1);
            while (!s.value.empty() && s.value.back() == ' ') s.value.pop_back();
            if (s.value.empty()) Fail(s.line, "syntax error: state '" + s.name + "' has no value");
            ++at_;
            states.push_back(s);
        }
        return states;
    }

    // cbuffer Name [: register(bN)] { declarations };
    void ConstantBufferBlock()
    {
        const int line = Current().line;
        ++at_;
        const std::string name = Identifier("cbuffer name");
        if (effect_.FindConstantBuffer(name) >= 0) Fail(line, "redefinition of cbuffer '" + name + "'");
        if (Is(":")) {
            ++at_;
            Identifier("register");
            if (!Is("(")) Fail("syntax error: '(' expected after register");
            at_ = Matching(at_) + 1;
        }
        if (!Is("{")) Fail("syntax error: '{' expected after cbuffer " + name);
        const std::size_t close = Matching(at_);
        ++at_;
        ConstantBuffer buffer;
        buffer.name = name;
        effect_.constantBuffers.push_back(buffer);
        currentCbuffer_ = name;
        while (at_ < close) {
            if (Is(";")) {
                ++at_;
                continue;
            }
            Declaration(0);
        }
        at_ = close + 1;
        if (Is(";")) ++at_;
    }

    // Any file-scope or cbuffer declaration: variables, objects, functions.
    void Declaration(int cbuffer)
    {
        const std::size_t first = at_;
        bool isStatic = false;
        bool isConst = false;
        bool rowMajor = false;
        bool columnMajor = false;
        bool groupShared = false;
        static const std::set<std::string> kModifiers = {
            "static", "uniform", "extern", "shared", "const", "volatile", "row_major",
            "column_major", "precise", "inline", "groupshared", "snorm", "unorm", "globallycoherent"};
        while (Current().kind == TokenKind::Identifier && kModifiers.count(Current().text)) {
            isStatic |= Current().text == "static";
            isConst |= Current().text == "const";
            rowMajor |= Current().text == "row_major";
            columnMajor |= Current().text == "column_major";
            groupShared |= Current().text == "groupshared";
            ++at_;
        }
        if (Is("#")) Fail("syntax error: unexpected '#'");
        Variable base;
        base.line = Current().line;
        // `void` and other function-only types.
        if (Is("void")) {
            ++at_;
            base.typeName = "void";
        } else {
            ParseType(base);
        }
        base.rowMajor = rowMajor && !columnMajor;
        const int nameLine = Current().line;
        int nameColumn = Current().column;
        std::string name = Identifier("name");
        if (Is("(")) {  // a function
            if (cbuffer >= 0) Fail("functions cannot be declared in a cbuffer");
            const std::size_t open = at_;
            const std::size_t close = Matching(at_);
            at_ = close + 1;
            while (Is(":")) {
                ++at_;
                Identifier("semantic");
            }
            if (Is(";")) {
                ++at_;
                return;
            }
            if (!Is("{")) Fail("syntax error: '{' expected in the definition of '" + name + "'");
            at_ = Matching(at_) + 1;
            if (!out_.entryPointProblems.count(name)) {
                // The front end cannot map these onto a stage's inputs and outputs.
                const std::size_t unnamed = UnnamedParameter(open, close);
                if (unnamed < close)
                    out_.entryPointProblems[name] = {tokens_[unnamed].line, tokens_[unnamed].column,
                                                     "error X3000: syntax error: parameters of the entry point '" +
                                                         name + "' need names"};
                else if (base.typeName != "void" && !base.IsNumeric())
                    out_.entryPointProblems[name] = {nameLine, nameColumn,
                                                     "error X3502: '" + name + "': an entry point cannot return '" +
                                                         base.typeName.substr(0, base.typeName.find_first_of(" <")) + "'"};
            }
            if (std::find(effect_.functions.begin(), effect_.functions.end(), name) ==
                effect_.functions.end())
                effect_.functions.push_back(name);
            return;
        }
        if (base.typeName == "void") Fail(nameLine, "'" + name + "': variables cannot be void");
        // State objects, DX9 textures and strings disappear entirely; other objects keep their
        // declaration for the front end.
        const bool removeWhole = base.kind == VariableClass::BlendState ||
                                 base.kind == VariableClass::DepthStencilState ||
                                 base.kind == VariableClass::RasterizerState ||
                                 base.kind == VariableClass::String ||
                                 (base.kind == VariableClass::Texture &&
                                  (base.typeName == "texture" || base.typeName == "texture2D" ||
                                   base.typeName == "textureCUBE" || base.typeName == "texture3D" ||
                                   base.typeName == "texture1D"));
        const bool notVariable = isStatic || groupShared || (isConst && cbuffer < 0 &&
                                                             base.kind != VariableClass::Texture &&
                                                             base.kind != VariableClass::Sampler);
        for (bool firstName = true;; firstName = false) {
            if (!firstName) ChargeMembers(NodesOf(base), Current());
            Variable v = base;
            v.name = name;
            v.line = nameLine;
            ArraySuffix(v);
            while (Is(":")) {
                const std::size_t colon = at_;
                ++at_;
                const std::string what = Identifier("semantic");
                if (what == "packoffset") Fail(v.line, "packoffset is not supported ('" + v.name + "')");
                if (what == "register") {
                    if (!Is("(")) Fail("syntax error: '(' expected after register");
                    const std::size_t c = Matching(at_);
                    v.registerName = TextOf(at_ + 1, c - 1);
                    at_ = c + 1;
                } else {
                    v.semantic = Upper(what);
                    if (!notVariable) Blank(colon, at_ - 1);
                }
            }
            v.annotations = Annotations();
            if (Is("=")) {
                const std::size_t equals = at_;
                ++at_;
                if (Is("sampler_state")) {
                    if (v.kind != VariableClass::Sampler) Fail("sampler_state needs a sampler variable");
                    ++at_;
                    if (!Is("{")) Fail("syntax error: '{' expected after sampler_state");
                    const std::size_t close = Matching(at_);
                    ++at_;
                    v.states = StateBlock(close);
                    at_ = close + 1;
                    Blank(equals, close);
                } else {
                    std::size_t end = at_;
                    int depth = 0;
                    while (tokens_[end].kind != TokenKind::End) {
                        const Token& t = tokens_[end];
                        if (t.kind == TokenKind::Punct) {
                            if (t.text == "(" || t.text == "{" || t.text == "[") ++depth;
                            if (t.text == ")" || t.text == "}" || t.text == "]") --depth;
                            if (depth == 0 && (t.text == ";" || t.text == ",")) break;
                        }
                        ++end;
                    }
                    if (end == at_) Fail("syntax error: initialiser of '" + v.name + "' is empty");
                    v.defaultText = TextOf(at_, end - 1);
                    ParseDefault(v, at_, end);
                    if (!notVariable) Blank(equals, end - 1);
                    at_ = end;
                }
            } else if (Is("{")) {  // SamplerState s { ... }; BlendState b { ... };
                if (v.kind != VariableClass::Sampler && v.kind != VariableClass::BlendState &&
                    v.kind != VariableClass::DepthStencilState && v.kind != VariableClass::RasterizerState)
                    Fail("syntax error: unexpected '{' after '" + v.name + "'");
                const std::size_t open = at_;
                const std::size_t close = Matching(at_);
                ++at_;
                v.states = StateBlock(close);
                at_ = close + 1;
                Blank(open, close);
            }
            if (!notVariable) AddVariable(v, cbuffer, nameColumn);
            if (Is(",")) {
                ++at_;
                nameColumn = Current().column;
                name = Identifier("name");
                continue;
            }
            Expect(";");
            break;
        }
        if (removeWhole && !notVariable) Blank(first, at_ - 1);
    }

    // Whether `name` names a type (a numeric type, an object, a struct defined so far or void).
    bool IsTypeName(const std::string& name) const
    {
        ScalarType scalar;
        int rows = 0;
        int columns = 0;
        VariableClass kind;
        return name == "void" || ParseNumericType(name, scalar, rows, columns, kind) || ObjectClass(name, kind) ||
               structs_.count(name) > 0;
    }

    // The first parameter between the parentheses `open` and `close` that has a type and no name
    // (`out float`, `float : TEXCOORD0`, `vector<float, 2>`), or `close`. A parameter counts as
    // named unless the run of names and template arguments it starts with ends in a known type,
    // so that nothing unknown is taken for a missing name; a lone `void` is an empty list.
    std::size_t UnnamedParameter(std::size_t open, std::size_t close) const
    {
        std::size_t first = open + 1;
        while (first < close) {
            // The run: names, each optionally followed by <template arguments>.
            std::size_t i = first;
            std::size_t last = close;  // the run's last name
            bool endsInTemplate = false;
            while (i < close && tokens_[i].kind == TokenKind::Identifier) {
                last = i++;
                endsInTemplate = false;
                if (i < close && tokens_[i].kind == TokenKind::Punct && tokens_[i].text == "<") {
                    int depth = 0;
                    for (; i < close; ++i) {
                        if (tokens_[i].text == "<") ++depth;
                        if (tokens_[i].text == ">" && --depth == 0) break;
                    }
                    if (i >= close) return close;
                    ++i;
                    endsInTemplate = true;
                }
            }
            const bool loneVoid = first == open + 1 && last == first && tokens_[last].text == "void" && i == close;
            if (last < close && !loneVoid && (endsInTemplate || IsTypeName(tokens_[last].text))) return first;
            // On to the next parameter: past this one's semantics, array size and default.
            int depth = 0;
            for (; i < close; ++i) {
                const Token& t = tokens_[i];
                if (t.kind != TokenKind::Punct) continue;
                if (t.text == "(" || t.text == "[" || t.text == "{") ++depth;
                if (t.text == ")" || t.text == "]" || t.text == "}") --depth;
                if (depth == 0 && t.text == ",") break;
            }
            first = i + 1;
        }
        return close;
    }

    // Numbers of an initialiser, flattened: 1, -2.5, float3(1,2,3), {1,2,3,4}, true.
    // Integer literals are 32-bit, as in HLSL: the low 32 bits of a longer one. Floating-point
    // ones become doubles (an out-of-range one is infinite, as strtod defines).
    static double LiteralValue(const std::string& text, bool& integer)
    {
        std::string digits = text;
        const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
        while (!digits.empty() && std::strchr(hex ? "uUlL" : "fFhHuUlL", digits.back())) digits.pop_back();
        integer = hex || digits.find_first_of(".eE") == std::string::npos;
        if (!integer) return std::strtod(digits.c_str(), nullptr);
        // Decimal, or octal with a leading 0, as C reads them; strtoull saturates (defined) on
        // overflow, and 32 bits are kept either way.
        const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : digits.size() > 1 && digits[0] == '0' ? 8 : 10);
        return static_cast<double>(static_cast<std::uint32_t>(value & 0xFFFFFFFFull));
    }

    // The scalar types of a variable's components in initialiser order, `count` at most.
    static void ComponentTypes(const Variable& v, std::size_t count, std::vector<ScalarType>& out)
    {
        const int elements = v.arraySize > 0 ? v.arraySize : 1;
        for (int e = 0; e < elements && out.size() < count; ++e) {
            switch (v.kind) {
            case VariableClass::Scalar:
            case VariableClass::Vector:
            case VariableClass::Matrix:
                for (int c = 0; c < v.rows * v.columns && out.size() < count; ++c) out.push_back(v.scalar);
                break;
            case VariableClass::Struct:
                for (const Variable& m : v.members) ComponentTypes(m, count, out);
                break;
            default:
                return;
            }
        }
    }

    // A literal converted to the component it initialises, as the compiler converts: integer
    // literals keep their 32-bit pattern in int and uint components (uint = -1 is 0xFFFFFFFF,
    // int = 0xFFFFFFFF is -1); floating-point ones are truncated and clamped.
    static double Convert(double value, bool integer, ScalarType type)
    {
        switch (type) {
        case ScalarType::Int:
            if (integer) {
                const std::int64_t bits = static_cast<std::int64_t>(value) & 0xFFFFFFFFll;
                return static_cast<double>(bits >= 0x80000000ll ? bits - 0x100000000ll : bits);
            }
            return FloatToInt32(value);
        case ScalarType::UInt:
            if (integer) return static_cast<double>(static_cast<std::int64_t>(value) & 0xFFFFFFFFll);
            return FloatToUInt32(value);
        case ScalarType::Bool:
            return value != 0.0 ? 1.0 : 0.0;
        case ScalarType::Float:
            break;
        }
        return value;
    }

    void ParseDefault(Variable& v, std::size_t begin, std::size_t end)
    {
        std::vector<double> values;
        std::vector<bool> integers;
        bool negative = false;
        for (std::size_t i = begin; i < end; ++i) {
            const Token& t = tokens_[i];
            if (t.kind == TokenKind::Number) {
                bool integer = false;
                const double value = LiteralValue(t.text, integer);
                values.push_back(negative ? -value : value);
                integers.push_back(integer);
                negative = false;
            } else if (t.kind == TokenKind::Identifier) {
                if (t.text == "true" || t.text == "TRUE") {
                    values.push_back(1);
                    integers.push_back(true);
                } else if (t.text == "false" || t.text == "FALSE") {
                    values.push_back(0);
                    integers.push_back(true);
                } else {
                    ScalarType s;
                    int r, c;
                    VariableClass k;
                    // Constructors (float4(...)) are fine; any other name is not a constant.
                    if (!ParseNumericType(t.text, s, r, c, k) || i + 1 >= end || tokens_[i + 1].text != "(") {
                        v.defaultValues.clear();
                        return;
                    }
                }
            } else if (t.kind == TokenKind::Punct && t.text == "-") {
                negative = !negative;
            } else if (t.kind == TokenKind::Punct &&
                       (t.text == "(" || t.text == ")" || t.text == "{" || t.text == "}" ||
                        t.text == "," || t.text == "+")) {
            } else {
                v.defaultValues.clear();
                return;
            }
        }
        std::vector<ScalarType> types;
        ComponentTypes(v, values.size(), types);
        for (std::size_t i = 0; i < values.size() && i < types.size(); ++i)
            values[i] = Convert(values[i], integers[i], types[i]);
        v.defaultValues = values;
    }

    void AddVariable(Variable& v, int cbuffer, int column)
    {
        if (names_.count(v.name)) Fail(v.line, "redefinition of '" + v.name + "'");
        names_.insert(v.name);
        std::string bufferName;
        if (v.IsNumeric()) {
            if (cbuffer < 0) {
                if (effect_.FindConstantBuffer("$Globals") < 0) {
                    // The loose globals always make constant buffer 0.
                    ConstantBuffer globals;
                    globals.name = "$Globals";
                    effect_.constantBuffers.insert(effect_.constantBuffers.begin(), globals);
                }
                bufferName = "$Globals";
            } else {
                bufferName = currentCbuffer_;
            }
        }
        effect_.variables.push_back(v);
        pendingCbufferNames_.push_back(bufferName);
        pendingColumns_.push_back(column);
    }

    void TechniqueBlock()
    {
        Technique technique;
        technique.line = Current().line;
        const std::size_t first = at_;
        ++at_;
        if (Current().kind == TokenKind::Identifier) technique.name = tokens_[at_++].text;
        technique.annotations = Annotations();
        if (!Is("{")) Fail("syntax error: '{' expected in technique '" + technique.name + "'");
        const std::size_t close = Matching(at_);
        ++at_;
        while (at_ < close) {
            if (!Is("pass")) Fail("syntax error: 'pass' expected in technique '" + technique.name + "'");
            Pass pass;
            pass.line = Current().line;
            ++at_;
            if (Current().kind == TokenKind::Identifier) pass.name = tokens_[at_++].text;
            pass.annotations = Annotations();
            if (!Is("{")) Fail("syntax error: '{' expected in pass '" + pass.name + "'");
            const std::size_t passClose = Matching(at_);
            ++at_;
            while (at_ < passClose) PassStatement(pass, passClose);
            at_ = passClose + 1;
            if (Is(";")) ++at_;
            technique.passes.push_back(pass);
        }
        at_ = close + 1;
        Blank(first, close);
        if (Is(";")) ++at_;
        for (const Technique& t : effect_.techniques)
            if (!technique.name.empty() && t.name == technique.name)
                Fail(technique.line, "redefinition of technique '" + technique.name + "'");
        effect_.techniques.push_back(technique);
    }

    static bool StageOfState(const std::string& name, Stage& stage)
    {
        const std::string n = Lower(name);
        static const struct {
            const char* sm3;
            const char* sm5;
            Stage stage = Stage::Vertex;
        } kStages[] = {{"vertexshader", "setvertexshader", Stage::Vertex},
                       {"pixelshader", "setpixelshader", Stage::Pixel},
                       {"geometryshader", "setgeometryshader", Stage::Geometry},
                       {"hullshader", "sethullshader", Stage::Hull},
                       {"domainshader", "setdomainshader", Stage::Domain},
                       {"computeshader", "setcomputeshader", Stage::Compute}};
        for (const auto& s : kStages)
            if (n == s.sm3 || n == s.sm5) return stage = s.stage, true;
        return false;
    }

    int AddShader(Stage stage, const std::string& profile, const std::string& entry, int line)
    {
        Stage profileStage = Stage::Vertex;
        int major = 0;
        if (!ParseProfile(profile, profileStage, major))
            Fail(line, "unknown shader profile '" + profile + "'");
        if (profileStage != stage)
            Fail(line, "profile '" + profile + "' does not fit the " + StageName(stage) + " shader");
        if (sm3_ && major > 3) Fail(line, "profile '" + profile + "' is not valid in a shader model 3 effect");
        if (!sm3_ && major < 4) Fail(line, "profile '" + profile + "' is not valid in an fx_5_0 effect");
        for (std::size_t i = 0; i < out_.shaders.size(); ++i) {
            const ShaderReference& s = out_.shaders[i];
            if (s.stage == stage && s.profile == profile && s.entry == entry) return static_cast<int>(i);
        }
        out_.shaders.push_back({stage, profile, entry, line});
        return static_cast<int>(out_.shaders.size()) - 1;
    }

    void PassStatement(Pass& pass, std::size_t passClose)
    {
        const int line = Current().line;
        const std::string name = Identifier("pass state");
        Stage stage = Stage::Vertex;
        const bool shaderState = StageOfState(name, stage);
        if (Is("(")) {
            // fx_5_0: SetXxx(...);
            if (sm3_) Fail(line, "syntax error: unexpected '(' after '" + name + "'");
            const std::size_t close = Matching(at_);
            if (shaderState) {
                std::size_t i = at_ + 1;
                pass.setsStage[static_cast<int>(stage)] = true;
                if (tokens_[i].text == "NULL" || tokens_[i].text == "null" ||
                    (tokens_[i].text == "0" && i + 1 == close)) {
                    pass.programs[static_cast<int>(stage)] = -1;
                } else if (tokens_[i].text == "CompileShader") {
                    ++i;
                    if (tokens_[i].text != "(") Fail(line, "syntax error: '(' expected after CompileShader");
                    const std::size_t compileClose = Matching(i);
                    const std::string profile = tokens_[i + 1].text;
                    if (tokens_[i + 2].text != ",") Fail(line, "syntax error: ',' expected after the profile");
                    const std::string entry = tokens_[i + 3].text;
                    if (tokens_[i + 3].kind != TokenKind::Identifier || tokens_[i + 4].text != "(")
                        Fail(line, "syntax error: entry point call expected in CompileShader");
                    if (tokens_[i + 5].text != ")")
                        Fail(line, "arguments to the entry point '" + entry + "' are not supported");
                    if (i + 6 != compileClose) Fail(line, "syntax error in CompileShader");
                    if (compileClose + 1 != close) Fail(line, "syntax error in " + name);
                    pass.programs[static_cast<int>(stage)] = AddShader(stage, profile, entry, line);
                } else if (tokens_[i].text == "ConstructGSWithSO") {
                    Fail(line, "stream output (ConstructGSWithSO) is not supported");
                } else {
                    Fail(line, "shader variables are not supported in " + name + "; use CompileShader");
                }
            } else {
                pass.states.push_back({name, "", TextOf(at_ + 1, close - 1), line});
            }
            at_ = close + 1;
            Expect(";");
            return;
        }
        // Name[idx] = value;
        StateAssignment s;
        s.name = name;
        s.line = line;
        if (Is("[")) {
            const std::size_t c = Matching(at_);
            s.index = TextOf(at_ + 1, c - 1);
            at_ = c + 1;
        }
        if (!Is("=")) Fail(line, "syntax error: '=' expected after '" + name + "'");
        if (!sm3_ && !shaderState) {
            // fx_5_0 passes accept only SetXxx calls.
            Fail(line, "syntax error: state '" + name + "' is not valid in an fx_5_0 pass (use the Set calls)");
        }
        ++at_;
        if (shaderState) {
            pass.setsStage[static_cast<int>(stage)] = true;
            if (Is("compile")) {
                ++at_;
                const std::string profile = Identifier("shader profile");
                const std::string entry = Identifier("entry point");
                if (!Is("(")) Fail(line, "syntax error: '(' expected after '" + entry + "'");
                const std::size_t c = Matching(at_);
                if (c != at_ + 1) Fail(line, "arguments to the entry point '" + entry + "' are not supported");
                at_ = c + 1;
                pass.programs[static_cast<int>(stage)] = AddShader(stage, profile, entry, line);
            } else if (Is("NULL") || Is("null")) {
                ++at_;
            } else {
                Fail(line, "shader variables are not supported in '" + name + "'; use compile");
            }
            Expect(";");
            return;
        }
        const std::size_t first = at_;
        while (at_ < passClose && !Is(";")) ++at_;
        if (at_ >= passClose) Fail(line, "syntax error: ';' expected after state '" + name + "'");
        s.value = TextOf(first, at_ - 1);
        if (s.value.empty()) Fail(line, "syntax error: state '" + name + "' has no value");
        ++at_;
        pass.states.push_back(s);
    }

    // HLSL packs a float3 right after a float (offset 4); OpenGL cannot express a vector off its
    // own alignment, so such layouts are refused with a way out.
    static void CheckAlignment(const Variable& v)
    {
        const std::uint32_t glAlignment = v.kind != VariableClass::Vector ? 4u : v.columns == 2 ? 8u : 16u;
        if (v.offset % glAlignment != 0)
            Fail(v.line, "'" + v.name + "' (" + v.typeName + ") would sit at offset " + std::to_string(v.offset) +
                             ", which cannot be laid out for OpenGL; start it on a " + std::to_string(glAlignment) +
                             "-byte boundary (reorder or pad the constants)");
    }

    void Finish()
    {
        // cbuffer indices by name (the loose globals' buffer may have been inserted late).
        for (std::size_t i = 0; i < effect_.variables.size(); ++i) {
            Variable& v = effect_.variables[i];
            if (!v.IsNumeric()) continue;
            v.cbuffer = effect_.FindConstantBuffer(pendingCbufferNames_[i]);
        }
        // Layout per buffer in declaration order.
        std::vector<std::uint32_t> cursors(effect_.constantBuffers.size(), 0);
        std::vector<std::uint64_t> packed(effect_.constantBuffers.size(), 0);  // the compiler's packing
        for (std::size_t i = 0; i < effect_.variables.size(); ++i) {
            Variable& v = effect_.variables[i];
            if (!v.IsNumeric()) continue;
            ConstantBuffer& buffer = effect_.constantBuffers[static_cast<std::size_t>(v.cbuffer)];
            std::uint32_t& cursor = cursors[static_cast<std::size_t>(v.cbuffer)];
            cursor = Place(v, cursor, pendingColumns_[i]);
            std::uint64_t& end = packed[static_cast<std::size_t>(v.cbuffer)];
            end = PackedEnd(v, end);
            CheckAlignment(v);
            if (end > kMaxBufferBytes || cursor > kMaxLayoutBytes)
                throw ParseError{v.line,
                                 "error X3059: constant buffer '" + buffer.name + "' exceeds " +
                                     std::to_string(kMaxRegisters) + " registers at '" + v.name + "'",
                                 pendingColumns_[i]};
            buffer.variables.push_back(static_cast<int>(i));
        }
        for (std::size_t b = 0; b < effect_.constantBuffers.size(); ++b) {
            ConstantBuffer& buffer = effect_.constantBuffers[b];
            buffer.size = static_cast<std::uint32_t>(AlignUp(cursors[b], 16));
            buffer.defaults.assign(buffer.size, 0);
            for (int index : buffer.variables) {
                const Variable& v = effect_.variables[static_cast<std::size_t>(index)];
                if (v.defaultValues.empty()) continue;
                std::size_t next = 0;
                WriteDefaults(v, v.defaultValues, next, buffer.defaults.data() + v.offset);
            }
        }
        // Entry points exist.
        for (const ShaderReference& s : out_.shaders)
            if (std::find(effect_.functions.begin(), effect_.functions.end(), s.entry) ==
                effect_.functions.end())
                Fail(s.line, "error X3501: '" + s.entry + "': entrypoint not found");
        // Blank from the back so offsets stay valid.
        std::string blanked = text_;
        for (const Edit& e : edits_)
            for (std::size_t i = e.begin; i < e.end && i < blanked.size(); ++i)
                if (blanked[i] != '\n') blanked[i] = ' ';
        out_.blanked = blanked;
        CheckShaderBodies(Tokenize(blanked));
    }

    // Words of statements and literals, never a declared name.
    static bool IsKeyword(const std::string& word)
    {
        static const std::set<std::string> kKeywords = {
            "if", "for", "while", "switch", "return", "do", "else", "case", "default", "break",
            "continue", "discard", "struct", "cbuffer", "tbuffer", "true", "false"};
        return kKeywords.count(word) > 0;
    }

    // What the body checks know of a declared name.
    struct Declared {
        std::string type;       // the type's name ("" when unknown)
        bool constant = false;  // const, or a uniform: a global numeric variable, not static
        bool uniform = false;
        bool function = false;
        bool isStatic = false;
        bool local = false;  // a parameter, or a variable of a function body that is neither static nor const
    };

    // Checks of the source the HLSL front end reads, for what it would crash on: the operands of
    // ++ and -- (below), parameter array sizes, names after the `:` of a conditional expression,
    // initialisers of static locals and the sizes of local arrays.
    //
    // ++ and -- need a variable the shader may change. The HLSL front end stumbles over other
    // operands of a postfix ++/-- used as a value (it returns nothing, and a return or an
    // argument then reads it), so they are refused here with the compiler's messages: an
    // undeclared name, a type, a literal, a call, an expression, a constant, a global that is not
    // static, a struct or object as a whole. Names are looked up in the scopes of the source the
    // front end reads (blocks, function parameters, struct members, cbuffers at file scope). A
    // declaration is a name after a type name (or after `>` of template arguments, or after a
    // comma that continues a declaration); anything else taken for one only makes the check
    // accept more.
    void CheckShaderBodies(const std::vector<Token>& tokens) const
    {
        const std::size_t n = tokens.size();
        // Matching brackets; an unbalanced source is refused by the front end, unchecked here.
        std::vector<std::size_t> match(n, n);
        {
            std::vector<std::size_t> open;
            for (std::size_t i = 0; i < n; ++i) {
                const Token& t = tokens[i];
                if (t.kind != TokenKind::Punct) continue;
                if (t.text == "(" || t.text == "[" || t.text == "{") {
                    open.push_back(i);
                } else if (t.text == ")" || t.text == "]" || t.text == "}") {
                    if (open.empty()) return;
                    match[i] = open.back();
                    match[open.back()] = i;
                    open.pop_back();
                }
            }
            if (!open.empty()) return;
        }
        const auto isPunct = [&](std::size_t i, const char* text) {
            return i < n && tokens[i].kind == TokenKind::Punct && tokens[i].text == text;
        };
        const auto isName = [&](std::size_t i) {
            return i < n && tokens[i].kind == TokenKind::Identifier && !IsKeyword(tokens[i].text);
        };

        // Scopes: each name's declarations innermost last, and each scope's names.
        std::unordered_map<std::string, std::vector<Declared>> names;
        std::vector<std::vector<std::string>> scopes(1);
        std::vector<std::pair<std::string, Declared>> parameters;  // of the function being declared
        struct Bracket {
            bool scope = false;       // a `{` that opened a scope
            bool parameters = false;  // a `(` after a function's name
            bool parameterSize = false;  // in the array size of a parameter
        };
        std::vector<Bracket> brackets;
        std::vector<int> questions(1, 0);  // open `?` of conditional expressions, by bracket depth
        int parameterLists = 0;
        std::size_t functionName = n;  // the last name declared as a function
        bool bufferNext = false;
        // The declaration a comma may continue: its bracket depth and what it declares.
        std::size_t declarationDepth = 0;
        bool declarationActive = false;
        Declared declaration;
        const auto declare = [&](const std::string& name, Declared d) {
            if (parameterLists > 0 && brackets.back().parameters) {
                d.local = true;
                parameters.emplace_back(name, d);
                return;
            }
            d.local = scopes.size() > 1 && !d.isStatic && !d.constant && !d.function;
            names[name].push_back(d);
            scopes.back().push_back(name);
        };
        // A static variable of a function body is initialised once, from constants and globals:
        // the front end's output crashes the optimiser when a parameter or local goes into it.
        const auto checkStaticInitialiser = [&](std::size_t name, const Declared& d) {
            if (!d.isStatic || scopes.size() == 1 || parameterLists > 0) return;
            std::size_t k = name + 1;
            while (isPunct(k, "[")) k = match[k] + 1;
            if (!isPunct(k, "=")) return;
            int depth = 0;
            for (++k; k < n; ++k) {
                if (tokens[k].kind == TokenKind::Punct) {
                    const std::string& p = tokens[k].text;
                    if (p == "(" || p == "[" || p == "{") ++depth;
                    if (p == ")" || p == "]" || p == "}") --depth;
                    if (depth < 0 || (depth == 0 && (p == ";" || p == ","))) return;
                    continue;
                }
                if (!isName(k) || isPunct(k - 1, ".")) continue;
                const auto found = names.find(tokens[k].text);
                if (found != names.end() && !found->second.empty() && found->second.back().local)
                    FailAt(tokens[k], "error X3058: the initializer of static '" + tokens[name].text +
                                          "' must be constant; '" + tokens[k].text + "' is not");
            }
        };
        // What a type (the name at `at`, or the template arguments closed at `at`) declares.
        const auto describe = [&](std::size_t at) {
            Declared d;
            std::size_t first = at;
            if (isPunct(at, ">") || isPunct(at, ">>")) {
                // Back to the `<` opening the template arguments, a few tokens away (a `>` that
                // compares finds none and declares a name of no known type).
                int depth = 0;
                for (std::size_t k = at + 1; k-- > 0;) {
                    if (isPunct(k, ">")) ++depth;
                    if (isPunct(k, ">>")) depth += 2;
                    if (isPunct(k, "<") && --depth == 0) {
                        first = k;
                        break;
                    }
                    if (k == 0 || at - k > 64) return d;
                }
                if (first == 0 || first == at || tokens[first - 1].kind != TokenKind::Identifier) return d;
                first -= 1;
            }
            d.type = tokens[first].text;
            bool isStatic = false;
            for (std::size_t k = first; k > 0 && tokens[k - 1].kind == TokenKind::Identifier; --k) {
                const std::string& q = tokens[k - 1].text;
                d.constant |= q == "const";
                d.isStatic |= q == "static";
                isStatic |= q == "static" || q == "groupshared";
            }
            ScalarType scalar;
            int rows = 0;
            int columns = 0;
            VariableClass kind;
            const bool numeric = ParseNumericType(d.type, scalar, rows, columns, kind) || structs_.count(d.type);
            d.uniform = numeric && !isStatic && scopes.size() == 1 && parameterLists == 0;
            return d;
        };

        for (std::size_t i = 0; i < n; ++i) {
            const Token& t = tokens[i];
            if (t.kind == TokenKind::Punct) {
                if (t.text == "{") {
                    Bracket b;
                    b.scope = !bufferNext;
                    bufferNext = false;
                    if (b.scope) {
                        scopes.emplace_back();
                        if (parameterLists == 0) {
                            for (const auto& p : parameters) {
                                names[p.first].push_back(p.second);
                                scopes.back().push_back(p.first);
                            }
                            parameters.clear();
                        }
                    }
                    brackets.push_back(b);
                    questions.push_back(0);
                    declarationActive = false;
                } else if (t.text == "(" || t.text == "[") {
                    Bracket b;
                    b.parameters = t.text == "(" && i > 0 && i - 1 == functionName;
                    parameterLists += b.parameters ? 1 : 0;
                    b.parameterSize = !brackets.empty() && (brackets.back().parameterSize ||
                                                            (t.text == "[" && brackets.back().parameters));
                    if (t.text == "[" && !brackets.empty() && brackets.back().parameters) {
                        // A constant size of a parameter lies in 1..4096 (the front end allocates
                        // a huge one).
                        long long size = 0;
                        std::string problem;
                        IntExpression expression(tokens, i + 1, match[i]);
                        if (match[i] > i + 1 && expression.Evaluate(size, problem) && (size <= 0 || size > kMaxRegisters))
                            FailAt(t, "error X3059: array dimension of '" + tokens[i - 1].text + "' must be 1 to " +
                                          std::to_string(kMaxRegisters));
                    }
                    brackets.push_back(b);
                    questions.push_back(0);
                } else if (t.text == ")" || t.text == "]" || t.text == "}") {
                    if (brackets.empty()) return;
                    const Bracket b = brackets.back();
                    brackets.pop_back();
                    questions.pop_back();
                    parameterLists -= b.parameters ? 1 : 0;
                    if (b.scope) {
                        for (const std::string& name : scopes.back()) names[name].pop_back();
                        scopes.pop_back();
                    }
                    if (t.text == "}" || brackets.size() < declarationDepth) declarationActive = false;
                } else if (t.text == "?") {
                    ++questions.back();
                } else if (t.text == ":" && questions.back() > 0) {
                    // The front end crashes on an unknown name after the `:` of a conditional
                    // expression whose value is returned or passed on.
                    --questions.back();
                    const Token& next = tokens[i + 1];
                    if (isName(i + 1) && !isPunct(i + 2, "(") && !IsTypeName(next.text)) {
                        const auto found = names.find(next.text);
                        if (found == names.end() || found->second.empty())
                            FailAt(next, "error X3004: undeclared identifier '" + next.text + "'");
                    }
                } else if (t.text == ";") {
                    questions.back() = 0;
                    if (brackets.size() == declarationDepth) declarationActive = false;
                    if (parameterLists == 0 && (brackets.empty() || !brackets.back().scope ||
                                                scopes.size() == 1))
                        parameters.clear();
                } else if (t.text == "++" || t.text == "--") {
                    CheckIncrement(tokens, match, i, names);
                }
                continue;
            }
            if (t.kind != TokenKind::Identifier) continue;
            if (t.text == "cbuffer" || t.text == "tbuffer") bufferNext = true;
            if (!isName(i)) continue;
            // A parameter's array size is a constant: the front end stumbles over a name it does not
            // know there (or a parameter's) once it is parenthesised, indexed or has a member.
            if (!brackets.empty() && brackets.back().parameterSize && !(i > 0 && isPunct(i - 1, ".")) &&
                !IsTypeName(t.text)) {
                for (const auto& p : parameters)
                    if (p.first == t.text)
                        FailAt(t, "error X3058: array dimensions must be literal scalar expressions");
                const auto found = names.find(t.text);
                if (found == names.end() || found->second.empty())
                    FailAt(t, "error X3004: undeclared identifier '" + t.text + "'");
            }
            // A type's name in the place of a declared name (`float4x4 VSOut output;`, `float4 VSOut;`,
            // `float a, float2;`): the front end takes it for a variable and crashes on a later
            // assignment to it.
            if (IsTypeName(t.text) &&
                ((i > 0 && isName(i - 1) && IsTypeName(tokens[i - 1].text)) ||
                 (i > 0 && isPunct(i - 1, ",") && declarationActive && brackets.size() == declarationDepth &&
                  tokens[i + 1].kind != TokenKind::Identifier && !isPunct(i + 1, "<") && !isPunct(i + 1, "("))))
                FailAt(t, "error X3000: syntax error: unexpected token '" + t.text + "'");
            // A declaration: after a type's name or template arguments, or continuing one after
            // a comma; not a type or modifier itself (followed by a name or template arguments).
            if (tokens[i + 1].kind == TokenKind::Identifier || isPunct(i + 1, "<")) continue;
            if (i > 0 && (isName(i - 1) || isPunct(i - 1, ">") || isPunct(i - 1, ">>"))) {
                Declared d = describe(i - 1);
                if (isPunct(i + 1, "(")) {
                    d.function = true;
                    functionName = i;
                    declare(t.text, d);
                    continue;
                }
                checkStaticInitialiser(i, d);
                declare(t.text, d);
                declaration = d;
                declarationActive = true;
                declarationDepth = brackets.size();
                CheckLocalArraySize(tokens, match, i, parameterLists > 0 || scopes.size() == 1);
            } else if (i > 0 && isPunct(i - 1, ",") && declarationActive && brackets.size() == declarationDepth) {
                checkStaticInitialiser(i, declaration);
                declare(t.text, declaration);
                CheckLocalArraySize(tokens, match, i, parameterLists > 0 || scopes.size() == 1);
            }
        }
    }

    // The sizes of an array declared in a function or struct body (file scope is parsed above):
    // with an initialiser, a size below one aborts the front end and a huge size exhausts its
    // memory. Sizes it cannot evaluate here (named constants) are the front end's to check.
    void CheckLocalArraySize(const std::vector<Token>& tokens, const std::vector<std::size_t>& match, std::size_t name,
                             bool skip) const
    {
        if (skip) return;
        std::size_t i = name + 1;
        long long elements = 1;
        while (i < tokens.size() && tokens[i].kind == TokenKind::Punct && tokens[i].text == "[") {
            const std::size_t close = match[i];
            if (close >= tokens.size()) return;
            long long size = 0;
            std::string problem;
            IntExpression expression(tokens, i + 1, close);
            if (close > i + 1 && expression.Evaluate(size, problem)) {
                if (size <= 0)
                    FailAt(tokens[i], "error X3059: array dimension of '" + tokens[name].text +
                                          "' must be greater than zero");
                elements = std::min(elements * size, kMaxRegisters + 1);
            }
            i = close + 1;
        }
        if (elements > kMaxRegisters && i < tokens.size() && tokens[i].kind == TokenKind::Punct && tokens[i].text == "=")
            FailAt(tokens[name + 1], "error X3059: array dimension of '" + tokens[name].text + "' exceeds " +
                                         std::to_string(kMaxRegisters) + " elements");
    }

    // The name a variable's access (`name`, `name.member[index].xy`, parenthesised) that ends at
    // `last` starts with, or tokens.size() when it is a value (a literal, a call, an expression).
    // `exact`: the access must start at `first`.
    static std::size_t LvalueHead(const std::vector<Token>& tokens, const std::vector<std::size_t>& match,
                                  std::size_t first, std::size_t last, bool exact, bool& accessed)
    {
        const std::size_t none = tokens.size();
        const auto punct = [&](std::size_t i, const char* text) {
            return tokens[i].kind == TokenKind::Punct && tokens[i].text == text;
        };
        std::size_t i = last;
        for (;;) {
            if (i < first || i >= tokens.size()) return none;
            if (punct(i, "]")) {
                if (match[i] <= first) return none;
                i = match[i] - 1;
                accessed = true;
                continue;
            }
            if (punct(i, ")")) {
                const std::size_t open = match[i];
                if (open < first || open + 1 >= i) return none;
                // A call or a constructor gives a value.
                if (open > first && tokens[open - 1].kind == TokenKind::Identifier && !IsKeyword(tokens[open - 1].text))
                    return none;
                if (exact && open != first) return none;
                return LvalueHead(tokens, match, open + 1, i - 1, true, accessed);
            }
            if (tokens[i].kind != TokenKind::Identifier) return none;
            if (i >= first + 2 && punct(i - 1, ".")) {
                i -= 2;
                accessed = true;
                continue;
            }
            return exact && i != first ? none : i;
        }
    }

    // The operand of the ++ or -- at `at`.
    void CheckIncrement(const std::vector<Token>& tokens, const std::vector<std::size_t>& match, std::size_t at,
                        const std::unordered_map<std::string, std::vector<Declared>>& names) const
    {
        const Token& op = tokens[at];
        const auto punct = [&](std::size_t i, const char* text) {
            return tokens[i].kind == TokenKind::Punct && tokens[i].text == text;
        };
        static const std::set<std::string> kLeadIns = {"return", "else", "do", "case"};
        static const std::set<std::string> kConditions = {"if", "for", "while", "switch"};
        // Postfix after a name, a number, `)` or `]`; prefix after anything else, after the
        // parentheses of a condition and after a cast.
        bool postfix = false;
        if (at > 0) {
            const Token& before = tokens[at - 1];
            if (before.kind == TokenKind::Number) {
                postfix = true;
            } else if (before.kind == TokenKind::Identifier) {
                postfix = !kLeadIns.count(before.text);
            } else if (punct(at - 1, "]")) {
                postfix = true;
            } else if (punct(at - 1, ")")) {
                const std::size_t open = match[at - 1];
                const bool condition = open > 0 && tokens[open - 1].kind == TokenKind::Identifier &&
                                       kConditions.count(tokens[open - 1].text);
                const bool cast = open + 2 == at - 1 && IsTypeName(tokens[open + 1].text);
                postfix = !condition && !cast;
            } else if (punct(at - 1, "++") || punct(at - 1, "--")) {
                postfix = at > 1 && (tokens[at - 2].kind == TokenKind::Number ||
                                     (tokens[at - 2].kind == TokenKind::Identifier && !kLeadIns.count(tokens[at - 2].text)) ||
                                     punct(at - 2, ")") || punct(at - 2, "]"));
            }
        }
        const auto constant = [&](const Token& where) {
            FailAt(where, "error X3025: l-value specifies const object");
        };
        std::size_t head = tokens.size();
        bool accessed = false;  // a member, an element or a swizzle of the name
        if (postfix) {
            head = LvalueHead(tokens, match, 0, at - 1, false, accessed);
            if (head >= tokens.size()) FailAt(op, "error X3025: l-value specifies const object");
        } else {
            if (at + 1 >= tokens.size() || tokens[at + 1].kind != TokenKind::Identifier) return;
            head = at + 1;
            accessed = true;  // what follows is the front end's to check
        }
        const Token& name = tokens[head];
        if (name.text == "true" || name.text == "false") constant(op);
        if (IsTypeName(name.text) || name.text == "matrix" || name.text == "vector")
            FailAt(op, "error X3000: syntax error: unexpected token '" + op.text + "'");
        const auto found = names.find(name.text);
        if (found == names.end() || found->second.empty())
            FailAt(name, "error X3004: undeclared identifier '" + name.text + "'");
        const Declared& d = found->second.back();
        if (d.function || d.constant) constant(op);
        if (d.uniform)
            FailAt(op, "error X3025: global variables are implicitly constant, enable compatibility mode to allow "
                       "modification");
        VariableClass kind;
        if (!accessed && (structs_.count(d.type) || ObjectClass(d.type, kind)))
            FailAt(op, "error X3022: scalar, vector, or matrix expected");
        // Members named after a struct variable exist (the front end crashes on an unknown one).
        std::string type = d.type;
        for (std::size_t i = head + 1; postfix && i < at;) {
            if (punct(i, "[")) {
                i = match[i] + 1;
                continue;
            }
            if (!punct(i, ".") || tokens[i + 1].kind != TokenKind::Identifier) break;
            const auto s = structs_.find(type);
            if (s == structs_.end()) break;
            const auto member = std::find_if(s->second.members.begin(), s->second.members.end(),
                                             [&](const Variable& m) { return m.name == tokens[i + 1].text; });
            if (member == s->second.members.end())
                FailAt(tokens[i + 1], "error X3018: invalid subscript '" + tokens[i + 1].text + "'");
            type = member->typeName;
            i += 2;
        }
        // Every part of a bool variable is a bool, which the front end does not increment (it
        // drops the operation, or crashes when the result is used).
        ScalarType scalar = ScalarType::Float;
        int rows = 0;
        int columns = 0;
        if (ParseNumericType(d.type, scalar, rows, columns, kind) && scalar == ScalarType::Bool)
            FailAt(op, "error X3020: type mismatch: '" + op.text + "' needs an int, uint or float operand, not bool");
    }

    static void WriteScalar(const Variable& v, double value, std::uint8_t* at)
    {
        if (v.scalar == ScalarType::Float) {
            // Past float's range is infinite (a plain cast of such a double is undefined).
            const float f = !(std::fabs(value) > 3.4028234663852886e38) ? static_cast<float>(value)
                            : value > 0 ? HUGE_VALF : -HUGE_VALF;
            std::memcpy(at, &f, 4);
        } else if (v.scalar == ScalarType::Bool) {
            const std::uint32_t b = value != 0.0 ? 1u : 0u;
            std::memcpy(at, &b, 4);
        } else if (v.scalar == ScalarType::UInt) {
            const std::uint32_t u = FloatToUInt32(value);  // exact for converted defaults
            std::memcpy(at, &u, 4);
        } else {
            const std::int32_t i = FloatToInt32(value);
            std::memcpy(at, &i, 4);
        }
    }

    static void WriteOneElement(const Variable& v, const std::vector<double>& values,
                                std::size_t& next, std::uint8_t* at)
    {
        switch (v.kind) {
        case VariableClass::Scalar:
        case VariableClass::Vector:
            for (int c = 0; c < v.columns && next < values.size(); ++c)
                WriteScalar(v, values[next++], at + 4 * c);
            break;
        case VariableClass::Matrix:
            for (int r = 0; r < v.rows; ++r)
                for (int c = 0; c < v.columns && next < values.size(); ++c) {
                    const int offset = v.rowMajor ? r * 16 + c * 4 : c * 16 + r * 4;
                    WriteScalar(v, values[next++], at + offset);
                }
            break;
        case VariableClass::Struct:
            for (const Variable& m : v.members) WriteDefaults(m, values, next, at + m.offset);
            break;
        default:
            break;
        }
    }

    static void WriteDefaults(const Variable& v, const std::vector<double>& values,
                              std::size_t& next, std::uint8_t* at)
    {
        const int count = v.arraySize > 0 ? v.arraySize : 1;
        for (int e = 0; e < count && next < values.size(); ++e)
            WriteOneElement(v, values, next, at + static_cast<std::size_t>(e) * v.stride);
    }

    const std::string& text_;
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    bool sm3_;
    Effect& effect_;
    ParsedEffect& out_;
    std::map<std::string, StructType> structs_;
    std::set<std::string> names_;
    std::vector<Edit> edits_;
    std::vector<std::string> pendingCbufferNames_;
    std::vector<int> pendingColumns_;
    std::string currentCbuffer_;
    std::size_t copiedMembers_ = 0;
};

} // namespace

bool ParseProfile(const std::string& profile, Stage& stage, int& major)
{
    static const struct {
        const char* prefix;
        Stage stage = Stage::Vertex;
    } kPrefixes[] = {{"vs_", Stage::Vertex}, {"ps_", Stage::Pixel}, {"gs_", Stage::Geometry},
                     {"hs_", Stage::Hull},   {"ds_", Stage::Domain}, {"cs_", Stage::Compute}};
    static const char* const kVersions[] = {"2_0", "2_a", "2_b", "3_0", "4_0", "4_1", "5_0",
                                            "4_0_level_9_1", "4_0_level_9_3"};
    for (const auto& p : kPrefixes) {
        if (profile.compare(0, 3, p.prefix) != 0) continue;
        const std::string version = profile.substr(3);
        for (const char* v : kVersions) {
            if (version != v) continue;
            stage = p.stage;
            major = version[0] - '0';
            if (major < 4 && stage != Stage::Vertex && stage != Stage::Pixel) return false;
            if (major < 5 && (stage == Stage::Hull || stage == Stage::Domain)) return false;
            return true;
        }
    }
    return false;
}

bool ParseEffect(const std::string& preprocessed, bool shaderModel3, Effect& effect,
                 ParsedEffect& out, int& errorLine, int& errorColumn, std::string& error)
{
    errorColumn = 0;
    try {
        Parser parser(preprocessed, shaderModel3, effect, out);
        parser.Run();
    } catch (const ParseError& e) {
        errorLine = e.line;
        errorColumn = e.column;
        error = e.text;
        return false;
    }
    return true;
}

bool CheckSourceNesting(const std::string& source, int& errorLine, int& errorColumn, std::string& error)
{
    int line = 1;
    std::size_t lineStart = 0;
    int depth = 0;
    const std::size_t n = source.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            lineStart = i + 1;
        } else if (c == '/' && i + 1 < n && source[i + 1] == '/') {
            while (i + 1 < n && source[i + 1] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
            for (i += 2; i + 1 < n && !(source[i] == '*' && source[i + 1] == '/'); ++i)
                if (source[i] == '\n') {
                    ++line;
                    lineStart = i + 1;
                }
            ++i;
        } else if (c == '"') {
            while (i + 1 < n && source[i + 1] != '"' && source[i + 1] != '\n') i += source[i + 1] == '\\' ? 2 : 1;
            ++i;
        } else if (c == '(' || c == '[' || c == '{') {
            if (++depth > kMaxNesting) {
                errorLine = line;
                errorColumn = static_cast<int>(std::min<std::size_t>(i - lineStart + 1, 1u << 30));
                error = "error X3000: syntax error: brackets nested deeper than " + std::to_string(kMaxNesting) +
                        " levels";
                return false;
            }
        } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

namespace {

// --- macro expansion sizes ----------------------------------------------------------------------
// An upper bound of the tokens the preprocessor would produce, found without expanding: each
// macro's expansion is a constant plus, for function-like macros, a multiple of each argument's
// size. A macro defined more than once counts all its bodies (whichever is current when it is
// expanded, the bound holds); a macro met again within its own expansion counts as the one token
// the preprocessor leaves there.

constexpr double kMaxExpandedTokens = 16.0 * 1024 * 1024;
constexpr int kMaxMacroDepth = 256;

struct MacroToken {
    std::string text;
    bool identifier = false;
    char punct = 0;  // the character of a one-character punctuation token; 'D' opens a definition's parameters
    int line = 0;
};

struct MacroBody {
    std::vector<std::string> params;
    std::vector<MacroToken> tokens;
};

struct MacroWeight {
    std::vector<MacroBody> bodies;
    bool function = false;
    bool computed = false;
    bool busy = false;
    double constant = 0;                  // summed over the bodies
    std::vector<std::vector<double>> perArgument;  // per body: a multiple per parameter
};

// size = constant + sum of coefficients[i] * argument i
struct LinearSize {
    double constant = 0;
    std::vector<double> coefficients;
};

class ExpansionBound {
public:
    // False with `error` and its line when the bound passes the limit or macros nest too deep.
    bool Check(const std::string& source, int& errorLine, std::string& error)
    {
        std::vector<MacroToken> text;  // everything the preprocessor expands: code and #if lines
        std::size_t i = 0;
        int line = 1;
        const std::size_t n = source.size();
        while (i < n) {
            // One logical line (continuations joined), tokenised onto the text; directives are
            // taken off again.
            const std::size_t lineStart = text.size();
            std::vector<MacroToken>& tokens = text;
            bool directive = false;
            bool leading = true;
            while (i < n && source[i] != '\n') {
                const char c = source[i];
                if (c == '\\' && i + 1 < n && source[i + 1] == '\n') {
                    i += 2;
                    ++line;
                    continue;
                }
                if (c == '/' && i + 1 < n && source[i + 1] == '/') {
                    while (i < n && source[i] != '\n') ++i;
                    break;
                }
                if (c == '/' && i + 1 < n && source[i + 1] == '*') {
                    for (i += 2; i + 1 < n && !(source[i] == '*' && source[i + 1] == '/'); ++i)
                        if (source[i] == '\n') ++line;
                    i = std::min(n, i + 2);
                    continue;
                }
                if (std::isspace(static_cast<unsigned char>(c))) {
                    ++i;
                    continue;
                }
                if (leading && c == '#') directive = true;
                leading = false;
                MacroToken t;
                t.line = line;
                const std::size_t begin = i;
                if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                    while (i < n && (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '_')) ++i;
                    t.identifier = true;
                } else if (std::isdigit(static_cast<unsigned char>(c))) {
                    while (i < n && (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '.')) ++i;
                } else if (c == '"') {
                    for (++i; i < n && source[i] != '"' && source[i] != '\n'; ++i)
                        if (source[i] == '\\' && i + 1 < n && source[i + 1] != '\n') ++i;
                    if (i < n && source[i] == '"') ++i;
                } else {
                    ++i;
                    t.punct = c;
                }
                if (t.identifier) t.text = source.substr(begin, i - begin);  // only names are looked up
                // A function-like definition: its name touches the parenthesis.
                if (directive && tokens.size() - lineStart == 3 && c == '(' && begin > 0 &&
                    (std::isalnum(static_cast<unsigned char>(source[begin - 1])) || source[begin - 1] == '_'))
                    t.punct = 'D';
                tokens.push_back(std::move(t));
            }
            if (i < n) {
                ++i;
                ++line;
            }
            if (directive) {
                std::vector<MacroToken> directiveTokens(std::make_move_iterator(text.begin() + static_cast<std::ptrdiff_t>(lineStart)),
                                             std::make_move_iterator(text.end()));
                text.resize(lineStart);
                if (directiveTokens.size() >= 3 && directiveTokens[1].text == "define" && directiveTokens[2].identifier) {
                    Define(directiveTokens);
                } else if (directiveTokens.size() >= 2 && (directiveTokens[1].text == "if" || directiveTokens[1].text == "elif")) {
                    text.insert(text.end(), std::make_move_iterator(directiveTokens.begin() + 2), std::make_move_iterator(directiveTokens.end()));
                }
            }
        }
        try {
            std::size_t at = 0;
            double total = 0;
            while (at < text.size()) {
                const LinearSize size = Sequence(text, at, text.size(), nullptr, 0);
                total += size.constant;
                if (total > kMaxExpandedTokens) throw Refusal{text[std::min(at, text.size() - 1)].line, "too large"};
            }
        } catch (const Refusal& r) {
            errorLine = r.line;
            error = r.why == "too deep"
                        ? "macros expand within each other more than " + std::to_string(kMaxMacroDepth) + " levels deep"
                        : "macro expansion would produce more than " +
                              std::to_string(static_cast<long long>(kMaxExpandedTokens)) + " tokens";
            return false;
        }
        return true;
    }

private:
    struct Refusal {
        int line;
        std::string why;
    };

    void Define(const std::vector<MacroToken>& tokens)
    {
        MacroWeight& macro = macros_[tokens[2].text];
        MacroBody body;
        std::size_t k = 3;
        const bool function = k < tokens.size() && tokens[k].punct == 'D';
        if (function) {
            for (++k; k < tokens.size() && tokens[k].punct != ')'; ++k) {
                if (tokens[k].identifier) body.params.push_back(tokens[k].text);
                if (tokens[k].punct == '.') {  // ... names its arguments __VA_ARGS__
                    body.params.push_back("__VA_ARGS__");
                    k += 2;
                }
            }
            ++k;
        }
        macro.function = macro.function || function;
        body.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(std::min(k, tokens.size())), tokens.end());
        macro.bodies.push_back(body);
    }

    static double Saturate(double value) { return value > 1e300 ? 1e300 : value; }

    // The size of tokens[at, end) up to its first top-level comma when `untilComma` (macro
    // arguments), as a linear form over the arguments of `within`'s body being measured.
    LinearSize Sequence(const std::vector<MacroToken>& tokens, std::size_t& at, std::size_t end,
                        const MacroBody* within, int depth, bool untilComma = false)
    {
        LinearSize size;
        size.coefficients.assign(within ? within->params.size() : 0, 0.0);
        int parentheses = 0;
        while (at < end) {
            const MacroToken& t = tokens[at];
            if (untilComma && parentheses == 0 && (t.punct == ',' || t.punct == ')')) break;
            if (t.punct == '(') ++parentheses;
            if (t.punct == ')') --parentheses;
            ++at;
            if (!t.identifier) {
                size.constant += 1;
                continue;
            }
            if (within) {
                const auto param = std::find(within->params.begin(), within->params.end(), t.text);
                if (param != within->params.end()) {
                    size.coefficients[static_cast<std::size_t>(param - within->params.begin())] += 1;
                    continue;
                }
            }
            auto found = macros_.find(t.text);
            if (found == macros_.end() || found->second.busy) {
                size.constant += 1;
                continue;
            }
            MacroWeight& macro = found->second;
            if (macro.function && !(at < end && tokens[at].punct == '(')) {
                size.constant += 1;  // a function-like name without arguments stays as it is
                continue;
            }
            Compute(macro, t.line, depth + 1);
            // Arguments, each measured in the caller's terms.
            std::vector<LinearSize> arguments;
            if (macro.function) {
                ++at;
                while (at < end && tokens[at].punct != ')') {
                    arguments.push_back(Sequence(tokens, at, end, within, depth + 1, true));
                    if (at < end && tokens[at].punct == ',') ++at;
                }
                if (at < end) ++at;
            }
            size.constant = Saturate(size.constant + macro.constant);
            for (const std::vector<double>& multiples : macro.perArgument)
                for (std::size_t a = 0; a < arguments.size(); ++a) {
                    // Arguments past the parameters belong to the last (variadic) one.
                    const double multiple = multiples.empty() ? 0.0 : multiples[std::min(a, multiples.size() - 1)];
                    size.constant = Saturate(size.constant + multiple * arguments[a].constant);
                    for (std::size_t c = 0; c < size.coefficients.size(); ++c)
                        size.coefficients[c] = Saturate(size.coefficients[c] + multiple * arguments[a].coefficients[c]);
                }
            // Within a body the size is a bound for later uses (kept finite by saturation); in the
            // text it is what the preprocessor would make here.
            if (!within && size.constant > kMaxExpandedTokens) throw Refusal{t.line, "too large"};
        }
        return size;
    }

    void Compute(MacroWeight& macro, int line, int depth)
    {
        if (macro.computed) return;
        if (depth > kMaxMacroDepth) throw Refusal{line, "too deep"};
        macro.busy = true;
        macro.constant = 0;
        macro.perArgument.clear();
        for (const MacroBody& body : macro.bodies) {
            std::size_t at = 0;
            const LinearSize size = Sequence(body.tokens, at, body.tokens.size(), &body, depth);
            macro.constant = Saturate(macro.constant + size.constant);
            macro.perArgument.push_back(size.coefficients);
        }
        macro.busy = false;
        macro.computed = true;
    }

    std::unordered_map<std::string, MacroWeight> macros_;
};

} // namespace

bool CheckMacroExpansion(const std::string& source, int& errorLine, std::string& error)
{
    ExpansionBound bound;
    return bound.Check(source, errorLine, error);
}

std::string FormatParseError(const std::string& fileName, int line, int column, const std::string& error)
{
    std::string where = fileName + "(" + std::to_string(line);
    if (column > 0) where += "," + std::to_string(column);
    where += "): ";
    return where + (error.compare(0, 7, "error X") == 0 ? error : "error: " + error);
}

} // namespace hlsl
