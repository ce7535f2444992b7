#pragma once

#include "platform/PrintThread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Holds the printing thread busy, as a printing system that does not answer would, until
// released (at the latest when this goes): the jobs queued meanwhile wait their turn.
class HeldPrintThread {
public:
    HeldPrintThread()
    {
        PrintThread::queue([released = m_released] {
            while (!*released)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return QString();
        });
    }
    ~HeldPrintThread() { release(); }
    HeldPrintThread(const HeldPrintThread&) = delete;
    HeldPrintThread& operator=(const HeldPrintThread&) = delete;

    void release() { *m_released = true; }

private:
    std::shared_ptr<std::atomic<bool>> m_released = std::make_shared<std::atomic<bool>>(false);
};
