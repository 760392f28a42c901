#pragma once
// A worker thread with a terminate request, optional self-freeing and the
// synchronous hand-off to the window thread.
#include <atomic>
#include <functional>

#include "thread/HandOff.h"

namespace vorlan::thread {

class TThread {
public:
    explicit TThread(HandOff& handOff);
    virtual ~TThread() = default;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute on a new thread. When Execute returns, OnTerminate runs
    // on the window thread and then, with FreeOnTerminate set, the object is
    // deleted there, so the window thread never sees a dangling thread object.
    void Start();
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }

    std::atomic<bool> FreeOnTerminate{false};
    std::function<void()> OnTerminate;  // set before Start

protected:
    virtual void Execute() = 0;
    void Synchronize(const std::function<void()>& fn) { handOff_.Synchronize(fn); }
    // THREAD_PRIORITY_HIGHEST on Windows; nothing elsewhere.
    static void SetPriorityHighest();

    HandOff& handOff_;

private:
    std::atomic<bool> terminated_{false};
};

} // namespace vorlan::thread
