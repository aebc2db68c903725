r"""Makes the block drawing the block tests read, and tells what its block
references explode into, by ezdxf, which no one here wrote.

Usage: /usr/bin/python3 block_explode_oracle.py make DRAWING.dxf
       /usr/bin/python3 block_explode_oracle.py make_hostile DRAWING.dxf
       /usr/bin/python3 block_explode_oracle.py explode DRAWING.dxf
       /usr/bin/python3 block_explode_oracle.py show DRAWING.dxf

"explode" prints one JSON object: for each block reference of model space
(by its first attribute's text, or its block name) the world geometry of
every piece, leaves only (nested references taken apart). A nested
reference is placed through the product of ezdxf's block matrices rather
than by ezdxf's own nested explode, which fits a sheared frame to a scaled
one and so moves the pieces. "show" prints the model space references with
their attributes as read, and the audit's errors.
"""
import json
import math
import sys

import ezdxf
from ezdxf.entities import Ellipse
from ezdxf.math import OCS, Vec3
from ezdxf.math.transformtools import NonUniformScalingError

DECIMALS = 9


def number(value):
    return round(float(value), DECIMALS) + 0.0


def point(value):
    return [number(c) for c in Vec3(value)]


def make(path):
    doc = ezdxf.new("R2010")
    a = doc.blocks.new("A", base_point=(1, 0.5, 0))
    a.add_line((0, 0, 0), (3, 1, 0))
    a.add_circle((2, 2, 0), 1)
    a.add_arc((-1, 1, 0), 1.5, 30, 200)
    a.add_text("Hi", dxfattribs={"insert": (0.5, -1, 0), "height": 0.4, "rotation": 10})
    a.add_lwpolyline([(0, 0, 0.5), (2, 0, 0), (2, 1, 0)], format="xyb")
    a.add_attdef("T", (0, 2), dxfattribs={"height": 0.3, "prompt": "Tag?"})

    b = doc.blocks.new("B")
    b.add_blockref("A", (1, 2), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 0.5})
    b.add_line((0, 0, 0), (1, 0, 0))

    c = doc.blocks.new("C")
    c.add_line((0, 0, 0), (1, 0, 0))
    c.add_circle((0, 0, 0), 0.5)

    d = doc.blocks.new("D")
    d.add_arc((1, 1, 0), 2, 10, 100)
    d.add_text("Mirror", dxfattribs={"insert": (2, 0.5, 0), "height": 0.25, "rotation": 15, "oblique": 12})

    msp = doc.modelspace()
    nested = msp.add_blockref("B", (10, 5), dxfattribs={"rotation": 20, "xscale": 1.5, "yscale": 3})
    name = nested.add_attrib("NAME", "nested", (10, 8), dxfattribs={"height": 0.5, "rotation": 5})
    name.dxf.halign = 1
    name.dxf.valign = 2
    name.dxf.align_point = (11, 8.5)
    name.dxf.text_generation_flag = 2  # drawn mirrored in x
    nested.add_attrib("HIDDEN", "not shown", (10, 9), dxfattribs={"flags": 1})

    grid = msp.add_blockref("C", (50, 0), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2, "zscale": 2})
    grid.grid(size=(3, 2), spacing=(5, 4))
    grid.add_attrib("NAME", "grid", (50, -1))

    mirrored = msp.add_blockref("D", (0, -20), dxfattribs={"xscale": -1})
    mirrored.add_attrib("NAME", "mirrored", (0, -21))

    # ezdxf writes no tables of its own: one is put in by hand, drawn
    # through an anonymous block as the format keeps tables.
    cells = doc.blocks.new_anonymous_block(type_char="T")
    cells.add_line((0, 0, 0), (4, 0, 0))
    cells.add_line((0, 0, 0), (0, -2, 0))
    table_handle = doc.entitydb.next_handle()
    doc.saveas(path)
    table = "".join(f"{code:>3}\n{value}\n" for code, value in [
        (0, "ACAD_TABLE"), (5, table_handle), (330, msp.block_record_handle), (100, "AcDbEntity"), (8, "0"),
        (100, "AcDbBlockReference"), (2, cells.name), (10, "5.0"), (20, "6.0"), (30, "0.0"),
        (100, "AcDbTable"), (280, "0"), (90, "22"), (91, "1"), (92, "2"), (93, "0"), (94, "0"), (95, "0"),
        (96, "0"), (141, "2.0"), (142, "4.0"), (171, "1"), (172, "0"), (173, "0"), (174, "0"), (175, "1"),
        (176, "1"), (91, "262177"), (178, "0"), (145, "0.0"), (92, "0"), (1, "Valve list")])
    with open(path, encoding="utf-8") as drawing:
        text = drawing.read()
    entities = text.index("ENTITIES")
    end = text.index("  0\nENDSEC", entities)
    with open(path, "w", encoding="utf-8") as drawing:
        drawing.write(text[:end] + table + text[end:])


