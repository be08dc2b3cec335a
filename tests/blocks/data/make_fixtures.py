#!/usr/bin/python3
"""Writes the block-tool fixtures beside this script (run: /usr/bin/python3 make_fixtures.py)."""
import os

import ezdxf

here = os.path.dirname(os.path.abspath(__file__))


def save(doc, name):
    doc.saveas(os.path.join(here, name))


# nested.dxf: OLD placed in model space and nested two levels deep
# (OLD in MID, MID in TOP); MID also holds an attribute definition tagged OLD.
doc = ezdxf.new("R2013")
old = doc.blocks.new("OLD")
old.add_circle((0, 0), 1)
new = doc.blocks.new("NEW")
new.add_lwpolyline([(-1, -1), (1, -1), (1, 1), (-1, 1)], close=True)
mid = doc.blocks.new("MID")
mid.add_blockref("OLD", (5, 0), dxfattribs={"rotation": 90})
mid.add_attdef("OLD", (0, -2), dxfattribs={"height": 0.5})
mid.add_line((0, 0), (5, 0))
top = doc.blocks.new("TOP")
top.add_blockref("MID", (0, 5))
top.add_blockref("NEW", (0, 10))
msp = doc.modelspace()
msp.add_blockref("OLD", (10, 0), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2})
msp.add_blockref("TOP", (50, 0))
msp.add_blockref("NEW", (80, 0))
msp.add_line((0, 0), (100, 0))
save(doc, "nested.dxf")

# part.dxf: the drawing to attach, with its own layer, text style and block.
doc = ezdxf.new("R2013")
doc.layers.add("WALLS", color=1)
doc.styles.add("NOTES", font="DejaVuSans.ttf")
bolt = doc.blocks.new("BOLT")
bolt.add_circle((0, 0), 0.25, dxfattribs={"layer": "WALLS"})
msp = doc.modelspace()
msp.add_line((0, 0), (4, 0), dxfattribs={"layer": "WALLS"})
msp.add_circle((2, 2), 1)
msp.add_text("PART", dxfattribs={"style": "NOTES", "height": 0.5, "insert": (0, 3)})
msp.add_blockref("BOLT", (1, 1))
doc.layout("Layout1").add_line((0, 0), (1, 1))  # paper space stays behind
save(doc, "part.dxf")

# NEW.dxf: a drawing whose name an ordinary block of nested.dxf has already.
doc = ezdxf.new("R2013")
doc.modelspace().add_line((0, 0), (1, 1))
save(doc, "NEW.dxf")

# loop.dxf: a drawing that attaches nested.dxf, so attaching it there closes
# a cycle of references.
doc = ezdxf.new("R2013")
doc.add_xref_def("nested.dxf", "nested")
doc.modelspace().add_blockref("nested", (0, 0))
save(doc, "loop.dxf")

# broken.dxf: not a drawing at all.
with open(os.path.join(here, "broken.dxf"), "w") as f:
    f.write("this is not a drawing\n")
