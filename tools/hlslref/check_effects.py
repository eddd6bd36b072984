#!/usr/bin/env python3
"""Compiles every effect and shader the library and the sample programs load with Microsoft's HLSL
compiler (d3dcompiler_47.dll, through hlslref.exe under Wine) exactly as the families compile them,
and fails on what Windows would refuse.

  check_effects.py --resources DIR --inputs DIR --driver hlslref.exe --dll d3dcompiler_47.dll
                   --work DIR [--wine PATH] [--processes N] [--verdict hlsl_verdict] [--probes DIR]
                   [--effects a,b] [--family dx9|dx11|all] [--verbose]

--resources is the staged resources folder, --inputs the folder wavora_effect_inputs wrote (the
macro lists of the library's own GetShaderMacrosDX9 / GetShaderMacrosDX11 / particle functions and
the samples' sky shaders). What is compiled:
  - the ocean effects with every Direct3D 9 grid list (fx_2_0, D3DXSHADER_PREFER_FLOW_CONTROL) and
    every Direct3D 11 grid list (fx_5_0, optimisation level 3 and prefer flow control);
  - the particle effect with the Direct3D 9 particle lists (fx_2_0, no flags) and the Direct3D 11
    particle lists (fx_5_0, strict);
  - the samples' sky shaders: Direct3D 9 effects (fx_2_0, no macros, no flags) and Direct3D 11
    "VS_Sky" (vs_4_0) and "PS_Sky" (ps_4_0), strict;
  - the DirectCompute kernels of FFTWaterModel.hlsl (cs_5_0, strict, with and without debug
    information as the plug-in's release and debug builds compile them).
  - the probes (probes/): small shaders that pass one limit each, whose verdicts must be the ones
    their "// probe:" lines expect, so that a compiler whose messages read differently is noticed.
A compile fails the check on any error; so do the limits the compiler leaves to the device: a
shader model 1-3 vertex program that reads a constant register past c255, a Direct3D 11 effect
holding programs its feature level cannot create, and a feature level 9 program with a literal on a
device register that carries a constant-buffer variable it uses (or a value the runtime fills):
inside the program the literal wins.

The check does not pass on nothing: every family must give its lists (EXPECTED_LISTS: one per device
and option set), every compile that succeeds must yield the programs its techniques give (an effect
from which no program comes out fails), and the probe folder must hold a probe of every verdict.

With --verdict, the stand-in compiler's verdict on every job must agree with Microsoft's: both
accept, or both refuse for the same limit (and for an error that is no limit, with the same error
code). Its counts (hlsl_verdict -v) are compared with Microsoft's on every program both accept: the
differences in registers, literal registers and instruction slots are listed, and the stand-in may
count more than Microsoft but never fewer registers, nor fewer slots where a limit holds them.

Prints one FAIL line per refused compile with its first error, a table of registers and instruction
slots per effect and profile (the most over all lists), the count differences, and exits 1 on any
failure, disagreement or count below Microsoft's."""
import argparse
import collections
import hashlib
import os
import re
import subprocess
import sys

OCEAN_EFFECTS = ["flat-fft", "ellipsoid-fft", "flat-fft-patch", "ellipsoid-fft-patch",
                 "flat-gerstner", "ellipsoid-gerstner"]
PARTICLE_EFFECT = "particle"
COMPUTE_FILE = "FFTWaterModel.hlsl"
COMPUTE_ENTRIES = ["ProcessWater", "FlipSigns", "ComputeTextures"]

# Compile flags as the families pass them (D3DCOMPILE_* / D3DXSHADER_* values).
DEBUG = 0x1
PREFER_FLOW_CONTROL = 0x400
ENABLE_STRICTNESS = 0x800
OPTIMIZATION_LEVEL3 = 0x8000
FLAGS = {
    ("dx9", "grid"): PREFER_FLOW_CONTROL,
    ("dx9", "particle"): 0,
    ("dx11", "grid"): OPTIMIZATION_LEVEL3 | PREFER_FLOW_CONTROL,
    ("dx11", "particle"): ENABLE_STRICTNESS,
}

# The highest float constant register a shader model 1-3 vertex program may read on the device.
VS_MAX_CONSTANT = 255

REASONS = ("vs-constants", "ps-constants", "vs-slots", "ps-slots", "ps-inputs", "vs-inputs", "texlod",
           "derivatives", "samplers", "error")

Job = collections.namedtuple("Job", "id family effect label file target entry flags macros")
# count: the programs the driver says it extracted ("JOB <id> OK <count>"), None when it gave none.
Result = collections.namedtuple("Result", "ok messages count", defaults=(None,))
Program = collections.namedtuple("Program", "profile stage max_constant literals slots")
# codes: the error codes (X4507, X4580, ...) of the compiler's error lines.
Verdict = collections.namedtuple("Verdict", "ok reasons first codes", defaults=(frozenset(),))


# --- inputs -----------------------------------------------------------------------------------

MAX_INPUT_BYTES = 64 * 1024 * 1024


def read_bytes(path):
    """A file's bytes; a file past MAX_INPUT_BYTES is refused with ValueError before it is read."""
    size = os.path.getsize(path)
    if size > MAX_INPUT_BYTES:
        raise ValueError("%s is %d bytes, more than the %d this check reads" % (path, size, MAX_INPUT_BYTES))
    with open(path, "rb") as f:
        return f.read()


def list_lines(text):
    """(family, use, label, macros) per line of lists.tsv, in its order."""
    out = []
    for n, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 4 or fields[0] not in ("dx9", "dx11") or fields[1] not in ("grid", "particle"):
            raise ValueError("lists.tsv line %d is not <dx9|dx11> <grid|particle> <label> <macros>: %r"
                             % (n, line))
        out.append(tuple(fields))
    return out


def read_lists(text):
    """(family, use, label, macros) per line of lists.tsv that carries a list; a list seen before under
    another label is kept once, its labels joined."""
    seen = collections.OrderedDict()
    for family, use, label, macros in list_lines(text):
        if macros == "-":
            continue  # the family gave no list there (list_shortfalls says so)
        key = (family, use, macros)
        if key in seen:
            seen[key].append(label)
        else:
            seen[key] = [label]
    return [(f, u, labels, m) for (f, u, m), labels in seen.items()]


