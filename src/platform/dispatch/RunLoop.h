#pragma once
// The main run loop: the GLib main context of the main thread. The
// application runs it for its whole life; tests run it until a condition
// holds (never a bare sleep).

#include <chrono>
#include <functional>

namespace RunLoop {

// Runs the main context until quit() (call on the main thread).
void run();
void quit();

// Runs the main context until `condition` holds or `timeout` (real time)
// passes; true when the condition held. Call on the main thread.
bool runUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Runs the main context for `duration` of real time.
void runFor(std::chrono::milliseconds duration);

// Dispatches everything ready now (main-queue blocks, ready sources)
// without blocking.
void drain();

// A turn of the main loop, from the end of one wait for events to the
// start of the next, that held the main thread. `own` is the turn's time
// less what the thread spent ready to run but waiting for a processor (the
// kernel's run-queue delay, where it keeps one): a loaded machine stretches
// every turn on the wall clock, hardly its own time, while a turn that
// works, sleeps or waits on another thread holds the thread for all of it.
struct Stall {
    std::chrono::nanoseconds own{0}, waitedForAProcessor{0};
};

// From now on, each turn of the main context that held the main thread
// `least` or more of its own time is handed to `report` once it is over
// (on the main thread, between the turn and the next wait). An empty
// `report` stops. Call on the main thread.
void reportStalls(std::chrono::nanoseconds least, std::function<void(const Stall&)> report);

}  // namespace RunLoop
