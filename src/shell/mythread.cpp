#include "shell/mythread.h"

#include <chrono>
#include <thread>

void MyThread::usleep(unsigned long usecs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::microseconds(usecs);
    // Sleep while the remaining time is well above the scheduler's overshoot, then spin.
    constexpr auto kSpinStretch = std::chrono::microseconds(2000);
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= kSpinStretch)
            break;
        std::this_thread::sleep_for(left - kSpinStretch);
    }
    while (Clock::now() < deadline) {
    }
}
