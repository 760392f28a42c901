// The line monitor's decoder on any bytes at any times. The input is a run
// of reads: a time step (one byte, ms), a length (one byte), the bytes.
// Every byte fed must come out as part of a request, an answer or garbage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decode/Decoder.h"

namespace protocol = vorlan::protocol;
namespace decode = vorlan::decode;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Sink : decode::DecoderSink {
    std::uint64_t frameBytes = 0;
    std::uint64_t garbageBytes = 0;

    void Exchange(const decode::Exchange& ex)
    {
        Check(ex.request.bytes[0] == protocol::kFrameStart && ex.request.bytes[1] == protocol::kFrameStart);
        Check(protocol::IsAddress(ex.request.Address()));
        Check(ex.answerCount <= protocol::kAnswerSize);
        Check(ex.start <= ex.end);
        Check((ex.answerCount == 0) == (ex.latencyMs < 0));
        const decode::Verdict v = decode::Inspect(ex);
        Check(!((v.result == decode::Result::Accepted || v.result == decode::Result::Borderline) && v.late));
        Check(v.input < 256);
    }
    void OnExchange(const decode::Exchange& ex) override
    {
        Exchange(ex);
        frameBytes += protocol::kRequestSize + ex.answerCount;
    }
    void OnLateAnswer(const decode::Exchange& ex) override
    {
        Exchange(ex);
        Check(ex.answerCount == protocol::kAnswerSize);
        frameBytes += ex.answerCount;
    }
    void OnGarbage(const decode::Garbage& g) override
    {
        Check(g.count > 0 && g.shown.size() == std::min<std::uint64_t>(g.count, decode::kGarbageShown));
        garbageBytes += g.count;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Sink sink;
    decode::Decoder decoder(sink);
    std::uint64_t t = 0;
    std::uint64_t fed = 0;
    std::size_t i = 0;
    while (i + 2 <= size) {
        t += data[i] * 4u;
        std::size_t n = data[i + 1];
        i += 2;
        if (n > size - i)
            n = size - i;
        decoder.Feed(data + i, n, t);
        fed += n;
        i += n;
    }
    decoder.Tick(t + 3000);
    decoder.Finish();
    Check(decoder.Pending() == 0);
    Check(decoder.BytesIn() == fed);
    Check(decoder.RequestBytes() + decoder.AnswerBytes() + decoder.GarbageBytes() == fed);
    Check(sink.frameBytes == decoder.RequestBytes() + decoder.AnswerBytes());
    Check(sink.garbageBytes == decoder.GarbageBytes());
    return 0;
}
