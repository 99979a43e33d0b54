// The two log panes: what an append leaves in the pane and where both panes end up scrolled.
#include "clustering/logtext.h"
#include "shell/mainwindow.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace {

// Drives the two log panes of a MainWindow through logFekm and logKMeans and checks the text and
// the scroll positions they leave, together with the formatting done by logLine and timeStamp. The
// pane tests name a pane by its enum value: paneOf turns it into the widget, log into the routine
// that writes it. The pane tests build a new window for each data row, so no text, cursor or
// scroll position carries over from one row to the next. The values 0 and 1 matter, since a test
// reaches the other pane as 1 - pane.
enum Pane { FekmPane, KMeansPane };

QPlainTextEdit *paneOf(MainWindow &w, int pane)
{
    return w.findChild<QPlainTextEdit *>(pane == FekmPane ? "plainTextEdit" : "plainTextEdit_2");
}

void log(MainWindow &w, int pane, const QString &text)
{
    if (pane == FekmPane)
        w.logFekm(text);
    else
        w.logKMeans(text);
}

QString lines(int count, const QString &prefix)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString("%1 %2\n").arg(prefix).arg(i);
    return text;
}

} // namespace

class TestLogPanes : public QObject
{
    Q_OBJECT

private slots:
    // Doubles in the general format with six significant digits, integers in decimal.
    void logLineNumbers_data()
    {
        // The format stays a QByteArray because logLine takes it as a char pointer, and the
        // QVariant keeps the type of the number, which later picks the call.
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("half") << QByteArray("Mean change: %1") << QVariant(0.5) << "Mean change: 0.5";
        QTest::newRow("six digits") << QByteArray("Mean change: %1") << QVariant(0.1234567)
                                    << "Mean change: 0.123457";
        QTest::newRow("whole double") << QByteArray("x: %1") << QVariant(300.0) << "x: 300";
        // 1e6 needs seven digits before the point, one more than the six the general format keeps,
        // so it turns to exponent form; 300.0 fits and loses its decimals.
        QTest::newRow("million") << QByteArray("x: %1") << QVariant(1e6) << "x: 1e+06";
        QTest::newRow("coordinate") << QByteArray("x: %1") << QVariant(2512.3749) << "x: 2512.37";
        QTest::newRow("small negative")
            << QByteArray("x: %1") << QVariant(-0.0000123456789) << "x: -1.23457e-05";
        QTest::newRow("int") << QByteArray("row: %1") << QVariant(42) << "row: 42";
        QTest::newRow("negative int") << QByteArray("row: %1") << QVariant(-7) << "row: -7";
        // Too large for 32 bits, so this row fails if a duration is narrowed to int on its way
        // into the line.
        QTest::newRow("duration") << QByteArray("Süre: %1 ms\n") << QVariant(qint64(1234567890123))
                                  << QString::fromUtf8("Süre: 1234567890123 ms\n");
        QTest::newRow("Turkish letters") << QByteArray("FEKM :: Başlangıç Süre: %1 ms\n") << QVariant(0)
                                         << QString::fromUtf8("FEKM :: Başlangıç Süre: 0 ms\n");
    }
    void logLineNumbers()
    {
        QFETCH(QByteArray, format);
        QFETCH(QVariant, value);
        QFETCH(QString, line);
        // The value is unpacked to its own type before the call, so that double, int and 64-bit
        // integer are each formatted as themselves. A qint64 row takes the default branch.
        switch (value.typeId()) {
        case QMetaType::Double:
            QCOMPARE(logLine(format.constData(), value.toDouble()), line);
            break;
        case QMetaType::Int:
            QCOMPARE(logLine(format.constData(), value.toInt()), line);
            break;
        default:
            QCOMPARE(logLine(format.constData(), value.toLongLong()), line);
        }
    }

    // Placeholders are filled lowest first, whatever their order in the text.
    void logLinePlaceholders()
    {
        QCOMPARE(logLine("Cluster Center[%1]: %2 , %3", 3, 1.5, 2.0), QString("Cluster Center[3]: 1.5 , 2"));
        // The first argument, 1, goes to %1 although %2 stands first in the text.
        QCOMPARE(logLine("%2 before %1", 1, 0.25), QString("0.25 before 1"));
        // Hours, minutes and seconds are padded to two digits and milliseconds to three, and the
        // stamp brings its own line feed.
        QCOMPARE(timeStamp(QTime(9, 5, 3, 7)), QString("09:05:03.007\n"));
    }

