#include "thread/TThread.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorlan::thread {

TThread::TThread(HandOff& handOff) : handOff_(handOff) {}

void TThread::Start()
{
    std::thread([this] {
        Execute();
        // Posted, not waited for: once the window thread has run it, whatever
        // this thread used may go, and this thread touches nothing more.
        handOff_.Post([this] {
            if (OnTerminate)
                OnTerminate();
            if (FreeOnTerminate.load())
                delete this;
        });
    }).detach();
}

void TThread::SetPriorityHighest()
{
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
#endif
}

} // namespace vorlan::thread
