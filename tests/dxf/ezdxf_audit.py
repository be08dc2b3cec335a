#!/usr/bin/python3
"""Audits DXF files with ezdxf, an independent reader. Arguments are files
or folders (every .dxf inside), or --manifest FILE whose lines are
"ORIGINAL<tab>SAVED": the saved file is audited only when its original
passes, so faults that came with the original are not counted. Prints each
file whose audit finds errors and exits 1 if there was any; exits 77 when
ezdxf is not installed."""
import multiprocessing
import os
import sys

try:
    import ezdxf
except ImportError:
    sys.exit(77)


def audit(path):
    try:
        doc = ezdxf.readfile(path)
        auditor = doc.audit()
    except Exception as e:  # a file ezdxf cannot even read
        return f"{path}: {type(e).__name__}: {e}"
    if not auditor.has_errors:
        return None
    lines = [f"{path}:"] + [f"  {e.code}: {e.message}" for e in auditor.errors[:10]]
    return "\n".join(lines)


def audit_pair(pair):
    original, saved = pair
    if audit(original):
        return None, original
    return audit(saved), None


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--manifest":
        with open(sys.argv[2]) as f:
            pairs = [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]
        with multiprocessing.Pool() as pool:
            results = pool.map(audit_pair, pairs, chunksize=8)
        errors = [r for r, _ in results if r]
        skipped = [s for _, s in results if s]
        for r in errors:
            print(r)
        print(f"ezdxf audit: {len(pairs)} files, {len(skipped)} skipped because ezdxf finds "
              f"errors in the original, {len(errors)} with errors")
        return 1 if errors else 0
    paths = []
    for arg in sys.argv[1:]:
        if os.path.isdir(arg):
            paths += sorted(os.path.join(arg, n) for n in os.listdir(arg)
                            if n.lower().endswith(".dxf"))
        else:
            paths.append(arg)
    with multiprocessing.Pool() as pool:
        results = [r for r in pool.map(audit, paths, chunksize=8) if r]
    for r in results:
        print(r)
    print(f"ezdxf audit: {len(paths)} files, {len(results)} with errors")
    return 1 if results else 0


if __name__ == "__main__":
    sys.exit(main())
