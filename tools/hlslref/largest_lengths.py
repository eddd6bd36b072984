#!/usr/bin/env python3
"""Finds, with Microsoft's HLSL compiler, the largest wave-array length each Direct3D device kind
takes: for each count macro (MAX_KELVIN_WAKES, MAX_CIRCULAR_WAVES, MAX_PROP_WASHES) and each device
kind of lists.tsv, the largest value with which every ocean effect compiles and passes every limit
check_effects.py applies, the other two counts as in the list (the shipped 25), every option on.
The figures go into the README's table of wave-array lengths; the stage then compiles them.

  largest_lengths.py --resources DIR --inputs DIR --driver hlslref.exe --dll d3dcompiler_47.dll
                     --work DIR [--wine PATH] [--processes N] [--limit N]

--inputs is the folder wavora_effect_inputs wrote. Prints one line per device kind and count:
  <family> <devices> <macro> <largest> <what refuses one more>
("none" when even 1 does not fit, ">=N" at --limit)."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_effects as ce  # noqa: E402

COUNTS = ["MAX_KELVIN_WAKES", "MAX_CIRCULAR_WAVES", "MAX_PROP_WASHES"]
PRESET = 25
ALL_OPTIONS = " propeller-wash kelvin-wakes hdr breaking-waves"


def with_count(macros, name, value):
    return ";".join("%s=%d" % (name, value) if m.split("=", 1)[0] == name else m for m in macros.split(";"))


def devices(lists_text):
    """{(family, devices): macros} of the grid lists with every option on; devices whose lists are
    the same share one entry, their names joined by commas."""
    by_list = {}
    for line in lists_text.splitlines():
        f = line.split("\t")
        if len(f) == 4 and f[1] == "grid" and f[2].endswith(ALL_OPTIONS):
            by_list.setdefault((f[0], f[3]), []).append(f[2][:-len(ALL_OPTIONS)])
    return {(fam, ",".join(names)): macros for (fam, macros), names in by_list.items()}


def fits(args, work, probes, why=None):
    """{probe key: bool} for probes {key: (family, macros)}: every ocean effect passes. With a dict
    `why`, also {probe key: "<effect> <reason>"} of the first effect that does not."""
    jobs, owner = [], {}
    for key, (fam, macros) in probes.items():
        for effect in ce.OCEAN_EFFECTS:
            job = ce.Job("j%04d" % len(jobs), fam, effect, "probe", os.path.join(args.resources, effect + ".fx"),
                         "fx_2_0" if fam == "dx9" else "fx_5_0", "-", ce.FLAGS[(fam, "grid")], macros)
            jobs.append(job)
            owner[job.id] = key
    results = ce.run_driver(args, jobs, work, args.processes)
    if results is None:
        sys.exit("the compiler driver does not run")
    ok = {key: True for key in probes}
    for job in jobs:
        progs = ce.programs_of(work, job.id) if results.get(job.id) and results[job.id].ok else []
        verdict = ce.windows_verdict(results.get(job.id), progs, job.target)
        good = verdict.ok and not ce.feature_level_refusal(job, progs)
        if good:
            good = not any(ce.level9_literal_clash(t) for t in ce.listings_of(work, job.id))
        if results.get(job.id) and results[job.id].ok and not progs:
            good = False  # an effect with no programs proves nothing
        if not good and why is not None and owner[job.id] not in why:
            reason = verdict.first if not verdict.ok else (ce.feature_level_refusal(job, progs) or "level 9 literal")
            why[owner[job.id]] = "%s: %s" % (job.effect, ce.readable(reason or "refused"))
        ok[owner[job.id]] = ok[owner[job.id]] and good
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("--resources", "--inputs", "--driver", "--dll", "--work"):
        ap.add_argument(name, required=True)
    ap.add_argument("--wine")
    ap.add_argument("--processes", type=int, default=3)
    ap.add_argument("--limit", type=int, default=8192)
    ap.add_argument("--known", help="an earlier run's output: only say what refuses one more")
    a = ap.parse_args()
    a.driver, a.dll, a.resources = os.path.abspath(a.driver), os.path.abspath(a.dll), os.path.abspath(a.resources)
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    base = devices(ce.read_bytes(os.path.join(a.inputs, "lists.tsv")).decode("utf-8"))
    if not base:
        sys.exit("no grid list with every option on in lists.tsv")
    # Per search: the largest value known to fit (0: none yet) and the smallest known not to
    # (None: none yet). From the preset the values double until one fails, then the gap is halved.
    state = {(dev, name): [0, None] for dev in base for name in COUNTS}
    if a.known:
        for line in ce.read_bytes(a.known).decode("utf-8").splitlines():
            f = line.split("\t")
            key = ((f[0], f[1]), f[2])
            if key in state and f[3].isdigit():
                state[key] = [int(f[3]), int(f[3]) + 1]
            elif key in state and f[3].startswith(">="):
                state[key] = [int(f[3][2:]), int(f[3][2:])]
    while True:
        probes = {}
        for key, (good, bad) in state.items():
            if bad is not None and bad - good <= 1:
                continue
            if good >= a.limit:
                continue
            if good == 0 and bad is None:
                value = PRESET  # the shipped length first: it fits almost everywhere
            else:
                value = min(a.limit, max(1, good * 2)) if bad is None else (good + bad) // 2
            (fam, _), name = key
            probes[(key, value)] = (fam, with_count(base[key[0]], name, value))
        if not probes:
            break
        for (key, value), good in fits(a, work, probes).items():
            if good:
                state[key][0] = max(state[key][0], value)
            else:
                state[key][1] = value if state[key][1] is None else min(state[key][1], value)
    # What refuses one more.
    why = {}
    over = {key: (key[0][0], with_count(base[key[0]], key[1], good + 1)) for key, (good, _) in state.items()
            if 0 < good < a.limit}
    if over:
        fits(a, work, over, why)
    for (dev, name), (good, _) in sorted(state.items()):
        shown = "none" if good == 0 else (">=%d" % good if good >= a.limit else str(good))
        print("%s\t%s\t%s\t%s\t%s" % (dev[0], dev[1], name, shown, why.get((dev, name), "")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
