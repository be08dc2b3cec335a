"""The brisk(1) man page and the bash and zsh completion agree with what
`brisk COMMAND --help` prints: every subcommand and option is documented and
completed, the page renders without warnings, and completion offers the
right file names."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

brisk, manpage, completion_dir = sys.argv[1], sys.argv[2], sys.argv[3]
bash_completion = os.path.join(completion_dir, "brisk.bash")
zsh_completion = os.path.join(completion_dir, "_brisk")


def output(*args):
    p = subprocess.run([brisk, *args], capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, (args, p.stderr)
    return p.stdout


OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
commands = re.findall(r"^  brisk (\w+)", output("--help"), re.M)
assert set(commands) == {"info", "run", "batch", "shell", "render", "serve"}, commands
options = {c: set(OPTION.findall(output(c, "--help"))) for c in commands}
for c in commands:
    assert "--help" in options[c] and len(options[c]) > 2, (c, options[c])

# The page mentions every subcommand and option, and the exit statuses.
with open(manpage, encoding="utf-8") as f:
    roff = f.read()
text = roff.replace("\\-", "-")
sections = re.split(r"^\.SS ", text, flags=re.M)
for c in commands:
    section = next((s for s in sections if s.startswith("brisk " + c + "\n")), None)
    assert section is not None, f"no section for brisk {c}"
    section = section.split("\n.SH ")[0]
    missing = sorted(o for o in options[c] if not re.search(rf"(?<![\w-]){o}(?![\w-])", section))
    assert not missing, (c, missing)
exit_status = text.split(".SH EXIT STATUS\n")[1].split("\n.SH ")[0]
for code in ("0", "1", "2"):
    assert f".B {code}\n" in exit_status, exit_status
for flag in ("--version", "-V"):
    assert flag in text, flag

# It renders without a warning, wherever a formatter is installed.
renderers = []
if shutil.which("groff"):
    renderers.append(["groff", "-man", "-Tutf8", "-ww", "-z", manpage])
if shutil.which("nroff"):
    renderers.append(["nroff", "-man", "-ww", manpage])
if shutil.which("man"):
    renderers.append(["man", "--warnings", "-l", manpage])
for command in renderers:
    p = subprocess.run(command, capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
    assert p.returncode == 0 and not p.stderr.strip(), (command, p.stderr)
    if command[0] == "man":
        assert "EXIT STATUS" in p.stdout and "brisk render" in p.stdout, p.stdout

# zsh completion names every option too (and parses, where zsh is found).
with open(zsh_completion, encoding="utf-8") as f:
    zsh = f.read()
for c in commands:
    assert re.search(rf"^\s+{c}\)$", zsh, re.M), c
    block = zsh.split(f"        {c})\n")[1].split(";;")[0]
    missing = sorted(o for o in options[c] if o not in block and o not in ("--help", "-h"))
    assert not missing, ("zsh", c, missing)
if shutil.which("zsh"):
    p = subprocess.run(["zsh", "-n", zsh_completion], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr

# bash completion, driven as bash drives it.
work = tempfile.mkdtemp(prefix="brisk-completion-")
for name in ("plan.dxf", "PLAN2.DXF", "clean.scr", "notes.txt", "out.png", "out.svg"):
    open(os.path.join(work, name), "w").close()
os.mkdir(os.path.join(work, "sub"))


def complete(line):
    """What Tab offers after `line` (its last word, possibly empty, is completed)."""
    words = line.split(" ")
    script = (f"source {bash_completion!r}\n"
              "COMP_WORDS=(" + " ".join(f"'{w}'" for w in words) + ")\n"
              f"COMP_CWORD={len(words) - 1}\n"
              f"COMP_LINE='{line}'\nCOMP_POINT=${{#COMP_LINE}}\n"
              "_brisk\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")
    p = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], capture_output=True,
                       text=True, cwd=work, timeout=60)
    assert p.returncode == 0, (line, p.stderr)
    return set(filter(None, p.stdout.split("\n")))


p = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                    f"source {bash_completion!r}; complete -p brisk"],
                   capture_output=True, text=True, timeout=60)
assert p.stdout.strip() == "complete -F _brisk brisk", (p.stdout, p.stderr)

assert set(commands) <= complete("brisk "), complete("brisk ")
assert complete("brisk r") == {"run", "render"}
assert {"--help", "--version", "-V"} <= complete("brisk -")
for c in commands:
    assert complete(f"brisk {c} -") >= options[c], (c, options[c] - complete(f"brisk {c} -"))

cases = [
    ("brisk info ", {"plan.dxf", "PLAN2.DXF", "sub"}),
    ("brisk run plan.dxf --script ", {"clean.scr", "sub"}),
    ("brisk run plan.dxf --script c", {"clean.scr"}),
    ("brisk run plan.dxf --script clean.scr --output ", {"plan.dxf", "PLAN2.DXF", "sub"}),
    ("brisk render ", {"plan.dxf", "PLAN2.DXF", "sub"}),
    ("brisk render plan.dxf ", {"out.png", "out.svg", "sub"}),
    ("brisk render --dpi 96 plan.dxf ", {"out.png", "out.svg", "sub"}),
    ("brisk render plan.dxf --background ", {"white", "black"}),
    ("brisk render plan.dxf out.png --lineweights ", {"on", "off"}),
    ("brisk batch --script clean.scr --output-dir ", {"sub"}),
    ("brisk batch --script clean.scr --output-dir sub ", {"plan.dxf", "PLAN2.DXF", "sub"}),
    ("brisk shell --preview ", {"out.png", "sub"}),
    ("brisk shell --preview-size ", set()),
]
for line, expected in cases:
    got = complete(line)
    assert got == expected, (line, got, expected)
shutil.rmtree(work)
print("ok")
