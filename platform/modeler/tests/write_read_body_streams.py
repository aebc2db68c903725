#!/usr/bin/python3
"""Writes the hand-made text-form streams the body reader's tests read, into
tests/data: real solids, sheets and a spline patch as a CAD program keeps
them (version 700, no end-of-data marker: the text ends the stream).

usage: write_read_body_streams.py OUTPUT_DIR
Each model is written as records with symbolic names; `$name` in a record's
values becomes the record's index, so the files stay readable and right."""
import math
import pathlib
import re
import sys

HEADER = ("700 0 1 0 \n"
          "@8 Modeller @3 7.0 @24 Thu Jan 01 00:00:00 2026 \n"
          "1 9.9999999999999995e-007 1e-010 \n")


def number(value):
    return repr(float(value)) if isinstance(value, float) else str(value)


def stream(records):
    """records: list of (name, type, values text)."""
    index = {name: i for i, (name, _, _) in enumerate(records)}
    lines = []
    for name, kind, values in records:
        text = re.sub(r"\$([A-Za-z_][A-Za-z0-9_]*)", lambda m: f"${index[m.group(1)]}", values)
        header = "$-1 -1" if kind == "transform" else "$-1 -1 $-1"
        lines.append(f"{kind} {header} {text} #")
    return HEADER + "\n".join(lines) + "\n"


def body(lump="lump", transform="$-1"):
    return [("body", "body", f"$lump $-1 {transform}"),
            ("lump", "lump", "$-1 $shell $body")]


def shell(first_face):
    return [("shell", "shell", f"$-1 $-1 ${first_face} $-1 $lump")]


def vec(v):
    return " ".join(number(x) for x in v)


TWO_PI = 2 * math.pi


def circle_cylinder(radius, height, ratio=1.0):
    """A cylinder on the z axis from 0 to height; elliptical for ratio < 1."""
    return [
        *body(), *shell("side"),
        ("side", "face", "$bottom $side_low $shell $-1 $side_surface forward single"),
        ("bottom", "face", "$top $bottom_loop $shell $-1 $bottom_plane forward single"),
        ("top", "face", "$-1 $top_loop $shell $-1 $top_plane forward single"),
        ("side_low", "loop", "$side_high $side_low_co $side"),
        ("side_high", "loop", "$-1 $side_high_co $side"),
        ("side_low_co", "coedge", "$side_low_co $side_low_co $bottom_co $low_edge forward $side_low $-1"),
        ("side_high_co", "coedge", "$side_high_co $side_high_co $top_co $high_edge reversed $side_high $-1"),
        ("side_surface", "cone-surface",
         f"0 0 0 0 0 1 {number(float(radius))} 0 0 {number(ratio)} I I 0 1 {number(float(radius))} forward I I I I"),
        ("bottom_loop", "loop", "$-1 $bottom_co $bottom"),
        ("bottom_co", "coedge", "$bottom_co $bottom_co $side_low_co $low_edge reversed $bottom_loop $-1"),
        ("bottom_plane", "plane-surface", "0 0 0 0 0 -1 1 0 0 forward_v I I I I"),
        ("top_loop", "loop", "$-1 $top_co $top"),
        ("top_co", "coedge", "$top_co $top_co $side_high_co $high_edge forward $top_loop $-1"),
        ("top_plane", "plane-surface", f"0 0 {number(float(height))} 0 0 1 1 0 0 forward_v I I I I"),
        ("low_edge", "edge", f"$low_vertex 0 $low_vertex {number(TWO_PI)} $side_low_co $low_curve forward @7 unknown"),
        ("high_edge", "edge", f"$high_vertex 0 $high_vertex {number(TWO_PI)} $top_co $high_curve forward @7 unknown"),
        ("low_vertex", "vertex", "$low_edge $low_point"),
        ("high_vertex", "vertex", "$high_edge $high_point"),
        ("low_curve", "ellipse-curve", f"0 0 0 0 0 1 {number(float(radius))} 0 0 {number(ratio)} I I"),
        ("high_curve", "ellipse-curve", f"0 0 {number(float(height))} 0 0 1 {number(float(radius))} 0 0 {number(ratio)} I I"),
        ("low_point", "point", f"{number(float(radius))} 0 0"),
        ("high_point", "point", f"{number(float(radius))} 0 {number(float(height))}"),
    ]


