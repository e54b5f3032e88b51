// PTarvex: the program entry. One copy at a time; the main window holds everything else.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/ui_language.h"
#include "platform/console.h"
#include "platform/single_instance.h"
#include "ui/dialogs.h"
#include "ui/pictures.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"

namespace {

// With TARVEX_BENCH_STARTUP set the program prints the time from its start to the window's first frame and
// quits: the start-up benchmark's probe.
class FirstFrameProbe : public QObject {
public:
    explicit FirstFrameProbe(QElapsedTimer started) : started_(started) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("first frame after %.1f ms\n",
                            static_cast<double>(started_.nsecsElapsed()) / 1e6);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer started_;
    bool done_ = false;
};

// The last net under every handler: an exception that reaches the event loop is shown in the default error
// box and the loop goes on (the window's handlers catch their own; this catches what a handler of Qt's
// raised).
class TarvexApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            QtDialogs(activeWindow()).showError(errorBoxText(fromAnsi(e.what())));
        } catch (...) {
            QtDialogs(activeWindow()).showError(QStringLiteral("Unknown error"));
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    // Answered before the application object exists: no display is needed for them.
    if (const std::string answer = tarvex::commandLineAnswer(argc, argv); !answer.empty()) {
        tarvex::printToConsole(answer);
        return 0;
    }
    // The service: no window, no display, no application object.
    std::string mistake;
    if (const std::optional<tarvex::WatchOptions> watch = tarvex::watchOptions(argc, argv, mistake)) {
        return tarvex::runHeadless(*watch);
    }
    if (!mistake.empty()) {
        tarvex::printToConsole("QimTarvex: " + mistake + " (QimTarvex --help lists the options)\n");
        return 2;
    }
    TarvexApplication app(argc, argv);
    tarvex::installTranslations(app);
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    QApplication::setWindowIcon(programIcon());

    const tarvex::SingleInstanceGuard guard(kAppTitle);
    if (guard.anotherCopyRuns()) {
        QtDialogs(nullptr).showMessage(QStringLiteral("The program already start"));
        return 0;
    }

    TFormTarvex form;
    FirstFrameProbe probe(started);
    if (qEnvironmentVariableIsSet("TARVEX_BENCH_STARTUP")) {
        form.installEventFilter(&probe);
    }
    form.show();
    return QApplication::exec();
}
