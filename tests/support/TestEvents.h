#pragma once
// Where each suite and test starts and ends, told to the test runner on a
// channel of its own (tests/support/run-batch.py): what a test prints,
// however much it looks like GoogleTest's own lines, never stands for a
// verdict, and the runner counts only what its own process reports.

namespace testsupport {

// When the environment names the runner's channel (KORVEL_TEST_EVENTS_FD),
// registers a GoogleTest listener that writes one line a suite or test
// start and end to it. The channel is kept from programs the tests start
// (a fork of the process keeps it, but its reports are not counted).
void reportTestEvents();

}  // namespace testsupport