# The lists each family must give, per device (the first word of a list's label) and use: lines that
# carry a list (one per option set the host can choose: propeller wash, Kelvin wakes, HDR and
# breaking waves for the grid; the particle effects take no breaking waves) and how many of them
# differ at least (below pixel shader 3.0 the propeller wash and breaking waves drop out, and the
# spray and wake managers share the particle list). A Direct3D 11 list names the level macro of its
# device. Lists past these (a device or a setting added) are compiled as well.
EXPECTED_LISTS = collections.OrderedDict([
    (("dx9", "grid", "vs_3_0+ps_3_0"), (16, 16)),
    (("dx9", "particle", "vs_3_0+ps_3_0"), (8, 8)),
    (("dx9", "grid", "vs_3_0+ps_2_0"), (16, 4)),
    (("dx9", "particle", "vs_3_0+ps_2_0"), (8, 4)),
] + [(("dx11", use, "level-" + level), counts)
     for level in ("11_1", "11_0", "10_1", "10_0", "9_3") for use, counts in (("grid", (16, 16)), ("particle", (2, 1)))])
LEVEL_MACROS = {"level-11": "DX11", "level-10": "DX10", "level-9": "DX10LEVEL9"}


def list_shortfalls(text, family="all"):
    """A sentence per device and use of EXPECTED_LISTS (of `family`) whose lists fall short in
    lists.tsv: fewer lines carrying a list than option sets, fewer distinct lists, or a Direct3D 11
    list without its level's macro. Empty when every list is there."""
    lines = collections.defaultdict(list)
    for fam, use, label, macros in list_lines(text):
        lines[(fam, use, label.split()[0] if label.split() else "")].append((label, macros))
    out = []
    for key, (want, distinct) in EXPECTED_LISTS.items():
        fam, use, device = key
        if family not in ("all", fam):
            continue
        function = "GetShaderMacrosDX9" if fam == "dx9" else (
            "GetShaderMacrosDX11" if use == "grid" else "the spray and wake managers' GetShaderMacros")
        given = [(label, m) for label, m in lines.get(key, []) if m != "-"]
        if len(given) < want:
            out.append("%s %s %s: %d macro list%s where %d are expected (one per option set); %s gave no "
                       "list for the others" % (fam, use, device, len(given), "" if len(given) == 1 else "s",
                                                 want, function))
            continue
        if len({m for _, m in given}) < distinct:
            out.append("%s %s %s: %d distinct macro lists where %d are expected: %s ignores an option"
                       % (fam, use, device, len({m for _, m in given}), distinct, function))
        level = next((macro for prefix, macro in LEVEL_MACROS.items() if device.startswith(prefix)), None)
        if fam == "dx11" and level:
            wrong = [label for label, m in given if level not in [kv.split("=", 1)[0] for kv in m.split(";")]]
            if wrong:
                out.append("%s %s %s: %d list%s without %s (first: %s)"
                           % (fam, use, device, len(wrong), "" if len(wrong) == 1 else "s", level, wrong[0]))
    return out


def short_label(labels):
    if len(labels) == 1:
        return labels[0]
    return "%s (+%d setting%s, same list)" % (labels[0], len(labels) - 1, "s" if len(labels) > 2 else "")


def distinct_files(paths):
    """The paths whose contents differ (the first of each identical set)."""
    out, seen = [], set()
    for p in paths:
        digest = hashlib.sha256(read_bytes(p)).hexdigest()
        if digest not in seen:
            seen.add(digest)
            out.append(p)
    return out


PROBE_LINE = re.compile(r"^//\s*probe:\s*(\S+)\s+(\S+)\s+([0-9a-fA-F]+)\s+(\S+)\s*$")


def read_probes(folder):
    """(path, target, entry, flags, expected verdict) for every "// probe: <target> <entry> <flags hex>
    <ok|reason>" line of the probe shaders: small programs that pass one limit each, whose verdict
    checks that this script still reads the compiler's messages right."""
    probes = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not name.endswith(".hlsl"):
            continue
        for line in read_bytes(path).decode("utf-8", "replace").splitlines():
            m = PROBE_LINE.match(line.strip())
            if m:
                expected = m.group(4)
                if expected != "ok" and expected not in REASONS:
                    raise ValueError("%s: unknown verdict %r" % (name, expected))
                probes.append((path, m.group(1), m.group(2), int(m.group(3), 16), expected))
    return probes


def probe_shortfall(folder, probes):
    """None when the probe folder exists and its probes expect every verdict (each limit and "ok"),
    else a sentence saying what is missing."""
    if not folder or not os.path.isdir(folder):
        return "the probe folder %s does not exist" % folder
    if not probes:
        return "the probe folder %s holds no probe (no \"// probe:\" line in a .hlsl file)" % folder
    missing = sorted((set(REASONS) | {"ok"}) - {p[4] for p in probes})
    if missing:
        return "no probe in %s expects %s" % (folder, ", ".join(missing))
    return None


def probe_mismatch(job, verdict):
    """None when a probe's verdict is the one it expects, else what Microsoft's compiler said."""
    expected = job.label.split()[-1]
    if (verdict.ok and expected == "ok") or (not verdict.ok and verdict.reasons == {expected}):
        return None
    if verdict.ok:
        return "Microsoft's compiler accepts it"
    return "Microsoft's compiler refuses it (%s): %s" % ("/".join(sorted(verdict.reasons)), readable(verdict.first))


def build_jobs(lists, resources, inputs, effects=None, family="all", probes=()):
    jobs = []

    def add(fam, effect, label, path, target, entry, flags, macros):
        jobs.append(Job("j%04d" % len(jobs), fam, effect, label, os.path.abspath(path), target, entry or "-",
                        flags, macros or "-"))

    wanted = (lambda e: effects is None or e in effects)
    for fam, use, labels, macros in lists:
        if family not in ("all", fam):
            continue
        names = OCEAN_EFFECTS if use == "grid" else [PARTICLE_EFFECT]
        target = "fx_2_0" if fam == "dx9" else "fx_5_0"
        for name in names:
            if wanted(name):
                add(fam, name, short_label(labels), os.path.join(resources, name + ".fx"), target, None,
                    FLAGS[(fam, use)], macros)
    skies = sorted(os.path.join(inputs, n) for n in os.listdir(inputs) if n.startswith("sky-"))
    for path in distinct_files(skies):
        name = os.path.splitext(os.path.basename(path))[0]
        if not wanted(name) and not wanted("sky"):
            continue
        if path.endswith(".fx") and family in ("all", "dx9"):
            add("dx9", name, "sample", path, "fx_2_0", None, 0, None)
        elif path.endswith(".hlsl") and family in ("all", "dx11"):
            add("dx11", name, "sample", path, "vs_4_0", "VS_Sky", ENABLE_STRICTNESS, None)
            add("dx11", name, "sample", path, "ps_4_0", "PS_Sky", ENABLE_STRICTNESS, None)
    if family in ("all", "dx11") and (wanted("compute") or wanted(COMPUTE_FILE)):
        # The plug-in compiles strict, with debug information in its debug builds.
        for flags, label in ((ENABLE_STRICTNESS, "release"), (ENABLE_STRICTNESS | DEBUG, "debug")):
            for entry in COMPUTE_ENTRIES:
                add("dx11", "compute", label, os.path.join(resources, COMPUTE_FILE), "cs_5_0", entry, flags, None)
    for path, target, entry, flags, expected in probes:
        add("probe", os.path.splitext(os.path.basename(path))[0], "expects " + expected, path, target, entry,
            flags, None)
    return jobs


