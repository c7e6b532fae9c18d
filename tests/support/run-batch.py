#!/usr/bin/env python3
"""Runs a share of one test executable's tests in one process.

A process a test costs a sanitized start-up (and, for display tests, a
toolkit's) each time; most tests need no process of their own. This runs the
tests of one shard in one process and keeps what a process a test gave:

- each test reports its start and end on a channel of its own
  (tests/support/TestEvents.cpp), so a verdict is never read from what a
  test prints; a share passes only when every test it asked for reported
  its end, passed or skipped, and its process ended with status 0;
- a test that fails, crashes or ends its process (with any status) is
  named, with its own part of the log, and is run again alone, so that its
  log is its own;
- each test has a time limit of its own (--test-timeout, counted from the
  last start or end any test reported); a test stopped at it is named, and
  the tests after it run in a new process, as after a crash;
- a failure the process reports after its last test (a leak found at exit)
  is traced to its test by running each test of the shard alone;
- a filter, or a shard of it, that selects no test fails, naming the
  filter: a misspelt name must not pass.

The shard fails whenever its process failed, even when every test passes
alone: a test that fails only beside others is a fault too.

  run-batch.py [--shard I/N] [--filter F] [--display] [--each] [--timeout S]
               [--test-timeout S] -- EXE [ARGS]

--shard takes every N-th test from the I-th (0-based) of those the filter
keeps; --display starts a virtual X server of the shard's own; --each runs
every test in a process of its own; --timeout bounds the whole share.
KORVEL_TESTS, when set, is a further GoogleTest filter (scripts/test -t
passes it on): a share it leaves empty passes, and the number of tests run
is added to the file KORVEL_TESTS_TALLY names, so that scripts/test can
refuse a filter that selected no test anywhere.
"""

import argparse
import ctypes
import fcntl
import os
import re
import select
import signal
import subprocess
import sys
import time

RUN = re.compile(r"^\[ RUN      \] (\S+)$")
EVENT_START = re.compile(r"^start (\S+)$")
EVENT_END = re.compile(r"^end (\S+) (OK|FAILED|SKIPPED) (\d+)$")
DEFAULT_TEST_TIMEOUT = 300


def die_with_parent():
    """Children end with this runner, even when it is killed outright."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def start_display():
    """Starts Xvfb on a display number it picks itself; returns (process, ":N")."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=die_with_parent)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        server.kill()
        sys.exit("run-batch: the virtual X server did not start")
    return server, ":" + number.decode().strip()


