#!/usr/bin/env python3
"""Runs a share of one test executable's tests in one process.

A process a test costs a sanitized start-up (and, for display tests, a
toolkit's) each time; most tests need no process of their own. This runs the
tests of one shard in one process and keeps what a process a test gave:

- each test reports its start and end (and each suite its own) on a
  channel of its own (tests/support/TestEvents.cpp), so a verdict is never
  read from what a test prints, and only the reports of the process the
  runner started count (the kernel names each report's sender); a share
  passes only when every test it asked for reported its end, passed or
  skipped, and its process ended with status 0;
- a test that fails, crashes or ends its process (with any status) is
  named, with its own part of the log, and is run again alone, so that its
  log is its own;
- each test has a time limit of its own (--test-timeout, counted from the
  last report, a suite's start included); a test stopped at it is named,
  and the tests after it run in a new process, as after a crash. A suite's
  SetUpTestSuite stopped at it is named with its first test, its tests are
  named as not run, and the tests after them run in a new process;
- a failure the process reports after its last test (a leak found at exit)
  is traced to its test by running each test of the shard alone;
- everything a test process starts, in any session, is the runner's to end
  (tests/support/run_batch_process.py): when the process ends or a limit
  fires, all of it is ended; what a process left running fails the share,
  named by pid and command line, and is traced to its test as above;
- every wait (listing the tests, the virtual X server's start, a process,
  its output) is under the limits, and what was waited for is named;
- a filter, or a shard of it, that selects no test fails, naming the
  filter: a misspelt name must not pass. Tests GoogleTest disables
  (DISABLED_) are never asked for; the closing line names them, and the
  tests that skipped themselves.

The shard fails whenever its process failed, even when every test passes
alone: a test that fails only beside others is a fault too.

  run-batch.py [--shard I/N] [--filter F] [--display] [--each] [--timeout S]
               [--test-timeout S] -- EXE [ARGS]

--shard takes every N-th test from the I-th (0-based) of those the filter
keeps; --display starts a virtual X server of the shard's own; --each runs
every test in a process of its own; --timeout bounds the whole share.
KORVEL_TESTS, when set, is a further GoogleTest filter (scripts/test -t
passes it on): a share it leaves empty passes. The file KORVEL_TESTS_TALLY
names, when set, gets a line "asked N" with the number of tests the share
asked for, and "skipped NAME" and "disabled NAME" lines, so that
scripts/test can refuse a filter that selected no test anywhere and sum
the skips of all shares.
"""

import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

# The runner's module beside it is compiled afresh each time rather than
# leaving byte-code in the source tree.
sys.dont_write_bytecode = True
import run_batch_process as processes  # noqa: E402

RUN = re.compile(r"^\[ RUN      \] (\S+)$")
EVENT_SUITE = re.compile(r"^suite (\S+)$")
EVENT_SUITE_END = re.compile(r"^suite-end (\S+)$")
EVENT_START = re.compile(r"^start (\S+)$")
EVENT_END = re.compile(r"^end (\S+) (OK|FAILED|SKIPPED) (\d+)$")
DEFAULT_TEST_TIMEOUT = 300


class Stopped(Exception):
    """The runner itself was asked to stop (a signal)."""


def stop_on_signal(number, frame):
    raise Stopped(number)


def start_display(deadline, limit):
    """Starts Xvfb on a display number it picks itself; returns (process, ":N")."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=processes.die_with_parent)
    processes.spare(server.pid)
    os.close(write_end)
    until = min(time.monotonic() + limit, deadline or float("inf"))
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, until - time.monotonic()))
        chunk = os.read(read_end, 64) if ready else b""
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        if time.monotonic() >= until:
            sys.exit(f"run-batch: the virtual X server did not say its display number within {limit:g} s")
        sys.exit("run-batch: the virtual X server did not start")
    return server, ":" + number.decode().strip()


def start_display_bus(deadline, limit):
    """The display's session bus, started the way GLib starts it the first
    time a process on the display asks for one (dbus-launch --autolaunch,
    which keeps it for as long as the X server): so it is the runner's, as
    the display is, and every test process finds it there rather than
    leaving one behind. Nothing when the machine has no id or no
    dbus-launch, as GLib would start none."""
    machine = ""
    for path in ("/var/lib/dbus/machine-id", "/etc/machine-id"):
        if os.path.exists(path):
            machine = open(path).read().strip()
            break
    if not machine or not shutil.which("dbus-launch"):
        return
    launch = subprocess.Popen(["dbus-launch", f"--autolaunch={machine}", "--binary-syntax", "--close-stderr"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              preexec_fn=processes.die_with_parent)
    try:
        launch.wait(timeout=max(0.0, min(limit, (deadline or float("inf")) - time.monotonic())))
    except subprocess.TimeoutExpired:
        launch.kill()
        launch.wait()
        sys.exit(f"run-batch: the display's session bus did not start within {limit:g} s")
    # What dbus-launch leaves, the bus and the watcher that ends it with the
    # display, has become the runner's child.
    for pid in processes.descendants():
        processes.spare(pid)


def disabled(name):
    """GoogleTest's own rule: the suite's or the test's name begins with DISABLED_."""
    return any(part.startswith("DISABLED_") or "/DISABLED_" in part for part in name.split(".", 1))