def job_line(job):
    return "%s\tZ:%s\t%s\t%s\t%x\t%s\n" % (job.id, job.file, job.target, job.entry, job.flags, job.macros)


# --- the driver's output ----------------------------------------------------------------------

def parse_driver_output(text):
    """{job id: Result} from hlslref's "JOB <id> OK <n>" / "JOB <id> FAIL <hr>" and "MSG" lines."""
    results, current = {}, None
    for line in text.splitlines():
        if line.startswith("JOB "):
            parts = line.split()
            current = parts[1] if len(parts) > 2 else None
            if current:
                count = int(parts[3]) if parts[2] == "OK" and len(parts) > 3 and parts[3].isdigit() else None
                results[current] = Result(parts[2] == "OK", [], count)
        elif line.startswith("MSG ") and current:
            results[current].messages.append(line[4:])
    return results


PROFILE_LINE = re.compile(r"^\s*((?:vs|ps|gs|hs|ds|cs)_\d_(?:\d|x|sw))\s*$")
SLOTS = re.compile(r"approximately (\d+) instruction slots? used", re.I)


def _sm3_figures(text):
    """Highest float constant register, literal registers and slots of a shader model 1-3 listing."""
    max_c = -1
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("//"):
            m = re.match(r"^//\s+\S+\s+c(\d+)\s+(\d+)\s*$", s)  # a row of the register table
            if m:
                max_c = max(max_c, int(m.group(1)) + int(m.group(2)) - 1)
            m = re.match(r"^//\s+c(\d+)\s+cb\d+\s+\d+\s+(\d+)", s)  # level 9 constant mapping
            if m:
                max_c = max(max_c, int(m.group(1)) + int(m.group(2)) - 1)
            m = re.match(r"^//\s+c(\d+)\s+\S", s)  # level 9 constants the runtime fills
            if m and "cb" not in s:
                max_c = max(max_c, int(m.group(1)))
            continue
        for m in re.finditer(r"\bc(\d+)\b", s):
            max_c = max(max_c, int(m.group(1)))
    literals = len(re.findall(r"^\s*def c\d+", text, re.M))
    slots = SLOTS.search(text)
    return max_c, literals, int(slots.group(1)) if slots else -1


def analyse_program(text):
    """Profile, stage, highest constant register, literal registers and instruction slots of one
    disassembled program. A feature level 9 program is described by the shader model 2 program the
    compiler embeds for the device (its profile reads "ps_4_0_level_9_1 (ps_2_0)"); a shader model
    4/5 program's highest register is its largest constant buffer's last one."""
    if "// Level9 shader bytecode:" in text:
        level9, sm4 = text.split("// Level9 shader bytecode:", 1)[1], None
        m = re.search(r"^\s*((?:vs|ps)_\d_(?:\d|x))\s*$", level9, re.M)
        inner = m.group(1) if m else "?"
        # The shader model 4 program follows the level 9 one.
        cut = re.search(r"^(?:vs|ps)_4_0\s*$", level9, re.M)
        if cut:
            level9, sm4 = level9[:cut.start()], level9[cut.start():]
        table = text.split("// Level9 shader bytecode:", 1)[0]
        max_c, literals, slots = _sm3_figures(table + level9)
        stage = inner[:2]
        return Program(level9_profile(stage, "9_3" if inner.endswith("_x") else "9_1"), stage, max_c, literals, slots)
    if "preshader" in text:
        # The preshader (run on the processor) comes first with a listing of its own: only the
        # shader after it counts.
        m = re.search(r"^\s*preshader\s*$", text, re.M)
        if m:
            rest = text[m.end():]
            g = rest.find("// Generated by")
            if g >= 0:
                text = rest[g:]
    profile = None
    for line in text.splitlines():
        m = PROFILE_LINE.match(line)
        if m:
            profile = m.group(1)
            break
    if profile is None:
        return Program("?", "?", -1, 0, -1)
    stage = profile[:2]
    if int(profile[3]) >= 4:
        sizes = [int(x) for x in re.findall(r"dcl_constantbuffer\s+[Cc][Bb]\d+\[(\d+)\]", text)]
        slots = SLOTS.search(text)
        return Program(profile, stage, max(sizes) - 1 if sizes else -1, 0, int(slots.group(1)) if slots else -1)
    max_c, literals, slots = _sm3_figures(text)
    return Program(profile, stage, max_c, literals, slots)


def expected_stages(job):
    """The stages of the programs a job must yield, sorted ("ps", "vs"), or None for an effect this
    check knows no techniques of. A shader compiled alone is one program; the ocean effects and the
    samples' sky effects draw in one pass with a vertex and a pixel program; the particle effect adds
    a geometry program that expands points into quads where the effect is fx_5_0."""
    if not job.target.startswith("fx_"):
        return (job.target[:2],)
    if job.effect in OCEAN_EFFECTS or job.effect.startswith("sky-"):
        return ("ps", "vs")
    if job.effect == PARTICLE_EFFECT:
        return ("gs", "ps", "vs") if job.target.startswith(("fx_4", "fx_5")) else ("ps", "vs")
    return None


def program_shortfall(job, result, programs):
    """None when a compile that succeeded yielded the programs its techniques give, else a sentence: a
    driver that extracted none (or another number than it wrote), a stage missing or one too many.
    Without it an effect that yields no program would pass every register and level check."""
    if result.count is not None and result.count != len(programs):
        return "the driver reports %d programs and wrote %d listings" % (result.count, len(programs))
    want = expected_stages(job)
    got = tuple(sorted(p.stage for p in programs))
    if want is None:
        return "no known programs for the effect %s (add it to expected_stages)" % job.effect
    if got != want:
        return "its techniques give %s programs, Microsoft's compiler yielded %s" % (
            "+".join(want), "+".join(got) if got else "none")
    return None


