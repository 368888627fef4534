#!/usr/bin/env python3
"""Writes the README's example program, the code block that follows the
line starting with "<!-- readme-example", to a file as it stands.

  extract_example.py README.md OUTPUT
"""
import sys


def main(readme, output):
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    starts = [i for i, line in enumerate(lines) if line.startswith("<!-- readme-example")]
    if len(starts) != 1 or lines[starts[0] + 1] != "```cpp":
        sys.exit("README.md: want one <!-- readme-example --> line followed by a ```cpp block")
    first = starts[0] + 2
    end = lines.index("```", first)
    code = "\n".join(lines[first:end]) + "\n"
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == code:
                return  # unchanged: nothing to rebuild
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(code)


if __name__ == "__main__":
    main(*sys.argv[1:])
