"""The effect check's own reading of Microsoft's compiler, on output the compiler really printed.

testdata/ holds disassemblies hlslref.exe wrote for small shaders:
  indexed-vs_3_0.asm   float4 k[300]; a vs_3_0 program reading k[i] and k[299] (in an fx_2_0 effect)
  indexed-vs_2_0.asm   the same program as a plain vs_2_0 shader
  preshader-vs_3_0.asm float4 k[300]; p * (k[299].x * k[298].y) + k[3]: the product goes to the
                       preshader (its own table lists k as c0, 300 registers) and reaches the shader
                       in c4
  literal-ps_2_0.asm   float4 k[31] and two literals: the literals take c31
  level9_1-ps.asm      ps_4_0_level_9_1 reading k[0] and k[39]: the device program gets c0 and c1
  level9_3-vs.asm      vs_4_0_level_9_3 of an fx_5_0 effect (c0 is the runtime's position offset)
  level9_3-ps.asm      ps_4_0_level_9_3 of the same effect
  vs_5_0.asm           vs_5_0 of the same effect, k[1] read from float4 k[8]
  level9_3-vs-literal.asm  the level 9 vertex program of flat-fft.fx (FFT grid, feature level 9)
                       compiled without the registers reserved at the start of its constant
                       buffer: the compiler's literal c5 lands on "projection" (its instructions
                       left out)
  lists.tsv            the macro lists wavora_effect_inputs wrote for the shipped configuration
  fake_compilers.py    the compiler driver and hlsl_verdict played without Wine, for whole runs
The error messages below are the compiler's own, from shaders written to pass each limit."""
import collections
import os
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_effects as ce  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testdata")


def fixture(name):
    with open(os.path.join(DATA, name)) as f:
        return f.read()


class DisassemblyFigures(unittest.TestCase):
    def test_each_kind_of_listing(self):
        cases = [
            # file, profile, highest constant register, literal registers, slots
            ("indexed-vs_3_0.asm", "vs_3_0", 299, 0, 8),
            ("indexed-vs_2_0.asm", "vs_2_0", 299, 0, 8),
            ("preshader-vs_3_0.asm", "vs_3_0", 4, 0, 2),
            ("literal-ps_2_0.asm", "ps_2_0", 31, 1, 7),
            ("level9_1-ps.asm", "ps_4_0_level_9_1 (ps_2_0)", 1, 0, 3),
            ("level9_3-vs.asm", "vs_4_0_level_9_3 (vs_2_x)", 1, 0, 4),
            ("level9_3-ps.asm", "ps_4_0_level_9_3 (ps_2_x)", 0, 0, 2),
            ("vs_5_0.asm", "vs_5_0", 1, 0, 3),
        ]
        for name, profile, max_c, literals, slots in cases:
            with self.subTest(name):
                p = ce.analyse_program(fixture(name))
                self.assertEqual(p.profile, profile)
                self.assertEqual(p.max_constant, max_c)
                self.assertEqual(p.literals, literals)
                self.assertEqual(p.slots, slots)

    def test_something_that_is_no_listing(self):
        self.assertEqual(ce.analyse_program("// nothing here\n").profile, "?")


class DeviceConstantLimit(unittest.TestCase):
    """The compiler accepts vertex programs reading past c255; the device does not."""

    def verdict(self, name):
        return ce.windows_verdict(ce.Result(True, []), [ce.analyse_program(fixture(name))], "fx_2_0")

    def test_reading_past_c255_is_refused_in_shader_model_2_and_3(self):
        for name in ("indexed-vs_3_0.asm", "indexed-vs_2_0.asm"):
            with self.subTest(name):
                v = self.verdict(name)
                self.assertFalse(v.ok)
                self.assertEqual(v.reasons, {"vs-constants"})
                self.assertIn("c299", v.first)

    def test_registers_the_preshader_reads_are_not_the_devices(self):
        self.assertTrue(self.verdict("preshader-vs_3_0.asm").ok)

    def test_the_boundary(self):
        for max_c, ok in ((255, True), (256, False)):
            p = ce.Program("vs_3_0", "vs", max_c, 0, 10)
            self.assertEqual(ce.windows_verdict(ce.Result(True, []), [p], "fx_2_0").ok, ok, max_c)
        # Pixel programs and level 9 programs have limits the compiler checks itself.
        for p in (ce.Program("ps_3_0", "ps", 300, 0, 10), ce.Program("vs_4_0_level_9_3 (vs_2_x)", "vs", 300, 0, 1),
                  ce.Program("vs_5_0", "vs", 4000, 0, 1)):
            self.assertTrue(ce.windows_verdict(ce.Result(True, []), [p], "fx_5_0").ok, p.profile)


