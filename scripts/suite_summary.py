#!/usr/bin/env python3
"""Prints one summary of ctest runs from their JUnit files (ctest
--output-junit): per run, the tests passed, failed and skipped, the names of
those that failed, and the time the run took.

  suite_summary.py LABEL JUNIT_FILE SECONDS [LABEL JUNIT_FILE SECONDS...]
"""
import sys
import xml.etree.ElementTree as ET


def duration(seconds):
    minutes, seconds = divmod(int(seconds), 60)
    return f"{minutes} min {seconds} s" if minutes else f"{seconds} s"


def summarize(label, path, seconds):
    try:
        cases = ET.parse(path).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        return [f"{label}: no results ({e}), {duration(seconds)}"]
    passed, failed, skipped = [], [], []
    for case in cases:
        # ctest writes the outcome as the status attribute: run, fail,
        # notrun (skipped, or not run at all), disabled.
        status = case.get("status")
        name = case.get("name")
        if status == "run":
            passed.append(name)
        elif status == "fail":
            failed.append(name)
        else:
            skipped.append(name)
    line = f"{label}: {len(passed)} passed, {len(failed)} failed"
    if skipped:
        line += f", {len(skipped)} not run ({', '.join(skipped)})"
    lines = [f"{line}, {duration(seconds)}"]
    return lines + [f"  failed: {name}" for name in failed]


def main(argv):
    if not argv or len(argv) % 3:
        sys.exit(__doc__)
    print("== summary")
    for i in range(0, len(argv), 3):
        print("\n".join(summarize(*argv[i:i + 3])))


if __name__ == "__main__":
    main(sys.argv[1:])
