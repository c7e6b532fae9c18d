#pragma once
// What a game's bundle may carry beside Info.plist and Data/: the SDKs'
// resource bundles, their images and configuration files. The game runs
// without each, with less; at start the log says once which are missing
// or unusable (and why) and what the game does without them, so that
// blank icons are not a mystery. An unusable file a reader met first was
// said by it (NSBundle::firstToSay), and is not said again. (The
// aggregator says itself what it uses without relayChannel.cfg.)

#include <cstddef>
#include <string>
#include <vector>

class NSBundle;

namespace bundleresources {

// Data/nativefiles.json lists the page's files with their types: a table
// of tens of thousands of files fits.
inline constexpr size_t kMaxFileTableSize = size_t(8) << 20;

struct Lack {
    std::string what;     // as the bundle names it: "ZVSDK.bundle"
    std::string without;  // what the game does without it
    std::string problem;  // empty when it is not there; else why what is there is unusable
};

// What `bundle` lacks or holds unusable (a folder for a file, a link to
// nothing, a loop of links, a link out of the bundle where its reader
// keeps to the bundle, a named pipe, unreadable, too large), each as its
// reader judges it, in a fixed order; nothing for a complete bundle.
std::vector<Lack> lacking(const NSBundle& bundle);
// A warning line in the log for each lack of the main bundle.
void logLacking();

}  // namespace bundleresources