def level9_literal_clash(text):
    """A feature level 9 program's literals (def) take device registers, and inside the program a
    literal wins over whatever the runtime loads into its register. The compiler may place one on a
    register that the constant buffer is mapped onto (the ocean effect starts its buffer with
    registers no level 9 program reads, "level9Reserved", for that): harmless over variables the
    program does not use, but a literal over a variable it uses, or over a value the runtime fills,
    hides that value from the program. A sentence saying where, or None (also for listings of other
    programs)."""
    if "// Level9 shader bytecode:" not in text:
        return None
    table, program = text.split("// Level9 shader bytecode:", 1)
    cut = re.search(r"^(?:vs|ps)_4_0\s*$", program, re.M)
    if cut:
        program = program[:cut.start()]
    variables = collections.defaultdict(list)  # buffer name: [(name, first byte, size, used)]
    slots = {}  # buffer name: slot
    mapped = {}  # device register: (slot, buffer register)
    runtime = {}  # device register: what the runtime puts there
    buffer, section = None, None
    for line in table.splitlines():
        if "Constant buffer to DX9 shader constant mappings" in line:
            section = "buffer"
        elif "Runtime generated constant mappings" in line:
            section = "runtime"
        m = re.match(r"^// cbuffer (\S+)", line)
        if m:
            buffer = m.group(1)
            continue
        m = re.match(r"^//   (\S.*?);\s*// Offset:\s*(\d+) Size:\s*(\d+)(.*)$", line)
        if m and buffer:
            name = m.group(1).split()[-1].split("[")[0]
            variables[buffer].append((name, int(m.group(2)), int(m.group(3)), "[unused]" not in m.group(4)))
            continue
        m = re.match(r"^//\s+(\S+)\s+cbuffer\s+\S+\s+\S+\s+(\d+)\s+\d+\s*$", line)
        if m:
            slots[m.group(1)] = int(m.group(2))
            continue
        m = re.match(r"^//\s+c(\d+)\s+cb(\d+)\s+(\d+)\s+(\d+)\b", line)
        if section == "buffer" and m:
            target, slot, start, count = (int(g) for g in m.groups())
            for k in range(count):
                mapped[target + k] = (slot, start + k)
            continue
        m = re.match(r"^//\s+c(\d+)\s+(\S.*)$", line)
        if section == "runtime" and m:
            runtime[int(m.group(1))] = m.group(2).strip()
    for m in re.finditer(r"^\s*def c(\d+)", program, re.M):
        reg = int(m.group(1))
        if reg in runtime:
            return "a literal on c%d, where the runtime puts the %s" % (reg, runtime[reg])
        if reg not in mapped:
            continue
        slot, row = mapped[reg]
        for name, first, size, used in next((v for b, v in variables.items() if slots.get(b) == slot), []):
            if used and first < 16 * (row + 1) and 16 * row < first + size:
                return ("a literal on c%d, which carries %s (register %d of constant buffer %d): the program "
                        "reads the literal in its place" % (reg, name, row, slot))
    return None


# --- verdicts ---------------------------------------------------------------------------------

def _stage_of(text, fallback):
    m = re.search(r"\b(vs|ps)_\d", text)
    return m.group(1) if m else fallback


def reasons_of_message(message, target):
    """The limit an error line of Microsoft's compiler names, in the stand-in's words; None for a line
    that is no error."""
    if not re.search(r"\berror X\d+:", message):
        return None  # warnings, and the effect compiler's own summary lines
    target_stage = target[:2] if target[:2] in ("vs", "ps") else None
    m = re.search(r"error (X\d+):", message)
    code = m.group(1) if m else ""
    text = message[m.end():] if m else message
    if code == "X4507" and "constant register index" in text:
        return _stage_of(text, target_stage or "ps") + "-constants"
    if code == "X5589":
        stage = _stage_of(text, None) or target_stage
        if not stage:
            allowed = re.search(r"Max allowed is (\d+)", text)
            stage = "vs" if allowed and int(allowed.group(1)) >= VS_MAX_CONSTANT else "ps"
        return stage + "-constants"
    if code == "X5200":
        # A source register past its file: in shader model 2 pixel programs (feature level 9 ones
        # included) only the constant file ends at 31 (c0-c31). Vertex constants past c255 pass.
        allowed = re.search(r"Max allowed for this type is (\d+)", text)
        if allowed and int(allowed.group(1)) == 31 and target_stage in (None, "ps"):
            return "ps-constants"
        return "error"
    if code == "X4506" and "input limit" in text:
        return _stage_of(text, target_stage or "ps") + "-inputs"
    if code in ("X5615", "X5607", "X5608", "X5609") and "instruction slots" in text:
        named = re.search(r"target \(((?:vs|ps)_[^)]*)\)", text)
        return (named.group(1)[:2] if named else (target_stage or "ps")) + "-slots"
    if code == "X4532" and "texlod" in text:
        return "texlod"
    if code == "X4532" and "pixel shader instruction set" in text:
        return "derivatives"  # ddx, ddy and fwidth where the pixel programs have no derivatives
    if code == "X4545" and "texture lookups" in text:
        return "texlod"
    if code == "X4510":
        if "texture sampling intrinsics" in text:
            return "texlod"  # a level 9 vertex program samples
        return "samplers"
    return "error"


def windows_verdict(result, programs, target):
    """Microsoft's verdict on a job: the compile's own, then the device limit it leaves alone."""
    if result is None:
        return Verdict(False, {"error"}, "no result from the compiler driver")
    if not result.ok:
        reasons, first, codes = set(), None, set()
        for msg in result.messages:
            r = reasons_of_message(msg, target)
            if r:
                reasons.add(r)
                codes.update(re.findall(r"\berror (X\d+):", msg))
                if first is None:
                    first = msg
        if not reasons:
            reasons.add("error")
        return Verdict(False, reasons, first or (result.messages[0] if result.messages else "compile failed"),
                       frozenset(codes))
    over = [p for p in programs
            if p.stage == "vs" and p.profile[3] in "123" and p.max_constant > VS_MAX_CONSTANT]
    if over:
        p = over[0]
        return Verdict(False, {"vs-constants"},
                       "%s program reads c%d: the device has c0-c%d" % (p.profile, p.max_constant, VS_MAX_CONSTANT))
    return Verdict(True, set(), None)


