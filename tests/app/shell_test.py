"""brisk shell at a real terminal (a pty): TCASE with its dialog form, U, Esc,
key sequences, the end of the input and leaving with unsaved changes."""
import atexit
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time

brisk, example = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="brisk-shell-")
atexit.register(shutil.rmtree, work, True)

CTRL_C, CTRL_D, ESC = b"\x03", b"\x04", b"\x1b"
UP = b"\x1b[A"


def fresh_drawing(name="plan.dxf"):
    path = os.path.join(work, name)
    shutil.copy(example, path)
    return path


class Shell:
    """One brisk shell on its own pty."""

    def __init__(self, drawing):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # Ctrl-S reaches the program, as with `stty -ixon`.
            attrs = termios.tcgetattr(0)
            attrs[0] &= ~termios.IXON
            termios.tcsetattr(0, termios.TCSANOW, attrs)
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

    def send(self, line):
        self.keys(line.encode() + b"\r")

    def seen(self, text):
        return text.encode() in self.transcript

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
        raise SystemExit(f"the shell did not end; transcript:\n{self.transcript.decode(errors='replace')}")


def tcase_undo_and_esc():
    drawing = fresh_drawing()
    sh = Shell(drawing)
    sh.read_until("Command: ")
    sh.send("tcase")
    sh.read_until("Select objects: ")
    sh.send("ALL")
    sh.read_until("Select objects: ")
    sh.send("")
    sh.read_until("Dialog> ")
    assert sh.seen("Title Case"), sh.transcript
    sh.send("check 60820")
    sh.read_until("Dialog> ")
    sh.send("click OK")
    sh.read_until("Command: ")
    sh.send("qsave")
    sh.read_until("Command: ")
    with open(drawing) as f:
        assert "LIVING ROOM" in f.read(), "TCASE did not change the texts"
    sh.send("u")
    sh.read_until("Command: ")
    sh.send("line")
    sh.read_until("first point")
    sh.keys(CTRL_C)  # Ctrl-C is Esc
    sh.read_until("Command: ")
    # U changed the drawing after the save.
    sh.send("quit")
    sh.read_until("Save changes to plan.dxf? [Yes/No/Cancel]")
    sh.send("no")
    sh.exits_normally()
    with open(drawing) as f:
        assert "LIVING ROOM" in f.read(), "No saved the drawing"


def key_sequences():
    # Searches and character searches followed by a key that starts a sequence.
    sequences = [
        [b"\x12", b"\x18", b"a"],  # Ctrl-R, Ctrl-X, a
        [b"\x12\x18a"],
        [b"\x13", b"\x18", b"a"],  # Ctrl-S, Ctrl-X, a
        [b"\x1d\x1ba"],  # Ctrl-], Esc a
        [b"\x1d", b"\x1bx"],
    ]
    sh = Shell(fresh_drawing())
    sh.read_until("Command: ")
    for writes in sequences:
        # Keys come as a person types them, so Ctrl-C (which empties the
        # terminal's input) comes after they were read.
        for w in writes + [CTRL_C]:
            time.sleep(0.3)
            sh.keys(w)
        sh.read_until("Command: ")
    # Meta keys typed as Esc and a key at once still edit: M-b goes back a word.
    sh.keys(b"abc def\x1bbX\r")
    sh.read_until('Unknown command "ABC XDEF"')
    sh.send("quit")
    sh.exits_normally()


def input_ending_inside_a_sequence():
    # Esc 8 starts a numeric argument; the input ends before its command.
    # On a pty that is not the shell's controlling terminal, closing it ends
    # the input without a hangup signal; a pipe just ends.
    master, slave = os.openpty()
    p = subprocess.Popen([brisk, "shell", fresh_drawing()], stdin=slave, stdout=slave,
                         stderr=slave, start_new_session=True)
    os.close(slave)
    transcript = b""
    while b"Command: " not in transcript:
        transcript += os.read(master, 65536)
    os.write(master, ESC + b"8")
    time.sleep(0.3)  # the shell reads them before the terminal goes
    os.close(master)
    assert p.wait(timeout=20) == 0
    p = subprocess.run([brisk, "shell", fresh_drawing()], input=ESC + b"8",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    assert p.returncode == 0, p.returncode


def lone_esc():
    sh = Shell(fresh_drawing())
    sh.read_until("Command: ")
    # A lone Esc cancels what was typed; the next key starts afresh.
    sh.keys(b"torient")
    sh.read_until("torient")
    sh.keys(ESC)
    sh.read_until("^C")
    sh.read_until("Command: ")
    sh.send("line")
    sh.read_until("first point")
    sh.keys(ESC)
    sh.read_until("*Cancel*")
    sh.read_until("Command: ")
    # Arrow keys are Esc sequences and still walk the history.
    sh.send("regen")
    sh.read_until("Command: ")
    sh.keys(UP + UP + b"\r")
    sh.read_until("first point")
    sh.keys(ESC)
    sh.read_until("Command: ")
    sh.send("quit")
    sh.exits_normally()


def leaving_with_unsaved_changes():
    q = "Save changes to plan.dxf? [Yes/No/Cancel]"
    back = "Command: "
    # (what the user types, each with what comes next; whether the drawing is saved)
    cases = [
        ([("quit", q), ("yes", None)], True),
        ([("exit", q), ("Y", None)], True),
        ([(CTRL_D, q), ("", None)], True),  # Enter takes Yes
        ([("exit", q), ("n", None)], False),
        ([(CTRL_D, q), ("maybe", "Invalid option keyword."), ("No", None)], False),
        ([("quit", q), ("cancel", back), ("exit", q), (ESC, back), (CTRL_D, q),
          (CTRL_C, back), ("quit", q), (CTRL_D, back), ("exit", q), ("no", None)], False),
    ]
    for steps, saved in cases:
        drawing = fresh_drawing()
        sh = Shell(drawing)
        sh.read_until("Command: ")
        sh.send("line")
        sh.read_until("first point")
        sh.send("12345,6789")
        sh.read_until("next point")
        sh.send("23456,7890")
        sh.read_until("next point")
        sh.send("")
        sh.read_until("Command: ")
        for typed, then in steps:
            sh.keys(typed) if isinstance(typed, bytes) else sh.send(typed)
            if then:
                sh.read_until(then)
        sh.exits_normally()
        with open(drawing) as f:
            assert ("12345" in f.read()) == saved, steps

    # Nothing changed, or all saved: leaving asks nothing.
    for commands in (["quit"], ["regen", "exit"], ["line", "1,1", "2,2", "", "qsave", "quit"]):
        sh = Shell(fresh_drawing())
        sh.read_until("Command: ")
        sh.keys("".join(c + "\r" for c in commands).encode())
        sh.exits_normally()
        assert not sh.seen("Save changes"), sh.transcript

    # A script leaves without asking, as before.
    script = os.path.join(work, "leave.scr")
    with open(script, "w") as f:
        f.write("line\n1,1\n2,2\n\nquit\n")
    p = subprocess.run([brisk, "run", fresh_drawing(), "--script", script],
                       capture_output=True, timeout=20)
    assert p.returncode == 0 and b"Save changes" not in p.stdout, p


tcase_undo_and_esc()
key_sequences()
input_ending_inside_a_sequence()
lone_esc()
leaving_with_unsaved_changes()
print("shell test passed")
