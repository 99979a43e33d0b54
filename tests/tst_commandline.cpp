// fekm [--seed N] [--language tr|en] [FILE]: what each argument does to the start, the usage
// errors (exit code 2, a message, no window) and a file that cannot be opened (an empty window).
#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "shell/commandline.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

// QTest passes table columns through Qt's metatype system, so both optional types are declared to
// it here, at global scope, ahead of the addColumn and QFETCH calls that use them.
Q_DECLARE_METATYPE(std::optional<quint32>)
Q_DECLARE_METATYPE(std::optional<MainWindow::Language>)

namespace {

// Opens a fresh window with the given seed, sends one left press at (2500, 2500) and returns the
// scattered points in the scene's order. A new window for each call keeps points of an earlier
// call out of the result.
QList<QPointF> clickedPoints(quint32 seed)
{
    MainWindow w;
    applyStartOptions(w, StartOptions{seed, std::nullopt, QString()});
    auto *scene = w.findChild<MyGraphicsScene *>();
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    press.setButtonDownScenePos(Qt::LeftButton, QPointF(2500, 2500));
    // sendEvent delivers the press before it returns, so the points can be read at once, and since
    // the event goes straight to the scene the window need not be shown.
    QCoreApplication::sendEvent(scene, &press);
    // Coordinates are copied out as values because the items go with the window when the function
    // returns.
    QList<QPointF> points;
    for (QGraphicsItem *item : scene->items())
        points << QPointF(static_cast<MyGraphicsItem *>(item)->x, static_cast<MyGraphicsItem *>(item)->y);
    return points;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        using Language = MainWindow::Language;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode"); // -1: the window starts
        QTest::addColumn<QString>("text"); // a part of what is printed
        QTest::addColumn<std::optional<quint32>>("seed");
        QTest::addColumn<std::optional<Language>>("language");
        QTest::addColumn<QString>("file");
        const std::optional<quint32> noSeed;
        const std::optional<Language> noLanguage;

        QTest::newRow("nothing") << QStringList{} << -1 << "" << noSeed << noLanguage << "";
        QTest::newRow("everything") << QStringList{"--seed", "42", "--language", "en", "points.csv"} << -1 << ""
                                    << std::optional<quint32>(42) << std::optional(Language::English) << "points.csv";
        // Seed 0 has to arrive as a set optional holding 0, distinct from no seed at all.
        QTest::newRow("= forms") << QStringList{"--seed=0", "--language=tr"} << -1 << "" << std::optional<quint32>(0)
                                 << std::optional(Language::Turkish) << "";
        // The largest value a quint32 holds, 2^32 - 1. The row "seed too large" below asks for one
        // more and must be refused, not wrapped round to 0.
        QTest::newRow("largest seed") << QStringList{"--seed", "4294967295"} << -1 << ""
                                      << std::optional<quint32>(4294967295u) << noLanguage << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "[options] [FILE]" << noSeed << noLanguage
                              << "";
        QTest::newRow("help with Qt's") << QStringList{"--help-all"} << 0 << "--language <tr|en>" << noSeed
                                        << noLanguage << "";
        // The macro is joined to its neighbours as adjacent string literals, so the build must
        // define FEKM_VERSION as a quoted string.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "fekm " FEKM_VERSION "\n" << noSeed << noLanguage
                                 << "";
        QTest::newRow("negative seed") << QStringList{"--seed", "-1"} << 2 << "--seed: \"-1\" is not a whole number"
                                       << noSeed << noLanguage << "";
        QTest::newRow("seed too large") << QStringList{"--seed", "4294967296"} << 2 << "\"4294967296\" is not"
                                        << noSeed << noLanguage << "";
        // 1e3 would read as 1000 if parsed as a floating-point number; a seed has to be written in
        // plain digits.
        QTest::newRow("seed not a number") << QStringList{"--seed", "1e3"} << 2 << "\"1e3\" is not" << noSeed
                                           << noLanguage << "";
        QTest::newRow("seed missing") << QStringList{"--seed"} << 2 << "Missing value after '--seed'" << noSeed
                                      << noLanguage << "";
        QTest::newRow("unknown language") << QStringList{"--language", "de"} << 2
                                          << "--language: \"de\" is not tr or en" << noSeed << noLanguage << "";
        QTest::newRow("unknown option") << QStringList{"--fast"} << 2 << "Unknown option 'fast'" << noSeed
                                        << noLanguage << "";
        QTest::newRow("two files") << QStringList{"a.csv", "b.csv"} << 2 << "one FILE at most" << noSeed
                                   << noLanguage << "";
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QFETCH(std::optional<quint32>, seed);
        QFETCH(std::optional<MainWindow::Language>, language);
        QFETCH(QString, file);
        // The program's name goes first, as in the argument list of a real start, where the parser
        // skips it.
        const CommandLine command = parseCommandLine(QStringList{"fekm"} + arguments);
        // An unset exit code means the window starts; value_or turns that into the -1 of the
        // table.
        QCOMPARE(command.exitCode.value_or(-1), exitCode);
        QVERIFY2(command.text.contains(text), qPrintable(command.text));
        if (exitCode == 2)
            QVERIFY(command.text.endsWith('\n') && command.text.count('\n') == 1); // one line
        // The options are compared on the failing rows too, where a refused value must leave its
        // option unset.
        QCOMPARE(command.options.seed, seed);
        QCOMPARE(command.options.language, language);
        QCOMPARE(command.options.file, file);
    }

