#!/usr/bin/python3
"""Loads a stream of the modeller's save data with Debian's ezdxf, the
outside judge of what we write, and reports the faces it gets back.

usage: judge_save_stream.py STREAM RESULT
STREAM is the text form (plain text) or the binary form. RESULT gets one
line "faces N" then one line "vertex x y z" per distinct vertex (rounded to
1e-9); on a refusal it gets "refused <reason>" and the exit status is 1."""
import pathlib
import sys

import ezdxf

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tools" / "modeller_data"))
from modeller_data_tools import modeller_api  # noqa: E402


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