# Effects a family knows a device level cannot create, and copes with: the particle effect expands
# points into quads in a geometry stage, which feature level 9 lacks, so on a level 9 device the spray
# and wake managers log that the effect was not created and draw no spray (the Direct3D 11 spray
# manager's tests hold them to that). Reported, not failed.
LEVEL_REFUSALS_HANDLED = {
    ("dx11", "particle", "DX10LEVEL9"): "not created on feature level 9 devices; the managers log it and "
                                        "draw no spray",
}


def handled_level_refusal(job):
    """The note for a feature-level refusal the family handles, or None."""
    names = [m.split("=", 1)[0] for m in job.macros.split(";")] if job.macros != "-" else []
    for (family, effect, level), note in LEVEL_REFUSALS_HANDLED.items():
        if job.family == family and job.effect == effect and level in names:
            return note
    return None


def feature_level_refusal(job, programs):
    """A Direct3D 11 effect compiled for a feature level must hold only programs a device of that level
    creates (the compiler does not know the level; the device refuses the others when the effect is
    made): level 9 devices take only the level 9 vertex and pixel profiles, level 10 devices no
    shader model 5 and no hull, domain or compute programs. None when all fit."""
    names = [m.split("=", 1)[0] for m in job.macros.split(";")] if job.macros != "-" else []
    level = next((n for n in names if n in ("DX11", "DX10", "DX10LEVEL9")), None)
    for p in programs:
        if level == "DX10LEVEL9" and "level_9" not in p.profile:
            return "a %s program in an effect for feature level 9: the device creates only level 9 vertex and " \
                   "pixel programs" % p.profile
        if level == "DX10" and (p.profile[3] == "5" or p.stage in ("hs", "ds", "cs")):
            return "a %s program in an effect for feature level 10: the device cannot create it" % p.profile
    return None


# What hlsl_verdict says of one job: its verdict, its MSG lines, and the counts of each program.
StandIn = collections.namedtuple("StandIn", "ok reason messages programs")
# One program's counts: registers is the float constant registers it takes (the highest one read plus
# one), literals the registers its literal values (def) take, slots its instruction slots (None where
# the stand-in does not estimate them).
Counts = collections.namedtuple("Counts", "profile registers literals slots")

# hlsl_verdict prints the counts of each shader model 2/3 class program in one of two forms:
#   "COUNT <id> <profile> <entry> <highest constant register or -1> <literal registers> <slots or ->"
# after the JOB line, or, with -v, "MSG usage <entry> (<profile>): <n> float registers (<p> expressions,
# <l> literals: <v> values, <u> uses), <arithmetic>+<texture> slots, <i> inputs" for an accepted job.
# The COUNT lines are taken where a job has them.
USAGE_LINE = re.compile(r"^usage \S+ \((\S+)\): (\d+) float registers \(\d+ expressions, (\d+) literals\b.*?\), "
                        r"(\d+)\+(\d+) slots")
COUNT_LINE = re.compile(r"^COUNT (\S+) (\S+) \S+ (-?\d+) (\d+) (\d+|-)\s*$")


def standin_profile(profile):
    """The stand-in's profile name as analyse_program names Microsoft's programs."""
    m = re.match(r"^(vs|ps)_4_0_level_(9_\d)$", profile)
    return level9_profile(m.group(1), m.group(2)) if m else profile


def parse_standin_output(text):
    """{job id: StandIn} from hlsl_verdict's "JOB <id> OK" / "JOB <id> REFUSE <reason>" lines, its
    COUNT lines and the "MSG" lines after each."""
    jobs, counted, usage, current = collections.OrderedDict(), collections.defaultdict(list), \
        collections.defaultdict(list), None
    for line in text.splitlines():
        parts = line.split()
        m = COUNT_LINE.match(line)
        if m:
            counted[m.group(1)].append(Counts(standin_profile(m.group(2)), int(m.group(3)) + 1, int(m.group(4)),
                                              None if m.group(5) == "-" else int(m.group(5))))
        elif len(parts) >= 3 and parts[0] == "JOB":
            current = None
            if parts[2] in ("OK", "REFUSE"):
                current = parts[1]
                ok = parts[2] == "OK"
                jobs[current] = (ok, None if ok else (parts[3] if len(parts) > 3 else "error"), [])
        elif line.startswith("MSG ") and current:
            message = line[4:]
            m = USAGE_LINE.match(message)
            if m:
                usage[current].append(Counts(standin_profile(m.group(1)), int(m.group(2)), int(m.group(3)),
                                             int(m.group(4)) + int(m.group(5))))
            else:
                jobs[current][2].append(message)
    return {job_id: StandIn(ok, reason, messages, counted.get(job_id) or usage.get(job_id, []))
            for job_id, (ok, reason, messages) in jobs.items()}


def standin_error_code(messages):
    """The error code the stand-in names first (X4580, ...). A parse error it words in its own way
    ("error: ... Expected") is a syntax error, X3000 for Microsoft's compiler; None without an error."""
    for message in messages:
        m = re.search(r"\b(X\d{4})\b", message)
        if m:
            return m.group(1)
    return "X3000" if any(re.search(r"\berror\b", m) for m in messages) else None


def disagreement(windows, standin):
    """None when the stand-in's verdict agrees with Windows', else a sentence saying how not. Two
    refusals agree when they name the same limit (constant registers, slots, inputs ... of the same
    stage), and for other errors the same error code."""
    if standin is None:
        return "the stand-in gave no verdict"
    if windows.ok and standin.ok:
        return None
    if windows.ok:
        return "Windows accepts, the stand-in refuses (%s)" % standin.reason
    win = "/".join(sorted(windows.reasons))
    if standin.ok:
        return "Windows refuses (%s), the stand-in accepts" % win
    if standin.reason not in windows.reasons:
        return "Windows refuses (%s), the stand-in for another limit (%s)" % (win, standin.reason)
    if standin.reason == "error" and windows.codes:
        code = standin_error_code(standin.messages)
        if code not in windows.codes:
            return "Windows refuses with %s, the stand-in with %s" % (
                "/".join(sorted(windows.codes)), code or "no error code")
    return None


COUNT_LIMITS = ("vs-constants", "ps-constants", "vs-slots", "ps-slots")


