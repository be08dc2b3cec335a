"""brisk shell at a real terminal (a pty): TCASE with its dialog form, U, Esc."""
import os
import pty
import select
import shutil
import sys
import tempfile
import time

brisk, example = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="brisk-shell-")
drawing = os.path.join(work, "plan.dxf")
shutil.copy(example, drawing)

pid, fd = pty.fork()
if pid == 0:
    os.execv(brisk, [brisk, "shell", drawing])

transcript = b""


def read_until(text, timeout=10):
    global transcript
    end = time.time() + timeout
    while time.time() < end:
        if text.encode() in transcript:
            return
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            try:
                transcript += os.read(fd, 65536)
            except OSError:
                break
    raise SystemExit(f"did not see {text!r}; transcript:\n{transcript.decode(errors='replace')}")


def send(line):
    global transcript
    transcript = b""
    os.write(fd, line.encode() + b"\r")


read_until("Command: ")
send("tcase")
read_until("Select objects: ")
send("ALL")
read_until("Select objects: ")
send("")
read_until("Dialog> ")
assert b"Title Case" in transcript, transcript
send("check 60820")
read_until("Dialog> ")
send("click OK")
read_until("Command: ")
send("qsave")
read_until("Command: ")
with open(drawing) as f:
    assert "LIVING ROOM" in f.read(), "TCASE did not change the texts"
send("u")
read_until("Command: ")
send("line")
read_until("first point")
os.write(fd, b"\x03")  # Ctrl-C is Esc
read_until("Command: ")
send("quit")
_, status = os.waitpid(pid, 0)
assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
print("shell test passed")
