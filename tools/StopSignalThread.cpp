/*
 * Runs the callbacks on an ordinary thread instead of in a signal handler. SIGUSR1 only ends Run
 * once m_quit is set, which the destructor does first.
 */
#include "StopSignalThread.h"

#include <pthread.h>

#include <csignal>
#include <utility>

#include "StopSignals.h"

namespace ovtools {

// m_thread is declared last, so Run starts after the callbacks and m_quit exist.
StopSignalThread::StopSignalThread(std::function<void()> onFirst, std::function<void()> onSecond)
    : m_onFirst(std::move(onFirst)), m_onSecond(std::move(onSecond)), m_thread(&StopSignalThread::Run, this)
{
}

StopSignalThread::~StopSignalThread()
{
    m_quit = true;
    pthread_kill(m_thread.native_handle(), SIGUSR1);
    m_thread.join();
}

void StopSignalThread::Run()
{
    int taken = 0;
    for (;;) {
        int signal = WaitForStopSignal(-1);
        if (signal == SIGUSR1) {
            if (m_quit)
                return;
            continue;
        }
        if (++taken == 1)
            m_onFirst();
        else
            m_onSecond();
    }
}

}  // namespace ovtools
