#!/usr/bin/python3
"""Writes and reads exchange record files, for tests of the bridge.

    exchange_records.py write OUT_FILE [IN_JSON] < records.json
    exchange_records.py read IN_FILE > records.json

It knows the record layout on its own (it shares no code with the bridge), so
that what one side writes the other can check. A record in JSON is an object
with "type" (or "typeCode" with "payloadHex" for raw payloads), an optional
"header" and the members of its payload; members left out take the defaults
below, both when writing and when a short payload leaves them unread.

Test-only members when writing: "extraPayloadHex" (bytes after the payload,
counted in the payload size), "truncatePayloadTo" (payload cut to n bytes,
size included), "headerSizeOverride" (the header size written, and only the
header fields that fit in it).

Reading takes header fields only while the header size has room for them,
and payload fields in order only while all of a field's bytes are left in
the payload. A text or an array counts as one field. Once a field is missing
nothing after it is read, and whatever was not read takes its default. Array
counts outside 1..999999 count as 0. Payload bytes left unread come back as
"extraPayloadHex". A file that breaks the layout is refused with exit 1: a
record past the end of the file, a name past its header, a Shell2 child that
is larger than what is left of its parent's payload, has a header shorter
than any writer makes, or is nested too deep.
"""

import json
import struct
import sys

TYPES = {
    "Polyline": 2,
    "Shell": 4,
    "EllipticalArc": 8,
    "Text": 16,
    "Colour": 32,
    "CircularArc": 64,
    "Layer": 512,
    "Font": 1024,
    "Spline": 8192,
    "Shell2": 32768,
    "CadNode": 65536,
    "Page": 524288,
    "UCS": 4194304,
}
NAMES = {code: name for name, code in TYPES.items()}

HEADER_DEFAULTS = {
    "layerHandle": -1,
    "trueColour": 0xFFFFFFFF,
    "lineWeight": 0,
    "linetype": "",
    "colourIndex": 256,
    "layerName": "",
    "pageIndex": 0,
}

IDENTITY = [1.0 if row == col else 0.0 for row in range(4) for col in range(4)]

PAYLOAD_DEFAULTS = {
    "Polyline": {"points": [], "closed": 0},
    "Shell": {"facets": []},
    "EllipticalArc": {"centreX": 0.0, "centreY": 0.0, "radius1": 0.0, "radius2": 0.0,
                      "startAngle": 0.0, "endAngle": 0.0, "axisAngle": 0.0},
    "Text": {"position": [0.0, 0.0, 0.0], "text": "", "heightInt": 0, "rotation": 0.0,
             "hAlign": -1, "reserved": 0, "height": 1.0, "vAlign": -1, "factor": 1.0},
    "Colour": {"colour": 0},
    "CircularArc": {"centre": [0.0, 0.0, 0.0], "start": [0.0, 0.0, 0.0],
                    "middle": [0.0, 0.0, 0.0], "end": [0.0, 0.0, 0.0], "flag": 1},
    "Layer": {"name": "", "handle": 0},
    "Font": {"name": "", "dataHex": ""},
    "Spline": {"degree": 0, "rational": 0, "closed": 0, "periodic": 0, "controlPoints": [],
               "knots": [], "weights": [], "controlTolerance": 0.0, "knotTolerance": 0.0,
               "invalid": 0},
    "Shell2": {"points": [], "faces": [], "visibility": [], "values": [], "children": []},
    "CadNode": {"origin": [0.0, 0.0, 0.0], "dir1": [0.0, 0.0, 0.0], "normal": [0.0, 0.0, 0.0],
                "dir2": [0.0, 0.0, 0.0], "width": 0.0, "depth": 0.0, "shape": 0},
    "Page": {"name": "", "scale1": 1.0, "scale2": 1.0},
    "UCS": {"matrix": IDENTITY},
}

FACET_SIZE = 104
MAX_COUNT = 999999
MAX_NESTING = 32


def text_units(text):
    return text.encode("utf-16-le", "surrogatepass")


# ---------------------------------------------------------------- writing

