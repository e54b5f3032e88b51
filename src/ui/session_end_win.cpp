#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>

#include "ui/session_end.h"

namespace {

// Answers the end of the session for every window of the program: the session may end, and the program ends
// without asking anything, even if another program cancels the end afterwards.
class SessionEndFilter : public QObject, public QAbstractNativeEventFilter {
public:
    SessionEndFilter(QObject* owner, std::function<void()> onEnd) : QObject(owner), onEnd_(std::move(onEnd)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~SessionEndFilter() override {
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            if (result != nullptr) {
                *result = TRUE;
            }
            end();
            return true;
        }
        if (msg->message == WM_ENDSESSION && msg->wParam != FALSE) {
            if (result != nullptr) {
                *result = 0;
            }
            end();
            return true;
        }
        return false;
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
    bool ended_ = false;
};

}  // namespace

void installSessionEndHandler(QObject* owner, std::function<void()> onEnd) {
    new SessionEndFilter(owner, std::move(onEnd));
}
