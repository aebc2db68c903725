#!/usr/bin/python3
"""Writes the same polyhedral body in both forms of the modeller's save data,
as Debian's ezdxf writes them, for the save-stream tests.

usage: make_save_streams.py OUTPUT_DIR
Writes prism_700.txt (text form, version 700, as drawings of 2000-2010 keep
it), prism_21800.txt (text form, version 21800) and prism_21800.bin (binary
form, version 21800, as drawings of 2013 and later keep it)."""
import importlib
import importlib.util
import pathlib
import pkgutil
import sys

import ezdxf
from ezdxf.render import forms


def modeller_api():
    # ezdxf's sub-package for this data, found by what it offers.
    for module in pkgutil.iter_modules(ezdxf.__path__):
        name = f"ezdxf.{module.name}.api"
        if module.ispkg and importlib.util.find_spec(name):
            api = importlib.import_module(name)
            if hasattr(api, "body_from_mesh"):
                return api
    sys.exit("ezdxf offers no body_from_mesh")


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    api = modeller_api()
    # A hexagonal prism: planes in several directions, reals that are not
    # whole numbers.
    body = api.body_from_mesh(forms.cylinder(6, radius=1.25, top_center=(0.5, 0.25, 3.0)))
    (out / "prism_700.txt").write_text("\n".join(api.export_sat([body], 700)) + "\n")
    (out / "prism_21800.txt").write_text("\n".join(api.export_sat([body], 21800)) + "\n")
    (out / "prism_21800.bin").write_bytes(api.export_sab([body], 21800))


if __name__ == "__main__":
    main()
