#!/usr/bin/env python3
"""Fails, naming file and line, where a C++ or Meson line is over the 100 columns of
.clang-format's ColumnLimit: the files git tracks under src/, tests/cpp/, bench/ and fuzz/.
A column is a character, not a byte, so a line with UTF-8 may hold more than 100 bytes.

    scripts/check_format.py [FOLDER...]

FORMAT_SKIP names folders (space-separated) to leave out, for a branch that cannot fix them yet.
"""
import os
import subprocess
import sys
from pathlib import Path

LIMIT = 100
FOLDERS = ["src", "tests/cpp", "bench", "fuzz"]
SUFFIXES = (".cpp", ".hpp", ".h", ".build")


def tracked(folders: list[str]) -> list[str]:
    out = subprocess.run(["git", "ls-files", "-z", "--", *folders], check=True,
                         capture_output=True).stdout
    return [name for name in out.decode().split("\0") if name.endswith(SUFFIXES)]


def skipped(name: str, skip: list[str]) -> bool:
    return any(name == folder or name.startswith(folder + "/") for folder in skip)


def main() -> int:
    os.chdir(Path(__file__).resolve().parent.parent)
    skip = [folder.rstrip("/") for folder in os.environ.get("FORMAT_SKIP", "").split()]
    bad = 0
    try:
        names = tracked(sys.argv[1:] or FOLDERS)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"check_format: cannot list the files git tracks: {e}", file=sys.stderr)
        return 2
    for name in names:
        if skipped(name, skip):
            continue
        try:
            text = Path(name).read_text(encoding="utf-8")
        except FileNotFoundError:  # deleted in the work tree, not yet in git
            continue
        except UnicodeDecodeError as e:
            print(f"{name}: not UTF-8 ({e.reason} at byte {e.start})")
            bad += 1
            continue
        # Only "\n" ends a line, as for the compiler and git; a form feed does not.
        for number, line in enumerate(text.split("\n"), 1):
            columns = len(line.rstrip("\r"))
            if columns > LIMIT:
                print(f"{name}:{number}: {columns} columns, over {LIMIT}")
                bad += 1
    if bad:
        print(f"check_format: {bad} finding(s); lines stay within {LIMIT} columns (.clang-format)")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
