#!/usr/bin/python3
"""Makes one small drawing per DXF version with ezdxf, an independent
writer, into the folder given: lines, circles, a block with an attribute,
an old-style polyline, texts in and outside the code page, XDATA."""
import os
import sys

import ezdxf

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for version in ("R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"):
    doc = ezdxf.new(version)
    doc.appids.add("BRISKTEST")
    doc.layers.add("Walls", color=1)
    block = doc.blocks.new("DOOR")
    block.add_line((0, 0), (1, 0))
    block.add_attdef("NUMBER", (0, 0.5), dxfattribs={"height": 0.25})
    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 5), dxfattribs={"layer": "Walls"})
    msp.add_circle((2, 2), 1.5)
    msp.add_text("Caf\u00e9 \u0416", dxfattribs={"height": 0.5}).set_xdata(
        "BRISKTEST", [(1000, "note"), (1040, 2.5), (1070, 3)])
    msp.add_blockref("DOOR", (5, 5)).add_attrib("NUMBER", "D7", (5, 5.5))
    msp.add_polyline2d([(0, 0), (4, 0), (4, 3)], close=True)
    if version != "R12":
        msp.add_lwpolyline([(0, 0, 0, 0, 0.5), (3, 0), (3, 3)])
        msp.add_mtext("two\\Plines")
    doc.saveas(os.path.join(out, f"ezdxf_{version}.dxf"))
