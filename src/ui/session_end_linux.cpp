#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <memory>

#include "platform/unique_fd.h"
#include "ui/session_end.h"

namespace {

// The write end of the self-pipe: the only thing the signal handler touches.
volatile sig_atomic_t g_signalFd = -1;

extern "C" void onEndSignal(int sig) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(sig);
    if (g_signalFd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(g_signalFd, &byte, 1);
    }
    errno = savedErrno;
}

// Owns the pipe and the notifier for as long as its owner lives; calls onEnd once.
class SessionEndWatcher : public QObject {
public:
    SessionEndWatcher(QObject* owner, std::function<void()> onEnd, tarvex::UniqueFd readEnd,
                      tarvex::UniqueFd writeEnd)
        : QObject(owner),
          onEnd_(std::move(onEnd)),
          readEnd_(std::move(readEnd)),
          writeEnd_(std::move(writeEnd)) {
        auto* notifier = new QSocketNotifier(readEnd_.get(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char buf[64];
            while (::read(readEnd_.get(), buf, sizeof buf) > 0) {
            }
            end();
        });
        // The session manager's "die" reaches the program as a Quit sent to the application, which would
        // otherwise close the windows through their close question. Its earlier save request (the commit)
        // comes at every checkpoint too, so it ends nothing by itself.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(this);
        }
        g_signalFd = writeEnd_.get();
    }

    ~SessionEndWatcher() override {
        if (g_signalFd == writeEnd_.get()) {
            g_signalFd = -1;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            end();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void end() {
        if (ended_) {
            return;
        }
        ended_ = true;
        onEnd_();
    }

    std::function<void()> onEnd_;
    tarvex::UniqueFd readEnd_;
    tarvex::UniqueFd writeEnd_;
    bool ended_ = false;
};

}  // namespace

void installSessionEndHandler(QObject* owner, std::function<void()> onEnd) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        return;
    }
    new SessionEndWatcher(owner, std::move(onEnd), tarvex::UniqueFd(fds[0]), tarvex::UniqueFd(fds[1]));

    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGTERM: logout, shutdown, kill; SIGHUP: the terminal that started the program went away; SIGINT:
    // Ctrl+C in that terminal. Each ends the watch and the program as the end of the session does.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(sig, &action, nullptr);
    }
}
