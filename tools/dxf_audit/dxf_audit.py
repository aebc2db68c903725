r"""Reads a DXF drawing with ezdxf and prints what it found as one JSON object.

Usage: /usr/bin/python3 dxf_audit.py DRAWING.dxf

Tests use it as the outside judge of the drawings the CAD host writes: ezdxf
reads the file, audits it, and the JSON names the release, the audit's errors
and fixes, the layouts in tab order, the layers and the entities of model
space and of every paper-space layout. Texts and names come with the \U+
escapes of older releases decoded. Numbers are rounded to 9 decimals so
that values which went through text compare equal.

Exit status: 0 when ezdxf read the file (audit errors included), 2 when it
could not (the reason on standard error).
"""
import json
import re
import sys

import ezdxf

DECIMALS = 9
UNICODE_ESCAPE = re.compile(r"\\U\+([0-9A-Fa-f]{4})")


def number(value):
    rounded = round(float(value), DECIMALS)
    return rounded + 0.0  # no "-0.0"


def text(value):
    # Releases before AC1021 carry characters outside the code page as \U+
    # escapes of UTF-16 units; the escape is file encoding, not content.
    # (ezdxf's own decoder misses the lower-case digits ezdxf itself writes.)
    units = UNICODE_ESCAPE.sub(lambda match: chr(int(match.group(1), 16)), value)
    return units.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")


def point(value):
    return [number(c) for c in value]


def optional_point(entity, name):
    value = entity.dxf.get(name)
    return None if value is None else point(value)


def line_fields(entity):
    return {"start": point(entity.dxf.start), "end": point(entity.dxf.end)}


def circle_fields(entity):
    return {"center": point(entity.dxf.center), "radius": number(entity.dxf.radius)}


def arc_fields(entity):
    fields = circle_fields(entity)
    fields["start_angle"] = number(entity.dxf.start_angle)
    fields["end_angle"] = number(entity.dxf.end_angle)
    return fields


def ellipse_fields(entity):
    dxf = entity.dxf
    return {
        "center": point(dxf.center),
        "major_axis": point(dxf.major_axis),
        "ratio": number(dxf.ratio),
        "start_param": number(dxf.start_param),
        "end_param": number(dxf.end_param),
        "extrusion": point(dxf.extrusion),
    }


def text_fields(entity):
    dxf = entity.dxf
    return {
        "text": text(dxf.text),
        "insert": point(dxf.insert),
        "align_point": optional_point(entity, "align_point"),
        "height": number(dxf.height),
        "rotation": number(dxf.rotation),
        "halign": dxf.halign,
        "valign": dxf.valign,
    }


def polyline_mode(entity):
    if entity.is_3d_polyline:
        return "polyline3d"
    if entity.is_polygon_mesh:
        return "polymesh"
    if entity.is_poly_face_mesh:
        return "polyface"
    return "polyline2d"


def polyline_fields(entity):
    mode = polyline_mode(entity)
    fields = {"mode": mode, "closed": bool(entity.is_closed)}
    if mode != "polyface":
        fields["vertices"] = [point(v.dxf.location) for v in entity.vertices]
        return fields
    # A polyface mesh keeps its points and its faces as vertices of one list:
    # face records name points by 1-based index, negative for a hidden edge.
    fields["vertices"] = [point(v.dxf.location) for v in entity.vertices if not v.is_face_record]
    faces = []
    for record in (v for v in entity.vertices if v.is_face_record):
        indices = [record.dxf.get(name, 0) for name in ("vtx0", "vtx1", "vtx2", "vtx3")]
        faces.append([{"vertex": index} for index in indices if index != 0])
    fields["faces"] = faces
    return fields


def lwpolyline_fields(entity):
    points = list(entity.get_points("xyb"))
    return {
        "points": [[number(x), number(y)] for x, y, _ in points],
        "bulges": [number(b) for _, _, b in points],
        "closed": bool(entity.closed),
    }


def insert_fields(entity):
    return {"name": text(entity.dxf.name), "insert": point(entity.dxf.insert)}


TYPE_FIELDS = {
    "LINE": line_fields,
    "CIRCLE": circle_fields,
    "ARC": arc_fields,
    "ELLIPSE": ellipse_fields,
    "TEXT": text_fields,
    "POLYLINE": polyline_fields,
    "LWPOLYLINE": lwpolyline_fields,
    "INSERT": insert_fields,
}


def entity_record(entity):
    dxftype = entity.dxftype()
    record = {
        "type": dxftype,
        "handle": entity.dxf.handle,
        "layer": text(entity.dxf.get("layer", "0")),
        "color": entity.dxf.get("color", 256),
        "true_color": entity.dxf.get("true_color"),
    }
    fields = TYPE_FIELDS.get(dxftype)
    if fields is not None:
        record.update(fields(entity))
    return record


def layer_record(layer):
    return {
        "name": text(layer.dxf.name),
        "color": layer.dxf.get("color", 7),
        "linetype": text(layer.dxf.get("linetype", "Continuous")),
    }


def describe(doc, auditor):
    # Model space leads whatever tab number a file gives it.
    names = ["Model"] + [name for name in doc.layouts.names_in_taborder() if name != "Model"]
    return {
        "acadver": doc.dxfversion,
        "audit_errors": [entry.message for entry in auditor.errors],
        "audit_fixes": [entry.message for entry in auditor.fixes],
        "layouts": [text(name) for name in names],
        "layers": [layer_record(layer) for layer in doc.layers],
        "modelspace": [entity_record(e) for e in doc.modelspace()],
        "paperspace": {text(name): [entity_record(e) for e in doc.layouts.get(name)] for name in names[1:]},
    }


def main(argv):
    if len(argv) != 2:
        print(f"usage: {argv[0]} DRAWING.dxf", file=sys.stderr)
        return 2
    try:
        doc = ezdxf.readfile(argv[1])
        auditor = doc.audit()
    except Exception as error:  # any reason ezdxf gives up is the answer
        print(f"dxf_audit: cannot read {argv[1]}: {type(error).__name__}: {error}", file=sys.stderr)
        return 2
    # Texts go out as UTF-8 whatever the locale, so callers read one encoding.
    sys.stdout.reconfigure(encoding="utf-8")
    json.dump(describe(doc, auditor), sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
