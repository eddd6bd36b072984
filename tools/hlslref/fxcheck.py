#!/usr/bin/env python3
"""Compiles the staged Direct3D effects with Microsoft's compiler (through hlslref.exe under Wine)
under every macro list the Direct3D 9 and 11 families build, and reports each program's verdict
and its registers and instruction slots.

  fxcheck.py --resources DIR --driver hlslref.exe --dll d3dcompiler_47.dll --work DIR
             [--effects flat-fft,ellipsoid-fft,...] [--family dx9|dx11|all] [--verbose]

Exits 1 when any compile fails or a vs_3_0 program reads a constant register past c255."""
import argparse
import itertools
import os
import re
import subprocess
import sys

OCEAN_EFFECTS = ["flat-fft", "ellipsoid-fft", "flat-fft-patch", "ellipsoid-fft-patch",
                 "flat-gerstner", "ellipsoid-gerstner"]
COUNTS = [("MAX_KELVIN_WAKES", "25"), ("MAX_CIRCULAR_WAVES", "25"), ("MAX_PROP_WASHES", "25")]


def dx9_lists(particle=False):
    for ps30, pw, kw, hdr, bw in itertools.product([True, False], repeat=5):
        if not ps30 and (pw or bw):
            continue  # both are gated on pixel shader 3.0
        if particle and bw:
            continue  # the particle effects pass no breaking waves
        m = [("DX9", "1")]
        if ps30: m.append(("PS30", "1"))
        m.append(("VS30", "1"))
        if pw: m.append(("PROPELLER_WASH", "1"))
        if kw: m.append(("KELVIN_WAKES", "1"))
        if hdr: m.append(("HDR", "1"))
        if bw: m.append(("BREAKING_WAVES", "1"))
        yield m + COUNTS


def dx11_lists(particle=False):
    for level in ["DX11", "DX10", "DX10LEVEL9"]:
        for pw, kw, hdr, bw in itertools.product([True, False], repeat=4):
            if particle and bw:
                continue
            m = [(level, "1"), ("PS30", "1")] + COUNTS
            if pw: m.append(("PROPELLER_WASH", "1"))
            if kw: m.append(("KELVIN_WAKES", "1"))
            if hdr: m.append(("HDR", "1"))
            if bw: m.append(("BREAKING_WAVES", "1"))
            yield m


def short(macros):
    return "+".join(n for n, v in macros if not n.startswith("MAX_"))


