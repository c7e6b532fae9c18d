#!/usr/bin/env python3
"""Runs a share of one test executable's tests in one process.

A process a test costs a sanitized start-up (and, for display tests, a
toolkit's) each time; most tests need no process of their own. This runs the
tests of one shard in one process and keeps what a process a test gave:

- a test that fails or crashes is named, with its own part of the log, and
  is run again alone, so that its log is its own;
- a crash or a sanitizer's end stops the process, not the shard: the tests
  not yet run go on in a new process;
- a failure the process reports after its last test (a leak found at exit)
  is traced to its test by running each test of the shard alone.

The shard fails whenever its process failed, even when every test passes
alone: a test that fails only beside others is a fault too.

  run-batch.py [--shard I/N] [--filter F] [--display] [--each] [--timeout S] -- EXE [ARGS]

--shard takes every N-th test from the I-th (0-based) of those the filter
keeps; --display starts a virtual X server of the shard's own; --each runs
every test in a process of its own; KORVEL_TESTS, when set, is a further
GoogleTest filter (scripts/test -t passes it on).
"""

import argparse
import ctypes
import os
import re
import signal
import subprocess
import sys
import threading
import time

RUN = re.compile(r"^\[ RUN      \] (\S+)")
ENDS = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+)(?: \((\d+) ms\))?$")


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
    """One process over some tests: its log, and what each test came to."""

    def __init__(self, command, names, deadline):
        self.names, self.log, self.ended, self.sections, self.millis = names, [], {}, {}, {}
        self.running, self.timed_out = None, False
        env = dict(os.environ)
        # A filter of hundreds of names goes through the environment, which
        # GoogleTest reads as it reads the flag.
        env["GTEST_FILTER"] = ":".join(names)
        env.pop("GTEST_TOTAL_SHARDS", None)
        env.pop("GTEST_SHARD_INDEX", None)
        self.status = self._run(command, env, deadline)

    def _run(self, command, env, deadline):
        child = subprocess.Popen(command + ["--gtest_color=no"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, errors="replace",
                                 start_new_session=True, preexec_fn=die_with_parent)
        killer = None
        if deadline is not None:
            killer = threading.Timer(max(1.0, deadline - time.monotonic()), self._stop, (child,))
            killer.start()
        for line in child.stdout:
            self._take(line.rstrip("\n"))
        status = child.wait()
        if killer:
            killer.cancel()
        return status

    def _stop(self, child):
        self.timed_out = True
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def _take(self, line):
        self.log.append(line)
        started = RUN.match(line)
        if started:
            self.running = started.group(1)
            self.sections[self.running] = [line]
            return
        if self.running:
            self.sections[self.running].append(line)
            ended = ENDS.match(line)
            if ended and ended.group(2) == self.running:
                self.ended[self.running] = ended.group(1)
                self.millis[self.running] = int(ended.group(3) or 0)
                self.running = None

    def failed(self):
        return [n for n, how in self.ended.items() if how == "FAILED"]

    def not_reached(self):
        return [n for n in self.names if n not in self.ended and n != self.running]


def print_section(title, lines):
    print(f"---- {title}")
    for line in lines:
        print(line)
    print(f"---- end of {title}")


def run_alone(command, name, deadline, quiet=False):
    alone = Run(command, [name], deadline)
    verdict = "passes" if alone.status == 0 and alone.ended.get(name) in ("OK", "SKIPPED") else "fails"
    if not (quiet and verdict == "passes"):
        print_section(f"{name} run alone: it {verdict} (exit status {alone.status})", alone.log)
    return verdict


def run_shard(command, names, deadline, millis):
    """Runs the tests, a new process after each crash; returns the names to
    blame and whether any process failed. `millis` gets each test's time."""
    suspects, exit_failures, left = [], 0, list(names)
    while left:
        run = Run(command, left, deadline)
        millis.update(run.millis)
        if run.timed_out:
            print_section("the shard's process stopped at its time limit; its log", run.log)
            return ([run.running] if run.running else []), True
        if run.status == 0:
            break
        exit_failures += 1
        suspects += run.failed()
        for name in run.failed():
            print_section(f"{name} failed; its part of the log", run.sections.get(name, []))
        if run.running:
            suspects.append(run.running)
            print_section(f"{run.running} ended its process (exit status {run.status}); its part of the log",
                          run.sections.get(run.running, []))
            print_section("the rest of the process's log", run.log[len(run.log) - 40:])
        elif not run.failed():
            print_section(f"the process ended with status {run.status} outside any test", run.log[-80:])
            suspects += [n for n in left if n in run.ended]
        reached = run.not_reached()
        if len(reached) == len(left):
            # Nothing ran: the process fails before its first test.
            suspects += left
            break
        left = reached
    return suspects, exit_failures > 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shard", default="0/1")
    parser.add_argument("--filter", default="*")
    parser.add_argument("--display", action="store_true")
    parser.add_argument("--each", action="store_true", help="each test in a process of its own")
    parser.add_argument("--timeout", type=float, default=None)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    index, count = (int(x) for x in args.shard.split("/"))
    deadline = time.monotonic() + args.timeout if args.timeout else None

    server = None
    if args.display:
        server, display = start_display()
        os.environ["DISPLAY"] = display
    try:
        names = list_tests(command, args.filter)[index::count]
        extra = os.environ.get("KORVEL_TESTS")
        if extra:
            # The filter is GoogleTest's to read: its own listing says which
            # tests it keeps.
            kept = set(list_tests(command, extra))
            names = [n for n in names if n in kept]
        if not names:
            print("run-batch: no test in this shard")
            return 0
        began, millis = time.monotonic(), {}
        if args.each:
            suspects = [n for n in names if run_alone(command, n, deadline, quiet=True) != "passes"]
            failed = bool(suspects)
        else:
            suspects, failed = run_shard(command, names, deadline, millis)
        took = time.monotonic() - began
        if not failed:
            slowest = sorted(millis.items(), key=lambda item: -item[1])[:5]
            print(f"run-batch: {len(names)} tests passed, {took:.1f} s; the slowest: "
                  + ", ".join(f"{name} {ms / 1000:.1f} s" for name, ms in slowest))
            return 0
        verdicts = {}
        for name in dict.fromkeys(suspects):
            if args.each:
                verdicts[name] = "fails"
            elif deadline is None or time.monotonic() < deadline:
                verdicts[name] = run_alone(command, name, deadline)
        print(f"run-batch: the shard failed ({len(names)} tests, {took:.1f} s). Named:")
        for name in dict.fromkeys(suspects):
            print(f"  {name}: {'run alone, it ' + verdicts[name] if name in verdicts else 'not run alone (time limit)'}")
        return 1
    finally:
        if server:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
