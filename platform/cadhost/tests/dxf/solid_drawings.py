"""Drawings with 3D solids, made and judged by ezdxf, which no one here wrote.

make RELEASE PATH [damaged] [binary]
                           a box (the unit cube about the origin) and a
                           pentagonal prism as 3DSOLIDs between two LINEs,
                           then the box again as a BODY; "damaged" adds,
                           after the solids, a solid whose data is cut short
                           and one whose data is no stream at all; "binary"
                           saves the drawing as a binary DXF file
show PATH                  prints, as JSON, each 3DSOLID and BODY of the
                           model space, in file order:
                           its handle, whether its data is in the binary
                           form, the data as hex (the text form as its lines
                           joined with newlines), and the corner counts of
                           the faces of the meshes ezdxf makes of the bodies
                           it reads from the data (or why it read none)
"""
import json
import pathlib
import sys

import ezdxf
from ezdxf.render import forms

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / "tools" / "modeller_data"))
from modeller_data_tools import binary_form_property, modeller_api, text_form_property  # noqa: E402

TEXT_FORM = text_form_property()
BINARY_FORM = binary_form_property()


def make(release, path, damaged=False, binary=False):
    api = modeller_api()
    doc = ezdxf.new(release)
    msp = doc.modelspace()
    msp.add_line((0, 0), (1, 0))
    shapes = [forms.cube(), forms.extrude(forms.ngon(5, radius=1.0), [(0, 0, 0), (0, 0, 2)], close=True, caps=True)]
    solids = []
    for mesh in shapes:
        solid = msp.add_3dsolid()
        api.export_dxf(solid, [api.body_from_mesh(mesh)])
        solids.append(solid)
    if damaged:
        cut = msp.add_3dsolid()
        garbage = msp.add_3dsolid()
        if solids[0].has_binary_data:
            data = getattr(solids[0], BINARY_FORM)
            setattr(cut, BINARY_FORM, data[: len(data) // 2])
            setattr(garbage, BINARY_FORM, bytes(range(7, 200)))
        else:
            lines = list(getattr(solids[0], TEXT_FORM))
            setattr(cut, TEXT_FORM, lines[: len(lines) // 2])
            setattr(garbage, TEXT_FORM, ["this is no stream", "of the modeller at all"])
    msp.add_line((0, 1), (1, 1))
    api.export_dxf(msp.add_body(), [api.body_from_mesh(forms.cube())])
    doc.saveas(path, fmt="bin" if binary else "asc")


def show(path):
    api = modeller_api()
    doc = ezdxf.readfile(path)
    found = []
    for solid in doc.modelspace().query("3DSOLID BODY"):
        binary = solid.has_binary_data
        data = bytes(getattr(solid, BINARY_FORM)) if binary else "\n".join(getattr(solid, TEXT_FORM)).encode("utf-8")
        entry = {"handle": solid.dxf.handle, "type": solid.dxftype(), "binary": binary, "data": data.hex().upper()}
        try:
            bodies = api.load_dxf(solid)
            entry["meshes"] = [[len(face) for face in api.mesh_from_body(body)[0].faces] for body in bodies]
        except Exception as error:  # ezdxf's reason, for the test's message
            entry["error"] = str(error)
        found.append(entry)
    print(json.dumps({"solids": found}))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], "damaged" in sys.argv[4:], "binary" in sys.argv[4:])
    else:
        show(sys.argv[2])
