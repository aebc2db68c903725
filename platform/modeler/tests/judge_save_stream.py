#!/usr/bin/python3
"""Loads a stream of the modeller's save data with Debian's ezdxf, the
outside judge of what we write, and reports the faces it gets back.

usage: judge_save_stream.py STREAM RESULT
STREAM is the text form (plain text) or the binary form. RESULT gets one
line "faces N" then one line "vertex x y z" per distinct vertex (rounded to
1e-9); on a refusal it gets "refused <reason>" and the exit status is 1."""
import importlib
import importlib.util
import pathlib
import pkgutil
import sys

import ezdxf


def modeller_api():
    for module in pkgutil.iter_modules(ezdxf.__path__):
        name = f"ezdxf.{module.name}.api"
        if module.ispkg and importlib.util.find_spec(name):
            api = importlib.import_module(name)
            if hasattr(api, "body_from_mesh"):
                return api
    sys.exit("ezdxf offers no body_from_mesh")


def main():
    stream = pathlib.Path(sys.argv[1]).read_bytes()
    result = pathlib.Path(sys.argv[2])
    api = modeller_api()
    try:
        data = stream if b"BinaryFile" in stream[:15] else stream.decode()
        bodies = api.load(data)
        meshes = [mesh for body in bodies for mesh in api.mesh_from_body(body)]
    except Exception as error:  # the judge's verdict, whatever ezdxf raised
        result.write_text(f"refused {type(error).__name__}: {error}\n")
        return 1
    lines = [f"faces {sum(len(mesh.faces) for mesh in meshes)}"]
    vertices = {tuple(round(c, 9) + 0.0 for c in v) for mesh in meshes for v in mesh.vertices}
    lines += [f"vertex {x!r} {y!r} {z!r}" for x, y, z in sorted(vertices)]
    result.write_text("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
