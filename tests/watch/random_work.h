// The random work of the exact-recovery properties: a watched tree `w` with a folder `out` beside it (for
// moves in and out), and random picks among what the tree holds.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "watch/snapshot/tree_snapshot.h"

namespace tarvex::watch::testing {

class RandomWork {
protected:
    explicit RandomWork(unsigned seed) : rng_(seed) {
        root_ = dir_.path() / "w";
        out_ = dir_.path() / "out";
        std::filesystem::create_directories(root_);
        std::filesystem::create_directories(out_);
    }

    int pickIn(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // The folders or files (or both) of the tree, in name order.
    std::vector<std::filesystem::path> entries(bool dirs, bool files) const {
        namespace fs = std::filesystem;
        std::vector<fs::path> out;
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->is_directory() ? dirs : files) {
                out.push_back(it->path());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::filesystem::path any(const std::vector<std::filesystem::path>& v) {
        return v[static_cast<std::size_t>(pickIn(0, static_cast<int>(v.size()) - 1))];
    }
    // A folder of the tree, the tree itself included.
    std::filesystem::path anyDir() {
        std::vector<std::filesystem::path> d = entries(true, false);
        d.push_back(root_);
        return any(d);
    }
    // A name never used before in this run.
    std::filesystem::path newName(const std::filesystem::path& in, const char* stem) {
        return in / (std::string(stem) + std::to_string(next_++));
    }

    // Start's picture taken while work goes on: a few steps between the arming and the picture, and now and
    // then one between the folders it lists. The control to take the picture with.
    ScanControl busyPicture(const std::function<void()>& step) {
        for (int i = pickIn(0, 3); i > 0; --i) {
            step();
        }
        ScanControl control;
        control.progress = [this, step](std::size_t, std::size_t) {
            if (pickIn(0, 1) == 0) {
                step();
            }
        };
        return control;
    }

    std::mt19937 rng_;
    tarvex::testing::TempDir dir_;
    std::filesystem::path root_, out_;
    int next_ = 0;
};

}  // namespace tarvex::watch::testing
