#!/usr/bin/python3
"""Writes the benchmark drawing: an R2000 DXF of 200,000 lines, 20,000 arcs,
20,000 circles and 20,000 texts (about 43 MB), laid out the way CAD programs
write such files. Same output for the same seed."""
import random
import sys

out_path = sys.argv[1] if len(sys.argv) > 1 else "bench.dxf"
rnd = random.Random(2024)
parts = []
w = parts.append
handle = 0x100


def g(code, value):
    w(f"{code:>3}\n{value}\n")


def num(v):
    s = f"{v:.11f}".rstrip("0")
    return s + "0" if s.endswith(".") else s


def next_handle():
    global handle
    handle += 1
    return f"{handle:X}"


MODEL_REC, PAPER_REC = "1F", "1B"
LAYERS = ["0", "Walls", "Doors", "Windows", "Furniture", "Dimensions", "Text", "Grid"]

g(999, "Brisk benchmark drawing")
g(0, "SECTION"); g(2, "HEADER")
g(9, "$ACADVER"); g(1, "AC1015")
g(9, "$ACADMAINTVER"); g(70, 6)
g(9, "$DWGCODEPAGE"); g(3, "ANSI_1252")
g(9, "$INSBASE"); g(10, "0.0"); g(20, "0.0"); g(30, "0.0")
g(9, "$EXTMIN"); g(10, "0.0"); g(20, "0.0"); g(30, "0.0")
g(9, "$EXTMAX"); g(10, "10000.0"); g(20, "10000.0"); g(30, "0.0")
g(9, "$CLAYER"); g(8, "0")
g(9, "$TEXTSTYLE"); g(7, "Standard")
g(9, "$HANDSEED"); g(5, "FFFFFF")
g(0, "ENDSEC")
g(0, "SECTION"); g(2, "CLASSES"); g(0, "ENDSEC")
g(0, "SECTION"); g(2, "TABLES")


def table(name, handle_, records):
    g(0, "TABLE"); g(2, name); g(5, handle_); g(330, "0"); g(100, "AcDbSymbolTable")
    g(70, len(records))
    for rec in records:
        rec()
    g(0, "ENDTAB")


def simple(type_, owner, subclass, name, extra):
    def rec():
        g(0, type_); g(5, next_handle()); g(330, owner)
        g(100, "AcDbSymbolTableRecord"); g(100, subclass); g(2, name); g(70, 0)
        for code, value in extra:
            g(code, value)
    return rec


table("VPORT", "8", [simple("VPORT", "8", "AcDbViewportTableRecord", "*Active",
                            [(10, "0.0"), (20, "0.0"), (11, "1.0"), (21, "1.0"), (12, "5000.0"),
                             (22, "5000.0"), (40, "10000.0"), (41, "1.5")])])
table("LTYPE", "5", [simple("LTYPE", "5", "AcDbLinetypeTableRecord", n,
                            [(3, ""), (72, 65), (73, 0), (40, "0.0")])
                     for n in ("ByBlock", "ByLayer", "Continuous")])
table("LAYER", "2", [simple("LAYER", "2", "AcDbLayerTableRecord", n,
                            [(62, i + 1), (6, "Continuous")]) for i, n in enumerate(LAYERS)])
table("STYLE", "3", [simple("STYLE", "3", "AcDbTextStyleTableRecord", "Standard",
                            [(40, "0.0"), (41, "1.0"), (50, "0.0"), (71, 0), (42, "2.5"),
                             (3, "txt"), (4, "")])])
table("VIEW", "6", [])
table("UCS", "7", [])
table("APPID", "9", [simple("APPID", "9", "AcDbRegAppTableRecord", "ACAD", [])])
table("DIMSTYLE", "A", [])


def block_record(h, name):
    def rec():
        g(0, "BLOCK_RECORD"); g(5, h); g(330, "1")
        g(100, "AcDbSymbolTableRecord"); g(100, "AcDbBlockTableRecord"); g(2, name)
    return rec


table("BLOCK_RECORD", "1", [block_record(MODEL_REC, "*Model_Space"),
                            block_record(PAPER_REC, "*Paper_Space")])
g(0, "ENDSEC")
g(0, "SECTION"); g(2, "BLOCKS")
for rec, name, paper in ((MODEL_REC, "*Model_Space", False), (PAPER_REC, "*Paper_Space", True)):
    g(0, "BLOCK"); g(5, next_handle()); g(330, rec); g(100, "AcDbEntity")
    if paper:
        g(67, 1)
    g(8, "0"); g(100, "AcDbBlockBegin"); g(2, name); g(70, 0)
    g(10, "0.0"); g(20, "0.0"); g(30, "0.0"); g(3, name); g(1, "")
    g(0, "ENDBLK"); g(5, next_handle()); g(330, rec); g(100, "AcDbEntity")
    if paper:
        g(67, 1)
    g(8, "0"); g(100, "AcDbBlockEnd")
g(0, "ENDSEC")

g(0, "SECTION"); g(2, "ENTITIES")


def head(type_, layer):
    g(0, type_); g(5, next_handle()); g(330, MODEL_REC); g(100, "AcDbEntity"); g(8, layer)


def xy():
    return num(rnd.uniform(0, 10000)), num(rnd.uniform(0, 10000))


kinds = ["LINE"] * 200000 + ["ARC"] * 20000 + ["CIRCLE"] * 20000 + ["TEXT"] * 20000
rnd.shuffle(kinds)
for kind in kinds:
    layer = rnd.choice(LAYERS)
    x, y = xy()
    if kind == "LINE":
        head("LINE", layer); g(100, "AcDbLine")
        x2, y2 = xy()
        g(10, x); g(20, y); g(30, "0.0"); g(11, x2); g(21, y2); g(31, "0.0")
    elif kind in ("ARC", "CIRCLE"):
        head(kind, layer); g(100, "AcDbCircle")
        g(10, x); g(20, y); g(30, "0.0"); g(40, num(rnd.uniform(1, 500)))
        if kind == "ARC":
            g(100, "AcDbArc"); g(50, num(rnd.uniform(0, 360))); g(51, num(rnd.uniform(0, 360)))
    else:
        head("TEXT", layer); g(100, "AcDbText")
        g(10, x); g(20, y); g(30, "0.0"); g(40, num(rnd.uniform(1, 10)))
        g(1, f"Room {rnd.randint(1, 999)} - {rnd.choice(['office', 'store', 'hall', 'lab'])}")
        g(50, num(rnd.choice([0, 0, 0, 90, 45]))); g(100, "AcDbText")
g(0, "ENDSEC")

g(0, "SECTION"); g(2, "OBJECTS")
g(0, "DICTIONARY"); g(5, "C"); g(330, "0"); g(100, "AcDbDictionary"); g(281, 1)
g(3, "ACAD_GROUP"); g(350, "D")
g(0, "DICTIONARY"); g(5, "D"); g(102, "{ACAD_REACTORS"); g(330, "C"); g(102, "}")
g(330, "C"); g(100, "AcDbDictionary"); g(281, 1)
g(0, "ENDSEC")
g(0, "EOF")

with open(out_path, "w", newline="\n") as f:
    f.write("".join(parts))
