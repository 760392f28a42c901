// The simulator's frame finder on any byte stream in any chunking. Every byte
// in comes back out, in order, as part of a request or as junk (or is still
// pending): requests plus junk plus pending add up to the bytes in.
//
// Input: two bytes that pick the chunk sizes, then the stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/FrameFinder.h"

namespace protocol = vorlan::protocol;
namespace sim = vorlan::sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

struct Outcome {
    std::vector<protocol::Request> requests;
    std::size_t junk = 0;
    std::size_t pending = 0;
};

// One byte at a time, each step can only drop junk or complete one request,
// so the finder's account of the stream can be followed exactly.
Outcome FeedBytewise(const Bytes& stream)
{
    sim::FrameFinder finder;
    Outcome o;
    std::size_t used = 0;  // bytes the finder has accounted for
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const std::size_t junkBefore = finder.JunkBytes();
        const auto found = finder.Feed(&stream[i], 1, 0);
        const std::size_t dropped = finder.JunkBytes() - junkBefore;
        Require(found.size() <= 1);
        Require(found.empty() || dropped == 0);
        used += dropped;
        for (const protocol::Request& r : found) {
            Require(std::equal(r.bytes.begin(), r.bytes.end(), stream.begin() + static_cast<std::ptrdiff_t>(used)));
            used += protocol::kRequestSize;
            o.requests.push_back(r);
        }
        // What is left is the rest of the stream so far, from a possible start.
        Require(used + finder.Pending() == i + 1);
        Require(finder.Pending() < protocol::kRequestSize);
        if (finder.Pending() > 0)
            Require(stream[used] == protocol::kFrameStart);
    }
    o.junk = finder.JunkBytes();
    o.pending = finder.Pending();
    return o;
}

// The same stream in the chunks the input picks, at the given times.
Outcome FeedChunked(const Bytes& stream, std::uint16_t seed, bool pauses)
{
    sim::FrameFinder finder(500);
    Outcome o;
    std::uint32_t rng = seed * 2654435761u + 1;
    std::uint32_t now = 0;
    for (std::size_t pos = 0; pos < stream.size();) {
        rng = rng * 1103515245u + 12345u;
        const std::size_t chunk = std::min<std::size_t>(stream.size() - pos, 1 + (rng >> 16) % 100);
        // With pauses, some gaps are long enough to drop a partial request.
        now += pauses && (rng & 0x300) == 0 ? 600 : 1;
        const auto found = finder.Feed(&stream[pos], chunk, now);
        o.requests.insert(o.requests.end(), found.begin(), found.end());
        pos += chunk;
    }
    o.junk = finder.JunkBytes();
    o.pending = finder.Pending();
    Require(o.junk + o.pending + o.requests.size() * protocol::kRequestSize == stream.size());
    // Requests come out in stream order, none overlapping the one before.
    auto from = stream.begin();
    for (const protocol::Request& r : o.requests) {
        Require(r.bytes[0] == protocol::kFrameStart && r.bytes[1] == protocol::kFrameStart &&
                protocol::IsAddress(r.bytes[2]));
        from = std::search(from, stream.end(), r.bytes.begin(), r.bytes.end());
        Require(from != stream.end());
        from += protocol::kRequestSize;
    }
    // Quiet long enough: the partial request is junk too.
    finder.Expire(now + 500);
    Require(finder.Pending() == 0 && finder.JunkBytes() == o.junk + o.pending);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;
    const std::uint16_t seed = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const Bytes stream(data + 2, data + size);

    const Outcome bytewise = FeedBytewise(stream);
    Require(bytewise.junk + bytewise.pending + bytewise.requests.size() * protocol::kRequestSize == stream.size());

    // Without pauses the chunking changes nothing.
    const Outcome chunked = FeedChunked(stream, seed, false);
    Require(chunked.junk == bytewise.junk && chunked.pending == bytewise.pending);
    Require(chunked.requests.size() == bytewise.requests.size());
    for (std::size_t i = 0; i < chunked.requests.size(); ++i)
        Require(chunked.requests[i].bytes == bytewise.requests[i].bytes);

    FeedChunked(stream, seed, true);
    return 0;
}
