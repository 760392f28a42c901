#include "sim/FrameFinder.h"

#include <algorithm>
#include <cstring>

namespace vorlan::sim {

using namespace protocol;

void FrameFinder::Resync()
{
    std::size_t i = 0;
    for (; i < buf_.size(); ++i) {
        if (buf_[i] != kFrameStart)
            continue;
        if (i + 1 < buf_.size() && buf_[i + 1] != kFrameStart)
            continue;
        if (i + 2 < buf_.size() && !IsAddress(buf_[i + 2]))
            continue;
        break;  // a start, or the beginning of one at the end of the buffer
    }
    junk_ += i;
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(i));
}

void FrameFinder::Extract(std::vector<Request>& out)
{
    for (;;) {
        Resync();
        if (buf_.size() < kRequestSize)
            return;
        Request r;
        std::copy_n(buf_.begin(), kRequestSize, r.bytes.begin());
        buf_.erase(buf_.begin(), buf_.begin() + kRequestSize);
        out.push_back(r);
    }
}

std::vector<Request> FrameFinder::Feed(const std::uint8_t* data, std::size_t count, std::uint32_t nowMs)
{
    // A partial request that has waited this long was a false start, however
    // late the caller noticed.
    Expire(nowMs);
    std::vector<Request> out;
    if (count == 0)
        return out;
    buf_.insert(buf_.end(), data, data + count);
    lastInput_ = nowMs;
    Extract(out);
    return out;
}

void FrameFinder::Expire(std::uint32_t nowMs)
{
    // Whatever is pending is shorter than a request from its first start on,
    // so no whole request can lie behind that start: it is all dropped.
    if (!buf_.empty() && nowMs - lastInput_ >= staleMs_) {
        junk_ += buf_.size();
        buf_.clear();
    }
}

int FrameFinder::MsUntilStale(std::uint32_t nowMs) const
{
    if (buf_.empty())
        return -1;
    const std::uint32_t age = nowMs - lastInput_;
    return age >= staleMs_ ? 0 : static_cast<int>(staleMs_ - age);
}

}  // namespace vorlan::sim