def frustum(major, ratio, height, top_major):
    """An elliptical cone from z=0 (major radius `major`) to z=height."""
    tangent = (top_major - major) / height
    norm = math.hypot(1.0, tangent)
    sine, cosine = tangent / norm, 1.0 / norm
    records = circle_cylinder(major, height, ratio)
    out = []
    for name, kind, values in records:
        if name == "side_surface":
            values = (f"0 0 0 0 0 1 {number(float(major))} 0 0 {number(ratio)} I I {number(sine)} {number(cosine)} "
                      f"{number(float(major))} forward I I I I")
        if name == "high_curve":
            values = f"0 0 {number(float(height))} 0 0 1 {number(float(top_major))} 0 0 {number(ratio)} I I"
        if name == "high_point":
            values = f"{number(float(top_major))} 0 {number(float(height))}"
        out.append((name, kind, values))
    return out


def cone(radius, height):
    """A circular cone: base at z=0, apex on the axis at z=height; the side
    face's only loop is the base circle."""
    length = math.hypot(radius, height)
    sine, cosine = -radius / length, height / length
    return [
        *body(), *shell("side"),
        ("side", "face", "$bottom $side_loop $shell $-1 $side_surface forward single"),
        ("bottom", "face", "$-1 $bottom_loop $shell $-1 $bottom_plane forward single"),
        ("side_loop", "loop", "$-1 $side_co $side"),
        ("side_co", "coedge", "$side_co $side_co $bottom_co $base_edge forward $side_loop $-1"),
        ("side_surface", "cone-surface",
         f"0 0 0 0 0 1 {number(float(radius))} 0 0 1 I I {number(sine)} {number(cosine)} {number(float(radius))} forward I I I I"),
        ("bottom_loop", "loop", "$-1 $bottom_co $bottom"),
        ("bottom_co", "coedge", "$bottom_co $bottom_co $side_co $base_edge reversed $bottom_loop $-1"),
        ("bottom_plane", "plane-surface", "0 0 0 0 0 -1 1 0 0 forward_v I I I I"),
        ("base_edge", "edge", f"$base_vertex 0 $base_vertex {number(TWO_PI)} $side_co $base_curve forward @7 unknown"),
        ("base_vertex", "vertex", "$base_edge $base_point"),
        ("base_curve", "ellipse-curve", f"0 0 0 0 0 1 {number(float(radius))} 0 0 1 I I"),
        ("base_point", "point", f"{number(float(radius))} 0 0"),
    ]


def sphere(centre, radius):
    return [*body(), *shell("face"),
            ("face", "face", "$-1 $-1 $shell $-1 $surface forward single"),
            ("surface", "sphere-surface", f"{vec(centre)} {number(float(radius))} 1 0 0 0 0 1 forward_v I I I I")]


def torus(major, minor):
    return [*body(), *shell("face"),
            ("face", "face", "$-1 $-1 $shell $-1 $surface forward single"),
            ("surface", "torus-surface", f"0 0 0 0 0 1 {number(float(major))} {number(float(minor))} 1 0 0 forward_v I I I I")]


def polygon_loop(prefix, face, corners, next_loop="$-1"):
    """A loop of straight edges through the corners, in order; returns
    records of the loop, its coedges, edges, vertices, points and curves."""
    n = len(corners)
    records = [(f"{prefix}_loop", "loop", f"{next_loop} ${prefix}_co0 ${face}")]
    for i in range(n):
        a, b = corners[i], corners[(i + 1) % n]
        d = [b[k] - a[k] for k in range(3)]
        length = math.sqrt(sum(x * x for x in d))
        records += [
            (f"{prefix}_co{i}", "coedge",
             f"${prefix}_co{(i + 1) % n} ${prefix}_co{(i - 1) % n} $-1 ${prefix}_edge{i} forward ${prefix}_loop $-1"),
            (f"{prefix}_edge{i}", "edge",
             f"${prefix}_v{i} 0 ${prefix}_v{(i + 1) % n} {number(length)} ${prefix}_co{i} ${prefix}_line{i} forward @7 unknown"),
            (f"{prefix}_v{i}", "vertex", f"${prefix}_edge{i} ${prefix}_p{i}"),
            (f"{prefix}_p{i}", "point", vec(a)),
            (f"{prefix}_line{i}", "straight-curve", f"{vec(a)} {vec([x / length for x in d])} I I"),
        ]
    return records