class ErrorMapping(unittest.TestCase):
    def test_messages_of_each_limit(self):
        cases = [
            ("fx_2_0", r"Z:\r\flat-fft.fx(1,8-10): error X4507: maximum ps_3_0 constant register index (224) exceeded"
                       " - Try reducing number of constants referenced", "ps-constants"),
            ("fx_5_0", "x.fx(1,8): error X4507: maximum vs_4_0_level_9_3 constant register index (256) exceeded - Try"
                       " reducing number of constants referenced", "vs-constants"),
            ("ps_2_0", "ps2lits2.hlsl(2,59): error X5589: Invalid const register num: 32. Max allowed is 31.",
             "ps-constants"),
            ("fx_2_0", "a.fx(3): error X5589: Invalid const register num: 32. Max allowed is 31.", "ps-constants"),
            ("fx_2_0", "a.fx(3): error X5589: Invalid const register num: 256. Max allowed is 255.", "vs-constants"),
            ("fx_2_0", "fxps2.fx(2,50): error X5200: (Third source param) Invalid register number: 39. Max allowed for"
                       " this type is 31.", "ps-constants"),
            ("vs_2_0", "a.hlsl(2,5): error X5200: (First source param) Invalid register number: 12. Max allowed for"
                       " this type is 11.", "error"),
            ("fx_5_0", "error X4506: ps_4_0_level_9_3 input limit (8) exceeded, shader uses 9 inputs.", "ps-inputs"),
            ("vs_4_0_level_9_1", "error X4506: vs_4_0_level_9_1 input limit (16) exceeded, shader uses 17 inputs.",
             "vs-inputs"),
            ("fx_5_0", "flat-fft.fx(695,5): error X5615: Compiled shader code uses too many instruction slots (294). Max."
                       " allowed by the target (vs_2_x) is 256.", "vs-slots"),
            ("ps_2_0", "a.hlsl(2,90): error X5608: Compiled shader code uses too many arithmetic instruction slots (406)."
                       " Max. allowed by the target (ps_2_0) is 64. Consider increasing optimization level to reduce"
                       " instruction count.", "ps-slots"),
            ("ps_2_0", "(1,1): error X5609: Compiled shader code uses too many instruction slots (406). Max. allowed by"
                       " the target (ps_2_0) is 96.", "ps-slots"),
            ("fx_5_0", "fx5l9.fx(4,37-61): error X4532: texlod not supported on this target", "texlod"),
            ("ps_2_0", "a.hlsl(2,50-63): error X4532: texlod not supported on this target", "texlod"),
            ("fx_5_0", "l9ddx.hlsl(1,95-104): error X4532: cannot map expression to pixel shader instruction set",
             "derivatives"),
            ("vs_4_0_level_9_3", "l9vstex.hlsl(1,27): error X4510: maximum vs_4_0_level_9_3 sampler register index (0)"
                                 " exceeded - note that the target doesn't support texture sampling intrinsics",
             "texlod"),
            ("vs_2_0", "error X4545: vs_2_0 target does not support texture lookups", "texlod"),
            ("ps_3_0", "error X4510: maximum number of samplers exceeded. ps_3_0 target can have a maximum of 16"
                       " samplers", "samplers"),
            ("vs_3_0", "error X4510: maximum number of samplers exceeded. vs_3_0 target can have a maximum of 4"
                       " samplers", "samplers"),
            ("ps_2_0", "syntax.hlsl(1,54): error X3000: syntax error: unexpected token ';'", "error"),
            ("fx_5_0", "flat-fft.fx(602,16-42): error X4580: Output variable OceanVS contains a system-interpreted value"
                       " (SV_Position) which must be written in every execution path of the shader.", "error"),
            ("ps_2_a", "a.hlsl(2,66-94): error X3511: unable to unroll loop, loop does not appear to terminate in a"
                       " timely manner (96 iterations)", "error"),
            # No error lines: warnings and the effect compiler's summaries.
            ("fx_2_0", "warning X4717: Effects deprecated for D3DCompiler_47", None),
            ("fx_5_0", "a.fx(399,5): warning X4000: use of potentially uninitialized variable (KeepInsideFarPlane)", None),
            ("fx_5_0", "fx5l9.fx(5,97-133): There was an error compiling expression", None),
            ("fx_2_0", "ID3DXEffectCompiler: Compilation failed", None),
        ]
        for target, message, reason in cases:
            with self.subTest(message):
                self.assertEqual(ce.reasons_of_message(message, target), reason)
        self.assertTrue({r for _, _, r in cases if r} <= set(ce.REASONS))

    def test_a_failed_compile_takes_the_reasons_of_all_its_errors(self):
        result = ce.Result(False, [
            "warning X4717: Effects deprecated for D3DCompiler_47",
            "a.fx(4,37-61): error X4532: texlod not supported on this target",
            "a.fx(5,97-133): There was an error compiling expression",
            "error X4506: ps_4_0_level_9_3 input limit (8) exceeded, shader uses 9 inputs.",
        ])
        v = ce.windows_verdict(result, [], "fx_5_0")
        self.assertFalse(v.ok)
        self.assertEqual(v.reasons, {"texlod", "ps-inputs"})
        self.assertIn("X4532", v.first)

    def test_a_failure_without_an_error_line_is_an_error(self):
        for result in (ce.Result(False, ["MSG cannot read x.fx"]), ce.Result(False, []), None):
            v = ce.windows_verdict(result, [], "fx_5_0")
            self.assertEqual((v.ok, v.reasons), (False, {"error"}))


class SummaryTable(unittest.TestCase):
    def test_most_over_the_lists_and_the_limits_that_refused(self):
        rows = [("dx9", "flat-fft", "vs_3_0", 240, 6, 400), ("dx9", "flat-fft", "vs_3_0", 256, 7, 442),
                ("dx11", "flat-fft", "vs_5_0", 240, 0, 422)]
        refusals = [("dx9", "flat-fft", "ps_3_0", "X4507")] * 3 + [("dx9", "flat-fft", "vs_3_0", "c255")]
        lines = ce.summary_table(rows, refusals).splitlines()
        self.assertEqual(len(lines), 4)
        cells = {tuple(line.split()[:3]): line.split()[3:] for line in lines[1:]}
        self.assertEqual(cells[("dx9", "flat-fft", "vs_3_0")], ["c256", "7", "442", "2", "c255", "x1"])
        self.assertEqual(cells[("dx9", "flat-fft", "ps_3_0")], ["-", "-", "-", "0", "X4507", "x3"])
        self.assertEqual(cells[("dx11", "flat-fft", "vs_5_0")], ["cb[240]", "0", "422", "1"])

    def test_refusals_name_the_program_as_the_listing_does(self):
        cases = [
            ("error X4507: maximum ps_3_0 constant register index (224) exceeded", "fx_2_0", ("ps_3_0", "X4507")),
            ("error X4506: ps_4_0_level_9_3 input limit (8) exceeded, shader uses 9 inputs.", "fx_5_0",
             ("ps_4_0_level_9_3 (ps_2_x)", "X4506")),
            ("a.fx(695,5): error X5615: Compiled shader code uses too many instruction slots (294). Max. allowed by"
             " the target (vs_2_x) is 256.", "fx_5_0", ("vs_4_0_level_9_3 (vs_2_x)", "X5615")),
            ("a.hlsl(2,9): error X5615: Compiled shader code uses too many instruction slots (1207). Max. allowed by"
             " the target (vs_2_0) is 256.", "vs_4_0_level_9_1", ("vs_4_0_level_9_1 (vs_2_0)", "X5615")),
            ("a.fx(602,16-42): error X4580: Output variable OceanVS contains a system-interpreted value", "fx_5_0", None),
        ]
        for message, target, expected in cases:
            self.assertEqual(ce.refused_profile(message, target), expected, message)


