#pragma once

#include <QThread>

// Never instantiated: the home of the blocking sleep behind the simulated read latency.
class MyThread : public QThread
{
    Q_OBJECT
public:
    explicit MyThread(QObject *parent = nullptr)
        : QThread(parent)
    {}

    // Blocks the calling thread for usecs microseconds, accurately also for short waits
    // (a plain sleep overshoots by tens of microseconds on Linux).
    static void usleep(unsigned long usecs);
};
