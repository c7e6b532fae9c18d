// Linked into every program of a tree built with AddressSanitizer: what the
// shared libraries allocate while they load is left out of the leak check.
//
// Some of it they drop on purpose later (GLib makes its first table of
// quarks as it loads and leaves it behind when the table grows, so that
// readers need no lock), and its stack, taken by frame pointers, shows only
// GLib's allocator: no suppression could name it without hiding every leak
// of ours made through that allocator. The check is off from the program's
// preinit array, which runs before any library's initialiser, until the
// program's own first initialiser, which runs after them all: no code of
// ours runs in between. Libraries opened later (dlopen) are checked.

#include <sanitizer/lsan_interface.h>

namespace {

void leaveTheLibrariesInitialisersOut(int, char**, char**) { __lsan_disable(); }

// 101: the first priority a program may use, before its other initialisers.
__attribute__((constructor(101))) void checkFromTheProgramsOwnCodeOn() { __lsan_enable(); }

__attribute__((section(".preinit_array"), used)) void (*const kBeforeTheLibrariesInitialisers)(int, char**, char**) =
    leaveTheLibrariesInitialisersOut;

}  // namespace