class FeatureLevels(unittest.TestCase):
    def job(self, macros):
        return ce.Job("j0", "dx11", "particle", "", "/r/particle.fx", "fx_5_0", "-", ce.ENABLE_STRICTNESS, macros)

    def test_programs_the_device_of_the_level_cannot_create(self):
        vs4 = ce.Program("vs_4_0", "vs", 1, 0, 1)
        gs4 = ce.Program("gs_4_0", "gs", 1, 0, 1)
        vs5 = ce.Program("vs_5_0", "vs", 1, 0, 1)
        l9 = ce.Program("vs_4_0_level_9_3 (vs_2_x)", "vs", 1, 0, 1)
        cases = [
            ("DX10LEVEL9=1;PS30=1", [l9], True),
            ("DX10LEVEL9=1;PS30=1", [l9, vs4], False),
            ("DX10LEVEL9=1;PS30=1", [gs4], False),
            ("DX10=1;PS30=1", [vs4, gs4], True),
            ("DX10=1;PS30=1", [vs5], False),
            ("DX11=1;PS30=1", [vs5, gs4, l9], True),
        ]
        # Compute, hull and domain programs: a feature level 10 device creates none (not even a
        # shader model 4 compute program, which only some level 10 drivers take), a level 11 one all.
        for profile in ("cs_5_0", "hs_5_0", "ds_5_0", "cs_4_0", "cs_4_1"):
            p = ce.Program(profile, profile[:2], 1, 0, 1)
            cases += [("DX10=1;PS30=1", [vs4, p], False), ("DX10LEVEL9=1;PS30=1", [l9, p], False),
                      ("DX11=1;PS30=1", [vs5, p], True)]
        for macros, programs, ok in cases:
            with self.subTest(macros=macros, programs=[p.profile for p in programs]):
                self.assertEqual(ce.feature_level_refusal(self.job(macros), programs) is None, ok)

    def test_only_the_particle_effect_at_level_9_is_a_handled_refusal(self):
        def job(family, effect, macros):
            return ce.Job("j0", family, effect, "", "/r/x.fx", "fx_5_0", "-", ce.ENABLE_STRICTNESS, macros)
        self.assertIsNotNone(ce.handled_level_refusal(job("dx11", "particle", "DX10LEVEL9=1;PS30=1")))
        for family, effect, macros in [("dx11", "particle", "DX10=1;PS30=1"),
                                       ("dx11", "flat-fft", "DX10LEVEL9=1;PS30=1"),
                                       ("dx11", "particle", "-")]:
            with self.subTest(effect=effect, macros=macros):
                self.assertIsNone(ce.handled_level_refusal(job(family, effect, macros)))


class Level9Literals(unittest.TestCase):
    """A literal the compiler places on a register the constant buffer is mapped onto hides the
    variable there from a level 9 program, unless the program does not use it."""

    def test_a_literal_over_a_used_variable_or_a_runtime_value(self):
        listing = fixture("level9_3-vs-literal.asm")
        clash = ce.level9_literal_clash(listing)
        self.assertIsNotNone(clash)
        self.assertIn("c5", clash)
        self.assertIn("projection (register 5 of constant buffer 0)", clash)
        # Over a variable the program does not use (as the ocean effect's reserved registers are).
        unused = listing.replace("// Offset:   64 Size:    64\n", "// Offset:   64 Size:    64 [unused]\n", 1)
        self.assertNotEqual(unused, listing)
        self.assertIsNone(ce.level9_literal_clash(unused))
        # Over a register shared by several variables, one of them used.
        self.assertIn("circularWaves", ce.level9_literal_clash(listing.replace("def c5,", "def c112,")))
        # Over the value the runtime fills.
        self.assertIn("position offset", ce.level9_literal_clash(listing.replace("def c5,", "def c113,")))
        # Literals past every mapped register; programs of other kinds.
        self.assertIsNone(ce.level9_literal_clash(listing.replace("def c5,", "def c121,")))
        for name in ("level9_3-vs.asm", "level9_1-ps.asm", "vs_5_0.asm", "indexed-vs_3_0.asm"):
            with self.subTest(name):
                self.assertIsNone(ce.level9_literal_clash(fixture(name)))


