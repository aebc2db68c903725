#!/usr/bin/python3
"""Makes the sloppy drawings of the recovery tests: one drawing made by ezdxf,
then damaged in its text the way careless writers and hand edits damage
drawings.

    sloppy_drawings.py FOLDER [DAMAGE...]

writes FOLDER/DAMAGE.dxf for each damage named (all when none is) and
prints, as JSON, for each damage what ezdxf's recovering reader makes of the
file: {"recovered": true, "fixes": [...], "errors": [...]} or
{"recovered": false, "reason": "..."}. Run by hand it shows that each file
really holds its damage; the tests load it with runpy and use make_drawing,
damage and DAMAGES.

The damage works on the file's group code and value lines, never on ezdxf's
objects, so ezdxf's writer cannot mend what it was asked to break. Each
damage asserts that it found what it breaks.
"""
import json
import sys

import ezdxf
from ezdxf import recover

# A handle no object of the drawing has (ezdxf counts handles up from 1).
MISSING_HANDLE = "FFFFF0"


def make_drawing(path):
    """Writes the undamaged drawing and answers the handles of its parts."""
    doc = ezdxf.new("R2010")
    doc.styles.new("Narrow", dxfattribs={"font": "arial.ttf", "width": 0.8})
    doc.dimstyles.get("Standard").dxf.dimtxsty = "Narrow"
    doc.layers.add("Walls", color=1)
    box = doc.blocks.new("BOX")
    box.add_line((0, 0), (1, 0))
    box.add_circle((0.5, 0.5), 0.25)
    msp = doc.modelspace()
    parts = {
        "line": msp.add_line((0, 0), (4, 3), dxfattribs={"layer": "Walls"}),
        "second line": msp.add_line((1, 1), (5, 1)),
        "circle": msp.add_circle((10, 0), 2, dxfattribs={"color": 3}),
        "arc": msp.add_arc((20, 0), 3, 30, 200),
        "text": msp.add_text("Hello", dxfattribs={"insert": (1, 8), "height": 0.5, "style": "Narrow"}),
        "lwpolyline": msp.add_lwpolyline([(0, 20), (3, 20), (3, 23)], close=True),
        "insert": msp.add_blockref("BOX", (30, 5), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2}),
    }
    # An extension dictionary, which names the polyline as its owner and
    # reactor.
    # (ezdxf leaves the reactor out unless told; CAD programs write it).
    xdict = parts["lwpolyline"].new_extension_dict()
    xdict.dictionary.set_reactors([parts["lwpolyline"].dxf.handle])
    doc.saveas(path)
    handles = {name: entity.dxf.handle for name, entity in parts.items()}
    handles["dimstyle"] = doc.dimstyles.get("Standard").dxf.handle
    return handles


def read_tags(path):
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().splitlines()
    return [[lines[i].strip(), lines[i + 1]] for i in range(0, len(lines) - 1, 2)]


def write_tags(path, tags):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for code, value in tags:
            f.write("%3s\n%s\n" % (code, value))


def objects(tags):
    """(start, end) of every object and entity: from its 0 to the next 0."""
    starts = [i for i, (code, _) in enumerate(tags) if code == "0"]
    return list(zip(starts, starts[1:] + [len(tags)]))


def span_of(tags, handle):
    found = [(s, e) for s, e in objects(tags) if ["5", handle] in tags[s:e] or ["105", handle] in tags[s:e]]
    assert len(found) == 1, handle
    return found[0]


def section_span(tags, name):
    start = tags.index(["2", name]) - 1
    assert tags[start] == ["0", "SECTION"], name
    end = tags.index(["0", "ENDSEC"], start) + 1
    return start, end


def replace_in(tags, handle, code, old, new):
    """Replaces the first (code, old) of the object `handle`; None drops it."""
    start, end = span_of(tags, handle)
    i = tags.index([code, old], start, end)
    if new is None:
        del tags[i]
    else:
        tags[i][1] = new


def value_of(tags, handle, code):
    start, end = span_of(tags, handle)
    return next(value for c, value in tags[start:end] if c == code)


def style_name_for_handle(tags, h):
    # A writer that keeps names where the format keeps handles: the
    # dimension style's text style (DIMTXSTY, group 340) by its name.
    style = value_of(tags, h["dimstyle"], "340")
    replace_in(tags, h["dimstyle"], "340", style, "Narrow")


