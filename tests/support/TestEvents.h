#pragma once
// Where each test starts and ends, told to the test runner on a channel of
// its own (tests/support/run-batch.py): what a test prints, however much it
// looks like GoogleTest's own lines, never stands for a verdict.

namespace testsupport {

// When the environment names the runner's channel (KORVEL_TEST_EVENTS_FD),
// registers a GoogleTest listener that writes one line a test start and
// end to it. The channel is kept from programs the tests start.
void reportTestEvents();

}  // namespace testsupport