class StandInAgreement(unittest.TestCase):
    def test_verdict_pairs(self):
        ok = ce.Verdict(True, set(), None)
        refused = ce.Verdict(False, {"ps-constants", "vs-slots"}, "error X4507: ...", frozenset({"X4507", "X5615"}))

        def standin(reason, *messages):
            return ce.StandIn(reason is None, reason, list(messages), [])
        cases = [
            (ok, standin(None), True),
            (ok, standin("ps-constants"), False),
            (refused, standin(None), False),
            (refused, standin("ps-constants"), True),
            (refused, standin("vs-slots"), True),
            (refused, standin("vs-constants"), False),
            (refused, standin("error"), False),
            (refused, None, False),
            (ok, None, False),
        ]
        for windows, theirs, agree in cases:
            with self.subTest(windows=windows, standin=theirs):
                self.assertEqual(ce.disagreement(windows, theirs) is None, agree)

    def test_two_refusals_agree_only_on_the_same_error(self):
        """The compiler's errors that are no limit: the stand-in must name the same one."""
        unwritten = ("a.fx(602,16-42): error X4580: Output variable OceanVS contains a system-interpreted value"
                     " (SV_Position) which must be written in every execution path of the shader.")
        syntax = "syntax.hlsl(1,54): error X3000: syntax error: unexpected token ';'"
        cases = [
            # Microsoft's messages, the stand-in's, whether they agree
            ([unwritten], ["error OceanVS (vs_5_0): X4580: Output variable OceanVS contains ..."], True),
            ([unwritten], ["a.fx(3): error X3004: undeclared identifier 'clip'"], False),
            ([unwritten], ["a.fx(3): error: 'expression' : Expected"], False),
            ([unwritten], [], False),
            ([syntax], ["syntax.hlsl(3): error: 'expression' : Expected"], True),
            ([syntax], ["syntax.hlsl(3): error X3000: syntax error: unexpected token"], True),
            ([syntax, unwritten], ["error OceanVS (vs_5_0): X4580: ..."], True),
        ]
        for windows_messages, standin_messages, agree in cases:
            with self.subTest(windows=windows_messages, standin=standin_messages):
                windows = ce.windows_verdict(ce.Result(False, windows_messages), [], "fx_5_0")
                self.assertEqual(windows.reasons, {"error"})
                theirs = ce.StandIn(False, "error", standin_messages, [])
                self.assertEqual(ce.disagreement(windows, theirs) is None, agree)
        # A limit against another limit, or against an error: the names differ.
        constants = ce.windows_verdict(ce.Result(False, ["error X4507: maximum ps_3_0 constant register index (224)"
                                                         " exceeded"]), [], "fx_2_0")
        self.assertEqual(constants.codes, {"X4507"})
        for reason, messages in (("error", ["error OceanVS (vs_5_0): X4580: ..."]), ("ps-slots", []),
                                 ("vs-constants", [])):
            self.assertIsNotNone(ce.disagreement(constants, ce.StandIn(False, reason, messages, [])), reason)

    def test_the_verdict_programs_output(self):
        text = ("JOB j0000 OK\nMSG usage OceanVS (vs_3_0): 161 float registers (8 expressions, 4 literals: 14 values, 39"
                " uses), 391+2 slots, 1 inputs\nMSG usage OceanPS (ps_4_0_level_9_3): 31 float registers (0 expressions,"
                " 16 literals: 40 values, 90 uses), 381+11 slots, 7 inputs\n"
                "JOB j0001 REFUSE ps-constants\nMSG flat-fft.fx(3): error X5589: ...\n"
                "JOB j0002 REFUSE\nnoise\n")
        out = ce.parse_standin_output(text)
        self.assertEqual(out["j0000"], ce.StandIn(True, None, [], [
            ce.Counts("vs_3_0", 161, 4, 393), ce.Counts("ps_4_0_level_9_3 (ps_2_x)", 31, 16, 392)]))
        self.assertEqual(out["j0001"], ce.StandIn(False, "ps-constants", ["flat-fft.fx(3): error X5589: ..."], []))
        self.assertEqual(out["j0002"], ce.StandIn(False, "error", [], []))
        # The COUNT lines: the highest register and the slots as the listing gives them ("-": not
        # estimated), for refused jobs too; where a job has them they are its counts.
        text = ("JOB j0000 OK\nCOUNT j0000 vs_3_0 OceanVS 248 9 -\nCOUNT j0000 ps_4_0_level_9_3 OceanPS 31 16 392\n"
                "MSG usage OceanVS (vs_3_0): 161 float registers (8 expressions, 4 literals: 14 values, 39 uses), 391+2"
                " slots, 1 inputs\nJOB j0001 REFUSE vs-slots\nCOUNT j0001 vs_4_0_level_9_3 OceanVS -1 0 300\n"
                "MSG vs-slots OceanVS (vs_4_0_level_9_3): 300 slots\n")
        out = ce.parse_standin_output(text)
        self.assertEqual(out["j0000"], ce.StandIn(True, None, [], [
            ce.Counts("vs_3_0", 249, 9, None), ce.Counts("ps_4_0_level_9_3 (ps_2_x)", 32, 16, 392)]))
        self.assertEqual(out["j0001"], ce.StandIn(False, "vs-slots", ["vs-slots OceanVS (vs_4_0_level_9_3): 300 slots"],
                                                  [ce.Counts("vs_4_0_level_9_3 (vs_2_x)", 0, 0, 300)]))

    def test_a_verdict_program_run_on_the_job_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            jobs = [ce.Job("j%04d" % i, "dx9", "flat-fft", "", "/r/flat-fft.fx", "fx_2_0", "-", 0x400, "DX9=1")
                    for i in range(3)]
            # A stand-in that accepts the first job, refuses the second for its constants and the third
            # for its slots (by the job's id); it checks it was handed job lines and asked for counts.
            fake = os.path.join(tmp, "hlsl_verdict")
            with open(fake, "w") as f:
                f.write("#!%s\nimport sys\nassert sys.argv[1] == '-v'\nlines = open(sys.argv[-1]).read().splitlines()\n"
                        "assert all(l.split('\\t')[1].startswith('Z:/') for l in lines)\n"
                        "words = {'j0000': 'OK', 'j0001': 'REFUSE ps-constants', 'j0002': 'REFUSE ps-slots'}\n"
                        "for l in lines:\n"
                        "    print('JOB', l.split('\\t')[0], words[l.split('\\t')[0]])\n"
                        "    print('MSG usage VS (vs_3_0): 9 float registers (0 expressions, 1 literals: 2 values, 3 uses),"
                        " 20+1 slots, 1 inputs')\n"
                        % sys.executable)
            os.chmod(fake, os.stat(fake).st_mode | stat.S_IEXEC)
            verdicts = {"j0000": ce.Verdict(True, set(), None),
                        "j0001": ce.Verdict(False, {"ps-constants"}, "x"),
                        "j0002": ce.Verdict(False, {"ps-constants"}, "x")}
            for processes in (1, 2):
                found, standin = ce.compare_with_standin(fake, jobs, verdicts, tmp, processes)
                self.assertEqual([(j.id, "another limit" in why) for j, why in found], [("j0002", True)])
                self.assertEqual(standin["j0000"].programs, [ce.Counts("vs_3_0", 9, 1, 21)])
            # A verdict program that dies disagrees on everything.
            with open(fake, "w") as f:
                f.write("#!/bin/sh\necho broken >&2\nexit 3\n")
            self.assertEqual(len(ce.compare_with_standin(fake, jobs, verdicts, tmp, 2)[0]), 3)


class StandInCounts(unittest.TestCase):
    """The stand-in may count more registers or slots than Microsoft's compiler (it refuses a little
    early) but never fewer where a limit holds the count: there it would accept what Windows refuses."""

    def test_differences_and_which_of_them_fail(self):
        vs3 = ce.Program("vs_3_0", "vs", 248, 9, 605)         # 249 registers
        l9 = ce.analyse_program(fixture("level9_3-vs.asm"))     # c0-c1, 4 slots
        ps2 = ce.Program("ps_2_0", "ps", 16, 2, 48)
        vs5 = ce.Program("vs_5_0", "vs", 270, 0, 510)
        cases = [
            # Microsoft's programs, the stand-in's counts, the differences, those that fail
            ([vs3], [ce.Counts("vs_3_0", 249, 9, 605)], [], []),
            ([vs3], [ce.Counts("vs_3_0", 253, 10, 560)],
             [("vs_3_0", "registers", 249, 253, True), ("vs_3_0", "literals", 9, 10, False),
              ("vs_3_0", "slots", 605, 560, False)], []),
            ([vs3], [ce.Counts("vs_3_0", 248, 9, 605)], [("vs_3_0", "registers", 249, 248, True)],
             [("vs_3_0", "registers", 249, 248, True)]),
            ([l9], [ce.Counts(l9.profile, 2, 0, 3)], [(l9.profile, "slots", 4, 3, True)],
             [(l9.profile, "slots", 4, 3, True)]),
            ([ps2], [ce.Counts("ps_2_0", 17, 1, 48)], [("ps_2_0", "literals", 2, 1, False)], []),
            # Slots the stand-in does not estimate: left alone where no limit holds them, else missing.
            ([vs3], [ce.Counts("vs_3_0", 249, 9, None)], [], []),
            ([l9], [ce.Counts(l9.profile, 2, 0, None)], [(l9.profile, "slots", 4, -1, True)],
             [(l9.profile, "slots", 4, -1, True)]),
            # Shader model 4 and 5 programs are not counted; a program the stand-in gives no counts for
            # fails.
            ([vs5, ps2], [ce.Counts("ps_2_0", 17, 2, 48)], [], []),
            ([vs3, ps2], [ce.Counts("ps_2_0", 17, 2, 48)], [("vs_3_0", "program", 1, 0, True)],
             [("vs_3_0", "program", 1, 0, True)]),
        ]
        for microsoft, standin, differences, fewer in cases:
            with self.subTest(microsoft=[p.profile for p in microsoft], standin=standin):
                found = ce.count_differences(microsoft, standin)
                self.assertEqual(found, differences)
                self.assertEqual(ce.fewer_counts(found), fewer)

    def test_the_report_names_the_programs_counted_fewer(self):
        job = ce.Job("j0", "dx11", "ellipsoid-gerstner", "level-9_3 kelvin-wakes", "/r/e.fx", "fx_5_0", "-", 0, "-")
        other = job._replace(label="level-9_3")
        l9 = "vs_4_0_level_9_3 (vs_2_x)"
        lines = ce.count_report([(job, [(l9, "slots", 256, 253, True), ("ps_2_0", "slots", 40, 30, False)]),
                                 (other, [(l9, "slots", 250, 249, True), (l9, "registers", 100, 104, True)])])
        self.assertEqual(len(lines), 3)
        self.assertTrue(lines[0].startswith("FEWER dx11 ellipsoid-gerstner"), lines)
        self.assertIn(l9, lines[0])
        self.assertIn("2 fewer (at most -3: 253 against Microsoft's 256, level-9_3 kelvin-wakes)", lines[0])
        self.assertTrue(all(not line.startswith("FEWER") for line in lines[1:]), lines)


