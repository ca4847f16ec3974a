"""Runs mypy --strict over tests/typing/user_program.py against the torvane that
PYTHON imports, and checks that it flags each line marked `# wrong: CODE` with
that code and nothing else.
    check_types.py PYTHON    (an interpreter whose site-packages hold the wheel)"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

PROGRAM = pathlib.Path(__file__).resolve().parents[1] / "tests" / "typing" / "user_program.py"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    python = os.path.abspath(sys.argv[1])  # mypy runs from the program's folder
    expected = set()
    for number, line in enumerate(PROGRAM.read_text().splitlines(), 1):
        match = re.search(r"# wrong: ([a-z-]+)$", line)
        if match:
            expected.add((number, match.group(1)))
    with tempfile.TemporaryDirectory() as cache:
        # From the program's folder, so that the source tree's python/ is not
        # on the path: the installed stubs are the ones under test.
        run = subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--python-executable", python,
             "--cache-dir", cache, "--no-error-summary", "--hide-error-context",
             "--show-error-codes", PROGRAM.name],
            cwd=PROGRAM.parent, capture_output=True, text=True)
    found = set()
    errors = []
    for line in run.stdout.splitlines():
        match = re.match(r"[^:]+:(\d+): error: .*\[([a-z-]+)\]$", line)
        if match:
            found.add((int(match.group(1)), match.group(2)))
            errors.append(line)
        elif ": note: " not in line:
            errors.append(line)
    missed = sorted(expected - found)
    unexpected = [e for e in errors if not any(
        e.startswith(f"{PROGRAM.name}:{n}: error:") and e.endswith(f"[{c}]")
        for n, c in expected)]
    for number, code in missed:
        print(f"{PROGRAM.name}:{number}: not flagged, expected [{code}]")
    for line in unexpected:
        print("unexpected:", line)
    if missed or unexpected or run.returncode not in (0, 1):
        print(run.stderr, end="")
        sys.exit(1)
    print(f"mypy --strict: {len(expected)} wrong calls flagged, no right one")


if __name__ == "__main__":
    main()