def list_tests(command, gtest_filter, deadline, limit):
    out = []
    listing = processes.Watched(command + ["--gtest_list_tests", "--gtest_filter=" + gtest_filter],
                                dict(os.environ), deadline, limit, out.append)
    what = f"listing the tests of {os.path.basename(command[0])} (--gtest_list_tests)"
    trouble = []
    if listing.stopped:
        trouble.append(f"{what} was stopped at {limit_phrase(listing.stopped, limit)}")
    if listing.left_running or listing.unended:
        trouble.append(f"{what} left running: " + "; ".join(listing.left_running + listing.unended))
    if listing.status != 0 and not listing.stopped:
        trouble.append(f"{what} failed (exit status {listing.status})")
    if trouble:
        print("\n".join(out[-80:]))
        sys.exit("run-batch: " + "\n".join(trouble))
    names, suite = [], None
    for line in out:
        if not line.strip() or line.startswith(("Running main", "[")):
            continue
        word = line.split("#")[0].strip()
        if not line.startswith(" "):
            suite = word
        elif suite:
            names.append(suite + word)
    return names


def limit_phrase(which, test_timeout):
    return f"its time limit of {test_timeout:g} s" if which == "test" else "the share's time limit"


class Run:
    """One process over some tests: its log, and what each test came to as
    the process itself reported it on the events channel."""

    def __init__(self, command, names, deadline, test_timeout):
        self.names, self.log, self.ended, self.sections, self.millis = names, [], {}, {}, {}
        self.running, self.started_any = None, False
        # The suite started and not yet ended, and whether a test of it has
        # started: a process between the two is in its SetUpTestSuite.
        self.suite, self.suite_begun = None, False
        self._section, self._asked = None, set(names)
        env = dict(os.environ)
        # A filter of hundreds of names goes through the environment, which
        # GoogleTest reads as it reads the flag.
        env["GTEST_FILTER"] = ":".join(names)
        env.pop("GTEST_TOTAL_SHARDS", None)
        env.pop("GTEST_SHARD_INDEX", None)
        self.process = processes.Watched(command + ["--gtest_color=no"], env, deadline, test_timeout,
                                         self._take_output, self._take_event)
        self.status, self.timed_out = self.process.status, self.process.stopped

    def _take_event(self, line):
        """A suite's or a test's start or end; true when it is one."""
        for pattern, take in ((EVENT_START, self._started), (EVENT_END, self._ended),
                              (EVENT_SUITE, self._suite_started), (EVENT_SUITE_END, self._suite_ended)):
            found = pattern.match(line)
            if found:
                take(*found.groups())
                return True
        return False

    def _started(self, name):
        self.running, self.started_any, self.suite_begun = name, True, True

    def _ended(self, name, verdict, millis):
        self.ended[name], self.millis[name], self.running = verdict, int(millis), None

    def _suite_started(self, suite):
        self.suite, self.suite_begun = suite, False

    def _suite_ended(self, suite):
        self.suite = None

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

    def failed(self):
        return [n for n, how in self.ended.items() if how == "FAILED"]

    def with_verdict(self, verdict):
        return [n for n, how in self.ended.items() if how == verdict]

    def not_reached(self):
        return [n for n in self.names if n not in self.ended and n != self.running]

    def suite_tests(self, suite):
        return [n for n in self.names if n.startswith(suite + ".")]

    def in_suite_set_up(self):
        """The suite whose SetUpTestSuite the process was in, if any."""
        return self.suite if self.suite and not self.suite_begun and not self.running else None

    def position(self):
        """Where the process was, outside any test, for a report."""
        if self.suite and self.suite_begun:
            return f"{self.suite}'s TearDownTestSuite, after its last test"
        if self.started_any:
            return f"the process outside any test, after {len(self.ended)} tests reported their end"
        return "the process before its first test"

    def left_behind(self):
        return self.process.left_running + self.process.unended

    def passed(self, name):
        return (self.status == 0 and self.ended.get(name) in ("OK", "SKIPPED") and not self.left_behind()
                and not self.timed_out)


