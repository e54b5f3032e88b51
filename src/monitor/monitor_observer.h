#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "watch/change.h"
#include "who/attribution.h"
#include "who/who_link.h"

namespace tarvex {

// What a monitor tells its face (the window or the service). Each call says on which thread it comes; a face
// that shows something from another thread hands it to its own first. Everything but wake() may be left as
// it is.
class MonitorObserver {
public:
    virtual ~MonitorObserver() = default;

    // Any thread: the monitor has work for the face's thread: call Monitor::serve() there soon.
    virtual void wake() = 0;

    // The thread that runs Start: how many folders of the tree are watched, of how many known so far.
    virtual void setupProgress(std::size_t dirsDone, std::size_t dirsKnown) {
        (void)dirsDone;
        (void)dirsKnown;
    }
    // The watch's own thread: how Start's picture of the tree goes; `finished` once, when it is taken: from
    // then on every change is a row.
    virtual void pictureProgress(std::size_t dirsDone, std::size_t dirsKnown, bool finished) {
        (void)dirsDone;
        (void)dirsKnown;
        (void)finished;
    }
    // The watch's own thread: how many folders are polled (their file system reports nothing of others'
    // changes) and how often; (0, 0) when none is any more.
    virtual void pollingInterval(std::size_t folders, unsigned seconds) {
        (void)folders;
        (void)seconds;
    }

    // The face's thread, inside serve(): a row of the watch's own was recorded (changes missed, watching
    // resumed, a folder polled): `change` says which and why; `text` is what the row says of it (UTF-8).
    virtual void noticeRecorded(const watch::Change& change, const std::string& text) {
        (void)change;
        (void)text;
    }
    // The face's thread: an error the user must see (a log that could not be written: the rows are still in
    // the list, and the watch goes on), in the system code page.
    virtual void error(const std::string& text) { (void)text; }
    // The face's thread: the watch ended on an error and nothing more is watched until the next Start.
    // Unless overridden, said through error().
    virtual void watchEnded(const std::string& why);

    // The face's thread: the helper that names the makers of changes changed its state.
    virtual void whoStateChanged(const watch::WhoState& state) { (void)state; }
    // The face's thread: the key of the row just given to the list, and the maker of a row once known (a
    // window shows it beside the row).
    virtual std::uint64_t lastRowKey() { return 0; }
    virtual void rowNamed(std::uint64_t key, const watch::Maker& maker) {
        (void)key;
        (void)maker;
    }
};

}  // namespace tarvex
