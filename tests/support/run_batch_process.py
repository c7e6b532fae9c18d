"""One process the test runner starts (tests/support/run-batch.py), watched
until it and everything it started have ended.

The runner is a child subreaper: whatever a process it starts leaves
behind, in any session, becomes the runner's child once its parent has
ended, so the runner finds it (through /proc) and ends it. A watched
process:

- writes its output (stdout and stderr together) to a pipe that is read in
  pieces as it comes, so that a line costs time in proportion to its
  length; of one line at most LINE_KEPT bytes are kept for the log;
- may report on a socket of its own, whose every message the kernel marks
  with its sender's pid (SO_PASSCRED): only the watched process's own
  reports count, never those of a fork of it that goes on writing there;
- is bounded by two limits, both checked for as long as anything is waited
  for: the time since its last report (the test's limit) and the share's
  end. When one fires, the process and all its descendants are ended
  (SIGKILL) and reaped;
- once it has ended by itself, its descendants get GRACE seconds to end by
  themselves (the web engine's processes end when the connection to their
  parent closes); whatever still runs then was left running: it is named
  (pid and command line), then ended and reaped.

No wait is for the end of the output, which a descendant may hold open:
the process's end is what counts, and the pipes are read to their end only
once every writer is gone, for at most DRAIN seconds.
"""

import ctypes
import os
import select
import signal
import socket
import struct
import subprocess
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
PF_EXITING = 0x4
LINE_KEPT = 1 << 20
CHUNK = 1 << 16
# A process's descendants end within moments of it when they were meant
# to; these bounds hold only what was left behind, or would not go.
GRACE = 10.0
DRAIN = 10.0
REAP = 10.0

_libc = ctypes.CDLL(None, use_errno=True)
# The sessions of the runner's own helpers (its X server, the display's
# bus), which outlive each test process. The runner's own session is one:
# every process the runner watches starts in a session of its own, and
# nothing can join another session than its own or a new one. What a
# helper starts stays in the helper's session, even once orphaned (as a
# bus's services are once started), unless it makes a session of its own.
_spared_sessions = set()
# Set when a child of the runner ended: orphans it has taken in are reaped
# as they end, rather than kept as zombies until their process's end.
_child_ended = False


def _note_child_ended(number, frame):
    global _child_ended
    _child_ended = True


def become_subreaper():
    if _libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER) failed")
    _spared_sessions.add(os.getsid(0))
    signal.signal(signal.SIGCHLD, _note_child_ended)


def die_with_parent():
    """Run in a child before it starts: it is killed when the runner dies,
    even killed outright, when nothing of the runner's is left to end it.
    Only that child: what it starts is the subreaper's to find. The signal
    follows the thread that started the child, so the runner starts every
    process from its one thread."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def spare(pid):
    """A helper of the runner's own: it, its session and what it starts are
    never counted as left behind."""
    try:
        _spared_sessions.add(os.getsid(pid))
    except ProcessLookupError:
        pass


def _stat(pid):
    """(parent pid, state, flags, session) of a process; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(b")") + 2:].split()
    return int(fields[1]), fields[0].decode(), int(fields[6]), int(fields[3])