def region_with_hole(side, radius):
    """A square sheet in the xy plane with a round hole at its centre."""
    h = side / 2
    return [
        *body(), *shell("face"),
        ("face", "face", "$-1 $outer_loop $shell $-1 $plane forward double out"),
        ("plane", "plane-surface", "0 0 0 0 0 1 1 0 0 forward_v I I I I"),
        *polygon_loop("outer", "face", [(-h, -h, 0), (h, -h, 0), (h, h, 0), (-h, h, 0)], next_loop="$hole_loop"),
        # The hole runs clockwise seen from the normal: the circle is reversed.
        ("hole_loop", "loop", "$-1 $hole_co $face"),
        ("hole_co", "coedge", "$hole_co $hole_co $-1 $hole_edge reversed $hole_loop $-1"),
        ("hole_edge", "edge", f"$hole_vertex 0 $hole_vertex {number(TWO_PI)} $hole_co $hole_curve forward @7 unknown"),
        ("hole_vertex", "vertex", "$hole_edge $hole_point"),
        ("hole_curve", "ellipse-curve", f"0 0 0 0 0 1 {number(float(radius))} 0 0 1 I I"),
        ("hole_point", "point", f"{number(float(radius))} 0 0"),
    ]


def plane_surface():
    """A single-sided rectangle 4 by 3 on the plane z = 1."""
    return [*body(), *shell("face"),
            ("face", "face", "$-1 $rect_loop $shell $-1 $plane forward single"),
            ("plane", "plane-surface", "0 0 1 0 0 1 1 0 0 forward_v I I I I"),
            *polygon_loop("rect", "face", [(0, 0, 1), (4, 0, 1), (4, 3, 1), (0, 3, 1)])]


def spline_patch():
    """A 2 by 3 rectangle on a flat B-spline surface (degree 2 by 1),
    bounded by three straight edges and one B-spline edge of degree 1,
    and a quarter disc bounded by an exact rational arc."""
    return [
        *body(), *shell("patch"),
        ("patch", "face", "$-1 $patch_loop $shell $-1 $patch_surface forward single"),
        ("patch_surface", "spline-surface",
         "forward { exactsur nubs 2 1 open open none none 2 2 "
         "0 2 1 2 0 1 1 1 "
         "0 0 0 0 3 0 1 0 0 1 3 0 2 0 0 2 3 0 0 } I I I I"),
        ("patch_loop", "loop", "$-1 $co0 $patch"),
        ("co0", "coedge", "$co1 $co3 $-1 $edge0 forward $patch_loop $-1"),
        ("co1", "coedge", "$co2 $co0 $-1 $edge1 forward $patch_loop $-1"),
        ("co2", "coedge", "$co3 $co1 $-1 $edge2 forward $patch_loop $-1"),
        ("co3", "coedge", "$co0 $co2 $-1 $edge3 forward $patch_loop $-1"),
        ("edge0", "edge", "$v0 0 $v1 1 $co0 $curve0 forward @7 unknown"),
        ("edge1", "edge", "$v1 0 $v2 3 $co1 $curve1 forward @7 unknown"),
        ("edge2", "edge", "$v2 0 $v3 2 $co2 $curve2 forward @7 unknown"),
        ("edge3", "edge", "$v3 0 $v0 3 $co3 $curve3 forward @7 unknown"),
        ("v0", "vertex", "$edge0 $p0"), ("v1", "vertex", "$edge0 $p1"),
        ("v2", "vertex", "$edge1 $p2"), ("v3", "vertex", "$edge2 $p3"),
        ("p0", "point", "0 0 0"), ("p1", "point", "2 0 0"), ("p2", "point", "2 3 0"), ("p3", "point", "0 3 0"),
        ("curve0", "intcurve-curve", "forward { exactcur nubs 1 open 2 0 1 1 1 0 0 0 2 0 0 0 } I I"),
        ("curve1", "straight-curve", "2 0 0 0 1 0 I I"),
        ("curve2", "straight-curve", "2 3 0 -1 0 0 I I"),
        ("curve3", "straight-curve", "0 3 0 0 -1 0 I I"),
    ]