def refuses_early_at_the_largest(job, windows, why):
    """True for a disagreement the stage allows: a list compiled at a documented largest wave-array
    length, on the limit itself, that Windows accepts and the stand-in refuses for a count limit. The
    stand-in may count more than Microsoft, never fewer, so at the very limit it may refuse a little
    early; everywhere else, and for any other reason, the verdicts must agree."""
    if " largest " not in job.label or not windows.ok:
        return False
    m = re.match(r"^Windows accepts, the stand-in refuses \((.*)\)$", why)
    return bool(m) and m.group(1) in COUNT_LIMITS


def limited_profile(profile):
    """True for the programs whose counts the stand-in checks against limits (shader models 1-3 and
    the feature level 9 programs)."""
    return profile[:2] in ("vs", "ps") and (profile[3:4] in ("1", "2", "3") or "level_9" in profile)


def slots_limited(profile):
    """True where a limit holds the program's instruction slots: shader model 2 and the feature level
    9 programs. The shader model 3 programs have no slot limit either compiler checks (Microsoft's
    count there also runs through loops the stand-in counts once)."""
    return limited_profile(profile) and profile[3:4] != "3"


def microsoft_counts(program):
    return Counts(program.profile, program.max_constant + 1, program.literals, program.slots)


def count_differences(microsoft, standin):
    """Microsoft's programs of a job (Program) against the stand-in's counts of the same job (Counts):
    [(profile, measure, Microsoft's, the stand-in's, binding)] for every count that differs, measure
    "registers", "literals" or "slots"; binding is True where the stand-in counting fewer could make it
    accept what Windows refuses (registers, and slots where a limit holds them). A program Microsoft
    made that the stand-in gives no counts for is ("<profile>", "program", 1, 0, True). Programs
    pair by profile, in order."""
    out = []
    theirs = collections.defaultdict(list)
    for c in standin:
        theirs[c.profile].append(c)
    for p in microsoft:
        if not limited_profile(p.profile):
            continue
        if not theirs[p.profile]:
            out.append((p.profile, "program", 1, 0, True))
            continue
        mine, other = microsoft_counts(p), theirs[p.profile].pop(0)
        for measure, binding in (("registers", True), ("literals", False),
                                 ("slots", slots_limited(p.profile))):
            counted = getattr(other, measure)
            if counted is None and not binding:
                continue  # not estimated where no limit holds it
            counted = -1 if counted is None else counted
            if getattr(mine, measure) != counted:
                out.append((p.profile, measure, getattr(mine, measure), counted, binding))
    return out


def fewer_counts(differences):
    """The differences where the stand-in counts fewer than Microsoft on a binding count."""
    return [d for d in differences if d[4] and d[3] < d[2]]


def count_report(rows):
    """rows: (job, [difference]) per job both compilers accepted. Lines of a table: per family, effect,
    profile and measure, the programs compared, how many the stand-in counts fewer and more, and the
    widest difference each way with the list it is seen on; the FEWER lines first."""
    groups = collections.OrderedDict()
    for job, diffs in rows:
        for profile, measure, mine, theirs, binding in diffs:
            g = groups.setdefault((job.family, job.effect, profile, measure), {"fewer": [], "more": [], "binding": binding})
            g["fewer" if theirs < mine else "more"].append((theirs - mine, mine, theirs, job.label))
    lines = []
    for (fam, effect, profile, measure), g in sorted(groups.items(), key=lambda kv: (not (kv[1]["binding"] and kv[1]["fewer"]), kv[0])):
        parts = []
        if measure == "program":
            parts.append("the stand-in gives no counts for %d program%s (first: %s)"
                         % (len(g["fewer"]), "" if len(g["fewer"]) == 1 else "s", g["fewer"][0][3]))
        for side in ("fewer", "more") if measure != "program" else ():
            if g[side]:
                d, mine, theirs, label = (min if side == "fewer" else max)(g[side], key=lambda x: x[0])
                parts.append("%d %s (at most %+d: %d against Microsoft's %d, %s)" % (len(g[side]), side, d, theirs, mine, label))
        tag = "FEWER" if g["binding"] and g["fewer"] else ("fewer" if g["fewer"] else "more ")
        lines.append("%s %-4s %-20s %-26s %-9s %s" % (tag, fam, effect, profile, measure, "; ".join(parts)))
    return lines