def descendants(spared_too=False):
    """Every process below the runner but (unless `spared_too`) its
    helpers: those in their sessions and those below them."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = _stat(int(entry))
            if stat:
                table[int(entry)] = stat
    children = {}
    for pid, (parent, _, _, _) in table.items():
        children.setdefault(parent, []).append(pid)
    found, todo = [], [os.getpid()]
    while todo:
        for child in children.get(todo.pop(), []):
            if spared_too or table[child][3] not in _spared_sessions:
                found.append(child)
                todo.append(child)
    return found


def _still_running(pid):
    """False once the process has ended or is on its way out (a zombie, in
    its exit, or with SIGKILL pending)."""
    stat = _stat(pid)
    if stat is None or stat[1] in "ZXx" or stat[2] & PF_EXITING:
        return False
    try:
        with open(f"/proc/{pid}/status") as f:
            pending = [line.split()[1] for line in f if line.startswith(("SigPnd:", "ShdPnd:"))]
    except OSError:
        return False
    return not any(int(mask, 16) & (1 << (signal.SIGKILL - 1)) for mask in pending)


def running_descendants():
    return [pid for pid in descendants() if _still_running(pid)]


def reap_ended_orphans(started):
    """Reaps the children of the runner's that have ended, but for the
    runner's own Popen objects (`started` pids), which Popen reaps."""
    global _child_ended
    if not _child_ended:
        return
    _child_ended = False
    for pid in descendants():
        stat = _stat(pid)
        if stat and stat[0] == os.getpid() and stat[1] == "Z" and pid not in started:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def describe(pid):
    """`pid N: its command line`, as a report names a process."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            words = [w.decode(errors="replace") for w in f.read().split(b"\0") if w]
    except OSError:
        words = []
    text = " ".join(words) or "(gone)"
    return f"pid {pid}: {text[:300]}{' ...' if len(text) > 300 else ''}"


def end_all(started=(), spared_too=False):
    """Ends (SIGKILL) and reaps every process below the runner but (unless
    `spared_too`) the spared; `started` are the runner's own Popen objects
    among them, reaped through Popen so that it keeps their status. Returns
    the descriptions of those still there after REAP seconds (a process
    stuck in the kernel)."""
    popen = {p.pid: p for p in started}
    until = time.monotonic() + REAP
    while True:
        pids = descendants(spared_too)
        if not pids:
            return []
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in pids:
            if pid in popen:
                popen[pid].poll()
                continue
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass  # not (or no longer) the runner's child: its parent reaps it
        if time.monotonic() >= until:
            return [describe(pid) for pid in descendants(spared_too)]
        time.sleep(0.01)


class Lines:
    """Cuts a stream into lines as it comes, in time linear in its length:
    the pieces of an unfinished line wait in a list and are joined once, at
    its end. At most LINE_KEPT bytes of a line are kept; the rest is only
    counted, and said at the line's end."""

    def __init__(self, take):
        self._take, self._pieces, self._kept, self._left_out = take, [], 0, 0

    def feed(self, chunk):
        *ends, rest = chunk.split(b"\n")
        for end in ends:
            self._add(end)
            self._emit()
        self._add(rest)

    def close(self):
        if self._pieces or self._left_out:
            self._emit()

    def _add(self, piece):
        room = LINE_KEPT - self._kept
        if len(piece) > room:
            self._left_out += len(piece) - room
            piece = piece[:room]
        if piece:
            self._pieces.append(piece)
            self._kept += len(piece)

    def _emit(self):
        line = b"".join(self._pieces).decode(errors="replace")
        if self._left_out:
            line += f" [run-batch: {self._left_out} more bytes of this line left out]"
        self._pieces, self._kept, self._left_out = [], 0, 0
        self._take(line)


def _sender(ancillary):
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS and len(data) >= 12:
            return struct.unpack("=iII", data[:12])[0]
    return None


