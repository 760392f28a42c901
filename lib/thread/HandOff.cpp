#include "thread/HandOff.h"

#include <chrono>
#include <memory>

namespace vorlan::thread {

void HandOff::SetNotifier(Notifier n)
{
    std::lock_guard<std::mutex> g(m_);
    notifier_ = std::move(n);
}

void HandOff::SetWindowThread(std::thread::id id)
{
    std::lock_guard<std::mutex> g(m_);
    windowThread_ = id;
}

bool HandOff::OnWindowThread()
{
    std::lock_guard<std::mutex> g(m_);
    return std::this_thread::get_id() == windowThread_;
}

void HandOff::Synchronize(const std::function<void()>& fn)
{
    if (OnWindowThread()) {
        fn();
        return;
    }
    Item item;
    item.fn = &fn;
    Notifier notify;
    {
        std::lock_guard<std::mutex> g(m_);
        queue_.push_back(&item);
        notify = notifier_;
    }
    cv_.notify_all();
    if (notify)
        notify();
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return item.done; });
    if (item.error)
        std::rethrow_exception(item.error);
}

void HandOff::Post(std::function<void()> fn)
{
    Item* item = new Item;
    item->owned = std::move(fn);
    item->fn = &item->owned;
    Notifier notify;
    {
        std::lock_guard<std::mutex> g(m_);
        queue_.push_back(item);
        notify = notifier_;
        cv_.notify_all();
    }
    if (notify)
        notify();
}

int HandOff::RunPending()
{
    int count = 0;
    for (;;) {
        Item* item;
        {
            std::lock_guard<std::mutex> g(m_);
            if (queue_.empty())
                break;
            item = queue_.front();
            queue_.pop_front();
        }
        if (item->owned) {
            std::unique_ptr<Item> posted(item);
            posted->owned();
            ++count;
            continue;
        }
        std::exception_ptr error;
        try {
            (*item->fn)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            // The item lives on the worker's stack: untouched once done is set.
            std::lock_guard<std::mutex> g(m_);
            item->error = error;
            item->done = true;
        }
        cv_.notify_all();
        ++count;
    }
    return count;
}

void HandOff::PumpUntil(const std::function<bool()>& done)
{
    for (;;) {
        RunPending();
        if (done())
            return;
        std::unique_lock<std::mutex> l(m_);
        const unsigned seen = pokes_;
        cv_.wait_for(l, std::chrono::milliseconds(20),
                     [&] { return !queue_.empty() || pokes_ != seen; });
    }
}

void HandOff::Poke()
{
    {
        std::lock_guard<std::mutex> g(m_);
        ++pokes_;
    }
    cv_.notify_all();
}

} // namespace vorlan::thread
