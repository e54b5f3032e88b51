/*
 * Runs the polled comparisons of a watch session. Each poll finds the folders to poll again, hands
 * each one to Recovery to compare with the snapshot, and turns share errors into loss or
 * resumption changes. It then times the next poll from the processor and wall time the pass cost.
 * A folder's dropped and said flags survive between polls by matching relative paths, and
 * saidBefore_ keeps the polled notice to one per folder for the session.
 */
#include "watch/poll/poller.h"

#include <algorithm>
#include <cerrno>

#include "watch/fs/fs_kind.h"

namespace tarvex::watch {

std::chrono::milliseconds pollInterval(std::chrono::nanoseconds cpu, std::chrono::nanoseconds wall) {
    using std::chrono::milliseconds;
    // For example, cpu 100 ms and wall 1.2 s give max(2 s, 2.4 s) = 2.4 s, which rounds up to 3 s;
    // a wall of 40 s gives 80 s, which is clamped to 60000 ms.
    const std::chrono::nanoseconds wanted = std::max(cpu * 20, wall * 2);
    // Up to whole seconds.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wanted);
    return std::clamp<milliseconds>(std::chrono::duration_cast<milliseconds>(seconds), kPollMinInterval,
                                    kPollMaxInterval);
}

namespace {

// While nothing is polled, how often the mounts of the tree are looked at for a share.
constexpr std::chrono::milliseconds kLookForSharesEvery{5000};

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

}  // namespace

Poller::Poller(std::string rootPath, bool subtree, std::function<bool()> rootRefused,
               std::function<void(int)> rootDropped)
    : root_(std::move(rootPath)),
      subtree_(subtree),
      rootRefused_(std::move(rootRefused)),
      rootDropped_(std::move(rootDropped)) {}

void Poller::refreshFolders() {
    std::vector<Folder> now;
    std::vector<PolledFolder> found = findPolledFolders(root_, subtree_);
    // Asked on every refresh, so a refusal reported later switches the poller to the whole tree.
    sourceRoot_ = rootRefused_ && rootRefused_();
    if (sourceRoot_) {
        // The watched folder itself: it covers every other one.
        found = {PolledFolder{"", std::string(kNoNotificationType)}};
    }
    for (PolledFolder& p : found) {
        Folder f;
        f.relDir = std::move(p.relDir);
        // Gives relDir the platform separator, so it matches the entries of folders_ and
        // saidBefore_.
        std::replace(f.relDir.begin(), f.relDir.end(), '/', kSeparator);
        f.type = std::move(p.type);
        const auto known = std::find_if(folders_.begin(), folders_.end(),
                                        [&](const Folder& k) { return k.relDir == f.relDir; });
        // A folder seen in the last refresh keeps its dropped state, so a share that stays down
        // yields one loss rather than one per poll; a new folder starts as answering.
        if (known != folders_.end()) {
            f.dropped = known->dropped;
        }
        // Taken from saidBefore_ rather than folders_, so a folder that leaves and comes back gets
        // no second polled notice.
        f.said = std::find(saidBefore_.begin(), saidBefore_.end(), f.relDir) != saidBefore_.end();
        now.push_back(std::move(f));
    }
    folders_ = std::move(now);
}

void Poller::rootBack() {
    for (Folder& f : folders_) {
        f.dropped = false;
    }
}

std::vector<Change> Poller::poll(Recovery& recovery, const ScanControl& control) {
    const auto cpuBefore = threadCpuTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    refreshFolders();
    std::vector<Change> found;
    for (Folder& f : folders_) {
        std::vector<Change> changes = recovery.recover(f.relDir, control);
        const ScanStats& stats = recovery.snapshot().lastStats();
        // The scan's root error wins over the first error inside it; 0 means neither failed.
        const int error = stats.rootError != 0 ? stats.rootError : stats.firstError;
        // When the whole tree is polled for a refusing root, the loss goes to rootDropped_ and no
        // row is added here.
        if (shareDropped(error) && sourceRoot_ && rootDropped_) {
            rootDropped_(error);  // said by the source, which may have found it so at the same time
        } else if (shareDropped(error)) {
            // Only the first failing poll records the loss; further failures while dropped add
            // nothing.
            if (!f.dropped) {
                f.dropped = true;
                Change loss{kActionChangesLost, f.relDir, true, LossReason::kReadFailed};
                loss.systemCode = static_cast<std::uint32_t>(error);
                found.push_back(std::move(loss));
            }
        } else if (f.dropped && stats.rootError == 0) {
            f.dropped = false;
            found.push_back(Change{kActionWatchResumed, f.relDir, true});
        }
        found.insert(found.end(), std::make_move_iterator(changes.begin()),
                     std::make_move_iterator(changes.end()));
        // On cancel the remaining folders wait for a later poll, but the interval and the notices
        // below are still set.
        if (control.cancel != nullptr && control.cancel->load()) {
            break;
        }
    }
    const auto cpu = threadCpuTime() - cpuBefore;
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    // With no folder found, the next look comes after kLookForSharesEvery instead of from the
    // cost.
    interval_ = folders_.empty() ? kLookForSharesEvery : pollInterval(cpu, wall);
    // Each folder is said once, with the interval its first comparison chose, before what it found.
    std::vector<Change> out;
    // Every folder not yet said, including one skipped by cancel, gets its notice here, ahead of
    // all found changes.
    for (Folder& f : folders_) {
        if (!f.said) {
            f.said = true;
            saidBefore_.push_back(f.relDir);
            Change polled{kActionPolled, f.relDir, true};
            polled.intervalSeconds = static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::seconds>(interval_).count());
            out.push_back(std::move(polled));
        }
    }
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    // Counted from the end of the pass, so a slow comparison moves the next one back instead of
    // queuing behind it.
    due_ = Clock::now() + interval_;
    return out;
}

}  // namespace tarvex::watch
