// The command line: the headless service's options, and what is left to the window.
#include <QTest>
#include <vector>

#include "app/command_line.h"

namespace {

// options is set only when the command line asks for the headless watch; otherwise error holds the
// reason, or is empty when the arguments are left to the window.
struct Parsed {
    std::optional<tarvex::WatchOptions> options;
    std::string error;
};

// Adds the program name as argv[0], as main receives it; the caller's strings must outlive the
// call.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "QimTarvex");
    Parsed p;
    p.options = tarvex::watchOptions(static_cast<int>(args.size()), args.data(), p.error);
    return p;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void options();
    void mistakes_data();
    void mistakes();
    void helpListsEveryOption();
};

// Without --watch there are no options and no error, even when Qt's own switches are present.
void CommandLineTest::options() {
    Parsed p = parse({});
    QVERIFY(!p.options && p.error.empty());
    p = parse({"-platform", "offscreen"});  // Qt's own: the window's business
    QVERIFY(!p.options && p.error.empty());
    p = parse({"--style=fusion", "-reverse"});
    QVERIFY(!p.options && p.error.empty());

    p = parse({"--watch", "/srv/drop"});
    QVERIFY(p.options);
    QCOMPARE(p.options->dir, std::string("/srv/drop"));
    // With only --watch, every other option stays unset.
    QVERIFY(!p.options->subtree && !p.options->events && !p.options->logDir && !p.options->settingsFile &&
            !p.options->dailyLog && !p.options->jsonLines);

    // Both "--opt value" and "--opt=value" forms are accepted in any order, and the --no- forms
    // give false.
    p = parse({"--no-subtree", "--watch=/a b", "--events", "size,last-write", "--log-dir=/var/log/q",
               "--settings", "/etc/q.ini", "--no-daily-log", "--json-lines"});
    QVERIFY2(p.options, p.error.c_str());
    QCOMPARE(p.options->dir, std::string("/a b"));
    QCOMPARE(*p.options->subtree, false);
    QVERIFY(p.options->events->size && p.options->events->lastWrite && !p.options->events->fileName);
    QCOMPARE(*p.options->logDir, std::string("/var/log/q"));
    QCOMPARE(*p.options->settingsFile, std::string("/etc/q.ini"));
    QCOMPARE(*p.options->dailyLog, false);
    QCOMPARE(*p.options->jsonLines, true);

    // The list "all" must build exactly the expected notify-filter value.
    p = parse({"--watch", "/w", "--events", "all"});
    QCOMPARE(tarvex::watch::buildNotifyFilter(*p.options->events), 0x17Fu);
}

// Each row gives arguments and the exact message; parsing them must produce no options.
void CommandLineTest::mistakes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("no folder") << QStringList{"--watch"} << "--watch needs a value";
    QTest::newRow("empty folder") << QStringList{"--watch="} << "--watch needs a value";
    QTest::newRow("unknown kind") << QStringList{"--watch", "/w", "--events", "size,colour"}
                                  << "--events: unknown kind of change in \"size,colour\"";
    QTest::newRow("unknown option") << QStringList{"--watch", "/w", "--fast"} << "unknown option --fast";
    QTest::newRow("no log folder") << QStringList{"--watch", "/w", "--log-dir"} << "--log-dir needs a value";
    QTest::newRow("a typo of --watch") << QStringList{"--wacth", "/tmp"} << "unknown option --wacth";
    QTest::newRow("two folders") << QStringList{"--watch", "/a", "--watch", "/b"}
                                 << "--watch is given twice (one folder per service)";
    QTest::newRow("two settings") << QStringList{"--watch", "/a", "--settings", "/x", "--settings=/y"}
                                  << "--settings is given twice";
}

void CommandLineTest::mistakes() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // bytes holds the UTF-8 copies, so the pointers in argv stay valid while parse runs.
    std::vector<QByteArray> bytes;
    for (const QString& a : args) {
        bytes.push_back(a.toUtf8());
    }
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes) {
        argv.push_back(b.constData());
    }
    const Parsed p = parse(argv);
    QVERIFY(!p.options);
    QCOMPARE(QString::fromStdString(p.error), error);
}

// commandLineAnswer returns the help text for --help; every option's spelling and SIGTERM must
// appear in it.
void CommandLineTest::helpListsEveryOption() {
    const char* argv[] = {"QimTarvex", "--help"};
    const std::string help = tarvex::commandLineAnswer(2, argv);
    for (const char* option :
         {"--watch DIR", "--subtree", "--no-subtree", "--events LIST", "--log-dir DIR", "--daily-log",
          "--no-daily-log", "--json-lines", "--no-json-lines", "--settings FILE", "SIGTERM"}) {
        QVERIFY2(help.find(option) != std::string::npos, option);
    }
}

// Runs the slots without a QApplication, since parsing needs none.
QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