def run_standin(command, jobs, work, processes=1):
    """Runs the stand-in's verdict program (with -v, for its counts) over the jobs, split into
    `processes` job files run at once: ({job id: StandIn}, {job id: why} for the jobs of a run that
    failed without verdicts)."""
    runs = []
    for k in range(max(1, processes)):
        part = jobs[k::max(1, processes)]
        if not part:
            continue
        path = os.path.join(work, "verdict-jobs-%d.txt" % k)
        with open(path, "w") as f:
            f.writelines(job_line(j) for j in part)
        runs.append((part, subprocess.Popen([command, "-v", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            text=True, errors="replace")))
    standin, failed = {}, {}
    for part, proc in runs:
        out, err = proc.communicate()
        parsed = parse_standin_output(out)
        if proc.returncode != 0 and not parsed:
            why = "the stand-in's verdict program failed (exit %d): %s" % (proc.returncode, err.strip()[-200:])
            failed.update((job.id, why) for job in part)
            continue
        standin.update(parsed)
    return standin, failed


def compare_with_standin(command, jobs, verdicts, work, processes=1):
    """[(job, why)] for every job on which the stand-in's verdict disagrees with Microsoft's, and the
    stand-in's output per job. A run that fails without verdicts makes every job of its part
    disagree."""
    standin, failed = run_standin(command, jobs, work, processes)
    found = [(job, failed[job.id]) for job in jobs if job.id in failed]
    found.extend((job, why) for job in jobs if job.id not in failed
                 for why in [disagreement(verdicts[job.id], standin.get(job.id))] if why)
    return found, standin


# --- the report -------------------------------------------------------------------------------

def describe(job):
    """family, effect, what is compiled and the settings, for a report line."""
    what = job.target if job.entry == "-" else "%s %s" % (job.target, job.entry)
    return "%-4s %-20s %-22s %s" % (job.family, job.effect, what, job.label)


def readable(message):
    """A compiler message without the folder of the file it names, cut to a line's length."""
    message = re.sub(r"^[A-Za-z]:\\(?:[^\\(]*\\)*", "", message.strip())
    return message if len(message) <= 220 else message[:217] + "..."


def level9_profile(stage, level):
    """A feature level 9 program as analyse_program names it."""
    return "%s_4_0_level_%s (%s_2_%s)" % (stage, level, stage, "x" if level == "9_3" else "0")


def refused_profile(message, target):
    """(profile, error code) an error line of a limit names, or None. Feature level 9 programs are
    named as analyse_program names them, whether the message gives the level or the shader model 2
    program the compiler made of it."""
    code = re.search(r"error (X\d+):", message)
    profile = re.search(r"\b((?:vs|ps)_\d_(?:\d|x)(?:_level_9_\d)?)\b", message)
    if not code or not profile:
        return None
    name = profile.group(1)
    m = re.match(r"^(vs|ps)_4_0_level_(9_\d)$", name)
    if m:
        name = level9_profile(m.group(1), m.group(2))
    elif re.match(r"^(vs|ps)_2_(x|0)$", name) and (target.startswith("fx_5") or "level_9" in target):
        name = level9_profile(name[:2], "9_3" if name.endswith("x") else "9_1")
    return name, code.group(1)


def summary_table(rows, refusals=()):
    """rows: (family, effect, profile, max constant, literals, slots) per program and list that
    compiled; refusals: (family, effect, profile, error code) per limit error. One line per family,
    effect and profile with the most of each over every list, and how often a limit of that profile
    refused a compile."""
    best = collections.OrderedDict()
    for fam, effect, profile, max_c, lits, slots in rows:
        key = (fam, effect, profile)
        b = best.get(key, (-1, 0, -1, 0))
        best[key] = (max(b[0], max_c), max(b[1], lits), max(b[2], slots), b[3] + 1)
    refused = collections.OrderedDict()
    for fam, effect, profile, code in refusals:
        refused.setdefault((fam, effect, profile), collections.Counter())[code] += 1
        best.setdefault((fam, effect, profile), (-1, 0, -1, 0))
    lines = ["%-5s %-20s %-26s %9s %8s %6s %8s  %s" % ("", "effect", "profile", "highest c", "literals", "slots",
                                                       "compiled", "refused by")]
    for key, (max_c, lits, slots, n) in sorted(best.items()):
        fam, effect, profile = key
        reg = ("c%d" % max_c if not profile.startswith(("vs_4", "ps_4", "vs_5", "ps_5", "cs_", "gs_", "hs_", "ds_"))
               or "level_9" in profile else "cb[%d]" % max_c) if max_c >= 0 else "-"
        why = " ".join("%s x%d" % (code, count) for code, count in sorted(refused.get(key, {}).items()))
        lines.append("%-5s %-20s %-26s %9s %8s %6s %8d  %s" % (fam, effect, profile, reg, lits if n else "-",
                                                               slots if slots >= 0 else "-", n, why))
    return "\n".join(lines)


def run_driver(args, jobs, work, processes):
    """Runs hlslref.exe over the jobs in `processes` Wine processes; returns {job id: Result}."""
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(work, "wineprefix"))
    env["WINEDEBUG"] = "-all"
    # No display and no offer to install Wine's .NET or HTML engines: a new prefix would otherwise
    # open a dialog on a display and wait for it.
    env.pop("DISPLAY", None)
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    wine = args.wine or ("/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine64")
    asm = os.path.join(work, "asm")
    os.makedirs(asm, exist_ok=True)
    for name in os.listdir(asm):
        os.remove(os.path.join(asm, name))
    # One empty run first: it makes the Wine prefix before the parallel runs share it.
    empty = os.path.join(work, "jobs-empty.txt")
    open(empty, "w").close()
    first = subprocess.run([wine, args.driver, "Z:" + args.dll, "Z:" + empty, "Z:" + asm], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
    if first.returncode != 0:
        sys.stdout.write("The compiler driver does not start under Wine (exit %d): %s\n"
                         % (first.returncode, first.stderr.strip()[-400:]))
        return None
    procs = []
    for k in range(processes):
        part = jobs[k::processes]
        if not part:
            continue
        path = os.path.join(work, "jobs-%d.txt" % k)
        with open(path, "w") as f:
            f.writelines(job_line(j) for j in part)
        procs.append(subprocess.Popen([wine, args.driver, "Z:" + args.dll, "Z:" + path, "Z:" + asm], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                      errors="replace"))
    results = {}
    for p in procs:
        out, _ = p.communicate()
        results.update(parse_driver_output(out))
    return results


def listings_of(work, job_id):
    """The disassembled programs of one job, in the order the driver wrote them."""
    texts, n = [], 0
    while True:
        path = os.path.join(work, "asm", "%s.%d.asm" % (job_id, n))
        if not os.path.exists(path):
            return texts
        texts.append(read_bytes(path).decode("utf-8", "replace"))
        n += 1


def programs_of(work, job_id):
    return [analyse_program(text) for text in listings_of(work, job_id)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--inputs", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--dll", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--wine")
    ap.add_argument("--processes", type=int, default=2)
    ap.add_argument("--verdict", help="the stand-in compiler's hlsl_verdict program")
    ap.add_argument("--probes", help="folder of probe shaders (default: probes/ beside this script)",
                    default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "probes"))
    ap.add_argument("--effects", help="comma-separated effect names (flat-fft, particle, sky, compute, probes, ...)")
    ap.add_argument("--family", default="all", choices=("all", "dx9", "dx11"))
    ap.add_argument("--verbose", action="store_true")
    a = ap.parse_args()
    a.driver, a.dll = os.path.abspath(a.driver), os.path.abspath(a.dll)
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)

    lists_text = read_bytes(os.path.join(a.inputs, "lists.tsv")).decode("utf-8", "replace")
    lists = read_lists(lists_text)
    effects = set(a.effects.split(",")) if a.effects else None
    # What must be there: every list of the families and every probe (a run of some effects only
    # checks the lists of its family and skips the probes unless they are asked for).
    inputs_missing = list_shortfalls(lists_text, a.family)
    probes = []
    if effects is None or "probes" in effects:
        probes = read_probes(a.probes) if a.probes and os.path.isdir(a.probes) else []
        missing = probe_shortfall(a.probes, probes)
        if missing:
            inputs_missing.append(missing)
    jobs = build_jobs(lists, os.path.abspath(a.resources), os.path.abspath(a.inputs), effects, a.family, probes)
    with open(os.path.join(work, "jobs.txt"), "w") as f:
        f.writelines(job_line(j) for j in jobs)
    print("Compiling %d effects and shaders (%d macro lists, %d probes) with Microsoft's compiler in %d processes"
          % (len(jobs) - len(probes), len(lists), len(probes), a.processes))
    for why in inputs_missing:
        print("FAIL inputs: %s" % why)
    if len(jobs) == len(probes):
        print("FAIL inputs: no effect or shader to compile")
        inputs_missing.append("nothing compiled")
    results = run_driver(a, jobs, work, max(1, a.processes))
    if results is None:
        return 1

    failed, rows, refusals, verdicts, programs = 0, [], [], {}, {}
    per_effect = collections.OrderedDict()
    probe_failures = 0
    for job in sorted(jobs, key=lambda j: (j.family, j.effect, j.id)):
        progs = programs_of(work, job.id) if results.get(job.id) and results[job.id].ok else []
        programs[job.id] = progs
        verdict = windows_verdict(results.get(job.id), progs, job.target)
        verdicts[job.id] = verdict
        shortfall = program_shortfall(job, results[job.id], progs) if verdict.ok else None
        if job.family == "probe":
            why = probe_mismatch(job, verdict) or shortfall
            if why:
                probe_failures += 1
                print("FAIL %s: %s" % (describe(job), why))
            continue
        tag = describe(job)
        if shortfall:
            failed += 1
            per_effect.setdefault((job.family, job.effect), [0, 0])[0] += 1
            per_effect[(job.family, job.effect)][1] += 1
            print("FAIL %s [programs]: %s" % (tag, shortfall))
            continue
        level = feature_level_refusal(job, progs) if verdict.ok else None
        if level and handled_level_refusal(job):
            print("note %s [feature level]: %s (%s)" % (tag, level, handled_level_refusal(job)))
            level = None
        clash = None
        if verdict.ok and not level:
            clash = next((c for c in map(level9_literal_clash, listings_of(work, job.id)) if c), None)
        for p in progs:
            rows.append((job.family, job.effect, p.profile, p.max_constant, p.literals, p.slots))
        for msg in (results[job.id].messages if job.id in results and not results[job.id].ok else []):
            named = refused_profile(msg, job.target)
            if named:
                refusals.append((job.family, job.effect) + named)
        if verdict.ok is False and results.get(job.id) and results[job.id].ok:
            refusals.extend((job.family, job.effect, p.profile, "c%d" % VS_MAX_CONSTANT) for p in progs
                            if p.stage == "vs" and p.profile[3] in "123" and p.max_constant > VS_MAX_CONSTANT)
        counts = per_effect.setdefault((job.family, job.effect), [0, 0])
        counts[1] += 1
        if not verdict.ok or level or clash:
            failed += 1
            counts[0] += 1
            if level:
                print("FAIL %s [feature level]: %s" % (tag, level))
            elif clash:
                print("FAIL %s [level 9 literal]: %s" % (tag, clash))
            else:
                print("FAIL %s [%s]: %s" % (tag, "/".join(sorted(verdict.reasons)), readable(verdict.first)))
        elif a.verbose:
            print("ok   %s: %s" % (tag, " ".join("%s:c%d/def%d/slots%d" % (p.profile, p.max_constant, p.literals,
                                                                         p.slots) for p in progs)))
    print()
    print("Registers and instruction slots (the most over every list that compiled):")
    print(summary_table(rows, refusals))
    print()
    print("Refused compiles per effect:")
    for (fam, effect), (bad, total) in per_effect.items():
        print("  %-4s %-22s %3d of %3d" % (fam, effect, bad, total))
    print("%d of %d compiles failed or exceeded a device limit" % (failed, len(jobs) - len(probes)))
    if probes:
        print("%d of %d probes gave the verdict they expect" % (len(probes) - probe_failures, len(probes)))

    disagreements, undercounts = [], []
    if a.verdict:
        print()
        disagreements, standin = compare_with_standin(a.verdict, jobs, verdicts, work, max(1, a.processes))
        disagreements.sort(key=lambda d: (d[0].family, d[0].effect, d[0].id))
        early = [(job, why) for job, why in disagreements if refuses_early_at_the_largest(job, verdicts[job.id], why)]
        disagreements = [d for d in disagreements if d not in early]
        for job, why in disagreements:
            print("DISAGREE %s: %s" % (describe(job), why))
        for job, why in early:
            print("early    %s: %s" % (describe(job), why))
        print("The stand-in compiler agrees with Microsoft's on %d of %d verdicts"
              % (len(jobs) - len(disagreements) - len(early), len(jobs)))
        if early:
            print("%d of them at a documented largest wave-array length, where the stand-in, counting a "
                  "little more than Microsoft, refuses a count limit Windows still fits (allowed: it never "
                  "counts fewer)" % len(early))
        # The counts behind the verdicts, on every program both accept: the stand-in may count more
        # than Microsoft (it refuses a little early) but never fewer where a limit holds the count.
        count_rows, compared = [], 0
        with open(os.path.join(work, "counts.tsv"), "w") as f:
            f.write("job\tfamily\teffect\tlist\tprofile\tmeasure\tmicrosoft\tstand-in\n")
            for job in sorted(jobs, key=lambda j: (j.family, j.effect, j.id)):
                theirs = standin.get(job.id)
                if job.family == "probe" or not verdicts[job.id].ok or theirs is None or not theirs.ok:
                    continue
                compared += sum(1 for p in programs[job.id] if limited_profile(p.profile))
                diffs = count_differences(programs[job.id], theirs.programs)
                count_rows.append((job, diffs))
                undercounts.extend((job, d) for d in fewer_counts(diffs))
                f.writelines("%s\t%s\t%s\t%s\t%s\t%s\t%d\t%d\n" % ((job.id, job.family, job.effect, job.label) + d[:4])
                             for d in diffs)
        print()
        print("Counts of the stand-in against Microsoft's (registers: the highest float constant register read "
              "plus one; slots where a limit holds them; every program in %s):" % os.path.join(work, "counts.tsv"))
        for line in count_report(count_rows):
            print("  " + line)
        print("The stand-in counts fewer registers or slots than Microsoft on %d of %d programs both accept"
              % (len({(j.id, d[0]) for j, d in undercounts}), compared))
        if compared == 0:
            print("FAIL counts: no program was compared (does hlsl_verdict -v print \"MSG usage\" lines?)")
            undercounts.append((None, None))
    if inputs_missing:
        print("%d of the inputs are missing or short (the \"FAIL inputs\" lines above)" % len(inputs_missing))
    return 1 if failed or probe_failures or disagreements or undercounts or inputs_missing else 0


if __name__ == "__main__":
    sys.exit(main())
