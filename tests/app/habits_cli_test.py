"""The brisk command line's habits: --version and -V, every subcommand's
--help, brisk info's entity listing and JSON, and the preview drawing the view
ZOOM and PAN set at the size --preview-size asks for."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

brisk, example = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="brisk-cli-habits-")
env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"),
           XDG_CONFIG_HOME=os.path.join(work, "config"))


def run(*args, stdin=None):
    return subprocess.run([brisk, *args], input=stdin, capture_output=True, text=True,
                          env=env, timeout=60)


for flag in ("--version", "-V"):
    p = run(flag)
    assert p.returncode == 0 and p.stdout.startswith("brisk "), (flag, p)

for command in ("info", "run", "batch", "shell", "render"):
    for flag in ("--help", "-h"):
        p = run(command, flag)
        assert p.returncode == 0, (command, flag, p.stderr)
        assert p.stdout.startswith("usage:\n  brisk " + command + " "), (command, p.stdout)

drawing = os.path.join(work, "plan.dxf")
shutil.copy(example, drawing)
info = run("info", drawing, "--entities")
assert info.returncode == 0, info.stderr
assert "Entities:\n" in info.stdout, info.stdout
data = json.loads(run("info", drawing, "--json", "--entities").stdout)
lines = [e for e in data["entities"] if e["type"] == "LINE"]
assert lines and all(set(e) >= {"handle", "type", "layer", "space", "position"} for e in lines)
assert data["entity_count"] == len(data["entities"]), data
first = lines[0]
assert f"  #{first['handle']} " in info.stdout, (first, info.stdout)
assert "entities" not in json.loads(run("info", drawing, "--json").stdout)

# One entity is "1 entity".
one = os.path.join(work, "one.dxf")
p = run("run", drawing, "--script", "-", "--output", one,
        stdin="ERASE\nALL\n\nLINE\n0,0\n1,1\n\n")
assert p.returncode == 0, p.stderr
summary = run("info", one).stdout
assert "Model space: 1 entity\n" in summary, summary

# The preview shows the view ZOOM chose, at the size asked for.
def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24])


preview = os.path.join(work, "preview.png")
script = "ZOOM\nW\n0,0\n400,300\nSETVAR\nVIEWSIZE\n\nSETVAR\nSCREENSIZE\n\nZOOM\nC\n1000,1000\n50\n" \
         "SETVAR\nVIEWCTR\n\nPAN\n0,0\n10,0\nSETVAR\nVIEWCTR\n\nZOOM\nP\nZOOM\n2x\nSETVAR\nVIEWSIZE\n\nQUIT\n"
p = subprocess.run([brisk, "shell", drawing, "--preview", preview, "--preview-size", "400x300"],
                   input=script, capture_output=True, text=True, env=env, timeout=60)
assert p.returncode == 0, p.stderr
assert png_size(preview) == (400, 300), png_size(preview)
out = p.stdout
assert "Enter new value for VIEWSIZE <300>" in out, out
assert "Enter new value for SCREENSIZE <400,300>" in out, out
assert "Enter new value for VIEWCTR <1000,1000,0>" in out, out
assert "Enter new value for VIEWCTR <990,1000,0>" in out, out
assert "Enter new value for VIEWSIZE <25>" in out, out  # back to 50 high, then twice as near
p = run("shell", drawing, "--preview", preview, "--preview-size", "400by300")
assert p.returncode != 0 and "--preview-size" in p.stderr, p
print("ok")
