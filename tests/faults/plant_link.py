#!/usr/bin/env python3
"""Keeps a name a symbolic link while a packing runs beside it.

  plant_link.py LINK TARGET

Makes LINK a symbolic link to TARGET again and again, over whatever stands
there (nothing, a file, another link): each time a link made beside it is
renamed into place, so that the name is never anything else for long.
Prints "ready" once the link first stands; stops when stdin ends, or after a
bounded number of rounds, then prints how many times it made the link and
"stopped" or "bound". Exits 0, or 1 with the reason on stderr.
"""
import os
import select
import sys

ROUNDS = 20_000_000


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    link, target = argv[1], argv[2]
    spare = link + ".planting"
    made = 0
    ending = "bound"
    for _ in range(ROUNDS):
        if os.path.lexists(spare):
            os.unlink(spare)
        os.symlink(target, spare)
        os.replace(spare, link)
        made += 1
        if made == 1:
            print("ready", flush=True)
        if select.select([sys.stdin], [], [], 0)[0]:
            ending = "stopped"
            break
    print(made, ending, flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except OSError as e:
        sys.stderr.write(f"plant_link.py: {e}\n")
        sys.exit(1)