def empty_handle(tags, h):
    replace_in(tags, h["circle"], "5", h["circle"], "")


def missing_handle(tags, h):
    for part in ("second line", "arc"):
        replace_in(tags, h[part], "5", h[part], None)


def duplicate_handle(tags, h):
    replace_in(tags, h["arc"], "5", h["arc"], h["second line"])


def missing_owner(tags, h):
    for part in ("second line", "text"):
        replace_in(tags, h[part], "330", value_of(tags, h[part], "330"), None)


def dangling_owner(tags, h):
    replace_in(tags, h["arc"], "330", value_of(tags, h["arc"], "330"), MISSING_HANDLE)


def dangling_reactor(tags, h):
    # The polyline is cut out of the text; its extension dictionary still
    # names it as owner and reactor.
    start, end = span_of(tags, h["lwpolyline"])
    del tags[start:end]
    reactor = [["102", "{ACAD_REACTORS"], ["330", h["lwpolyline"]]]
    assert any(tags[i:i + 2] == reactor for i in range(len(tags)))


def undefined_layer(tags, h):
    replace_in(tags, h["line"], "8", "Walls", "Ghost")


def undefined_linetype(tags, h):
    start, end = span_of(tags, h["circle"])
    tags.insert(tags.index(["8", "0"], start, end) + 1, ["6", "NOSUCHTYPE"])


def undefined_text_style(tags, h):
    replace_in(tags, h["text"], "7", "Narrow", "NoSuchStyle")


def no_section(name):
    def damage(tags, h):
        start, end = section_span(tags, name)
        del tags[start:end]

    return damage


def no_layouts(tags, h):
    spans = [(s, e) for s, e in objects(tags) if tags[s] == ["0", "LAYOUT"]]
    assert len(spans) == 2
    for start, end in reversed(spans):
        del tags[start:end]


def bad_number(part, code, old, new):
    def damage(tags, h):
        replace_in(tags, h[part], code, old, new)

    return damage


# Damage name to what it does; the tests name their rows the same.
DAMAGES = {
    "style name for a handle": style_name_for_handle,
    "empty handle": empty_handle,
    "missing handle": missing_handle,
    "duplicate handle": duplicate_handle,
    "missing owner": missing_owner,
    "dangling owner": dangling_owner,
    "dangling reactor": dangling_reactor,
    "undefined layer": undefined_layer,
    "undefined linetype": undefined_linetype,
    "undefined text style": undefined_text_style,
    "no tables section": no_section("TABLES"),
    "no objects section": no_section("OBJECTS"),
    "no layouts": no_layouts,
    # The line runs from x 0 to x 4; the circle has colour 3.
    "coordinate with trailing letters": bad_number("line", "11", "4.0", "4.5abc"),
    "coordinate that is no number": bad_number("line", "10", "0.0", "abc"),
    "colour with trailing letters": bad_number("circle", "62", "3", "3x"),
    "colour that is no number": bad_number("circle", "62", "3", "x"),
}


def damage(path, name):
    """Makes the drawing at `path` and damages it by DAMAGES[name]."""
    handles = make_drawing(path)
    tags = read_tags(path)
    DAMAGES[name](tags, handles)
    write_tags(path, tags)


def recovered(path):
    """What ezdxf's recovering reader makes of `path`: its document and
    auditor, or None and the reason it gave up."""
    try:
        doc, auditor = recover.readfile(path)
    except Exception as error:  # ezdxf fails on some damage with errors of its own
        return None, None, "%s: %s" % (type(error).__name__, error)
    return doc, auditor, None


def main(argv):
    folder, names = argv[1], argv[2:] or list(DAMAGES)
    report = {}
    for name in names:
        path = "%s/%s.dxf" % (folder, name)
        damage(path, name)
        doc, auditor, reason = recovered(path)
        if doc is None:
            report[name] = {"recovered": False, "reason": reason}
            continue
        report[name] = {"recovered": True, "fixes": [e.message for e in auditor.fixes],
                        "errors": [e.message for e in auditor.errors]}
    json.dump(report, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main(sys.argv)
