#pragma once
// Synchronous hand-off of work from a worker thread to the window thread.
// The worker queues a function and blocks until the window thread has run it.
// The window thread runs queued work from its message loop (woken through
// the notifier) and from PumpUntil, so a window-thread wait never blocks a
// worker that waits for a hand-off.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vorlan::thread {

class HandOff {
public:
    // Tells the window thread that work is queued (posts a message on Win32).
    // Called with no lock held; may be called from any thread.
    using Notifier = std::function<void()>;

    void SetNotifier(Notifier n);
    // The thread whose calls to Synchronize run inline (the window thread).
    void SetWindowThread(std::thread::id id);
    bool OnWindowThread();

    // Worker side: runs fn on the window thread and returns once it has run.
    // An exception thrown by fn is rethrown here.
    void Synchronize(const std::function<void()>& fn);

    // Any thread: queues fn for the window thread and returns at once. Nothing
    // of this object is touched once the lock is released, so the window side
    // may go as soon as fn has run.
    void Post(std::function<void()> fn);

    // Window thread: runs everything queued so far. Returns how many ran.
    int RunPending();

    // Window thread: runs hand-offs until done() holds. done() is checked
    // after each batch and whenever the worker signals progress.
    void PumpUntil(const std::function<bool()>& done);

    // Any thread: wakes a PumpUntil so that it re-checks its condition.
    void Poke();

private:
    struct Item {
        const std::function<void()>* fn = nullptr;
        std::function<void()> owned;  // posted work, deleted after it ran
        bool done = false;
        std::exception_ptr error;
    };
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Item*> queue_;
    Notifier notifier_;
    std::thread::id windowThread_;
    unsigned pokes_ = 0;
};

} // namespace vorlan::thread
