// Cost of one appended log line as the pane grows, beside reading the whole text, appending
// and setting it back.
#include "benchsupport.h"

#include "shell/mainwindow.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

const QString kLine = QStringLiteral("Mean: x: 2512.37 y: 1874.05\n"); // a typical 28-character line

// Each line ends in a newline, so the pane holds one empty block after the last. Reserving first
// avoids regrowing the string, which reaches 280,000 characters at 10,000 lines.
QString filler(int lines)
{
    QString text;
    text.reserve(lines * kLine.size());
    for (int i = 0; i < lines; ++i)
        text += kLine;
    return text;
}

// Leaves the start untouched, so one start can be read twice.
double elapsedUs(Clock::time_point since)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char *argv[])
{
    preferOffscreen();
    QApplication app(argc, argv);
    const auto window = std::make_unique<MainWindow>();
    window->show();
    // Painting is part of the events column, so the window should be on screen first; if it is
    // not, the run goes on with a warning.
    if (!QTest::qWaitForWindowExposed(window.get()))
        std::printf("warning: the window was not exposed\n");
    auto *pane = window->findChild<QPlainTextEdit *>("plainTextEdit_2");

    constexpr int appends = 200;
    constexpr int setBackAppends = 5;
    std::printf("logKMeans of a %lld-character line, %d appends per size (then one round of events)\n",
                static_cast<long long>(kLine.size()), appends);
    std::printf("%8s %14s %18s %20s\n", "lines", "us/line", "us/line + events", "set back, us/line");
    double first = 0, last = 0;
    for (int size : {100, 1000, 10000}) {
        pane->setPlainText(filler(size));
        // Handles the events the new text has queued before the clock starts, so they are not
        // charged to the appends.
        QCoreApplication::processEvents();

        const auto start = Clock::now();
        for (int i = 0; i < appends; ++i)
            window->logKMeans(kLine);
        const double appendUs = elapsedUs(start) / appends;
        QCoreApplication::processEvents();
        // Counts from the same start, so it includes the appends: 4,000 us for 200 appends gives
        // 20, and 1,000 us of events after them makes this 25.
        const double withEventsUs = elapsedUs(start) / appends;

        // The old way, on a pane of the same length.
        pane->setPlainText(filler(size));
        QCoreApplication::processEvents();
        const auto setBackStart = Clock::now();
        // Each round copies and replaces the whole text, so few rounds are enough. No events are
        // processed inside the timing, as in the first column.
        for (int i = 0; i < setBackAppends; ++i) {
            pane->setPlainText(pane->toPlainText() + kLine);
            pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
        }
        const double setBackUs = elapsedUs(setBackStart) / setBackAppends;

        std::printf("%8d %14.1f %18.1f %20.1f\n", size, appendUs, withEventsUs, setBackUs);
        if (size == 100)
            first = appendUs;
        // Overwritten at each size, so it ends with the 10,000-line figure. A ratio near 1 means
        // the cost does not depend on the pane's length.
        last = appendUs;
    }
    std::printf("10,000 lines / 100 lines: %.2f (goal: within 2)\n", last / first);
    return 0;
}
