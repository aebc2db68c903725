#!/usr/bin/python3
"""Writes the same polyhedral body in both forms of the modeller's save data,
as Debian's ezdxf writes them, for the save-stream tests.

usage: make_save_streams.py OUTPUT_DIR
Writes prism_700.txt (text form, version 700, as drawings of 2000-2010 keep
it), prism_21800.txt (text form, version 21800) and prism_21800.bin (binary
form, version 21800, as drawings of 2013 and later keep it)."""
import pathlib
import sys

import ezdxf
from ezdxf.render import forms

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tools" / "modeller_data"))
from modeller_data_tools import export_binary, export_text, modeller_api  # noqa: E402


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    api = modeller_api()
    # A hexagonal prism: planes in several directions, reals that are not
    # whole numbers.
    body = api.body_from_mesh(forms.cylinder(6, radius=1.25, top_center=(0.5, 0.25, 3.0)))
    (out / "prism_700.txt").write_text("\n".join(export_text([body], 700)) + "\n")
    (out / "prism_21800.txt").write_text("\n".join(export_text([body], 21800)) + "\n")
    (out / "prism_21800.bin").write_bytes(export_binary([body], 21800))


if __name__ == "__main__":
    main()
