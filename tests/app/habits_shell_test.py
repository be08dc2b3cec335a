"""brisk shell habits at a real terminal (a pty): Tab completes command names
and keywords, Enter repeats the last command and says which, and the history
is kept between sessions in $XDG_STATE_HOME/brisk/history."""
import os
import pty
import select
import shutil
import sys
import tempfile
import time

brisk, example = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="brisk-habits-")
os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
CTRL_C, UP, TAB = b"\x03", b"\x1b[A", b"\t"


class Shell:
    def __init__(self, drawing):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(brisk, [brisk, "shell", drawing])
        self.transcript = b""

    def read_until(self, text, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if text.encode() in self.transcript:
                return
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if r:
                try:
                    self.transcript += os.read(self.fd, 65536)
                except OSError:
                    break
        raise SystemExit(
            f"did not see {text!r}; transcript:\n{self.transcript.decode(errors='replace')}")

    def keys(self, data):
        self.transcript = b""
        os.write(self.fd, data)

    def exits_normally(self, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
                return
            try:
                r, _, _ = select.select([self.fd], [], [], 0.1)
                if r:
                    self.transcript += os.read(self.fd, 65536)
            except OSError:
                time.sleep(0.1)
        raise SystemExit("the shell did not end")


drawing = os.path.join(work, "plan.dxf")
shutil.copy(example, drawing)

sh = Shell(drawing)
sh.read_until("Command: ")
# A command name completed by Tab, in the case it was typed in.
sh.keys(b"lin" + TAB)
sh.read_until("line ")
sh.keys(b"\r")
sh.read_until("Specify first point: ")
sh.keys(b"0,0\r")
sh.read_until("Specify next point or [Undo]: ")
# A keyword of the prompt's list.
sh.keys(b"u" + TAB)
sh.read_until("Undo ")
sh.keys(b"\r")
sh.read_until("All segments already undone.")
sh.keys(CTRL_C)
sh.read_until("Command: ")
# Names with a dash complete too.
sh.keys(b"-LAY" + TAB)
sh.read_until("-LAYER ")
sh.keys(CTRL_C)
sh.read_until("Command: ")
# Enter repeats LINE and echoes its name.
sh.keys(b"\r")
sh.read_until("Specify first point: ")
assert b"LINE" in sh.transcript, sh.transcript
sh.keys(CTRL_C)
sh.read_until("Command: ")
sh.keys(b"help line\r")
sh.read_until("Options: Close, Undo")
sh.read_until("Command: ")
sh.keys(b"quit\r")
sh.exits_normally()

history = os.path.join(work, "state", "brisk", "history")
with open(history) as f:
    kept = f.read()
assert "help line" in kept and "0,0" in kept, kept

# The next session starts with that history: Up brings back the last line.
sh = Shell(drawing)
sh.read_until("Command: ")
sh.keys(UP)
sh.read_until("quit")
sh.keys(b"\r")
sh.exits_normally()
print("ok")
