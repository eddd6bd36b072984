// Binary form of a compiled Effect for the on-disk cache. Reading is bounds-checked: any damage
// makes the file a cache miss.
#include "EffectSerializer.h"

#include <algorithm>
#include <cstring>

namespace hlsl {

namespace {

constexpr std::uint32_t kMagic = 0x57584658;  // file tag
constexpr std::uint32_t kVersion = 3;  // raise whenever compiled effects would come out differently

class Writer {
public:
    void U32(std::uint32_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 4); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F64(double v) { bytes_.append(reinterpret_cast<const char*>(&v), 8); }
    void Str(const std::string& s)
    {
        U32(static_cast<std::uint32_t>(s.size()));
        bytes_ += s;
    }
    std::string& Bytes() { return bytes_; }

private:
    std::string bytes_;
};

class Reader {
public:
    Reader(const std::string& bytes) : bytes_(bytes) {}
    bool Ok() const { return ok_; }
    void Fail() { ok_ = false; }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::uint32_t U32()
    {
        std::uint32_t v = 0;
        Raw(&v, 4);
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    double F64()
    {
        double v = 0;
        Raw(&v, 8);
        return v;
    }
    std::string Str()
    {
        const std::uint32_t n = U32();
        if (!ok_ || n > bytes_.size() - at_) {
            ok_ = false;
            return "";
        }
        std::string s = bytes_.substr(at_, n);
        at_ += n;
        return s;
    }
    // A count of items each at least `minimum` bytes long, checked against what is left.
    std::uint32_t Count(std::size_t minimum)
    {
        const std::uint32_t n = U32();
        if (!ok_ || static_cast<std::size_t>(n) > (bytes_.size() - at_) / minimum) ok_ = false;
        return ok_ ? n : 0;
    }
    // A list of such items, grown as they are read: memory follows the bytes actually read, not
    // the count (items in memory are larger than their least encoding, and nest).
    template <class T, class ReadItem> void List(std::vector<T>& items, std::size_t minimum, ReadItem read)
    {
        const std::uint32_t n = Count(minimum);
        items.clear();
        items.reserve(std::min<std::size_t>(n, 64));
        for (std::uint32_t i = 0; i < n && ok_; ++i) {
            items.emplace_back();
            read(items.back());
        }
    }

private:
    void Raw(void* out, std::size_t n)
    {
        if (!ok_ || n > bytes_.size() - at_) {
            ok_ = false;
            return;
        }
        std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
    }
    const std::string& bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

void WriteStates(Writer& w, const std::vector<StateAssignment>& states)
{
    w.U32(static_cast<std::uint32_t>(states.size()));
    for (const StateAssignment& s : states) {
        w.Str(s.name);
        w.Str(s.index);
        w.Str(s.value);
        w.I32(s.line);
    }
}

std::vector<StateAssignment> ReadStates(Reader& r)
{
    std::vector<StateAssignment> states;
    r.List(states, 16, [&](StateAssignment& s) {
        s.name = r.Str();
        s.index = r.Str();
        s.value = r.Str();
        s.line = r.I32();
    });
    return states;
}

void WriteAnnotations(Writer& w, const std::vector<Annotation>& annotations)
{
    w.U32(static_cast<std::uint32_t>(annotations.size()));
    for (const Annotation& a : annotations) {
        w.Str(a.type);
        w.Str(a.name);
        w.Str(a.value);
    }
}

std::vector<Annotation> ReadAnnotations(Reader& r)
{
    std::vector<Annotation> annotations;
    r.List(annotations, 12, [&](Annotation& a) {
        a.type = r.Str();
        a.name = r.Str();
        a.value = r.Str();
    });
    return annotations;
}

void WriteVariable(Writer& w, const Variable& v)
{
    w.Str(v.name);
    w.Str(v.typeName);
    w.I32(static_cast<std::int32_t>(v.kind));
    w.I32(static_cast<std::int32_t>(v.scalar));
    w.I32(v.rows);
    w.I32(v.columns);
    w.U32(v.rowMajor ? 1 : 0);
    w.I32(v.arraySize);
    w.Str(v.semantic);
    w.Str(v.registerName);
    WriteAnnotations(w, v.annotations);
    w.U32(static_cast<std::uint32_t>(v.members.size()));
    for (const Variable& m : v.members) WriteVariable(w, m);
    WriteStates(w, v.states);
    w.Str(v.defaultText);
    w.U32(static_cast<std::uint32_t>(v.defaultValues.size()));
    for (double d : v.defaultValues) w.F64(d);
    w.I32(v.cbuffer);
    w.U32(v.offset);
    w.U32(v.size);
    w.U32(v.elementSize);
    w.U32(v.stride);
    w.I32(v.line);
}

void ReadVariable(Reader& r, Variable& v, int depth)
{
    if (depth > 32) {
        r.Fail();
        return;
    }
    v.name = r.Str();
    v.typeName = r.Str();
    v.kind = static_cast<VariableClass>(r.I32());
    v.scalar = static_cast<ScalarType>(r.I32());
    v.rows = r.I32();
    v.columns = r.I32();
    v.rowMajor = r.U32() != 0;
    v.arraySize = r.I32();
    v.semantic = r.Str();
    v.registerName = r.Str();
    v.annotations = ReadAnnotations(r);
    r.List(v.members, 64, [&](Variable& m) { ReadVariable(r, m, depth + 1); });
    v.states = ReadStates(r);
    v.defaultText = r.Str();
    r.List(v.defaultValues, 8, [&](double& d) { d = r.F64(); });
    v.cbuffer = r.I32();
    v.offset = r.U32();
    v.size = r.U32();
    v.elementSize = r.U32();
    v.stride = r.U32();
    v.line = r.I32();
}

// --- what the readers of an effect rely on ------------------------------------------------------
// Every index inside its table, every enumeration one of its values, every variable's bytes
// (struct members and array elements included) inside its constant buffer, every program where
// its pass slot expects its stage. The parser never writes anything else, so any other value is
// damage.

// The compiler's limit is 4096 registers in its own packing; the layout here keeps the last register
// of an array, matrix or struct to itself and may pass it (as the parser bounds it).
constexpr std::uint32_t kMaxBufferBytes = 64u * 16u * 4096u;
constexpr int kMaxArray = 4096;

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// `limit`: the bytes the variable may span from its offset (relative to its container).
bool ConsistentLayout(const Variable& v, std::uint64_t limit, int depth)
{
    if (depth > 32 || !InRange(static_cast<int>(v.kind), 0, static_cast<int>(VariableClass::String)) ||
        !InRange(static_cast<int>(v.scalar), 0, static_cast<int>(ScalarType::Bool)) || !InRange(v.rows, 1, 4) ||
        !InRange(v.columns, 1, 4) || !InRange(v.arraySize, 0, kMaxArray))
        return false;
    if (!v.IsNumeric()) return v.members.empty();
    if (v.kind != VariableClass::Struct && !v.members.empty()) return false;
    if (v.kind == VariableClass::Scalar && v.columns != 1) return false;
    if (v.kind != VariableClass::Matrix && v.rows != 1) return false;
    // One element, then the array: stride whole registers, no element past the variable's end.
    const std::uint64_t elementSize = v.elementSize;
    if (v.kind == VariableClass::Scalar || v.kind == VariableClass::Vector) {
        if (elementSize != 4u * static_cast<std::uint64_t>(v.columns)) return false;
    } else if (v.kind == VariableClass::Matrix) {
        if (elementSize != 16u * static_cast<std::uint64_t>(v.rowMajor ? v.rows : v.columns)) return false;
    }
    if (v.arraySize > 0) {
        if (v.stride % 16 != 0 || v.stride < elementSize ||
            std::uint64_t{v.size} < std::uint64_t{v.stride} * static_cast<std::uint64_t>(v.arraySize - 1) + elementSize)
            return false;
    } else if (v.size < elementSize) {
        return false;
    }
    if (std::uint64_t{v.offset} + v.size > limit) return false;
    for (const Variable& m : v.members)
        if (!ConsistentLayout(m, elementSize, depth + 1)) return false;
    return true;
}

bool Consistent(const Effect& effect)
{
    const int buffers = static_cast<int>(effect.constantBuffers.size());
    const int programs = static_cast<int>(effect.programs.size());
    for (const ConstantBuffer& cb : effect.constantBuffers) {
        if (cb.size > kMaxBufferBytes || cb.size % 16 != 0 || cb.defaults.size() != cb.size) return false;
        for (int i : cb.variables)
            if (i < 0 || i >= static_cast<int>(effect.variables.size())) return false;
    }
    for (std::size_t i = 0; i < effect.variables.size(); ++i) {
        const Variable& v = effect.variables[i];
        if (!v.IsNumeric()) {
            if (v.cbuffer != -1 || !ConsistentLayout(v, 0, 0)) return false;
            continue;
        }
        if (!InRange(v.cbuffer, 0, buffers - 1)) return false;
        const ConstantBuffer& cb = effect.constantBuffers[static_cast<std::size_t>(v.cbuffer)];
        if (!ConsistentLayout(v, cb.size, 0)) return false;
        if (std::find(cb.variables.begin(), cb.variables.end(), static_cast<int>(i)) == cb.variables.end()) return false;
    }
    for (const Technique& t : effect.techniques)
        for (const Pass& p : t.passes)
            for (int stage = 0; stage < 6; ++stage) {
                const int index = p.programs[stage];
                if (!InRange(index, -1, programs - 1)) return false;
                if (index >= 0 && static_cast<int>(effect.programs[static_cast<std::size_t>(index)].stage) != stage)
                    return false;
            }
    for (const Program& p : effect.programs) {
        if (!InRange(static_cast<int>(p.stage), 0, static_cast<int>(Stage::Compute))) return false;
        for (int cb : p.constantBuffers)
            if (!InRange(cb, 0, buffers - 1)) return false;
        for (const SamplerBinding& s : p.samplers)
            if (!InRange(s.unit, 0, 4095)) return false;
        for (const ResourceBinding& b : p.resources)
            if (!InRange(b.binding, 0, 4095)) return false;
        for (const StageInput& in : p.inputs)
            if (!InRange(in.location, 0, 4095) || !InRange(in.components, 1, 4) ||
                !InRange(static_cast<int>(in.scalar), 0, static_cast<int>(ScalarType::Bool)))
                return false;
        for (int axis : p.threadGroup)
            if (!InRange(axis, 1, 1024)) return false;
    }
    return true;
}

} // namespace

std::string SerializeEffect(const std::string& key, const Effect& effect)
{
    Writer w;
    w.U32(kMagic);
    w.U32(kVersion);
    w.Str(key);
    w.Str(effect.fileName);
    w.U32(effect.shaderModel3 ? 1 : 0);
    w.U32(static_cast<std::uint32_t>(effect.variables.size()));
    for (const Variable& v : effect.variables) WriteVariable(w, v);
    w.U32(static_cast<std::uint32_t>(effect.constantBuffers.size()));
    for (const ConstantBuffer& cb : effect.constantBuffers) {
        w.Str(cb.name);
        w.U32(cb.size);
        w.U32(static_cast<std::uint32_t>(cb.variables.size()));
        for (int i : cb.variables) w.I32(i);
        w.Str(std::string(cb.defaults.begin(), cb.defaults.end()));
    }
    w.U32(static_cast<std::uint32_t>(effect.techniques.size()));
    for (const Technique& t : effect.techniques) {
        w.Str(t.name);
        WriteAnnotations(w, t.annotations);
        w.I32(t.line);
        w.U32(static_cast<std::uint32_t>(t.passes.size()));
        for (const Pass& p : t.passes) {
            w.Str(p.name);
            WriteAnnotations(w, p.annotations);
            WriteStates(w, p.states);
            for (int i = 0; i < 6; ++i) {
                w.I32(p.programs[i]);
                w.U32(p.setsStage[i] ? 1 : 0);
            }
            w.I32(p.line);
        }
    }
    w.U32(static_cast<std::uint32_t>(effect.programs.size()));
    for (const Program& p : effect.programs) {
        w.I32(static_cast<std::int32_t>(p.stage));
        w.Str(p.entry);
        w.Str(p.profile);
        w.U32(static_cast<std::uint32_t>(p.spirv.size()));
        for (std::uint32_t word : p.spirv) w.U32(word);
        w.Str(p.glsl);
        w.U32(static_cast<std::uint32_t>(p.constantBuffers.size()));
        for (int i : p.constantBuffers) w.I32(i);
        w.U32(static_cast<std::uint32_t>(p.samplers.size()));
        for (const SamplerBinding& s : p.samplers) {
            w.I32(s.unit);
            w.Str(s.texture);
            w.Str(s.sampler);
        }
        w.U32(static_cast<std::uint32_t>(p.resources.size()));
        for (const ResourceBinding& b : p.resources) {
            w.I32(b.binding);
            w.Str(b.name);
            w.U32(b.image ? 1 : 0);
            w.U32(b.readOnly ? 1 : 0);
        }
        w.U32(static_cast<std::uint32_t>(p.inputs.size()));
        for (const StageInput& in : p.inputs) {
            w.Str(in.semantic);
            w.Str(in.glslName);
            w.I32(in.location);
            w.I32(in.components);
            w.I32(static_cast<std::int32_t>(in.scalar));
        }
        w.U32(p.writesPointSize ? 1 : 0);
        for (int axis : p.threadGroup) w.I32(axis);
    }
    w.U32(static_cast<std::uint32_t>(effect.functions.size()));
    for (const std::string& f : effect.functions) w.Str(f);
    return std::move(w.Bytes());
}

std::shared_ptr<Effect> DeserializeEffect(const std::string& key, const std::string& bytes)
{
    Reader r(bytes);
    if (r.U32() != kMagic || r.U32() != kVersion || r.Str() != key || !r.Ok()) return nullptr;
    auto effect = std::make_shared<Effect>();
    effect->fileName = r.Str();
    effect->shaderModel3 = r.U32() != 0;
    r.List(effect->variables, 64, [&](Variable& v) { ReadVariable(r, v, 0); });
    r.List(effect->constantBuffers, 16, [&](ConstantBuffer& cb) {
        cb.name = r.Str();
        cb.size = r.U32();
        r.List(cb.variables, 4, [&](int& i) { i = r.I32(); });
        const std::string defaults = r.Str();
        cb.defaults.assign(defaults.begin(), defaults.end());
    });
    r.List(effect->techniques, 16, [&](Technique& t) {
        t.name = r.Str();
        t.annotations = ReadAnnotations(r);
        t.line = r.I32();
        r.List(t.passes, 64, [&](Pass& p) {
            p.name = r.Str();
            p.annotations = ReadAnnotations(r);
            p.states = ReadStates(r);
            for (int i = 0; i < 6; ++i) {
                p.programs[i] = r.I32();
                p.setsStage[i] = r.U32() != 0;
            }
            p.line = r.I32();
        });
    });
    r.List(effect->programs, 64, [&](Program& p) {
        p.stage = static_cast<Stage>(r.I32());
        p.entry = r.Str();
        p.profile = r.Str();
        r.List(p.spirv, 4, [&](std::uint32_t& word) { word = r.U32(); });
        p.glsl = r.Str();
        r.List(p.constantBuffers, 4, [&](int& i) { i = r.I32(); });
        r.List(p.samplers, 12, [&](SamplerBinding& s) {
            s.unit = r.I32();
            s.texture = r.Str();
            s.sampler = r.Str();
        });
        r.List(p.resources, 16, [&](ResourceBinding& b) {
            b.binding = r.I32();
            b.name = r.Str();
            b.image = r.U32() != 0;
            b.readOnly = r.U32() != 0;
        });
        r.List(p.inputs, 20, [&](StageInput& in) {
            in.semantic = r.Str();
            in.glslName = r.Str();
            in.location = r.I32();
            in.components = r.I32();
            in.scalar = static_cast<ScalarType>(r.I32());
        });
        p.writesPointSize = r.U32() != 0;
        for (int& axis : p.threadGroup) axis = r.I32();
    });
    r.List(effect->functions, 4, [&](std::string& f) { f = r.Str(); });
    if (!r.Ok() || !r.AtEnd() || !Consistent(*effect)) return nullptr;
    return effect;
}

} // namespace hlsl
