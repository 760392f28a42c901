#pragma once
// What the simulated line sees of the master: 44-byte requests, found in a
// byte stream that arrives in any chunking and may carry junk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/Frames.h"

namespace vorlan::sim {

// Collects requests from the received byte stream. A request starts with
// 0x0A 0x0A and an address byte; anything before such a start is junk and is
// dropped. A started request that stops growing for staleMs is taken for
// junk too, so a false start cannot swallow the real request behind it.
class FrameFinder {
public:
    explicit FrameFinder(std::uint32_t staleMs = 500) : staleMs_(staleMs) {}

    // Appends bytes received at time nowMs and returns the requests completed.
    std::vector<protocol::Request> Feed(const std::uint8_t* data, std::size_t count, std::uint32_t nowMs);
    // Called when time passes without input: drops a stale partial request.
    void Expire(std::uint32_t nowMs);
    // Milliseconds until Expire has something to do, or -1 when nothing is pending.
    int MsUntilStale(std::uint32_t nowMs) const;

    std::size_t Pending() const { return buf_.size(); }
    std::size_t JunkBytes() const { return junk_; }
    void Reset() { buf_.clear(); }

private:
    void Extract(std::vector<protocol::Request>& out);
    // Drops bytes before the first possible request start.
    void Resync();

    std::vector<std::uint8_t> buf_;
    std::uint32_t lastInput_ = 0;
    std::uint32_t staleMs_;
    std::size_t junk_ = 0;
};

}  // namespace vorlan::sim
