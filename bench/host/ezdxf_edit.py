#!/usr/bin/python3
"""The peer's side of edit_vs_ezdxf.sh: ezdxf loads a drawing and does
TCASE's or TCOUNT's work on every TEXT in place, in plain Python.

    ezdxf_edit.py DRAWING {load|tcase|tcount}

load: only loads. tcase: every TEXT's string to upper case. tcount: walks
the texts in x order, counting them into a total, and puts the number in
front of each string, as TCOUNT with Prefix does. Prints the seconds the
load and the edit took, each on its own.
"""
import sys
import time

import ezdxf


def tcase(msp):
    for text in msp.query("TEXT"):
        text.dxf.text = text.dxf.text.upper()


def tcount(msp):
    texts = sorted(msp.query("TEXT"), key=lambda t: t.dxf.insert[0])
    total = 0
    for text in texts:
        total += 1
        text.dxf.text = "%d %s" % (total, text.dxf.text)
    return total


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("load", "tcase", "tcount"):
        sys.exit("usage: ezdxf_edit.py DRAWING {load|tcase|tcount}")
    start = time.perf_counter()
    doc = ezdxf.readfile(sys.argv[1])
    loaded = time.perf_counter()
    msp = doc.modelspace()
    if sys.argv[2] == "tcase":
        tcase(msp)
    elif sys.argv[2] == "tcount":
        tcount(msp)
    done = time.perf_counter()
    print("load %.3f edit %.3f" % (loaded - start, done - loaded))


if __name__ == "__main__":
    main()