class Probes(unittest.TestCase):
    def test_probe_lines_and_their_verdicts(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "a.hlsl"), "w") as f:
                f.write("// probe: ps_2_0 PS 0 ps-constants\n//probe: vs_3_0 VS 400 ok\n// no probe: x\n")
            with open(os.path.join(tmp, "notes.txt"), "w") as f:
                f.write("// probe: ps_2_0 PS 0 ok\n")
            probes = ce.read_probes(tmp)
            self.assertEqual([p[1:] for p in probes], [("ps_2_0", "PS", 0, "ps-constants"), ("vs_3_0", "VS", 0x400, "ok")])
            with open(os.path.join(tmp, "b.hlsl"), "w") as f:
                f.write("// probe: ps_2_0 PS 0 too-many-constants\n")
            with self.assertRaises(ValueError):
                ce.read_probes(tmp)
        job = ce.Job("j0", "probe", "a", "expects ps-constants", "/p/a.hlsl", "ps_2_0", "PS", 0, "-")
        cases = [
            (ce.Verdict(False, {"ps-constants"}, "e"), True),
            (ce.Verdict(False, {"ps-constants", "ps-slots"}, "e"), False),
            (ce.Verdict(False, {"error"}, "e"), False),
            (ce.Verdict(True, set(), None), False),
        ]
        for verdict, agree in cases:
            self.assertEqual(ce.probe_mismatch(job, verdict) is None, agree, verdict)
        ok_job = job._replace(label="expects ok")
        self.assertIsNone(ce.probe_mismatch(ok_job, ce.Verdict(True, set(), None)))
        self.assertIsNotNone(ce.probe_mismatch(ok_job, ce.Verdict(False, {"error"}, "e")))

    def test_the_shipped_probes_cover_every_limit(self):
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probes")
        probes = ce.read_probes(folder)
        self.assertEqual({p[4] for p in probes}, set(ce.REASONS) | {"ok"})
        self.assertIsNone(ce.probe_shortfall(folder, probes))

    def test_a_missing_empty_or_partial_probe_folder(self):
        with tempfile.TemporaryDirectory() as tmp:
            missing = os.path.join(tmp, "no-such-folder")
            self.assertIn("does not exist", ce.probe_shortfall(missing, []))
            self.assertIn("holds no probe", ce.probe_shortfall(tmp, ce.read_probes(tmp)))
            with open(os.path.join(tmp, "a.hlsl"), "w") as f:
                f.write("".join("// probe: ps_2_0 PS 0 %s\n" % r for r in ce.REASONS if r != "texlod"))
                f.write("// probe: ps_2_0 OK 0 ok\n")
            why = ce.probe_shortfall(tmp, ce.read_probes(tmp))
            self.assertIn("texlod", why)
            self.assertNotIn("samplers", why)


