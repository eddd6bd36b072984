#!/usr/bin/env python3
"""Compares the stand-in compiler's verdicts (hlsl_verdict) with Microsoft's compiler (hlslref.exe
under Wine) over the same jobs, and reports how many agree.

  agreement.py --driver hlslref.exe --dll d3dcompiler_47.dll --verdict hlsl_verdict --work DIR
               (--resources DIR --lists lists.tsv [--effects a,b] [--family dx9|dx11|all] [--programs]
                |  --fixtures DIR)
               [--verbose]

--resources: the staged effects under every macro list the Direct3D families build (the lists.tsv
that the effect check's wavora_effect_inputs writes, given with --lists); with --programs, each ocean effect's vertex and pixel programs compiled alone for the
profiles those lists use (vs_3_0, ps_3_0 or ps_2_0, and the level 9 profiles) instead of the
effects. --fixtures: the reference programs of platform/hlsl/tests/reference; each one's recorded
"// real:" verdict is checked against the real compiler as well.

The real compiler's verdict is OK, or the limit its first error names (X4507/X5589/X5200:
constants, X4506: inputs, X4532: texlod or derivatives, X4510: samplers, X5607/X5608/X5609/X5615:
slots), or "error" with the error's code (X4580, ...); a vs_3_0 program it compiles that reads past
c255 counts as vs-constants (the device has 256 constants). Two errors agree when they name the same
code. On every program both accept, the counts of the stand-in (hlsl_verdict -v) are compared with
the real compiler's listing: the differences in registers, literal registers and instruction slots
are listed, and on the shipped effects (--resources) the stand-in must never count fewer registers,
nor fewer slots where a limit holds them (check_effects.count_differences). Exits 1 when a verdict
differs or such a count is below the real compiler's."""
import argparse
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_effects as ce  # noqa: E402
from check_effects import OCEAN_EFFECTS, analyse_program, read_bytes, read_lists  # noqa: E402


def short(macros):
    return "+".join(n for n, v in macros if not n.startswith("MAX_"))


def family_lists(path, family, particle):
    """The (name, value) macro lists the library's own functions build for one family and use."""
    use = "particle" if particle else "grid"
    text = read_bytes(path).decode("utf-8", "replace")
    return [[tuple((kv.split("=", 1) + ["1"])[:2]) for kv in macros.split(";") if kv]
            for fam, u, _, macros in read_lists(text) if fam == family and u == use]


def real_reason(msgs, target):
    errs = [m for m in msgs if "error" in m]
    e = errs[0] if errs else (msgs[0] if msgs else "")
    stage = "vs-" if target.startswith("vs") or re.search(r"\bvs_", e) else "ps-"
    if "X4507" in e:
        return "vs-constants" if "vs_" in e else "ps-constants"
    if "X5589" in e or "X5200" in e:
        return stage + "constants"
    if "X4506" in e:
        return stage + "inputs"
    if "X4532" in e:
        return "texlod" if ("texlod" in e or "vs_" in e) else "derivatives"
    if "X4510" in e:
        return "samplers"
    if "X5615" in e:
        return "vs-slots"
    if re.search(r"X560[789]", e):
        return ("vs-" if "vs_" in e else "ps-") + "slots"
    return "error"


def run_real(args, jobs, work):
    asm = os.path.join(work, "asm")
    os.makedirs(asm, exist_ok=True)
    for old in glob.glob(os.path.join(asm, "*.asm")):
        os.remove(old)
    jobfile = os.path.join(work, "jobs-real.txt")
    with open(jobfile, "w") as f:
        for j in jobs:
            f.write("%s\tZ:%s\t%s\t%s\t%s\t%s\n" % j[:6])
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(work, "wineprefix"))
    env["WINEDEBUG"] = "-all"
    wine = "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine64"
    out = subprocess.run([wine, args.driver, "Z:" + os.path.abspath(args.dll), "Z:" + jobfile, "Z:" + asm],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         errors="replace").stdout
    results, cur = {}, None
    for line in out.splitlines():
        if line.startswith("JOB "):
            p = line.split()
            cur = p[1]
            results[cur] = [p[2] == "OK", []]
        elif line.startswith("MSG ") and cur:
            results[cur][1].append(line[4:].strip())
    verdicts = {}
    for j in jobs:
        ok, msgs = results.get(j[0], [False, ["no result"]])
        if not ok:
            verdicts[j[0]] = (real_reason(msgs, j[2]), next((m for m in msgs if "error" in m), ""), [])
            continue
        v, n, programs = "OK", 0, []
        while os.path.exists(os.path.join(asm, "%s.%d.asm" % (j[0], n))):
            with open(os.path.join(asm, "%s.%d.asm" % (j[0], n)), errors="replace") as f:
                programs.append(analyse_program(f.read()))
            if programs[-1].profile == "vs_3_0" and programs[-1].max_constant > 255:
                v = "vs-constants"
            n += 1
        verdicts[j[0]] = (v, "", programs)
    return verdicts


def run_standin(args, jobs, work):
    jobfile = os.path.join(work, "jobs-standin.txt")
    with open(jobfile, "w") as f:
        for j in jobs:
            f.write("%s\t%s\t%s\t%s\t%s\t%s\n" % j[:6])
    out = subprocess.run([args.verdict, "-j", "4", "-v", jobfile], stdout=subprocess.PIPE, text=True).stdout
    return {jid: ["OK" if s.ok else s.reason, s.messages[0] if s.messages else "", s]
            for jid, s in ce.parse_standin_output(out).items()}


