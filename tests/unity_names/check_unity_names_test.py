"""The unity-name check (scripts/check-unity-names) over build folders written here: which
file-local names it reports as meeting in one target, and which it lets pass.

  python3 check_unity_names_test.py <path of scripts/check-unity-names>
"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = None  # set from the command line


def run_check(targets):
    """Writes each target's sources and its CMake batch into a build folder and runs the check;
    returns (exit code, reported lines)."""
    with tempfile.TemporaryDirectory() as folder:
        build = Path(folder)
        for target, sources in targets.items():
            batch = build / "CMakeFiles" / f"{target}.dir" / "Unity" / "unity_0_cxx.cxx"
            batch.parent.mkdir(parents=True)
            includes = []
            for name, text in sources.items():
                source = build / target / name
                source.parent.mkdir(parents=True, exist_ok=True)
                source.write_text(text)
                includes.append(f'#include "{source}"\n')
            batch.write_text("".join(includes))
        result = subprocess.run([sys.executable, CHECK, str(build)], capture_output=True,
                                text=True, check=False)
    return result.returncode, result.stdout.splitlines()


class Clashes(unittest.TestCase):
    def test_reports_every_kind_of_file_local_name_two_sources_declare(self):
        first = """namespace app {
namespace {
int read(const char *text) { return *text; }
constexpr int kLimit = 3;
struct Entry { int n; };
}
static int counter;
}
"""
        second = """namespace app {
namespace {
long read(long bytes) { return bytes; }
constexpr long kLimit = 4;
class Entry {};
}
static int counter;
}
"""
        code, reported = run_check({"lib": {"a.cpp": first, "b.cpp": second}})
        self.assertEqual(code, 1)
        names = sorted(line.split(": ")[1].split(" in ")[0] for line in reported)
        self.assertEqual(names, ["app::Entry", "app::counter", "app::kLimit", "app::read"])
        self.assertTrue(all("a.cpp" in line and "b.cpp" in line for line in reported))


class Passes(unittest.TestCase):
    def test_lets_pass_names_that_cannot_meet_or_meet_harmlessly(self):
        first = """#include <chrono>
namespace one {
namespace {
using Clock = std::chrono::steady_clock;
void helper() {}
}
TEST(Suite, First) { helper(); }
int Shared();
}
"""
        second = """#include <chrono>
namespace two {
namespace {
using Clock = std::chrono::steady_clock;
void helper() {}
}
TEST(Suite, Second) { helper(); }
}
namespace one { int Shared() { return 1; } }
"""
        # The same file-local name in two targets is compiled into two objects.
        other = """namespace one { namespace { void helper() {} } }
"""
        code, reported = run_check({"lib": {"a.cpp": first, "b.cpp": second},
                                    "other": {"c.cpp": other}})
        self.assertEqual((code, reported), (0, []))

    def test_a_folder_without_batches_is_an_error(self):
        code, _ = run_check({})
        self.assertEqual(code, 2)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
