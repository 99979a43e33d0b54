#pragma once

// Resident memory of this process on Linux, for the benchmarks that print a peak.

#include <QByteArray>
#include <QFile>

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
inline long statusKb(const char *field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts a new peak (Linux: writing 5 to clear_refs resets VmHWM to the current RSS).
inline bool resetPeak()
{
    QFile refs("/proc/self/clear_refs");
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