def same_error(real_message, standin):
    """Two refusals for an error that is no limit agree when they name the same error code."""
    m = re.search(r"\berror (X\d+):", real_message)
    return m is None or ce.standin_error_code(standin.messages) == m.group(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--dll", required=True)
    ap.add_argument("--verdict", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--resources")
    ap.add_argument("--lists", help="lists.tsv from wavora_effect_inputs (with --resources)")
    ap.add_argument("--effects", default=",".join(OCEAN_EFFECTS + ["particle"]))
    ap.add_argument("--family", default="all")
    ap.add_argument("--programs", action="store_true")
    ap.add_argument("--fixtures")
    ap.add_argument("--verbose", action="store_true")
    a = ap.parse_args()
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    jobs = []  # id, file, target, entry, flags, macros, label, recorded verdict
    if a.fixtures:
        for path in sorted(glob.glob(os.path.join(os.path.abspath(a.fixtures), "*.hlsl"))):
            with open(path) as f:
                head = [f.readline().strip() for _ in range(2)]
            m = re.match(r"//\s*job:\s*(\S+)\s+(\S+)\s+(\S+)\s+(\S+)", head[0])
            if not m:
                continue
            recorded = head[1][len("// real: "):] if head[1].startswith("// real: ") else None
            name = os.path.basename(path)[:-5]
            jobs.append((name, path) + m.groups() + (name, recorded))
    elif a.resources:
        if not a.lists:
            ap.error("--resources needs --lists")
        i = 0
        for eff in a.effects.split(","):
            src = os.path.join(os.path.abspath(a.resources), eff + ".fx")
            lists = []
            if a.family in ("all", "dx9"):
                lists += [("dx9", m, "fx_2_0", "400") for m in family_lists(a.lists, "dx9", eff == "particle")]
            if a.family in ("all", "dx11"):
                lists += [("dx11", m, "fx_5_0", "8400") for m in family_lists(a.lists, "dx11", eff == "particle")]
            for fam, m, target, flags in lists:
                macros = ";".join("%s=%s" % kv for kv in m)
                names = dict(m)
                if not a.programs:
                    programs = [(target, "-")]
                elif eff == "particle" or "DX11" in names or "DX10" in names:
                    programs = []  # shader model 4 and 5 programs have no limits modelled
                elif "DX10LEVEL9" in names:
                    programs = [("vs_4_0_level_9_3", "OceanVS"), ("ps_4_0_level_9_3", "OceanPS")]
                else:
                    programs = [("vs_3_0", "OceanVS"),
                                ("ps_3_0", "OceanPS") if "PS30" in names else ("ps_2_0", "OceanSimplePS")]
                for profile, entry in programs:
                    label = "%-5s %-20s %s" % (fam, eff, short(m)) + ("" if entry == "-" else " " + entry)
                    jobs.append(("j%d" % i, src, profile, entry, flags, macros, label, None))
                    i += 1
    else:
        ap.error("give --resources or --fixtures")
    real = run_real(a, jobs, work)
    standin = run_standin(a, jobs, work)
    same_verdict = same_reason = stale = 0
    count_rows, under, compared = [], [], 0
    for j in jobs:
        r, s = real[j[0]][0], standin.get(j[0], ["missing", ""])[0]
        if r == s == "error" and not same_error(real[j[0]][1], standin[j[0]][2]):
            s = "error %s" % (ce.standin_error_code(standin[j[0]][2].messages) or "without a code")
        same_verdict += (r == "OK") == (s == "OK")
        same_reason += r == s
        if r == s == "OK":
            words = j[6].split()
            job = (ce.Job(j[0], words[0], words[1], " ".join(words[2:]), j[1], j[2], j[3], j[4], j[5]) if a.resources
                   else ce.Job(j[0], "fixture", j[0], j[2], j[1], j[2], j[3], j[4], j[5]))
            diffs = ce.count_differences(real[j[0]][2], standin[j[0]][2].programs)
            compared += sum(1 for p in real[j[0]][2] if ce.limited_profile(p.profile))
            count_rows.append((job, diffs))
            under.extend(ce.fewer_counts(diffs))
        if j[7] is not None and j[7] != r:
            stale += 1
            print("STALE %s: recorded %s, the real compiler now says %s" % (j[6], j[7], r))
        if r != s or a.verbose:
            print("%s %s real=%s standin=%s" % ("DIFF" if r != s else "ok  ", j[6], r, s))
            if r != s and a.verbose:
                print("     real: %s\n     standin: %s" % (real[j[0]][1][-200:], standin.get(j[0], ["", ""])[1][:200]))
    print("accept/refuse agree: %d of %d; with the same limit: %d of %d%s" %
          (same_verdict, len(jobs), same_reason, len(jobs),
           "; %d recorded verdicts stale" % stale if a.fixtures else ""))
    print("Counts of the stand-in against the real compiler (registers: the highest float constant register read "
          "plus one):")
    for line in ce.count_report(count_rows):
        print("  " + line)
    print("the stand-in counts fewer registers or slots on %d of %d programs both accept%s"
          % (len(under), compared, " (listed, not failed: the fixtures are no shipped programs)" if a.fixtures else ""))
    return 0 if same_reason == len(jobs) and stale == 0 and (a.fixtures or not under) else 1


if __name__ == "__main__":
    sys.exit(main())