def print_section(title, lines):
    print(f"---- {title}")
    for line in lines:
        print(line)
    print(f"---- end of {title}")


def report_processes(run):
    """Says what the runner ended beside the test process, and the reports
    it ignored. True when the process left something behind."""
    watched = run.process
    if watched.ended_with_it:
        print_section("ended with the test process at the limit", watched.ended_with_it)
    if watched.left_running:
        print_section(f"left running by the test process (still running {processes.GRACE:g} s after it ended,"
                      " or at a limit); ended by the runner", watched.left_running)
    if watched.unended:
        print_section("still there after the runner ended them (SIGKILL)", watched.unended)
    if watched.output_held:
        print(f"run-batch: the test process's output was still open {processes.DRAIN:g} s after"
              " every process the runner could find had ended")
    if watched.foreign_count:
        print_section(f"{watched.foreign_count} reports from processes other than the test process"
                      " (ignored), the first of them", [f"pid {pid}: {text}" for pid, text in watched.foreign])
    return bool(run.left_behind() or watched.output_held)


def run_alone(command, name, deadline, test_timeout, quiet=False, millis=None):
    """Runs one test in a process of its own; returns (verdict, skipped).
    `millis`, when given, gets its time."""
    alone = Run(command, [name], deadline, test_timeout)
    if millis is not None:
        millis.update(alone.millis)
    verdict = "passes" if alone.passed(name) else "fails"
    if alone.timed_out:
        verdict = f"fails (stopped at {limit_phrase(alone.timed_out, test_timeout)})"
    elif alone.left_behind():
        verdict = "fails (it left processes running: " + "; ".join(alone.left_behind()) + ")"
    if not (quiet and verdict == "passes"):
        print_section(f"{name} run alone: it {verdict} (exit status {alone.status})", alone.log)
        report_processes(alone)
    return verdict, alone.ended.get(name) == "SKIPPED"


class Shard:
    """What the processes of a share came to."""

    def __init__(self):
        self.suspects = []  # to run again alone
        self.named = []  # what is named without being run again: (what, why)
        self.failed, self.passed, self.skipped = False, 0, []


def run_shard(command, names, deadline, test_timeout, millis):
    """Runs the tests, a new process after each crash, early end or test
    stopped at its limit. `millis` gets each test's time."""
    shard, left = Shard(), list(names)
    while left:
        run = Run(command, left, deadline, test_timeout)
        millis.update(run.millis)
        shard.passed += len(run.with_verdict("OK"))
        shard.skipped += run.with_verdict("SKIPPED")
        for name in run.failed():
            shard.suspects.append(name)
            print_section(f"{name} failed; its part of the log", run.sections.get(name, []))
        left_behind = report_processes(run)
        if run.status != 0 or run.failed() or run.running or run.not_reached() or left_behind:
            shard.failed = True
        if run.timed_out == "share":
            print_section("the shard's process stopped at the share's time limit; its log", run.log)
            shard.suspects += [run.running] if run.running else []
            shard.named.append((run.running or run.position(), "stopped at the share's time limit"))
            return shard
        not_run = judge(run, left, left_behind, shard, test_timeout)
        if not run.started_any and not not_run:
            # Nothing ran: the process fails before its first test.
            print_section(f"the process ended with status {run.status} before its first test", run.log[-80:])
            if not run.timed_out:
                shard.suspects += left
            else:
                shard.named.append((f"{len(left)} tests", "not run: " + ", ".join(left)))
            break
        left = [n for n in run.not_reached() if n not in not_run]
    return shard


def judge(run, left, left_behind, shard, test_timeout):
    """Names what ended the process early, or what it left behind, in
    `shard`. Returns the tests not to run again: those of a suite whose
    SetUpTestSuite did not end."""
    set_up = run.in_suite_set_up()
    if set_up:
        not_run = run.suite_tests(set_up)
        how = (f"its SetUpTestSuite stopped at its time limit of {test_timeout:g} s" if run.timed_out
               else f"the process ended (exit status {run.status}) in its SetUpTestSuite")
        print_section(f"{set_up}: {how}, before its first test {not_run[0]}; the end of the log",
                      run.log[-80:])
        shard.named.append((set_up, f"{how}, before its first test {not_run[0]}"))
        shard.named += [(name, "not run: its suite's SetUpTestSuite did not end") for name in not_run]
        return not_run
    if run.timed_out == "test":
        where = run.running or run.position()
        print_section(f"{where} stopped at its time limit of {test_timeout:g} s; its part of the log",
                      run.sections.get(run.running, run.log[-80:]))
        shard.named.append((where, f"stopped at its time limit of {test_timeout:g} s"))
    elif run.running:
        shard.suspects.append(run.running)
        print_section(f"{run.running} ended its process (exit status {run.status}) before it reported its end;"
                      " its part of the log", run.sections.get(run.running, []))
        print_section("the rest of the process's log", run.log[len(run.log) - 40:])
    elif run.not_reached() and run.started_any:
        print_section(f"the process ended with status {run.status} between two tests,"
                      f" after {len(run.ended)} reported their end", run.log[-80:])
        shard.suspects += [n for n in left if n in run.ended][-1:]
    elif (run.status != 0 or left_behind) and not run.failed():
        # A failure after the last test, or processes left behind: each
        # test run alone tells whose it is.
        if run.status != 0:
            print_section(f"the process ended with status {run.status} outside any test", run.log[-80:])
        shard.suspects += [n for n in left if n in run.ended]
    return []


