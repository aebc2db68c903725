"""Writes plant-room.dxf, the sample drawing the import is shown with.

A small plant room as another drawing program would hand it over: walls as a
bulged polyline, ducts on their own layer, grilles as a scaled block, two
duct connectors as "Conndef" blocks whose attributes give shape, width and
depth, a multi-line note with a TrueType style, a rendered dimension, an air
handling unit as a 3D solid and a second layout with a title. Regenerate with /usr/bin/python3 make_plant_room.py.
"""
import os
import re
import sys

import ezdxf
from ezdxf.render import forms

# ezdxf writes its CLASSES section from a set: a fixed hash seed, with fixed
# dates and GUIDs, gives the same bytes on every run.
if os.environ.get("PYTHONHASHSEED") != "0":
    os.execve(sys.executable, [sys.executable, *sys.argv], {**os.environ, "PYTHONHASHSEED": "0"})
ezdxf.options.write_fixed_meta_data_for_testing = True

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "modeller_data"))
from modeller_data_tools import binary_form_property, modeller_api  # noqa: E402

doc = ezdxf.new("R2018")
doc.layers.add("Walls", color=8)
doc.layers.add("Ducts", color=5)
doc.layers.add("Grilles", color=3)
doc.layers.add("Notes", color=2)
doc.layers.add("Plant", color=4)
notes = doc.styles.new("Notes", dxfattribs={"font": "DejaVuSans.ttf"})
notes.set_extended_font_data("DejaVu Sans")

grille = doc.blocks.new("Grille")
grille.add_lwpolyline([(0, 0), (0.6, 0), (0.6, 0.6), (0, 0.6)], close=True)
grille.add_circle((0.3, 0.3), 0.2)

connector = doc.blocks.new("Conndef")
connector.add_attdef("TYPE", (0, 0.5), dxfattribs={"height": 0.1})
connector.add_attdef("WIDTH", (0.5, 0), dxfattribs={"height": 0.1})
connector.add_attdef("DEPTH", (0, 0), dxfattribs={"height": 0.1})

msp = doc.modelspace()
msp.add_lwpolyline([(0, 0, 0), (8, 0, 0), (8, 5, 0.5), (0, 5, 0)], format="xyb", close=True,
                   dxfattribs={"layer": "Walls"})
msp.add_line((1, 2.5), (7, 2.5), dxfattribs={"layer": "Ducts"})
msp.add_line((7, 2.5), (7, 4.2), dxfattribs={"layer": "Ducts"})
msp.add_arc((7.5, 2.5), 0.5, 90, 180, dxfattribs={"layer": "Ducts"})
for x in (2.0, 4.5):
    msp.add_blockref("Grille", (x, 1.0), dxfattribs={"layer": "Grilles", "xscale": 1.5, "yscale": 1.0})
for position, rotation, shape, width, depth in (((1, 2.5), 0, "rectangular", "400", "250"),
                                                 ((7, 4.2), 90, "round", "315", "315")):
    reference = msp.add_blockref("Conndef", position, dxfattribs={"layer": "Ducts", "rotation": rotation})
    reference.add_auto_attribs({"TYPE": shape, "WIDTH": width, "DEPTH": depth})
msp.add_mtext("{\\fDejaVu Sans|b1;Supply} duct 400x250\\Pto be insulated",
              dxfattribs={"layer": "Notes", "style": "Notes", "char_height": 0.2,
                          "insert": (1, 4.5), "width": 4})
# The air handling unit, a 1.2 x 0.8 x 1.0 box standing in a corner.
tools = modeller_api()
unit = msp.add_3dsolid(dxfattribs={"layer": "Plant"})
box = forms.cube(center=False).scale(1.2, 0.8, 1.0).translate(6.4, 0.2, 0)
tools.export_dxf(unit, [tools.body_from_mesh(box)])
# Its data carries the time it was written and the entity a random id: both
# fixed, so the sample's bytes stay the same.
data = getattr(unit, binary_form_property())
setattr(unit, binary_form_property(),
        re.sub(rb"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}", b"Thu Jan  1 00:00:00 2026", data, count=1))
unit.dxf.uid = "{8C6D0D1E-2B7A-4C1F-9E55-3A1D2C4B5E60}"
dimension = msp.add_linear_dim(base=(0, -1), p1=(0, 0), p2=(8, 0), dxfattribs={"layer": "Notes"})
dimension.render()

sheet = doc.layouts.new("Sheet")
sheet.add_text("Plant room", dxfattribs={"height": 5, "insert": (20, 20)})

# Every layout names no plotter: the sample carries no printer set-up.
for layout in doc.layouts:
    layout.dxf_layout.dxf.plot_configuration_file = "none_device"
doc.saveas(os.path.join(HERE, "plant-room.dxf"))