def list_tests(command, gtest_filter):
    listing = subprocess.run(command + ["--gtest_list_tests", "--gtest_filter=" + gtest_filter],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace", preexec_fn=die_with_parent)
    if listing.returncode != 0:
        sys.stdout.write(listing.stdout)
        sys.exit(f"run-batch: listing the tests failed (exit status {listing.returncode})")
    names, suite = [], None
    for line in listing.stdout.splitlines():
        if not line.strip() or line.startswith(("Running main", "[")):
            continue
        word = line.split("#")[0].strip()
        if not line.startswith(" "):
            suite = word
        elif suite:
            names.append(suite + word)
    return names


class Run:
    """One process over some tests: its log, and what each test came to as
    the tests themselves reported it on the events channel."""

    def __init__(self, command, names, deadline, test_timeout):
        self.names, self.log, self.ended, self.sections, self.millis = names, [], {}, {}, {}
        self.running, self.started_any, self.timed_out = None, False, None
        self._section, self._asked = None, set(names)
        env = dict(os.environ)
        # A filter of hundreds of names goes through the environment, which
        # GoogleTest reads as it reads the flag.
        env["GTEST_FILTER"] = ":".join(names)
        env.pop("GTEST_TOTAL_SHARDS", None)
        env.pop("GTEST_SHARD_INDEX", None)
        self.status = self._run(command, env, deadline, test_timeout)

    def _run(self, command, env, deadline, test_timeout):
        events_read, events_write = os.pipe()
        env["KORVEL_TEST_EVENTS_FD"] = str(events_write)
        child = subprocess.Popen(command + ["--gtest_color=no"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, start_new_session=True,
                                 pass_fds=(events_write,), preexec_fn=die_with_parent)
        os.close(events_write)
        streams = {child.stdout.fileno(): (self._take_output, b""), events_read: (self._take_event, b"")}
        for fd in streams:
            fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
        progress, quiet_since = time.monotonic(), None
        while streams:
            now = time.monotonic()
            if self.timed_out is None:
                if deadline is not None and now >= deadline:
                    self._stop(child, "share")
                elif now - progress >= test_timeout:
                    self._stop(child, "test")
            if child.poll() is not None:
                # A program the tests started may hold the output open
                # after the process ended: its end is the process's.
                quiet_since = quiet_since or now
                if now - quiet_since >= 5:
                    break
            ready, _, _ = select.select(list(streams), [], [], 0.5)
            if ready:
                quiet_since = None
            for fd in ready:
                take, pending = streams[fd]
                chunk = os.read(fd, 65536)
                if not chunk:
                    if pending:
                        take(pending.decode(errors="replace"))
                    del streams[fd]
                    continue
                *lines, pending = (pending + chunk).split(b"\n")
                for line in lines:
                    if take(line.decode(errors="replace")):
                        progress = time.monotonic()
                streams[fd] = (take, pending)
        os.close(events_read)
        child.stdout.close()
        return child.wait()

    def _stop(self, child, which):
        self.timed_out = which
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def _take_event(self, line):
        """A test's start or end; true when it is one."""
        started = EVENT_START.match(line)
        if started:
            self.running, self.started_any = started.group(1), True
            return True
        ended = EVENT_END.match(line)
        if ended:
            self.ended[ended.group(1)] = ended.group(2)
            self.millis[ended.group(1)] = int(ended.group(3))
            self.running = None
            return True
        return False

    def _take_output(self, line):
        """The log, cut into each test's part at GoogleTest's start lines
        of the tests asked for (a look-alike of another name stays in the
        part it was printed in)."""
        self.log.append(line)
        started = RUN.match(line)
        if started and started.group(1) in self._asked:
            self._section = started.group(1)
            self.sections[self._section] = []
        if self._section:
            self.sections[self._section].append(line)
        return False

    def failed(self):
        return [n for n, how in self.ended.items() if how == "FAILED"]

    def not_reached(self):
        return [n for n in self.names if n not in self.ended and n != self.running]

    def passed(self, name):
        return self.status == 0 and self.ended.get(name) in ("OK", "SKIPPED")


def print_section(title, lines):
    print(f"---- {title}")
    for line in lines:
        print(line)
    print(f"---- end of {title}")


def run_alone(command, name, deadline, test_timeout, quiet=False):
    alone = Run(command, [name], deadline, test_timeout)
    verdict = "passes" if alone.passed(name) else "fails"
    if alone.timed_out == "test":
        verdict = f"fails (stopped at its time limit of {test_timeout:g} s)"
    if not (quiet and verdict == "passes"):
        print_section(f"{name} run alone: it {verdict} (exit status {alone.status})", alone.log)
    return verdict


def run_shard(command, names, deadline, test_timeout, millis):
    """Runs the tests, a new process after each crash, early end or test
    stopped at its limit. Returns the names to run again alone, those
    stopped at their limit, whether any process failed, and how many tests
    passed or were skipped. `millis` gets each test's time."""
    suspects, stopped, failed, left, passed = [], [], False, list(names), 0
    while left:
        run = Run(command, left, deadline, test_timeout)
        millis.update(run.millis)
        passed += sum(1 for how in run.ended.values() if how in ("OK", "SKIPPED"))
        for name in run.failed():
            suspects.append(name)
            print_section(f"{name} failed; its part of the log", run.sections.get(name, []))
        if run.timed_out == "share":
            print_section("the shard's process stopped at the share's time limit; its log", run.log)
            return suspects + ([run.running] if run.running else []), stopped, True, passed
        if run.status != 0 or run.failed() or run.running or run.not_reached():
            failed = True
        if run.timed_out == "test":
            where = run.running or f"the process after {len(run.ended)} tests ended"
            print_section(f"{where} stopped at its time limit of {test_timeout:g} s; its part of the log",
                          run.sections.get(run.running, run.log[-80:]))
            if run.running:
                stopped.append(run.running)
        elif run.running:
            suspects.append(run.running)
            print_section(f"{run.running} ended its process (exit status {run.status}) before it reported its end;"
                          " its part of the log", run.sections.get(run.running, []))
            print_section("the rest of the process's log", run.log[len(run.log) - 40:])
        elif run.not_reached() and run.started_any:
            print_section(f"the process ended with status {run.status} between two tests,"
                          f" after {len(run.ended)} reported their end", run.log[-80:])
            suspects += [n for n in left if n in run.ended][-1:]
        elif run.status != 0 and not run.failed():
            print_section(f"the process ended with status {run.status} outside any test", run.log[-80:])
            suspects += [n for n in left if n in run.ended]
        reached = run.not_reached()
        if not run.started_any:
            # Nothing ran: the process fails before its first test.
            print_section(f"the process ended with status {run.status} before its first test", run.log[-80:])
            if not run.timed_out:
                suspects += left
            break
        left = reached
    return suspects, stopped, failed, passed


def add_to_tally(count):
    tally = os.environ.get("KORVEL_TESTS_TALLY")
    if tally:
        with open(tally, "a") as out:
            out.write(f"{count}\n")


def select_tests(command, args):
    """The shard's tests; exits, naming the filter, when it selects none."""
    names = list_tests(command, args.filter)
    if not names:
        sys.exit(f"run-batch: the filter {args.filter!r} selects no test of {os.path.basename(command[0])}")
    index, count = (int(x) for x in args.shard.split("/"))
    shard = names[index::count]
    if not shard:
        sys.exit(f"run-batch: shard {args.shard} of the filter {args.filter!r} is empty:"
                 f" it selects {len(names)} tests of {os.path.basename(command[0])}")
    extra = os.environ.get("KORVEL_TESTS")
    if extra:
        # The filter is GoogleTest's to read: its own listing says which
        # tests it keeps.
        kept = set(list_tests(command, extra))
        shard = [n for n in shard if n in kept]
    return shard


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shard", default="0/1")
    parser.add_argument("--filter", default="*")
    parser.add_argument("--display", action="store_true")
    parser.add_argument("--each", action="store_true", help="each test in a process of its own")
    parser.add_argument("--timeout", type=float, default=None, help="for the whole share")
    parser.add_argument("--test-timeout", type=float, default=DEFAULT_TEST_TIMEOUT, help="for each test")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    deadline = time.monotonic() + args.timeout if args.timeout else None
    limit = args.test_timeout

    names = select_tests(command, args)
    if not names:
        print(f"run-batch: no test of this share matches KORVEL_TESTS={os.environ.get('KORVEL_TESTS')!r}")
        add_to_tally(0)
        return 0
    server = None
    if args.display:
        server, display = start_display()
        os.environ["DISPLAY"] = display
    try:
        began, millis = time.monotonic(), {}
        if args.each:
            verdicts = {n: run_alone(command, n, deadline, limit, quiet=True) for n in names}
            suspects = [n for n, verdict in verdicts.items() if verdict != "passes"]
            stopped, failed, passed = [], bool(suspects), len(names) - len(suspects)
        else:
            suspects, stopped, failed, passed = run_shard(command, names, deadline, limit, millis)
        took = time.monotonic() - began
        add_to_tally(passed)
        if not failed:
            slowest = sorted(millis.items(), key=lambda item: -item[1])[:5]
            print(f"run-batch: {passed} tests passed, {took:.1f} s; the slowest: "
                  + ", ".join(f"{name} {ms / 1000:.1f} s" for name, ms in slowest))
            return 0
        verdicts = {}
        for name in dict.fromkeys(suspects):
            if args.each:
                verdicts[name] = "fails"
            elif deadline is None or time.monotonic() < deadline:
                verdicts[name] = run_alone(command, name, deadline, limit)
        print(f"run-batch: the shard failed ({len(names)} tests asked for, {passed} passed, {took:.1f} s). Named:")
        for name in dict.fromkeys(suspects):
            print(f"  {name}: {'run alone, it ' + verdicts[name] if name in verdicts else 'not run alone (time limit)'}")
        for name in stopped:
            print(f"  {name}: stopped at its time limit of {limit:g} s")
        return 1
    finally:
        if server:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