class Out:
    def __init__(self):
        self.data = bytearray()

    def pack(self, fmt, *values):
        self.data += struct.pack("<" + fmt, *values)

    def u8(self, v): self.pack("B", v)
    def u16(self, v): self.pack("H", v)
    def u32(self, v): self.pack("I", v & 0xFFFFFFFF)
    def i32(self, v): self.pack("i", v)
    def u64(self, v): self.pack("Q", v)
    def f32(self, v): self.pack("f", v)
    def f64(self, v): self.pack("d", v)

    def point(self, p):
        if len(p) != 3:
            raise ValueError("a point has three coordinates: %r" % (p,))
        for c in p:
            self.f64(c)

    def counted_text(self, text):
        units = text_units(text)
        self.u32(len(units) // 2)
        self.data += units + b"\0\0"


def member(record, kind, name):
    if name in record:
        return record[name]
    return PAYLOAD_DEFAULTS[kind][name]


def payload_bytes(record):
    kind = record["type"]
    if kind not in TYPES:
        raise ValueError("unknown record type %r" % kind)
    m = lambda name: member(record, kind, name)
    out = Out()
    if kind == "Polyline":
        out.u32(len(m("points")))
        for p in m("points"):
            out.point(p)
        out.u32(m("closed"))
    elif kind == "Shell":
        out.u32(len(m("facets")))
        for facet in m("facets"):
            points = facet["points"]
            if len(points) != 4:
                raise ValueError("a facet has four points")
            for p in points:
                out.point(p)
            out.u8(facet.get("valid", 3))
            out.data += bytes(7)
    elif kind == "EllipticalArc":
        for name in ("centreX", "centreY", "radius1", "radius2", "startAngle", "endAngle",
                     "axisAngle"):
            out.f64(m(name))
    elif kind == "Text":
        units = text_units(m("text"))
        out.point(m("position"))
        out.u32(len(units) // 2)
        out.i32(m("heightInt"))
        out.f64(m("rotation"))
        out.i32(m("hAlign"))
        out.i32(m("reserved"))
        out.data += units + b"\0\0"
        out.f64(m("height"))
        out.i32(m("vAlign"))
        out.f64(m("factor"))
    elif kind == "Colour":
        out.u32(m("colour"))
    elif kind == "CircularArc":
        for name in ("centre", "start", "middle", "end"):
            out.point(m(name))
        out.u32(m("flag"))
    elif kind == "Layer":
        out.counted_text(m("name"))
        out.u32(m("handle"))
    elif kind == "Font":
        out.counted_text(m("name"))
        data = bytes.fromhex(m("dataHex"))
        out.u64(len(data))
        out.data += data
    elif kind == "Spline":
        for name in ("degree", "rational", "closed", "periodic"):
            out.u32(m(name))
        out.u32(len(m("controlPoints")))
        for p in m("controlPoints"):
            out.point(p)
        for name in ("knots", "weights"):
            out.u32(len(m(name)))
            for v in m(name):
                out.f64(v)
        out.f64(m("controlTolerance"))
        out.f64(m("knotTolerance"))
        out.u32(m("invalid"))
    elif kind == "Shell2":
        out.u32(len(m("points")))
        for p in m("points"):
            out.point(p)
        for name in ("faces", "visibility"):
            out.u32(len(m(name)))
            for v in m(name):
                out.u32(v)
        out.u32(len(m("values")))
        for v in m("values"):
            out.u16(v)
        out.u32(len(m("children")))
        for child in m("children"):
            out.data += record_bytes(dict(child, type="Shell2"))
    elif kind == "CadNode":
        for name in ("origin", "dir1", "normal", "dir2"):
            out.point(m(name))
        out.f64(m("width"))
        out.f64(m("depth"))
        out.i32(m("shape"))
    elif kind == "Page":
        out.counted_text(m("name"))
        out.f32(m("scale1"))
        out.f32(m("scale2"))
    elif kind == "UCS":
        matrix = m("matrix")
        if len(matrix) != 16:
            raise ValueError("a matrix has 16 numbers")
        for v in matrix:
            out.f64(v)
    return bytes(out.data)


def header_fields(header, type_code):
    """The header fields after the header size, each as its bytes."""
    h = dict(HEADER_DEFAULTS, **header)
    linetype = text_units(h["linetype"])
    layer_name = text_units(h["layerName"])
    fields = []
    for fmt, value in (("I", type_code), ("i", h["layerHandle"]), ("I", h["trueColour"]),
                       ("i", h["lineWeight"])):
        fields.append(struct.pack("<" + fmt, value & 0xFFFFFFFF if fmt == "I" else value))
    fields.append(struct.pack("<i", len(linetype) // 2) + linetype + b"\0\0")
    fields.append(struct.pack("<I", h["colourIndex"] & 0xFFFFFFFF))
    fields.append(struct.pack("<i", len(layer_name) // 2) + layer_name + b"\0\0")
    fields.append(struct.pack("<i", h["pageIndex"]))
    return fields


def record_bytes(record):
    if "payloadHex" in record:
        type_code = record["typeCode"]
        payload = bytes.fromhex(record["payloadHex"])
    else:
        type_code = TYPES[record["type"]]
        payload = payload_bytes(record)
    payload += bytes.fromhex(record.get("extraPayloadHex", ""))
    if "truncatePayloadTo" in record:
        payload = payload[:record["truncatePayloadTo"]]

    fields = header_fields(record.get("header", {}), type_code)
    header_size = 8 + sum(len(f) for f in fields)
    header_size = record.get("headerSizeOverride", header_size)
    out = Out()
    out.u64(header_size)
    out.u64(len(payload))
    used = 8
    for field in fields:
        if used + len(field) > header_size:
            break
        out.data += field
        used += len(field)
    return bytes(out.data) + payload


def write_file(path, records):
    data = b"".join(record_bytes(r) for r in records)
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- reading

# Header bytes after the header-size field when both names are empty: the
# least any writer puts down. Shell2 children with less are refused, as each
# one costs a reader far more than the bytes it takes in the file.
SMALLEST_HEADER = 40 + 2 + 2


class Refused(Exception):
    """The file breaks the record layout, so none of it is trusted."""


def unpack_within(data, offset, limit, fmt):
    """Unpacks fmt at offset, refusing when it would pass limit; (values, next offset)."""
    fmt = "<" + fmt
    stop = offset + struct.calcsize(fmt)
    if stop > limit:
        raise Refused("%d bytes at offset %d run past the record's end at %d"
                      % (stop - offset, offset, limit))
    return struct.unpack_from(fmt, data, offset), stop


def parse_header(data, offset, limit):
    """The header at offset, read no further than limit; (record, payload offset).

    Fields are taken in order for as long as the bytes taken after the
    header-size field stay short of the header size, so an older, shorter
    header leaves the later fields at their defaults."""
    (header_size,), offset = unpack_within(data, offset, limit, "Q")
    (payload_size,), offset = unpack_within(data, offset, limit, "Q")
    taken = 8
    values = dict(HEADER_DEFAULTS, typeCode=0)
    for key, fmt in (("typeCode", "I"), ("layerHandle", "i"), ("trueColour", "I"),
                     ("lineWeight", "i"), ("linetype", None), ("colourIndex", "I"),
                     ("layerName", None), ("pageIndex", "i")):
        if taken >= header_size:
            break
        if fmt is not None:
            (values[key],), after = unpack_within(data, offset, limit, fmt)
        else:
            (length,), after = unpack_within(data, offset, limit, "i")
            units = max(length, 0) + 1
            if 2 * units > header_size - (taken + 4):
                raise Refused("the %s of %d characters at offset %d does not fit in a header "
                              "of %d bytes" % (key, length, offset, header_size))
            (name,), after = unpack_within(data, after, limit, "%ds2x" % (2 * (units - 1)))
            values[key] = name.decode("utf-16-le", "surrogatepass")
        taken += after - offset
        offset = after
    type_code = values.pop("typeCode")
    return ({"typeCode": type_code, "headerSize": header_size, "payloadSize": payload_size,
             "header": values}, offset)


class Fields:
    """One payload's bytes, given out as fields from the front.

    A field is handed out only when all of its bytes are still there. The
    first one that is not ends the payload for good: every later request
    answers None too, as bytes after a missing field belong to no field."""

    def __init__(self, blob):
        self.blob = blob
        self.offset = 0
        self.dry = False

    def take(self, fmt):
        """The values of fmt, or None once the payload has ended."""
        fmt = "<" + fmt
        size = struct.calcsize(fmt)
        if self.dry or len(self.blob) - self.offset < size:
            self.dry = True
            return None
        values = struct.unpack_from(fmt, self.blob, self.offset)
        self.offset += size
        return values

    def one(self, fmt):
        values = self.take(fmt)
        return None if values is None else values[0]

    def run(self, fmt, n):
        """n elements of fmt, all of them or none: a list of tuples, or None."""
        raw = self.one("%ds" % (n * struct.calcsize("<" + fmt)))
        return None if raw is None else list(struct.iter_unpack("<" + fmt, raw))

    def numbers(self, fmt, n):
        items = self.run(fmt, n)
        return None if items is None else [item[0] for item in items]

    def points(self, n):
        items = self.run("3d", n)
        return None if items is None else [list(item) for item in items]

    def point(self):
        values = self.take("3d")
        return None if values is None else list(values)

    def characters(self, n):
        """n UTF-16 units and their terminator, which is not kept."""
        raw = self.one("%ds2x" % (2 * n))
        return None if raw is None else raw.decode("utf-16-le", "surrogatepass")

    def named(self):
        """A u32 length, then that many characters and a terminator."""
        n = self.one("I")
        return None if n is None else self.characters(n)

    def leftover(self):
        return self.blob[self.offset:]


def checked_count(n):
    """A count as read: (usable count, whether it was within 1..MAX_COUNT)."""
    usable = n is not None and 1 <= n <= MAX_COUNT
    return (n if usable else 0), usable


def payload_polyline(f, depth):
    n, _ = checked_count(f.one("I"))
    return {"points": f.points(n), "closed": f.one("I")}


def payload_shell(f, depth):
    n, _ = checked_count(f.one("I"))
    raw = f.one("%ds" % (FACET_SIZE * n))
    if raw is None:
        return {"facets": None}
    return {"facets": [{"points": [list(v[i:i + 3]) for i in (0, 3, 6, 9)], "valid": v[12]}
                       for v in struct.iter_unpack("<12dB7x", raw)]}


def payload_elliptical_arc(f, depth):
    return {name: f.one("d") for name in ("centreX", "centreY", "radius1", "radius2",
                                          "startAngle", "endAngle", "axisAngle")}


def payload_text(f, depth):
    got = {"position": f.point()}
    length = f.one("I")
    got.update(heightInt=f.one("i"), rotation=f.one("d"), hAlign=f.one("i"),
               reserved=f.one("i"))
    got["text"] = f.characters(length or 0)
    got.update(height=f.one("d"), vAlign=f.one("i"), factor=f.one("d"))
    return got


def payload_colour(f, depth):
    return {"colour": f.one("I")}


def payload_circular_arc(f, depth):
    got = {name: f.point() for name in ("centre", "start", "middle", "end")}
    got["flag"] = f.one("I")
    return got


def payload_layer(f, depth):
    return {"name": f.named(), "handle": f.one("I")}


def payload_font(f, depth):
    got = {"name": f.named()}
    size = f.one("Q") or 0
    data = f.one("%ds" % (size if size <= MAX_COUNT else 0))
    got["dataHex"] = None if data is None else data.hex()
    return got


def payload_spline(f, depth):
    got = {name: f.one("I") for name in ("degree", "rational", "closed", "periodic")}
    all_counted = True
    for name, read in (("controlPoints", f.points),
                       ("knots", lambda n: f.numbers("d", n)),
                       ("weights", lambda n: f.numbers("d", n))):
        n, counted = checked_count(f.one("I"))
        all_counted = all_counted and counted
        got[name] = read(n)
    got.update(controlTolerance=f.one("d"), knotTolerance=f.one("d"), invalid=f.one("I"))
    # A count that was missing or out of range means a spline the reader
    # cannot trust, even when its own flag was never read.
    if not all_counted and not got["invalid"]:
        got["invalid"] = 1
    return got


def payload_shell2(f, depth):
    got = {"points": f.points(checked_count(f.one("I"))[0])}
    for name, fmt in (("faces", "I"), ("visibility", "I"), ("values", "H")):
        got[name] = f.numbers(fmt, checked_count(f.one("I"))[0])
    children = []
    for _ in range(checked_count(f.one("I"))[0]):
        if depth >= MAX_NESTING:
            raise Refused("Shell2 children nested deeper than %d levels" % MAX_NESTING)
        child, f.offset = parse_record(f.blob, f.offset, len(f.blob), depth + 1, child=True)
        children.append(child)
    got["children"] = children
    return got


def payload_cad_node(f, depth):
    got = {name: f.point() for name in ("origin", "dir1", "normal", "dir2")}
    got.update(width=f.one("d"), depth=f.one("d"), shape=f.one("i"))
    return got


def payload_page(f, depth):
    return {"name": f.named(), "scale1": f.one("f"), "scale2": f.one("f")}


def payload_ucs(f, depth):
    values = [f.one("d") for _ in range(16)]
    return {"matrix": [IDENTITY[i] if v is None else v for i, v in enumerate(values)]}


PAYLOAD_READERS = {
    "Polyline": payload_polyline,
    "Shell": payload_shell,
    "EllipticalArc": payload_elliptical_arc,
    "Text": payload_text,
    "Colour": payload_colour,
    "CircularArc": payload_circular_arc,
    "Layer": payload_layer,
    "Font": payload_font,
    "Spline": payload_spline,
    "Shell2": payload_shell2,
    "CadNode": payload_cad_node,
    "Page": payload_page,
    "UCS": payload_ucs,
}


def parse_record(data, offset, limit, depth=0, child=False):
    """The record at offset, which must end by limit; (record, offset after it).

    A child of a Shell2 record is a Shell2 record whatever its type code says."""
    record, offset = parse_header(data, offset, limit)
    if child and record["headerSize"] < SMALLEST_HEADER:
        raise Refused("a Shell2 child's header of %d bytes is shorter than the %d bytes "
                      "any writer makes" % (record["headerSize"], SMALLEST_HEADER))
    size = record["payloadSize"]
    if size > limit - offset:
        raise Refused("a payload of %d bytes at offset %d runs past the end at %d"
                      % (size, offset, limit))
    blob = data[offset:offset + size]
    kind = "Shell2" if child else NAMES.get(record["typeCode"])
    if kind is None:
        record["payloadHex"] = blob.hex()
        return record, offset + size
    fields = Fields(blob)
    got = PAYLOAD_READERS[kind](fields, depth)
    record["type"] = kind
    record.update({name: PAYLOAD_DEFAULTS[kind][name] if value is None else value
                   for name, value in got.items()})
    if fields.leftover():
        record["extraPayloadHex"] = fields.leftover().hex()
    return record, offset + size


def read_file(path):
    with open(path, "rb") as f:
        data = f.read()
    records = []
    offset = 0
    while offset < len(data):
        record, offset = parse_record(data, offset, len(data))
        records.append(record)
    return records


def main(argv):
    if len(argv) == 3 and argv[1] == "read":
        try:
            records = read_file(argv[2])
        except (OSError, Refused) as e:
            print("exchange_records: cannot read %s: %s" % (argv[2], e), file=sys.stderr)
            return 1
        json.dump(records, sys.stdout)
        sys.stdout.write("\n")
        return 0
    if len(argv) in (3, 4) and argv[1] == "write":
        try:
            if len(argv) == 4:
                with open(argv[3], encoding="utf-8") as f:
                    records = json.load(f)
            else:
                records = json.load(sys.stdin)
            write_file(argv[2], records)
        except (OSError, ValueError, KeyError, TypeError, struct.error) as e:
            print("exchange_records: cannot write %s: %s" % (argv[2], e), file=sys.stderr)
            return 1
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