    // A pane's text is its old text followed by the appended texts, unchanged: the routines add
    // no line feed and drop nothing.
    void appendKeepsTextAsGiven_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<QString>("after");
        for (int pane : {FekmPane, KMeansPane}) {
            const char *name = pane == FekmPane ? "FEKM" : "K-means";
            // Three appends make two lines: " : 2\n" continues "Pass : 1", which had no line feed.
            // An append that began a new block by itself would break this.
            QTest::addRow("%s: no line feed joins the next", name)
                << pane << "" << QStringList{"Pass : 1", " : 2\n", "end\n"} << "Pass : 1 : 2\nend\n";
            QTest::addRow("%s: empty text", name) << pane << "a\n" << QStringList{"", "b", ""} << "a\nb";
            QTest::addRow("%s: blank lines", name)
                << pane << "x" << QStringList{"\n", "\n", "\ny\n"} << "x\n\n\ny\n";
        }
        QTest::newRow("Turkish letters")
            << int(KMeansPane) << ""
            << QStringList{QString::fromUtf8("Başlangıç Süre: 3 ms\n"), QString::fromUtf8("İş çizgisi\n")}
            << QString::fromUtf8("Başlangıç Süre: 3 ms\nİş çizgisi\n");
        QTest::newRow("tab and spaces")
            << int(FekmPane) << "" << QStringList{"\t  a  \t\n", "  "} << "\t  a  \t\n  ";
    }
    void appendKeepsTextAsGiven()
    {
        QFETCH(int, pane);
        QFETCH(QString, before);
        QFETCH(QStringList, appends);
        QFETCH(QString, after);
        MainWindow w;
        paneOf(w, pane)->setPlainText(before);
        // Read after the pane under test is set, so a write that lands in the wrong pane shows up
        // as a change here.
        const QString otherBefore = paneOf(w, 1 - pane)->toPlainText();

        for (const QString &text : appends)
            log(w, pane, text);

        QCOMPARE(paneOf(w, pane)->toPlainText(), after);
        QCOMPARE(paneOf(w, 1 - pane)->toPlainText(), otherBefore);
    }

    // What the user typed into a pane, anywhere in it, is carried into later appends.
    void typedTextSurvives_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<bool>("typeAtStart");
        QTest::addColumn<QString>("after");
        // The cursor stays behind "typed " on the first line. "second" must still go to the end of
        // the text and not to the cursor.
        QTest::newRow("FEKM, typed at the start") << int(FekmPane) << true << "typed first\nsecond\n";
        QTest::newRow("K-means, typed at the start") << int(KMeansPane) << true << "typed first\nsecond\n";
        // The cursor is on the empty line that "first\n" left, so the typed text starts that line
        // and the append completes it.
        QTest::newRow("K-means, typed at the end") << int(KMeansPane) << false << "first\ntyped second\n";
    }
    void typedTextSurvives()
    {
        QFETCH(int, pane);
        QFETCH(bool, typeAtStart);
        QFETCH(QString, after);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPlainTextEdit *edit = paneOf(w, pane);
        // Drops whatever the pane shows at its start, so that the expected text holds just the two
        // appends and the typing.
        edit->clear();
        log(w, pane, "first\n");
        edit->setFocus();
        edit->moveCursor(typeAtStart ? QTextCursor::Start : QTextCursor::End);

        QTest::keyClicks(edit, "typed ");
        log(w, pane, "second\n");

        QCOMPARE(edit->toPlainText(), after);
    }

    // Whichever pane is written, both end on their last line, also once the window has laid
    // out and drawn the new text.
    void bothPanesScrollToTheEnd_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<QString>("text");
        // 33 characters twelve times over, 396 in a single line, so that one block takes up
        // several lines on the screen.
        const QString longLine = QString("Küme merkezi : 1234.56 : 789.012 ").repeated(12) + "\n";
        for (int pane : {FekmPane, KMeansPane}) {
            const char *name = pane == FekmPane ? "FEKM" : "K-means";
            QTest::addRow("%s: a line", name) << pane << "Pass : 7\n";
            QTest::addRow("%s: empty text", name) << pane << "";
            QTest::addRow("%s: a wrapped line", name) << pane << longLine;
            QTest::addRow("%s: many lines at once", name) << pane << lines(300, "Mean change");
            QTest::addRow("%s: many wrapped lines", name) << pane << longLine.repeated(100);
        }
    }
    void bothPanesScrollToTheEnd()
    {
        QFETCH(int, pane);
        QFETCH(QString, text);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int p : {FekmPane, KMeansPane}) {
            // Enough lines to overflow the pane, with the cursor at the start so that it does not
            // hold the view at the end.
            paneOf(w, p)->setPlainText(lines(200, "line"));
            paneOf(w, p)->moveCursor(QTextCursor::Start);
        }
        QCoreApplication::processEvents();
        for (int p : {FekmPane, KMeansPane}) {
            QScrollBar *bar = paneOf(w, p)->verticalScrollBar();
            bar->setValue(0);
            // With nothing to scroll, value and maximum would both be 0 and the checks below would
            // pass without any scrolling.
            QVERIFY(bar->maximum() > 0);
        }

        log(w, pane, text);

        for (int p : {FekmPane, KMeansPane}) {
            const QScrollBar *bar = paneOf(w, p)->verticalScrollBar();
            QCOMPARE(bar->value(), bar->maximum());
        }
        // Layout and drawing that come later can change the maximum, so the position is checked
        // again once events have run.
        QTest::qWait(50);
        for (int p : {FekmPane, KMeansPane}) {
            QPlainTextEdit *edit = paneOf(w, p);
            const QScrollBar *bar = edit->verticalScrollBar();
            QCOMPARE(bar->value(), bar->maximum());
            // The last line is on screen.
            const QTextBlock last = edit->document()->lastBlock();
            // A cursor at the start of the last block; cursorRect gives its place in viewport
            // coordinates, which the viewport's rectangle must contain.
            QTextCursor atLast(last);
            QVERIFY2(edit->viewport()->rect().contains(edit->cursorRect(atLast).center()),
                     qPrintable(QString("pane %1 does not show its last line").arg(p)));
        }
    }
};

QTEST_MAIN(TestLogPanes)
#include "tst_logpanes.moc"