class Watched:
    """Runs `command` to its end, and everything it starts to theirs.

    take_line(line) gets each line of its output; take_report(line), when
    given, each line the process itself reports on the channel whose
    descriptor it finds in KORVEL_TEST_EVENTS_FD, and returns true when the
    line is progress (it restarts the test's limit). `deadline` (monotonic
    seconds, or None) is the share's end; `test_timeout` bounds the time
    from the start or the last progress.

    Afterwards: status (exit status, or minus the signal), stopped ("test"
    or "share": the limit that ended it), ended_with_it (what still ran
    beside it then), left_running (what still ran GRACE seconds after it
    ended by itself), unended (what SIGKILL did not end), output_held
    (its output was still open DRAIN seconds after every process ended),
    foreign (the first reports of other processes, ignored: (pid, text);
    foreign_count counts them all)."""

    def __init__(self, command, env, deadline, test_timeout, take_line, take_report=None):
        self.status, self.stopped, self.output_held = None, None, False
        self.ended_with_it, self.left_running, self.unended, self.foreign = [], [], [], []
        self.foreign_count = 0
        self._deadline, self._test_timeout, self._take_report = deadline, test_timeout, take_report
        self._lines = Lines(take_line)
        channel = theirs = None
        if take_report:
            channel, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            channel.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
            env = dict(env, KORVEL_TEST_EVENTS_FD=str(theirs.fileno()))
        out_read, out_write = os.pipe()
        try:
            self._proc = subprocess.Popen(command, env=env, stdout=out_write, stderr=out_write,
                                          start_new_session=True, preexec_fn=die_with_parent,
                                          pass_fds=(theirs.fileno(),) if theirs else ())
        finally:
            os.close(out_write)
            if theirs:
                theirs.close()
        try:
            self._watch(out_read, channel)
        finally:
            os.close(out_read)
            if channel:
                channel.close()
        self.status = self._proc.returncode

    def _watch(self, out_read, channel):
        os.set_blocking(out_read, False)
        readers = {out_read: self._read_output}
        if channel:
            channel.setblocking(False)
            readers[channel.fileno()] = lambda fd: self._read_reports(channel)
        ended = os.pidfd_open(self._proc.pid)
        try:
            self._progress = time.monotonic()
            phase, until = "running", None
            while True:
                reap_ended_orphans({self._proc.pid})
                now = time.monotonic()
                if phase != "draining":
                    fired = self._limit_fired(now, phase)
                    if fired:
                        # After the process's own end, what still runs was
                        # left running by it, whichever limit came first.
                        self.stopped = fired
                        running = [describe(p) for p in running_descendants() if p != self._proc.pid]
                        if phase == "ending":
                            self.left_running = running
                        else:
                            self.ended_with_it = running
                        self.unended = end_all([self._proc])
                        phase, until = "draining", now + DRAIN
                if phase == "running" and self._proc.poll() is not None:
                    phase, until = "ending", now + GRACE
                if phase == "ending":
                    running = running_descendants()
                    if not running or now >= until:
                        self.left_running = [describe(p) for p in running]
                        self.unended = end_all([self._proc])
                        phase, until = "draining", now + DRAIN
                if phase == "draining" and (not readers or now >= until):
                    self.output_held = bool(readers)
                    return
                waited = list(readers) + ([ended] if phase == "running" else [])
                ready, _, _ = select.select(waited, [], [], self._wait(now, phase, until))
                for fd in ready:
                    if fd in readers and not readers[fd](fd):
                        del readers[fd]
        finally:
            os.close(ended)

    def _limit_fired(self, now, phase):
        if self._deadline is not None and now >= self._deadline:
            return "share"
        if phase == "running" and now - self._progress >= self._test_timeout:
            return "test"
        return None

    def _wait(self, now, phase, until):
        """How long select may wait: to the next limit, at most a second;
        while descendants are given their grace, a tenth (they are looked
        for in /proc, which has no event for them)."""
        if phase == "ending":
            return 0.1
        bounds = [1.0, until - now if until else 1.0]
        if self._deadline is not None:
            bounds.append(self._deadline - now)
        if phase == "running":
            bounds.append(self._progress + self._test_timeout - now)
        return max(0.0, min(bounds))

    def _read_output(self, fd):
        """Reads what is there (at most a few pieces, so the limits are
        looked at between them); false at the end of the output."""
        for _ in range(16):
            try:
                chunk = os.read(fd, CHUNK)
            except BlockingIOError:
                return True
            if not chunk:
                self._lines.close()
                return False
            self._lines.feed(chunk)
        return True

    def _read_reports(self, channel):
        for _ in range(1000):
            try:
                data, ancillary, _, _ = channel.recvmsg(65536, socket.CMSG_SPACE(12))
            except BlockingIOError:
                return True
            if not data and not ancillary:
                return False
            text = data.decode(errors="replace")
            sender = _sender(ancillary)
            if sender != self._proc.pid:
                self.foreign_count += 1
                if len(self.foreign) < 5:
                    self.foreign.append((sender, text.strip()))
                continue
            for line in text.splitlines():
                if self._take_report(line):
                    self._progress = time.monotonic()
        return True
