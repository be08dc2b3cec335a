# Writes all_types.dxf: one entity of every type the host's editing commands
# handle, in model space, for the command tests. Run with Debian's
# python3-ezdxf: /usr/bin/python3 make_all_types.py
import ezdxf
from ezdxf.math import Vec3

doc = ezdxf.new("R2018", setup=True)
msp = doc.modelspace()

msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "lines", "color": 1})
msp.add_arc((20, 0), 5, 30, 120)
msp.add_arc((20, 20, 3), 2, 10, 80, dxfattribs={"extrusion": (0, 0, -1)})
msp.add_circle((40, 0), 3, dxfattribs={"thickness": 2})
msp.add_ellipse((60, 0), major_axis=(4, 2, 0), ratio=0.5, start_param=0.3, end_param=2.5)
msp.add_lwpolyline([(0, 30, 0.5, 0.5, 0), (10, 30, 0, 0, 0.5), (10, 40, 0, 0, 0), (0, 40, 0, 0, -1)],
                   format="xyseb", close=True, dxfattribs={"elevation": 1.5})
msp.add_polyline2d([(20, 30), (30, 30), (30, 40)], dxfattribs={"closed": True}).vertices[0].dxf.bulge = 0.4
msp.add_polyline3d([(40, 30, 0), (50, 30, 5), (50, 40, 10)])
msp.add_spline([(60, 30), (65, 35), (70, 30), (75, 38)])
msp.add_point((80, 0))
msp.add_text("Single line", dxfattribs={"height": 2.5, "rotation": 15}).set_placement(
    (0, 60), align=ezdxf.enums.TextEntityAlignment.MIDDLE_CENTER)
msp.add_mtext("Paragraph\\Ptext", dxfattribs={"char_height": 2, "insert": (20, 60), "width": 30})
msp.add_attdef("TAG", (40, 60), dxfattribs={"height": 2, "prompt": "Value"})

blk = doc.blocks.new("PART", base_point=(1, 1))
blk.add_line((0, 0), (4, 0))
blk.add_arc((2, 2), 2, 0, 180)
blk.add_circle((2, 2), 1)
blk.add_attdef("NAME", (0, -2), dxfattribs={"height": 1})
inner = doc.blocks.new("INNER")
inner.add_lwpolyline([(0, 0), (1, 0), (1, 1)])
blk.add_blockref("INNER", (5, 5), dxfattribs={"rotation": 30})

ref = msp.add_blockref("PART", (60, 60), dxfattribs={"rotation": 45, "xscale": 2, "yscale": 2})
ref.add_attrib("NAME", "bolt", (60, 57), dxfattribs={"height": 2})

hatch = msp.add_hatch(color=3)
hatch.paths.add_polyline_path([(0, 80), (10, 80), (10, 90), (0, 90)], is_closed=True)
edges = hatch.paths.add_edge_path()
edges.add_line((20, 80), (30, 80))
edges.add_arc((30, 85), 5, -90, 90)
edges.add_line((30, 90), (20, 90))
edges.add_ellipse((20, 85), (0, 5), 0.4, 90, 270)
hatch.set_pattern_fill("ANSI31", scale=0.5, angle=10)

dim = msp.add_linear_dim(base=(40, 95), p1=(40, 80), p2=(55, 80), dimstyle="EZDXF")
dim.render()

img_def = doc.add_image_def(filename="photo.png", size_in_pixel=(64, 32))
msp.add_image(img_def, insert=(70, 80), size_in_units=(8, 4), rotation=0)

doc.saveas("all_types.dxf")
