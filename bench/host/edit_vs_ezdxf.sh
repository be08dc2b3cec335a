#!/bin/sh
# TCASE and TCOUNT on a drawing of COUNT texts, through `brisk run` with the
# real module, beside ezdxf doing the same work in place in Python
# (ezdxf_edit.py), in one run. Brisk's edit is its run with the command less
# its run with an empty script (the load and start-up); ezdxf times its loop
# itself. Each figure is the median of RUNS; peak memory is the largest
# resident size of the whole process (/usr/bin/time), load included.
#
#   bench/host/edit_vs_ezdxf.sh [BRISK] [COUNT] [RUNS]   (build/bin/brisk, 80000, 5)
set -eu
brisk=${1:-build/bin/brisk}
count=${2:-80000}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
$python -c 'import ezdxf' 2>/dev/null || { echo "ezdxf is not installed (python3-ezdxf)"; exit 1; }
[ -x "$brisk" ] || { echo "no brisk at $brisk"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brisk-edit-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The drawing: COUNT texts in rows, written by ezdxf so that both read a
# file of the peer's making.
$python - "$work/texts.dxf" "$count" <<'PY'
import sys
import ezdxf
doc = ezdxf.new("R2000")
msp = doc.modelspace()
for i in range(int(sys.argv[2])):
    msp.add_text("room %d" % i, dxfattribs={"height": 2.5, "layer": "Text",
                                            "insert": ((i % 1000) * 30.0, (i // 1000) * 5.0)})
doc.saveas(sys.argv[1])
PY

: > "$work/load.scr"
printf 'tcase\nALL\n\ncheck UPPERCASE\nclick OK\n' > "$work/tcase.scr"
printf 'tcount\nALL\n\nX\nAscending\n1\n1\nPrefix\n' > "$work/tcount.scr"

# median SECONDS... -> the middle one
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# brisk_run SCRIPT -> "seconds peak_kb" of the median run
brisk_run() {
    times="" peaks=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s.%N)
        /usr/bin/time -f %M -o "$work/peak" "$brisk" run "$work/texts.dxf" --script "$1" \
            > "$work/out" 2>&1 || { echo "brisk failed:"; cat "$work/out"; exit 1; }
        end=$(date +%s.%N)
        times="$times $(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')"
        peaks="$peaks $(cat "$work/peak")"
        i=$((i + 1))
    done
    echo "$(median $times) $(median $peaks)"
}

# ezdxf_run WORK -> "edit_seconds peak_kb load_seconds" of the median run
ezdxf_run() {
    edits="" loads="" peaks=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f %M -o "$work/peak" $python "$here/ezdxf_edit.py" "$work/texts.dxf" "$1" \
            > "$work/out" 2>&1 || { echo "ezdxf failed:"; cat "$work/out"; exit 1; }
        loads="$loads $(awk '{ print $2 }' "$work/out")"
        edits="$edits $(awk '{ print $4 }' "$work/out")"
        peaks="$peaks $(cat "$work/peak")"
        i=$((i + 1))
    done
    echo "$(median $edits) $(median $peaks) $(median $loads)"
}

set -- $(brisk_run "$work/load.scr")
b_load=$1 b_load_peak=$2
set -- $(ezdxf_run load)
e_load_peak=$2 e_load=$3
size=$(wc -c < "$work/texts.dxf")
echo "$count texts, $(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1e6 }') MB; median of $runs runs"
printf '%-8s %12s %12s %8s %14s %14s\n' edit "brisk s" "ezdxf s" ratio "brisk peak MB" "ezdxf peak MB"
printf '%-8s %12.3f %12.3f %8s %14.1f %14.1f\n' "(load)" "$b_load" "$e_load" \
    "$(awk -v b="$b_load" -v e="$e_load" 'BEGIN { printf "%.2f", b / e }')" \
    "$(awk -v k="$b_load_peak" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$e_load_peak" 'BEGIN { print k / 1024 }')"
for command in tcase tcount; do
    set -- $(brisk_run "$work/$command.scr")
    b_total=$1 b_peak=$2
    set -- $(ezdxf_run "$command")
    e_edit=$1 e_peak=$2
    b_edit=$(awk -v t="$b_total" -v l="$b_load" 'BEGIN { print t - l }')
    printf '%-8s %12.3f %12.3f %8s %14.1f %14.1f\n' "$command" "$b_edit" "$e_edit" \
        "$(awk -v b="$b_edit" -v e="$e_edit" 'BEGIN { printf "%.2f", b / e }')" \
        "$(awk -v k="$b_peak" 'BEGIN { print k / 1024 }')" \
        "$(awk -v k="$e_peak" 'BEGIN { print k / 1024 }')"
done
echo "ratio: brisk's edit time over ezdxf's (below 1: brisk is faster)"
