#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTime>

// A log line: the format through the translator (context "MainWindow"), its placeholders filled
// lowest first; integers in decimal, doubles in the general format with six significant digits
// (0.5, 0.123457, 300, 1e+06). Line feeds are the caller's. Callers mark each format with
// QT_TRANSLATE_NOOP("MainWindow", ...): lupdate cannot see a format passed as a variable.
template <typename... Args>
QString logLine(const char *format, Args... args)
{
    QString line = QCoreApplication::translate("MainWindow", format);
    ((line = line.arg(args)), ...);
    return line;
}

// "hh:mm:ss.zzz" and a line feed.
inline QString timeStamp(const QTime &time = QTime::currentTime())
{
    return time.toString(QStringLiteral("hh:mm:ss.zzz\n"));
}

// When a run began: the wall-clock time of its first stamp, and a steady clock for its durations.
class RunClock
{
public:
    RunClock()
        : started(QTime::currentTime())
    {
        timer.start();
    }

    QString startStamp() const { return timeStamp(started); }
    qint64 elapsedMs() const { return timer.elapsed(); }

private:
    QTime started;
    QElapsedTimer timer;
};