def make_hostile(path):
    """References no explosion should follow: a grid of a billion cells and
    a reference to a block the drawing lacks."""
    doc = ezdxf.new("R2010")
    cell = doc.blocks.new("CELL")
    cell.add_line((0, 0, 0), (1, 0, 0))
    msp = doc.modelspace()
    msp.add_blockref("CELL", (0, 0)).grid(size=(32767, 32767), spacing=(1, 1))
    missing = msp.add_blockref("CELL", (5, 5))
    missing.dxf.name = "GONE"
    doc.saveas(path)


def arc_points(center, radius, start, end, extrusion):
    ocs = OCS(extrusion)
    while end <= start:
        end += 360.0
    def at(angle):
        a = math.radians(angle)
        return point(ocs.to_wcs(Vec3(center) + Vec3(math.cos(a), math.sin(a), 0) * radius))
    return [at(start), at((start + end) / 2), at(end)]


def describe(entity):
    kind = entity.dxftype()
    dxf = entity.dxf
    if kind == "LINE":
        return {"type": kind, "start": point(dxf.start), "end": point(dxf.end)}
    if kind == "ARC":
        return {"type": kind, "points": arc_points(dxf.center, dxf.radius, dxf.start_angle, dxf.end_angle,
                                                   dxf.extrusion)}
    if kind == "CIRCLE":
        ocs = OCS(dxf.extrusion)
        return {"type": kind, "center": point(ocs.to_wcs(dxf.center)), "radius": number(dxf.radius),
                "normal": point(ocs.uz)}
    if kind == "ELLIPSE":
        tool = entity.construction_tool()
        start, end = dxf.start_param, dxf.end_param
        while end <= start:
            end += math.tau
        closed = math.isclose(end - start, math.tau)
        points = [] if closed else [point(p) for p in tool.vertices([start, (start + end) / 2, end])]
        return {"type": kind, "center": point(dxf.center), "major_axis": point(dxf.major_axis),
                "ratio": number(dxf.ratio), "normal": point(dxf.extrusion), "points": points}
    if kind in ("TEXT", "ATTRIB"):
        ocs = OCS(dxf.extrusion)
        return {"type": "TEXT", "text": dxf.text, "insert": point(ocs.to_wcs(dxf.insert)),
                "height": number(dxf.height), "rotation": number(math.radians(dxf.rotation)),
                "width": number(dxf.width), "oblique": number(math.radians(dxf.oblique)),
                "normal": point(ocs.uz)}
    return {"type": kind}


def leaves(entity, m):
    """The pieces of a block's entity placed by the matrix m."""
    kind = entity.dxftype()
    if kind == "ATTDEF":
        return
    if kind == "INSERT":
        inner = entity.matrix44() * m
        for child in entity.block():
            yield from leaves(child, inner)
        return
    copy = entity.copy()
    try:
        copy.transform(m)
        yield copy
    except NonUniformScalingError:
        if kind in ("CIRCLE", "ARC"):
            yield Ellipse.from_arc(entity).transform(m)
        else:
            for piece in entity.virtual_entities():
                yield from leaves(piece, m)


def explode(path):
    doc = ezdxf.readfile(path)
    result = {}
    for reference in doc.modelspace().query("INSERT"):
        key = reference.attribs[0].dxf.text if reference.attribs else reference.dxf.name
        cells = list(reference.multi_insert()) if reference.mcount > 1 else [reference]
        pieces = []
        for cell in cells:
            for child in cell.block():
                pieces.extend(describe(piece) for piece in leaves(child, cell.matrix44()))
            for attrib in cell.attribs:
                if not attrib.is_invisible:
                    pieces.append(describe(attrib))
        result[key] = pieces
    for table in doc.modelspace().query("ACAD_TABLE"):
        result[table._block_reference_tags().get_first_value(2)] = [
            describe(piece) for piece in table.__virtual_entities__()]
    print(json.dumps(result))


def show(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    references = []
    for reference in doc.modelspace().query("INSERT"):
        dxf = reference.dxf
        references.append({
            "name": dxf.name, "insert": point(dxf.insert),
            "scale": [number(dxf.xscale), number(dxf.yscale), number(dxf.zscale)],
            "rotation": number(dxf.rotation), "columns": dxf.column_count, "rows": dxf.row_count,
            "spacing": [number(dxf.column_spacing), number(dxf.row_spacing)],
            "attribs": [{"tag": a.dxf.tag, "text": a.dxf.text, "flags": a.dxf.flags, "insert": point(a.dxf.insert),
                         "valign": a.dxf.valign, "halign": a.dxf.halign,
                         "align_point": point(a.dxf.get("align_point", (0, 0, 0)))} for a in reference.attribs],
        })
    print(json.dumps({"errors": [str(e.message) for e in auditor.errors], "references": references}))


{"make": make, "make_hostile": make_hostile, "explode": explode, "show": show}[sys.argv[1]](sys.argv[2])