    // The same seed scatters the same points, so a sequence of clicks can be repeated.
    void seedRepeatsClicks()
    {
        QCOMPARE(clickedPoints(7), clickedPoints(7));
        QVERIFY(clickedPoints(7) != clickedPoints(8));
    }

    // A file that cannot be opened: its message in the status bar and returned for standard
    // error, and the window empty. One that can: its points.
    void startFile()
    {
        // The folder is new and empty, so no.csv is sure to be missing; the folder and its files
        // are removed when the test ends.
        QTemporaryDir dir;
        MainWindow bad;
        const QString message = applyStartOptions(bad, StartOptions{std::nullopt, std::nullopt, dir.filePath("no.csv")});
        QVERIFY2(message.contains("no.csv"), qPrintable(message));
        QCOMPARE(bad.statusBar()->currentMessage(), message);
        QVERIFY(bad.findChild<MyGraphicsScene *>()->items().isEmpty());

        QFile file(dir.filePath("two.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1,2\n3,4\n");
        // Closing flushes the bytes to disk; the window then opens the file by its name.
        file.close();
        MainWindow good;
        QCOMPARE(applyStartOptions(good, StartOptions{std::nullopt, MainWindow::Language::English, file.fileName()}),
                 QString());
        QCOMPARE(good.findChild<MyGraphicsScene *>()->items().size(), 2);
        QCOMPARE(good.language(), MainWindow::Language::English);
        QVERIFY(good.statusBar()->currentMessage().isEmpty());
    }

    // FILE as main() opens it, once the window shows: every point in view, as large on screen as
    // a clicked point, whatever the file's units.
    void startFileFitsTheView()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("small.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The three points span 0.002 by 0.0035 units, far less than a pixel at scale 1, so the
        // view has to magnify them for the checks below to hold.
        file.write("0.001,0.002\n0.003,0.0045\n0.002,0.001\n");
        file.close();
        MainWindow w;
        w.show();
        // The viewport gets its real size when the window is shown, and fitting the points depends
        // on that size, so the file is loaded after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(applyStartOptions(w, StartOptions{std::nullopt, std::nullopt, file.fileName()}), QString());
        auto *view = w.findChild<QGraphicsView *>();
        const QRectF viewport(view->viewport()->rect());
        QRectF shown;
        for (QGraphicsItem *item : w.findChild<MyGraphicsScene *>()->items()) {
            // rect() is in the item's own coordinates. Mapping it with the view's transform as if
            // it were in scene coordinates is right for items that stay at position (0, 0) with no
            // transform of their own.
            const QRectF square = view->viewportTransform().mapRect(static_cast<QGraphicsRectItem *>(item)->rect());
            QVERIFY(viewport.contains(square));
            // The mark is 3 pixels wide on screen at whatever scale the fit chose.
            QCOMPARE(square.width(), 3.0);
            shown |= square;
        }
        // The marks together must fill at least half the viewport in one direction. Without this,
        // a view zoomed far out would pass the containment check.
        QVERIFY(shown.width() >= viewport.width() / 2 || shown.height() >= viewport.height() / 2);
    }

    // The program itself, where there is no display: usage errors on standard error with exit
    // code 2 and nothing on standard output; --help and --version on standard output.
    void program_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // how standard output begins; empty: nothing on it
        QTest::addColumn<QString>("err"); // a part of standard error; empty: nothing on it
        QTest::newRow("version") << QStringList{"--version"} << 0 << "fekm " FEKM_VERSION "\n" << "";
        QTest::newRow("bad seed") << QStringList{"--seed", "x"} << 2 << "" << "--seed: \"x\" is not a whole number";
        QTest::newRow("bad language") << QStringList{"--language", "fr", "a.csv"} << 2 << ""
                                      << "--language: \"fr\" is not tr or en";
        QTest::newRow("help") << QStringList{"-h"} << 0 << "Usage: fekm [options] [FILE]" << "";
    }
    void program()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // No display at all: these end before the application would need one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the copy handed to the child process loses these variables; the test's own
        // environment stays as it is.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            environment.remove(name);
        QProcess fekm;
        fekm.setProcessEnvironment(environment);
        fekm.start(FEKM_PROGRAM, arguments);
        // The time limit turns a program that hangs, for example one that opened a window after
        // all, into a failed test.
        QVERIFY(fekm.waitForFinished(30000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(fekm.exitStatus(), QProcess::NormalExit);
        QCOMPARE(fekm.exitCode(), exitCode);
        const QString output = QString::fromLocal8Bit(fekm.readAllStandardOutput());
        // When no output is expected the stream must be quite empty, so a stray warning fails the
        // row. The same holds for standard error below.
        QVERIFY2(out.isEmpty() ? output.isEmpty() : output.startsWith(out), qPrintable(output));
        const QString errors = QString::fromLocal8Bit(fekm.readAllStandardError());
        QVERIFY2(err.isEmpty() ? errors.isEmpty() : errors.contains(err), qPrintable(errors));
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
