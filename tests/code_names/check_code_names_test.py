"""The code-name check (scripts/check-code-names) over the small source tree in fixture/: what it
counts as a definition, what it does not, and how it reads its two lists.

  python3 check_code_names_test.py <path of scripts/check-code-names>
"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

FIXTURE = Path(__file__).resolve().parent / "fixture"
CHECK = None  # set from the command line


def run_check(names, exceptions=""):
    """Runs the check over the fixture with these lists; returns (exit code, missing names,
    names of stale exceptions, standard error)."""
    with tempfile.TemporaryDirectory() as folder:
        names_path = Path(folder) / "names.txt"
        exceptions_path = Path(folder) / "exceptions.txt"
        names_path.write_text("# listed names\n" + "\n".join(names) + "\n", encoding="utf-8")
        exceptions_path.write_text(exceptions, encoding="utf-8")
        result = subprocess.run(
            [sys.executable, CHECK, "--root", str(FIXTURE), "--names", str(names_path),
             "--exceptions", str(exceptions_path)],
            capture_output=True, text=True, check=False)
    missing, stale, section = [], [], None
    for line in result.stderr.splitlines():
        if "not defined in the code" in line:
            section = missing
        elif "defined in the code after all" in line:
            section = stale
        elif line.startswith("  ") and section is not None:
            section.append(line.split()[0])
    return result.returncode, missing, stale, result.stderr


# Every way the fixture declares a name that the check must count.
DEFINED = [
    "MAX_NODES",                  # macro
    "NodeKind", "KIND_LOGO",      # enum, enumerator
    "ParameterText",              # type alias
    "NodeRecord", "NodeRecord::m_type",
    "JobNode", "JobNode::JobNode", "JobNode::~JobNode",
    "JobNode::Draw",              # declared in the class, defined out of line
    "JobNode::Count",             # static member
    "JobNode::m_bDrawn",          # private member
    "JobNode::Slot::m_nUsed",     # member of a nested class
    "Measure",                    # free function
    "clampScale",                 # function of an unnamed namespace
    "lowest", "margin",           # local variable, parameter
    "FrameLogic::OnStart", "FrameLogic::m_nReady", "Frame::Show",
]


class Definitions(unittest.TestCase):
    def test_counts_every_kind_of_declaration(self):
        code, missing, stale, err = run_check(DEFINED)
        self.assertEqual((code, missing, stale), (0, [], []), err)

    def test_reports_names_only_mentioned_or_defined_elsewhere(self):
        cases = [
            ("DrawnInComment", "written only in a comment"),
            ("OnlyInText", "written only in a string literal"),
            ("OnlyInTests", "defined only in the tests"),
            ("JobNode::m_nUsed", "a member of the nested class, not of JobNode"),
            ("NodeRecord::m_bDrawn", "a member of another class"),
            ("Frame::OnStart", "defined in FrameLogic, not in Frame"),
            ("Slot::m_type", "a member of NodeRecord, not of Slot"),
        ]
        code, missing, _, err = run_check(DEFINED + [name for name, _ in cases])
        self.assertEqual(code, 1, err)
        for name, why in cases:
            with self.subTest(name=name):
                self.assertIn(name, missing, why)
        self.assertEqual(sorted(missing), sorted(name for name, _ in cases))


class Exceptions(unittest.TestCase):
    def test_exception_and_homes_let_names_pass(self):
        names = ["Absent", "Frame::OnStart", "Frame::m_nReady", "NodeRecord::Draw",
                 "Frame::Measure", "Frame::Count"]
        exceptions = (
            "Absent  the code has no such thing, for this reason\n"
            "Frame::* in FrameLogic  the window's logic lives beside the window\n"
            "NodeRecord::Draw in JobNode  one member defined in another class\n"
            "Frame::Measure in model::  a function of the namespace\n"
            "Frame::Count in shell::  wrongly placed: Count is a member of model::JobNode\n")
        code, missing, stale, err = run_check(names, exceptions)
        self.assertEqual((code, missing, stale), (1, ["Frame::Count"], []), err)

    def test_an_exception_for_a_defined_name_fails(self):
        code, missing, stale, err = run_check(["Measure", "JobNode::Draw"],
                                              "JobNode::Draw  said to be missing\n")
        self.assertEqual((code, missing, stale), (1, [], ["JobNode::Draw"]), err)

    def test_malformed_lists_are_refused(self):
        cases = [
            (["Measure", "Measure"], "", "listed twice"),
            (["Measure", "not a name"], "", "not a name"),
            (["Measure"], "Measure\n", "has no reason"),
            (["Measure"], "Unlisted  a reason\n", "is not a listed name"),
            (["Frame::Show"], "Frame::Show in\n", "write `Frame::Show in Other reason`"),
            (["Frame::Show"], "Other::* in Frame  a reason\n", "no listed name is a member"),
        ]
        for names, exceptions, message in cases:
            with self.subTest(message=message):
                code, _, _, err = run_check(names, exceptions)
                self.assertEqual(code, 2, err)
                self.assertIn(message, err)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
