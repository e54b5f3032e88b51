// The model the exact-recovery properties replay rows against: a tree of names and kinds, and the rules a
// row must fit (a creation only of an absent entry, a removal or write only of a present one, a rename from
// a present name to an absent one).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "watch/snapshot/tree_snapshot.h"

namespace tarvex::watch::testing {

struct Row {
    std::string action;
    std::string name;  // '/' between parts
    bool isDir = false;
};

using Tree = std::map<std::string, bool>;  // relative path ('/' between parts) -> is a directory

inline Tree listTree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    Tree t;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        t[fs::relative(it->path(), root).generic_string()] = it->is_directory();
    }
    return t;
}

// What a picture of the tree holds, in the model's names: the tree Start found, when the tree changed while
// the picture was taken.
inline Tree pictureTree(const TreeSnapshot& snapshot) {
    Tree t;
    snapshot.forEachEntry([&t](const std::string& p, const EntryState& s) {
        std::string name = p;
        std::replace(name.begin(), name.end(), TreeSnapshot::kSeparator, '/');
        t[name] = s.isDir;
    });
    return t;
}

// Applies the rows in order; what does not fit the tree as it stands goes to `faults`.
inline void replay(Tree& t, const std::vector<Row>& rows, std::vector<std::string>& faults) {
    const auto eraseBelow = [&t](const std::string& p) {
        for (auto it = t.lower_bound(p + "/"); it != t.end() && it->first.rfind(p + "/", 0) == 0;) {
            it = t.erase(it);
        }
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const bool present = t.count(r.name) != 0;
        const std::string where = "row " + std::to_string(i) + " " + r.action + " " + r.name;
        if (r.action == "ADDED") {
            if (present) {
                faults.push_back(where + ": already there");
            }
            t[r.name] = r.isDir;
        } else if (r.action == "DELETED") {
            if (!present) {
                faults.push_back(where + ": not there");
            }
            t.erase(r.name);
            eraseBelow(r.name);
        } else if (r.action == "MODIFIED") {
            if (!present) {
                faults.push_back(where + ": not there");
            }
        } else if (r.action == "RENAME...") {
            if (i + 1 >= rows.size() || rows[i + 1].action != "RENAMED") {
                faults.push_back(where + ": no new name follows");
                continue;
            }
            const Row& to = rows[++i];
            if (!present) {
                faults.push_back(where + ": not there");
            }
            if (t.count(to.name) != 0) {
                faults.push_back(where + " -> " + to.name + ": new name taken");
            }
            Tree moved;
            for (auto it = t.lower_bound(r.name + "/");
                 it != t.end() && it->first.rfind(r.name + "/", 0) == 0; ++it) {
                moved[to.name + it->first.substr(r.name.size())] = it->second;
            }
            eraseBelow(r.name);
            t.erase(r.name);
            t[to.name] = r.isDir;
            t.insert(moved.begin(), moved.end());
        } else {
            faults.push_back(where + ": unknown action");
        }
    }
}

// The rows replayed over the tree that Start found, then compared with the tree at the end.
inline std::vector<std::string> replayFaults(const Tree& start, const std::vector<Row>& rows,
                                             const Tree& end) {
    std::vector<std::string> faults;
    Tree t = start;
    replay(t, rows, faults);
    for (const auto& [p, isDir] : end) {
        if (t.count(p) == 0) {
            faults.push_back("missing after replay: " + p);
        } else if (t.at(p) != isDir) {
            faults.push_back("wrong kind after replay: " + p);
        }
    }
    for (const auto& [p, isDir] : t) {
        if (end.count(p) == 0) {
            faults.push_back("left over after replay: " + p);
        }
    }
    return faults;
}

// How many random sequences each case runs: TARVEX_RECOVERY_SEEDS, or `fallback` for the suite;
// TARVEX_RECOVERY_SEED runs that one sequence alone, to look into one that failed.
struct SeedRange {
    int first = 1;
    int last = 1;
};
inline SeedRange seedRange(int fallback) {
    if (const char* one = std::getenv("TARVEX_RECOVERY_SEED")) {
        const int s = std::atoi(one);
        return {s, s};
    }
    const char* text = std::getenv("TARVEX_RECOVERY_SEEDS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return {1, n > 0 ? n : fallback};
}

// Runs one random sequence of 60 steps per seed, as `Run(seed, args...)`; the first few that break the
// property are shown with their work and rows (Run::check gives the faults, Run::rowsText the rest).
template <class Run, class... Args>
void expectExactRuns(const SeedRange& seeds, const Args&... args) {
    int failed = 0;
    for (int seed = seeds.first; seed <= seeds.last; ++seed) {
        Run run(static_cast<unsigned>(seed), args...);
        const std::vector<std::string> faults = run.check(60);
        if (!faults.empty() && ++failed <= 3) {
            ADD_FAILURE() << "seed " << seed << ": " << faults.size() << " faults, first: " << faults.front()
                          << "\n"
                          << run.rowsText();
        }
    }
    EXPECT_EQ(failed, 0) << "of " << seeds.last - seeds.first + 1 << " runs";
}

}  // namespace tarvex::watch::testing