@unittest.skipUnless(os.environ.get("WAVORA_EFFECT_INPUTS"), "needs WAVORA_EFFECT_INPUTS and WAVORA_RESOURCES")
class EffectInputsProgram(unittest.TestCase):
    """What wavora_effect_inputs writes: a list for every setting a host can make, as the families
    gate them, and every sample's sky shader."""

    def test_lists_and_sky_shaders(self):
        with tempfile.TemporaryDirectory() as out:
            run = subprocess.run([os.environ["WAVORA_EFFECT_INPUTS"], os.environ["WAVORA_RESOURCES"], out],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(run.returncode, 0, run.stdout)
            with open(os.path.join(out, "lists.tsv")) as f:
                text = f.read()
            lists = ce.read_lists(text)
            # Every list the effect check expects of the families.
            self.assertEqual(ce.list_shortfalls(text), [])
            skies = sorted(os.listdir(out))
        # A documented largest length equal to the preset gives a list already written for a setting:
        # one list with both labels.
        largest = [entry for entry in lists if any(" largest " in label for label in entry[2])]
        settings = [entry for entry in lists if any(" largest " not in label for label in entry[2])]
        counts = collections.Counter((entry[0], entry[1]) for entry in settings)
        # Direct3D 9: pixel shader 3.0 takes all four settings (16 lists), below it propeller wash
        # and breaking waves drop out (4); the particle effects take no breaking waves (8 + 4).
        # Direct3D 11: 16 grid lists at each of three feature-level macros, one particle list each.
        self.assertEqual(counts, {("dx9", "grid"): 20, ("dx9", "particle"): 12, ("dx11", "grid"): 48,
                                  ("dx11", "particle"): 3})
        # The README's largest lengths: each key of each Direct3D 9 shader model pair (2) and each
        # Direct3D 11 feature-level macro (3), every option on, that key alone off the preset.
        self.assertEqual(collections.Counter((family, use) for family, use, _, _ in largest),
                         {("dx9", "grid"): 6, ("dx11", "grid"): 9})
        counts_macros = ("MAX_KELVIN_WAKES", "MAX_CIRCULAR_WAVES", "MAX_PROP_WASHES")
        for family, use, labels, macros in largest:
            values = dict(m.split("=") for m in macros.split(";"))
            key, documented = next(label for label in labels if " largest " in label).split(" largest ")[1].split("=")
            macro = counts_macros[["max-wake-waves-", "max-circular-waves-", "max-prop-wash-"].index(
                key[:key.rindex("-") + 1])]
            with self.subTest(family=family, labels=labels):
                self.assertTrue(key.endswith("-" + family))
                self.assertEqual(values[macro], documented)
                self.assertTrue(all(values[k] == "25" for k in counts_macros if k != macro))
                self.assertIn("KELVIN_WAKES", values)
        for family, use, labels, macros in lists:
            names = [m.split("=")[0] for m in macros.split(";")]
            values = dict(m.split("=") for m in macros.split(";"))
            with self.subTest(family=family, use=use, labels=labels):
                if family == "dx9":
                    if "PS30" not in names:
                        self.assertNotIn("PROPELLER_WASH", names)
                        self.assertNotIn("BREAKING_WAVES", names)
                    if (family, use, labels, macros) in settings:
                        self.assertTrue(all(values[k] == "25" for k in counts_macros))
                if use == "particle":
                    self.assertNotIn("BREAKING_WAVES", names)
                if family == "dx11" and use == "particle":
                    self.assertEqual(len(names), 2)
        self.assertEqual(skies, ["lists.tsv", "sky-Dx11OceanDemo.hlsl", "sky-Dx11PatchDemo.hlsl",
                                 "sky-Dx9OceanDemo.fx", "sky-Dx9PatchDemo.fx"])

    def test_a_readme_without_the_table_of_largest_lengths_is_refused(self):
        rows = ['| "max-wake-waves-dx9" | `vs_3_0+ps_3_0` `vs_3_0+ps_2_0` | 26 | x |',
                '| "max-circular-waves-dx9" | `vs_3_0+ps_3_0` `vs_3_0+ps_2_0` | 25 | x |']
        cases = [("no table", "# A README\n", "no largest max-wake-waves-dx9 for vs_3_0+ps_3_0"),
                 ("a key missing", "\n".join(rows) + "\n", "no largest max-prop-wash-dx9 for vs_3_0+ps_3_0"),
                 ("a device given twice", "\n".join(rows + [rows[0]]) + "\n", "max-wake-waves-dx9 on vs_3_0+ps_3_0 twice")]
        for name, text, says in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as out:
                readme = os.path.join(out, "README.md")
                with open(readme, "w") as f:
                    f.write(text)
                run = subprocess.run([os.environ["WAVORA_EFFECT_INPUTS"], os.environ["WAVORA_RESOURCES"], out],
                                     env=dict(os.environ, WAVORA_EFFECT_README=readme),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(says, run.stdout)


class ListsEachFamilyGives(unittest.TestCase):
    """lists.tsv as wavora_effect_inputs wrote it for the shipped configuration, and what is wrong with
    it once a family gives fewer lists."""
    SHIPPED = fixture("lists.tsv")

    def edited(self, keep=lambda line: True, change=lambda line: line):
        return "".join(change(line) + "\n" for line in self.SHIPPED.splitlines() if keep(line))

    def test_the_shipped_lists_are_all_there(self):
        self.assertEqual(ce.list_shortfalls(self.SHIPPED), [])
        counts = collections.Counter((f, u) for f, u, _, _ in ce.read_lists(self.SHIPPED))
        self.assertEqual(counts, {("dx9", "grid"): 20, ("dx9", "particle"): 12, ("dx11", "grid"): 48,
                                  ("dx11", "particle"): 3})

    def test_lists_missing(self):
        def no_list(device):
            # The family's function returned no list: wavora_effect_inputs writes "-".
            return lambda line: (line.rsplit("\t", 1)[0] + "\t-" if not line.startswith("#") and
                                 line.split("\t")[2].split()[0] == device else line)
        cases = [
            # lists.tsv, the devices and uses named
            ("", [(f, u, d) for f, u, d in ce.EXPECTED_LISTS]),
            ("# nothing\n", [(f, u, d) for f, u, d in ce.EXPECTED_LISTS]),
            (self.edited(change=no_list("level-10_0")), [("dx11", "grid", "level-10_0"), ("dx11", "particle", "level-10_0")]),
            (self.edited(keep=lambda l: not l.startswith("dx9\tgrid\tvs_3_0+ps_2_0")), [("dx9", "grid", "vs_3_0+ps_2_0")]),
            # One option set short.
            (self.edited(keep=lambda l: not l.startswith("dx11\tgrid\tlevel-9_3 propeller-wash kelvin-wakes hdr\t")),
             [("dx11", "grid", "level-9_3")]),
            (self.edited(keep=lambda l: not l.startswith("dx11\tparticle\tlevel-11_1 wake")),
             [("dx11", "particle", "level-11_1")]),
            # The HDR option ignored: as many lines, fewer lists.
            (self.edited(change=lambda l: l.replace(";HDR=1", "") if l.startswith("dx9\tgrid\tvs_3_0+ps_3_0") else l),
             [("dx9", "grid", "vs_3_0+ps_3_0")]),
            # A level 9 device given the level 10 lists.
            (self.edited(change=lambda l: l.replace("DX10LEVEL9=1", "DX10=1")),
             [("dx11", "grid", "level-9_3"), ("dx11", "particle", "level-9_3")]),
        ]
        for text, named in cases:
            with self.subTest(named=named):
                found = ce.list_shortfalls(text)
                self.assertEqual(len(found), len(named), found)
                for line, (family, use, device) in zip(found, named):
                    self.assertTrue(line.startswith("%s %s %s: " % (family, use, device)), line)
        self.assertIn("GetShaderMacrosDX11 gave no list", ce.list_shortfalls(self.edited(change=no_list("level-10_0")))[0])
        # A run of one family checks that family's lists.
        dx9_only = self.edited(keep=lambda l: l.startswith("dx9"))
        self.assertEqual(ce.list_shortfalls(dx9_only, "dx9"), [])
        self.assertEqual(len(ce.list_shortfalls(dx9_only, "dx11")), 10)
        # Lists past the expected ones (a device or a setting added) are no shortfall.
        extra = self.SHIPPED + "dx9\tgrid\tvs_3_0+ps_3_0 largest\tDX9=1;PS30=1;VS30=1;MAX_PROP_WASHES=39\n"
        self.assertEqual(ce.list_shortfalls(extra), [])
        # No list is compiled where a family gave none.
        self.assertNotIn("-", [m for _, _, _, m in ce.read_lists(self.edited(change=no_list("level-10_0")))])


class ProgramsEachEffectYields(unittest.TestCase):
    def job(self, effect, target, family="dx11", entry="-"):
        return ce.Job("j0", family, effect, "", "/r/%s.fx" % effect, target, entry, 0, "DX11=1")

    def test_a_compile_that_yields_no_or_the_wrong_programs(self):
        vs3, ps2 = ce.analyse_program(fixture("preshader-vs_3_0.asm")), ce.analyse_program(fixture("literal-ps_2_0.asm"))
        vs5 = ce.analyse_program(fixture("vs_5_0.asm"))
        gs5, ps5, cs5 = (ce.Program(p, p[:2], -1, 0, 2) for p in ("gs_5_0", "ps_5_0", "cs_5_0"))
        cases = [
            # job, the driver's count, programs, passes
            (self.job("flat-fft", "fx_2_0", "dx9"), 2, [vs3, ps2], True),
            (self.job("flat-fft", "fx_2_0", "dx9"), 0, [], False),
            (self.job("flat-fft", "fx_2_0", "dx9"), 1, [vs3], False),
            (self.job("flat-fft", "fx_2_0", "dx9"), 2, [vs3], False),
            (self.job("flat-fft", "fx_2_0", "dx9"), 3, [vs3, ps2, ps2], False),
            (self.job("flat-fft", "fx_2_0", "dx9"), 3, [vs3, ps2], False),  # a listing lost
            (self.job("flat-fft", "fx_5_0"), 2, [vs5, ps5], True),
            (self.job("sky-Dx9OceanDemo", "fx_2_0", "dx9"), 2, [vs3, ps2], True),
            (self.job("particle", "fx_5_0"), 3, [vs5, gs5, ps5], True),
            (self.job("particle", "fx_5_0"), 2, [vs5, ps5], False),
            (self.job("particle", "fx_2_0", "dx9"), 2, [vs3, ps2], True),
            (self.job("compute", "cs_5_0", entry="ProcessWater"), 1, [cs5], True),
            (self.job("compute", "cs_5_0", entry="ProcessWater"), 0, [], False),
            (self.job("compute", "cs_5_0", entry="ProcessWater"), 1, [vs5], False),
            (self.job("unknown", "fx_5_0"), 2, [vs5, ps5], False),
            # A count the driver did not give: the listings alone.
            (self.job("flat-fft", "fx_5_0"), None, [vs5, ps5], True),
        ]
        for job, count, programs, ok in cases:
            with self.subTest(effect=job.effect, target=job.target, count=count, programs=[p.profile for p in programs]):
                self.assertEqual(ce.program_shortfall(job, ce.Result(True, [], count), programs) is None, ok)
        # "JOB <id> OK 0" read from the driver.
        result = ce.parse_driver_output("JOB j0000 OK 0\nMSG warning X4717: Effects deprecated\n")["j0000"]
        self.assertEqual(result.count, 0)
        self.assertIn("none", ce.program_shortfall(self.job("flat-fft", "fx_2_0", "dx9"), result, []))


class WholeRun(unittest.TestCase):
    """check_effects.py run whole on the shipped lists with testdata/fake_compilers.py in the place of
    the driver under Wine and of hlsl_verdict: it passes, and fails on each thing missing or short."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.inputs = os.path.join(root, "inputs")
        os.makedirs(self.inputs)
        for name, text in (("lists.tsv", fixture("lists.tsv")), ("sky-Dx9OceanDemo.fx", "sky 9"),
                           ("sky-Dx11OceanDemo.hlsl", "sky 11")):
            with open(os.path.join(self.inputs, name), "w") as f:
                f.write(text)
        self.tools = {}
        for role in ("driver", "verdict"):
            path = os.path.join(root, role)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexec '%s' '%s' %s \"$@\"\n" % (sys.executable, os.path.join(DATA, "fake_compilers.py"), role))
            os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)
            self.tools[role] = path

    def tearDown(self):
        self.tmp.cleanup()

    def run_check(self, *extra, **env):
        root = self.tmp.name
        command = [sys.executable, os.path.join(os.path.dirname(DATA), "check_effects.py"), "--resources",
                   os.path.join(root, "resources"), "--inputs", self.inputs, "--driver", "hlslref.exe", "--dll",
                   "d3dcompiler_47.dll", "--work", os.path.join(root, "work"), "--wine", self.tools["driver"],
                   "--verdict", self.tools["verdict"]] + list(extra)
        environment = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", **env)
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment)
        return run.returncode, run.stdout

    def test_the_run_passes_and_fails_on_each_shortfall(self):
        status, out = self.run_check()
        self.assertEqual(status, 0, out)
        probes = len(ce.read_probes(os.path.join(os.path.dirname(DATA), "probes")))
        self.assertIn("%d of %d probes" % (probes, probes), out)
        self.assertRegex(out, r"fewer registers or slots than Microsoft on 0 of [1-9]\d* programs")
        with open(os.path.join(self.inputs, "lists.tsv"), "w") as f:
            f.write("# dx9 vs_2_0+ps_2_0: no list, the family needs vertex shader 3.0\n")
        status, out = self.run_check()
        self.assertEqual(status, 1, out)
        self.assertIn("FAIL inputs: dx9 grid vs_3_0+ps_3_0: 0 macro lists where 16 are expected", out)
        self.assertIn("FAIL inputs: dx11 grid level-9_3: 0 macro lists", out)
        with open(os.path.join(self.inputs, "lists.tsv"), "w") as f:
            f.write(fixture("lists.tsv"))
        cases = [
            # arguments, environment, the exit status and a line the run prints
            (["--probes", os.path.join(self.tmp.name, "no-probes")], {}, 1, "FAIL inputs: the probe folder"),
            ([], {"FAKE_NO_PROGRAMS": "flat-gerstner"}, 1,
             "[programs]: its techniques give ps+vs programs, Microsoft's compiler yielded none"),
            ([], {"FAKE_FEWER_SLOTS": "vs_4_0_level_9_3"}, 1, "FEWER dx11 flat-fft"),
            # The counts on COUNT lines.
            ([], {"FAKE_COUNT_LINES": "1"}, 0, "fewer registers or slots than Microsoft on 0 of"),
            ([], {"FAKE_COUNT_LINES": "1", "FAKE_FEWER_SLOTS": "ps_2_0"}, 1, "FEWER dx9  flat-fft"),
        ]
        for extra, env, expected, line in cases:
            with self.subTest(extra=extra, env=env):
                status, out = self.run_check(*extra, **env)
                self.assertEqual(status, expected, out)
                self.assertIn(line, out)


class EarlyRefusalsAtTheLargestLengths(unittest.TestCase):
    def test_only_a_count_limit_at_a_documented_largest_length_is_allowed(self):
        def job(label):
            return ce.Job("j0", "dx9", "flat-fft", label, "/r/flat-fft.fx", "fx_2_0", "-", 0x400, "DX9=1")
        largest = "vs_3_0+ps_3_0 propeller-wash largest max-wake-waves-dx9=26"
        accepts, refuses = ce.Result(True, [], 2), ce.Result(False, ["error X4507: ..."], None)
        cases = [
            # label, Microsoft's verdict, the disagreement, allowed
            (largest, accepts, "Windows accepts, the stand-in refuses (vs-constants)", True),
            (largest, accepts, "Windows accepts, the stand-in refuses (ps-slots)", True),
            (largest, accepts, "Windows accepts, the stand-in refuses (error)", False),
            (largest, accepts, "Windows accepts, the stand-in refuses (ps-inputs)", False),
            (largest, refuses, "Windows refuses (vs-constants), the stand-in accepts", False),
            ("vs_3_0+ps_3_0 propeller-wash", accepts, "Windows accepts, the stand-in refuses (vs-constants)", False),
            ("", accepts, "Windows accepts, the stand-in refuses (vs-constants)", False),
        ]
        for label, windows, why, allowed in cases:
            with self.subTest(label=label, why=why):
                self.assertEqual(ce.refuses_early_at_the_largest(job(label), windows, why), allowed)


class JobsAndLists(unittest.TestCase):
    LISTS = ("dx9\tgrid\tvs_3_0+ps_3_0\tDX9=1;PS30=1;VS30=1\n"
             "dx9\tparticle\tvs_3_0+ps_3_0\tDX9=1;PS30=1;VS30=1\n"
             "dx9\tgrid\tvs_3_0+ps_3_0 propeller-wash\tDX9=1;PS30=1;VS30=1;PROPELLER_WASH=1\n"
             "# a comment\n"
             "dx9\tgrid\tvs_3_0+ps_2_0 propeller-wash\tDX9=1;VS30=1\n"
             "dx9\tgrid\tvs_3_0+ps_2_0\tDX9=1;VS30=1\n"
             "dx11\tgrid\tlevel-11_0\tDX11=1;PS30=1\n"
             "dx11\tparticle\tlevel-11_0 spray\tDX11=1;PS30=1\n"
             "dx11\tparticle\tlevel-11_0 wake\tDX11=1;PS30=1\n")

    def test_lists_are_kept_once_with_every_label(self):
        lists = ce.read_lists(self.LISTS)
        self.assertEqual(len(lists), 6)
        self.assertIn(("dx9", "grid", ["vs_3_0+ps_2_0 propeller-wash", "vs_3_0+ps_2_0"], "DX9=1;VS30=1"), lists)
        self.assertIn(("dx11", "particle", ["level-11_0 spray", "level-11_0 wake"], "DX11=1;PS30=1"), lists)

    def test_a_malformed_line_is_refused(self):
        for bad in ("dx9\tgrid\tDX9=1\n", "dx12\tgrid\tx\tDX9=1\n", "dx9\tsky\tx\tDX9=1\n"):
            with self.assertRaises(ValueError):
                ce.read_lists(bad)

    def test_every_effect_is_compiled_as_its_family_does(self):
        with tempfile.TemporaryDirectory() as inputs:
            for name, text in (("sky-Dx9OceanDemo.fx", "a"), ("sky-Dx9PatchDemo.fx", "a"),
                               ("sky-Dx11OceanDemo.hlsl", "b"), ("sky-Dx11PatchDemo.hlsl", "c")):
                with open(os.path.join(inputs, name), "w") as f:
                    f.write(text)
            probes = [("/p/a.hlsl", "ps_2_0", "PS", 0, "ps-constants")]
            jobs = ce.build_jobs(ce.read_lists(self.LISTS), "/r", inputs, probes=probes)
        by = {}
        for j in jobs:
            by.setdefault((j.family, j.effect), []).append(j)
        # Three Direct3D 9 grid lists and one Direct3D 11 grid list for each ocean effect.
        for effect in ce.OCEAN_EFFECTS:
            self.assertEqual([(j.target, j.flags) for j in by[("dx9", effect)]], [("fx_2_0", 0x400)] * 3)
            self.assertEqual([(j.target, j.flags) for j in by[("dx11", effect)]], [("fx_5_0", 0x8400)])
            self.assertEqual(by[("dx9", effect)][0].file, "/r/%s.fx" % effect)
        self.assertEqual([(j.target, j.flags, j.macros) for j in by[("dx9", "particle")]],
                         [("fx_2_0", 0, "DX9=1;PS30=1;VS30=1")])
        self.assertEqual([(j.target, j.flags) for j in by[("dx11", "particle")]], [("fx_5_0", 0x800)])
        # Identical sky sources are compiled once.
        self.assertEqual([(j.target, j.entry, j.macros) for j in by[("dx9", "sky-Dx9OceanDemo")]],
                         [("fx_2_0", "-", "-")])
        self.assertNotIn(("dx9", "sky-Dx9PatchDemo"), by)
        for sky in ("sky-Dx11OceanDemo", "sky-Dx11PatchDemo"):
            self.assertEqual([(j.target, j.entry, j.flags) for j in by[("dx11", sky)]],
                             [("vs_4_0", "VS_Sky", 0x800), ("ps_4_0", "PS_Sky", 0x800)])
        self.assertEqual([(j.target, j.entry, j.flags, j.file) for j in by[("dx11", "compute")]],
                         [("cs_5_0", e, flags, "/r/FFTWaterModel.hlsl") for flags in (0x800, 0x801)
                          for e in ce.COMPUTE_ENTRIES])
        self.assertEqual([(j.file, j.target, j.entry, j.label) for j in by[("probe", "a")]],
                         [("/p/a.hlsl", "ps_2_0", "PS", "expects ps-constants")])
        self.assertEqual(len({j.id for j in jobs}), len(jobs))
        line = ce.job_line(by[("dx11", "compute")][0]).rstrip("\n").split("\t")
        self.assertEqual(line[1:], ["Z:/r/FFTWaterModel.hlsl", "cs_5_0", "ProcessWater", "800", "-"])

    def test_the_drivers_output(self):
        text = ("JOB j0000 OK 2\nMSG warning X4717: Effects deprecated for D3DCompiler_47\n"
                "JOB j0001 FAIL 0x80004005\nMSG a.fx(1): error X4507: maximum ps_3_0 constant register index (224)\n"
                "MSG ID3DXEffectCompiler: Compilation failed\nJOB ? BADLINE\n")
        r = ce.parse_driver_output(text)
        self.assertEqual(r["j0000"], ce.Result(True, ["warning X4717: Effects deprecated for D3DCompiler_47"], 2))
        self.assertFalse(r["j0001"].ok)
        self.assertEqual(len(r["j0001"].messages), 2)
        self.assertEqual(ce.windows_verdict(r["j0001"], [], "fx_2_0").reasons, {"ps-constants"})


if __name__ == "__main__":
    unittest.main()