def analyse(asm_text):
    """Profile, highest constant register, literal registers, instruction slots of one program.

    A shader model 4/5 program counts the registers of its constant buffers (the highest index
    declared); a feature level 9 program (its DXBC carries a shader model 2 program too) is
    described by that shader model 2 program: the constant registers of its constant-buffer
    mapping, the runtime's own and its literals."""
    level9 = asm_text.find("// Level9 shader bytecode:")
    if level9 >= 0:
        mappings = asm_text[:level9]
        asm_text = asm_text[level9:]
    profile = None
    for line in asm_text.splitlines():
        s = line.strip()
        if re.match(r"^(vs|ps|gs|cs|hs|ds)_\d_(\d|x)(_level_9_\d)?$", s):
            profile = s
            break
    max_c = -1
    defs = len(re.findall(r"^\s*def c\d+", asm_text, re.M))
    if level9 >= 0:
        # "// c3   cb0   12   4  ( FLT, ...)": target register, buffer, start, count.
        for m in re.finditer(r"^//\s+c(\d+)\s+cb\d+\s+\d+\s+(\d+)", mappings, re.M):
            max_c = max(max_c, int(m.group(1)) + int(m.group(2)) - 1)
        for m in re.finditer(r"^//\s+c(\d+)\s+\S", mappings, re.M):
            max_c = max(max_c, int(m.group(1)))
        for m in re.finditer(r"\bc(\d+)\b", asm_text):
            max_c = max(max_c, int(m.group(1)))
    elif profile and profile[3] in "45":
        for m in re.finditer(r"^dcl_constantbuffer [cC][bB]\d+\[(\d+)\]", asm_text, re.M):
            max_c = max(max_c, int(m.group(1)) - 1)
    else:
        for m in re.finditer(r"\bc(\d+)\b", asm_text):
            max_c = max(max_c, int(m.group(1)))
        for m in re.finditer(r"^//\s+\w+\s+c(\d+)\s+(\d+)\s*$", asm_text, re.M):
            max_c = max(max_c, int(m.group(1)) + int(m.group(2)) - 1)
    slots = re.search(r"approximately (\d+) instruction slots used", asm_text, re.I)
    if not slots:
        slots = re.search(r"approximately (\d+) instructions? used", asm_text, re.I)
    return profile, max_c, defs, int(slots.group(1)) if slots else -1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--resources", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--dll", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--effects", default=",".join(OCEAN_EFFECTS + ["particle"]))
    ap.add_argument("--family", default="all")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--summary", action="store_true",
                    help="per effect, family level and profile: the range of the highest constant "
                    "register, literal registers and slots over the lists that compiled")
    ap.add_argument("--level", help="only the Direct3D 11 lists of this feature-level macro "
                    "(DX11, DX10 or DX10LEVEL9)")
    a = ap.parse_args()
    os.makedirs(os.path.join(a.work, "asm"), exist_ok=True)
    jobs = []
    for eff in a.effects.split(","):
        src = os.path.join(os.path.abspath(a.resources), eff + ".fx")
        particle = eff == "particle"
        if a.family in ("all", "dx9"):
            for m in dx9_lists(particle):
                jobs.append(("dx9", eff, m, src, "fx_2_0", "400"))
        if a.family in ("all", "dx11"):
            for m in dx11_lists(particle):
                if a.level and m[0][0] != a.level:
                    continue
                jobs.append(("dx11", eff, m, src, "fx_5_0", "8400"))
    jobfile = os.path.join(a.work, "jobs.txt")
    with open(jobfile, "w") as f:
        for i, (fam, eff, m, src, target, flags) in enumerate(jobs):
            f.write("j%d\tZ:%s\t%s\t-\t%s\t%s\n" % (i, src, target, flags,
                                                  ";".join("%s=%s" % kv for kv in m)))
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(os.path.abspath(a.work), "wineprefix"))
    env["WINEDEBUG"] = "-all"
    wine = "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine64"
    out = subprocess.run([wine, a.driver, "Z:" + os.path.abspath(a.dll), "Z:" + jobfile,
                          "Z:" + os.path.join(os.path.abspath(a.work), "asm")],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         errors="replace").stdout
    results = {}
    cur = None
    for line in out.splitlines():
        if line.startswith("JOB "):
            p = line.split()
            cur = p[1]
            results[cur] = {"ok": p[2] == "OK", "msgs": []}
        elif line.startswith("MSG ") and cur:
            results[cur]["msgs"].append(line[4:])
    bad = 0
    table = {}
    for i, (fam, eff, m, src, target, flags) in enumerate(jobs):
        r = results.get("j%d" % i, {"ok": False, "msgs": ["no result"]})
        tag = "%-5s %-20s %-48s" % (fam, eff, short(m))
        if not r["ok"]:
            bad += 1
            errs = [x for x in r["msgs"] if "error" in x] or r["msgs"]
            print("FAIL", tag, errs[0][-160:] if errs else "")
            continue
        progs = []
        n = 0
        while os.path.exists(os.path.join(a.work, "asm", "j%d.%d.asm" % (i, n))):
            with open(os.path.join(a.work, "asm", "j%d.%d.asm" % (i, n)), errors="replace") as f:
                progs.append(analyse(f.read()))
            n += 1
        for p in progs:
            row = table.setdefault((eff, m[0][0], p[0]), [])
            row.append(p[1:])
        over = [p for p in progs if p[0] == "vs_3_0" and p[1] > 255]
        if over:
            bad += 1
        if over or a.verbose:
            print("FAIL" if over else "ok  ", tag,
                  " ".join("%s:c%d/def%d/slots%d" % p for p in progs))
    if a.summary:
        span = lambda v: "%d" % v[0] if v[0] == v[-1] else "%d-%d" % (v[0], v[-1])
        for (eff, level, profile), rows in sorted(table.items()):
            print("%-20s %-10s %-8s c%-9s def%-7s slots%-9s (%d lists)" % (
                eff, level, profile, span(sorted(r[0] for r in rows)),
                span(sorted(r[1] for r in rows)), span(sorted(r[2] for r in rows)), len(rows)))
    print("%d of %d compiles failed or exceeded a limit" % (bad, len(jobs)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