def add_to_tally(asked, skipped, disabled_names):
    tally = os.environ.get("KORVEL_TESTS_TALLY")
    if not tally:
        return
    text = f"asked {asked}\n" + "".join(f"skipped {n}\n" for n in skipped)
    text += "".join(f"disabled {n}\n" for n in disabled_names)
    # One write, appended whole beside the other shares'.
    fd = os.open(tally, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, text.encode())
    finally:
        os.close(fd)


def select_tests(command, args, deadline):
    """The shard's tests to run and those of it GoogleTest disables; exits,
    naming the filter, when it selects none. Shards are cut from every
    listed test, so that disabling one moves no other."""
    names = list_tests(command, args.filter, deadline, args.test_timeout)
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
        kept = set(list_tests(command, extra, deadline, args.test_timeout))
        shard = [n for n in shard if n in kept]
    return [n for n in shard if not disabled(n)], [n for n in shard if disabled(n)]


def skips_and_disabled(skipped, off):
    """What follows the number of passes in the closing line."""
    text = f", {len(skipped)} skipped" + (": " + ", ".join(skipped) if skipped else "")
    if off:
        text += f"; {len(off)} disabled, not asked for: " + ", ".join(off)
    return text


def run_share(command, names, off, args, deadline):
    limit, began, millis = args.test_timeout, time.monotonic(), {}
    if args.each:
        shard = Shard()
        for name in names:
            verdict, skipped = run_alone(command, name, deadline, limit, quiet=True, millis=millis)
            if verdict != "passes":
                shard.suspects.append(name)
            elif skipped:
                shard.skipped.append(name)
            else:
                shard.passed += 1
        shard.failed = bool(shard.suspects)
    else:
        shard = run_shard(command, names, deadline, limit, millis)
    took = time.monotonic() - began
    add_to_tally(len(names), shard.skipped, off)
    others = skips_and_disabled(shard.skipped, off)
    if not shard.failed:
        slowest = sorted(millis.items(), key=lambda item: -item[1])[:5]
        print(f"run-batch: {shard.passed} tests passed{others}; {took:.1f} s; the slowest: "
              + ", ".join(f"{name} {ms / 1000:.1f} s" for name, ms in slowest))
        return 0
    verdicts = {}
    for name in dict.fromkeys(shard.suspects):
        if args.each:
            verdicts[name] = "fails"
        elif deadline is None or time.monotonic() < deadline:
            verdicts[name] = run_alone(command, name, deadline, limit)[0]
    print(f"run-batch: the shard failed ({len(names)} tests asked for, {shard.passed} passed{others};"
          f" {took:.1f} s). Named:")
    for name in dict.fromkeys(shard.suspects):
        print(f"  {name}: {'run alone, it ' + verdicts[name] if name in verdicts else 'not run alone (time limit)'}")
    for what, why in shard.named:
        print(f"  {what}: {why}")
    return 1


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

    processes.become_subreaper()
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stop_on_signal)
    server = None
    try:
        names, off = select_tests(command, args, deadline)
        if not names:
            if off:
                print(f"run-batch: 0 tests passed{skips_and_disabled([], off)}")
            else:
                print(f"run-batch: no test of this share matches KORVEL_TESTS={os.environ.get('KORVEL_TESTS')!r}")
            add_to_tally(0, [], off)
            return 0
        if args.display:
            server, display = start_display(deadline, args.test_timeout)
            os.environ["DISPLAY"] = display
            start_display_bus(deadline, args.test_timeout)
        return run_share(command, names, off, args, deadline)
    except Stopped as stop:
        print(f"run-batch: stopped by signal {stop.args[0]}; its processes are ended")
        return 128 + stop.args[0]
    finally:
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        if server:
            server.kill()
            server.wait()
        processes.end_all(spared_too=True)


if __name__ == "__main__":
    sys.exit(main())
