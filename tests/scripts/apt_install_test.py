"""scripts/apt-install while another program holds the package system: it waits, saying what it
waits for, and installs once the lock is let go; it gives up at its bound naming the holder; and
it runs apt-get again when apt-get itself found the lock taken. The lock is a real fcntl lock on a
file of the test's own, held by a child process as apt-get and dpkg hold theirs; apt-get and sudo
are stand-ins that record their arguments.

  python3 apt_install_test.py <path of scripts/apt-install>
"""

import fcntl
import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SCRIPT = None  # set from the command line

# A stand-in for apt-get: records its arguments; while the file "refuse" holds a number above
# zero, it counts it down and fails as apt-get does when it finds the lock taken.
FAKE_APT_GET = """#!/bin/sh
echo "$*" >> "$FOLDER/calls"
refusals=$(cat "$FOLDER/refuse" 2>/dev/null || echo 0)
if [ "$refusals" -gt 0 ]; then
  echo $((refusals - 1)) > "$FOLDER/refuse"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)" >&2
  exit 100
fi
"""
FAKE_SUDO = '#!/bin/sh\nexec "$@"\n'

# Holds an exclusive fcntl lock on the file given until its standard input closes.
HOLDER = """
import fcntl, sys
with open(sys.argv[1], "w") as f:
    fcntl.lockf(f, fcntl.LOCK_EX)
    print("held", flush=True)
    sys.stdin.read()
"""


def wait_for(condition, limit=60.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class AptInstallTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        bin_folder = self.folder / "bin"
        bin_folder.mkdir()
        for name, text in (("apt-get", FAKE_APT_GET), ("sudo", FAKE_SUDO)):
            (bin_folder / name).write_text(text)
            (bin_folder / name).chmod(0o755)
        self.lock = self.folder / "lock-frontend"
        self.lock.touch()
        self.env = dict(os.environ, PATH=f"{bin_folder}:{os.environ['PATH']}", FOLDER=str(self.folder),
                        KAVEL_PACKAGE_LOCKS=f"{self.folder / 'absent'} {self.lock}")
        self.holder = None

    def tearDown(self):
        self.release()
        subprocess.run(["rm", "-rf", str(self.folder)], check=False)

    def hold(self):
        self.holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(self.lock)], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.holder.stdout.readline().strip(), "held")

    def release(self):
        if self.holder:
            self.holder.stdin.close()
            self.holder.wait()
            self.holder.stdout.close()
            self.holder = None

    def calls(self):
        path = self.folder / "calls"
        return path.read_text().splitlines() if path.exists() else []

    def start(self, wait="600"):
        return subprocess.Popen([SCRIPT, "hershey-fonts-data", "ccache"], env=dict(self.env, KAVEL_PACKAGE_LOCK_WAIT=wait),
                                stderr=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def test_waits_while_the_lock_is_held_and_installs_once_it_is_let_go(self):
        self.hold()
        run = self.start()
        said = run.stderr.readline()
        self.assertIn("waiting for the package system", said)
        self.assertIn(f"(pid {self.holder.pid})", said)
        self.assertIn("python3", said)
        # Still waiting, and apt-get not run, while the lock is held.
        self.assertIsNone(run.poll())
        self.assertEqual(self.calls(), [])
        self.release()
        out, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 0, err)
        calls = self.calls()
        self.assertEqual(len(calls), 2, calls)
        self.assertIn("update -qq", calls[0])
        self.assertIn("install -y -qq --no-install-recommends hershey-fonts-data ccache", calls[1])
        self.assertIn("DPkg::Lock::Timeout=", calls[1])

    def test_gives_up_at_its_bound_naming_the_holder(self):
        self.hold()
        run = self.start(wait="1")
        out, err = run.communicate(timeout=120)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(f"still held by python3 (pid {self.holder.pid}) after 1 s", err)
        self.assertEqual(self.calls(), [])

    def test_runs_apt_get_again_when_it_found_the_lock_taken(self):
        (self.folder / "refuse").write_text("2")
        run = self.start()
        out, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 0, err)
        calls = self.calls()
        self.assertEqual(len(calls), 4, calls)
        self.assertEqual(sum("update" in c for c in calls), 3, calls)

    def test_another_failure_is_not_retried(self):
        (self.folder / "bin" / "apt-get").write_text(
            '#!/bin/sh\necho "$*" >> "$FOLDER/calls"\necho "E: Unable to locate package x" >&2\nexit 100\n')
        run = self.start()
        out, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 100, err)
        self.assertIn("Unable to locate package", err)
        self.assertEqual(len(self.calls()), 1)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
