#!/usr/bin/python3
"""Writes binary DXF copies of a few drawings of each release found below
FOLDER into OUT, with Debian's ezdxf, since no Debian package ships a binary
DXF drawing (called by fetch-debian-drawings.sh).

Usage: make_binary_copies.py FOLDER OUT [PER_RELEASE]
Drawings ezdxf cannot read are passed over; ezdxf keeps R12 drawings R12 and
writes later ones as the release it supports nearest to theirs.
"""

import pathlib
import sys

import ezdxf


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    folder, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    per_release = int(sys.argv[3]) if len(sys.argv) == 4 else 3
    out.mkdir(parents=True, exist_ok=True)
    written = {}
    for path in sorted(folder.rglob("*")):
        if path.suffix.lower() != ".dxf" or not path.is_file() or out in path.parents:
            continue
        try:
            doc = ezdxf.readfile(path)
        except (OSError, ezdxf.DXFError):
            continue
        if written.get(doc.dxfversion, 0) >= per_release:
            continue
        written[doc.dxfversion] = written.get(doc.dxfversion, 0) + 1
        target = out / f"{doc.dxfversion}-{path.parent.name}-{path.name}"
        doc.saveas(target, fmt="bin")
    print(", ".join(f"{count} × {release}" for release, count in sorted(written.items()))
          + f" binary DXF in {out}", file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())