def quarter_disc(radius):
    """A quarter of a disc of the radius in the xy plane: two straight edges
    and an exact rational arc of degree 2."""
    r = float(radius)
    w = math.sqrt(0.5)
    return [
        *body(), *shell("face"),
        ("face", "face", "$-1 $loop $shell $-1 $plane forward single"),
        ("plane", "plane-surface", "0 0 0 0 0 1 1 0 0 forward_v I I I I"),
        ("loop", "loop", "$-1 $co0 $face"),
        ("co0", "coedge", "$co1 $co2 $-1 $edge0 forward $loop $-1"),
        ("co1", "coedge", "$co2 $co0 $-1 $edge1 forward $loop $-1"),
        ("co2", "coedge", "$co0 $co1 $-1 $edge2 forward $loop $-1"),
        ("edge0", "edge", f"$v0 0 $v1 {number(r)} $co0 $line0 forward @7 unknown"),
        ("edge1", "edge", "$v1 0 $v2 1 $co1 $arc forward @7 unknown"),
        ("edge2", "edge", f"$v2 0 $v0 {number(r)} $co2 $line2 forward @7 unknown"),
        ("v0", "vertex", "$edge0 $p0"), ("v1", "vertex", "$edge0 $p1"), ("v2", "vertex", "$edge1 $p2"),
        ("p0", "point", "0 0 0"), ("p1", "point", f"{number(r)} 0 0"), ("p2", "point", f"0 {number(r)} 0"),
        ("line0", "straight-curve", "0 0 0 1 0 0 I I"),
        ("arc", "intcurve-curve",
         f"forward {{ exactcur nurbs 2 open 2 0 2 1 2 {number(r)} 0 0 1 {number(r)} {number(r)} 0 {number(w)} "
         f"0 {number(r)} 0 1 0 }} I I"),
        ("line2", "straight-curve", f"0 {number(r)} 0 0 -1 0 I I"),
    ]


def ezdxf_box(size):
    """A box as Debian's ezdxf writes one (planar polyhedra are what it
    writes), under our own header line; `box_moved.txt` adds a transform."""
    from ezdxf.render import forms
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tools" / "modeller_data"))
    from modeller_data_tools import export_text, modeller_api
    mesh = forms.cube(center=False).scale(*size)
    lines = export_text([modeller_api().body_from_mesh(mesh)], 700)
    # Our streams end with the text, not with the writer's end marker.
    records = [line for line in lines[3:] if not line.startswith("End-of-")]
    return HEADER + "\n".join(records) + "\n"


def moved(text, rows, translation, scale):
    """The stream with its body's transform record replaced."""
    transform = (f"transform $-1 -1 {vec([x for row in rows for x in row])} {vec(translation)} {number(scale)} "
                 "rotate no_reflect no_shear #")
    return re.sub(r"^transform .*#$", transform, text, count=1, flags=re.M)


def with_transform(records, rows, translation, scale):
    """The model with a transform record for its body."""
    out = [(name, kind, values.replace("$lump $-1 $-1", "$lump $-1 $transform") if kind == "body" else values)
           for name, kind, values in records]
    return out + [("transform", "transform", f"{vec([x for row in rows for x in row])} {vec(translation)} "
                                             f"{number(scale)} rotate no_reflect no_shear")]


MODELS = {
    "cylinder.txt": lambda: circle_cylinder(2, 5),
    "elliptical_cylinder.txt": lambda: circle_cylinder(3, 4, 0.5),
    "elliptical_cone.txt": lambda: frustum(4, 0.5, 3, 2),
    # A quarter turn about x and a move: the cone's surface is copied.
    "elliptical_cone_moved.txt": lambda: with_transform(frustum(4, 0.5, 3, 2), [(1, 0, 0), (0, 0, 1), (0, -1, 0)],
                                                        (5, 0, 0), 1.0),
    "cone.txt": lambda: cone(3, 4),
    "sphere.txt": lambda: sphere((1, 2, 3), 2),
    "torus.txt": lambda: torus(5, 1),
    "region_with_hole.txt": lambda: region_with_hole(10, 2),
    "plane_surface.txt": plane_surface,
    "spline_patch.txt": spline_patch,
    "quarter_disc.txt": lambda: quarter_disc(2),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, model in MODELS.items():
        (out / name).write_text(stream(model()))
    box = ezdxf_box((2, 3, 4))
    (out / "box.txt").write_text(box)
    # The top face on a flat B-spline surface larger than the face, so the
    # solid has a spline face its planar neighbours are sewn to.
    top = "plane-surface $-1 -1 $-1 -1 -1.5 2 0 0 1 1 0 0 forward_v I I I I #"
    spline_top = ("spline-surface $-1 -1 $-1 forward { exactsur nubs 2 1 open open none none 2 2 "
                  "0 2 1 2 0 1 1 1 -2 -2 2 -2 2 2 0 -2 2 0 2 2 2 -2 2 2 2 2 0 } I I I I #")
    if top not in box:
        sys.exit("ezdxf's box has no top face at z = 2")
    (out / "box_spline_top.txt").write_text(box.replace(top, spline_top))
    # A quarter turn about z, then twice the size, then a move.
    (out / "box_moved.txt").write_text(moved(box, [(0, 1, 0), (-1, 0, 0), (0, 0, 1)], (10, 20, 30), 2.0))


if __name__ == "__main__":
    main()
