#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

// A memory figure of this process from /proc/self/status ("VmRSS:", "VmHWM:") in MB.
inline double statusMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stod(line.substr(field.size())) / 1024.0;
        }
    }
    return 0;
}

// Resident memory of this process in MB.
inline double residentMegabytes() {
    return statusMegabytes("VmRSS:");
}

// The highest resident memory of this process so far in MB.
inline double peakMegabytes() {
    return statusMegabytes("VmHWM:");
}

// Measures how long the main thread's event loop goes without serving a 1 ms timer: the longest gap is the
// longest stall a user would feel.
class StallMeter : public QObject {
public:
    StallMeter() {
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    double longestMs() const { return static_cast<double>(longest_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};
