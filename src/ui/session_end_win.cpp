#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>
#include <cstdint>

#include "platform/session_end_win.h"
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
        std::intptr_t answer = 0;
        if (!tarvex::answerSessionEnd(*static_cast<const MSG*>(message), &answer)) {
            return false;
        }
        if (result != nullptr) {
            *result = answer;
        }
        end();
        return true;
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
