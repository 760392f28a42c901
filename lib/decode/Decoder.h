#pragma once
// Decodes what a listener hears on the line: the master's requests, each
// station's answer, and garbage in between, time-stamped in ms of a
// monotonic clock; then judges each exchange as the master would.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Frames.h"

namespace vorlan::decode {

// The master starts its read after its turnaround wait (protocol::kTurnaroundMs
// by its tick count), which lasts until the count has stepped far enough:
// 3 ms with a 1 ms tick, up to one step (about 16 ms) with the common 15.6 ms
// tick. Its read therefore ends between these two times after the request's
// last byte; an answer that comes between them is read or not depending on
// the master's clock.
constexpr std::int64_t kTickStepMs = 16;
constexpr std::int64_t kReadEndMinMs = protocol::kTurnaroundMs + protocol::kReadTimeoutMs;
constexpr std::int64_t kReadEndMaxMs = kTickStepMs + protocol::kReadTimeoutMs;
// An exchange without an answer closes after this much silence; an answer
// of the right shape that comes later still, but within kLateAnswerLimitMs
// of its request, is told as that request's late answer.
constexpr std::int64_t kAnswerWaitMs = 1000;
constexpr std::int64_t kLateAnswerLimitMs = 2000;
// A request start that stops growing this long was a false start (the
// stations judge so too). A station sends its answer's bytes back to back:
// this much silence ends an answer, and parts garbage runs.
constexpr std::int64_t kStaleMs = 500;
constexpr std::int64_t kGapMs = 20;
constexpr std::size_t kGarbageShown = 64;

struct Exchange {
    protocol::Request request;
    std::uint64_t start = 0;   // the request's first byte
    std::uint64_t end = 0;     // its last byte
    std::int64_t quietMs = -1; // silence before the request; -1: nothing was heard before it
    std::array<std::uint8_t, protocol::kAnswerSize> answer{};
    std::array<std::uint64_t, protocol::kAnswerSize> answerTimes{};
    std::size_t answerCount = 0;
    std::int64_t latencyMs = -1; // the answer's first byte after the request's end; -1: none
};

struct Garbage {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    std::vector<std::uint8_t> shown; // the first kGarbageShown bytes
};

class DecoderSink {
public:
    virtual ~DecoderSink() = default;
    virtual void OnExchange(const Exchange& ex) = 0;
    // An answer heard after its exchange was reported without one.
    virtual void OnLateAnswer(const Exchange& ex) = 0;
    virtual void OnGarbage(const Garbage& g) = 0;
};

// Streaming; memory does not grow with the input. Times must not go back.
class Decoder {
public:
    explicit Decoder(DecoderSink& sink) : sink_(sink) {}

    void Feed(const std::uint8_t* data, std::size_t count, std::uint64_t nowMs);
    // Time passes without input: closes what has waited long enough.
    void Tick(std::uint64_t nowMs);
    // End of input: everything still open is decided and reported.
    void Finish();

    // Every byte fed is counted in exactly one of these, or is still pending.
    std::uint64_t BytesIn() const { return bytesIn_; }
    std::uint64_t RequestBytes() const { return requestBytes_; }
    std::uint64_t AnswerBytes() const { return answerBytes_; }
    std::uint64_t GarbageBytes() const { return garbageBytes_; }
    std::size_t Pending() const { return reqLen_ + pendN_; }

private:
    enum class Start { No, Maybe, Yes };
    Start StartAhead() const;
    void Step(bool force);
    void Take(std::uint8_t b, std::uint64_t t);
    void TakeAnswer(std::uint8_t b, std::uint64_t t);
    // Reports the answer as the late one of its station if that station's
    // last request went unanswered within kLateAnswerLimitMs of t.
    bool TakeLateAnswer(const std::uint8_t* answer, std::uint64_t t);
    void BeginRequest();
    void CompleteRequest();
    void AbandonRequest();
    void CloseExchange();
    void AddGarbage(std::uint8_t b, std::uint64_t t);
    void FlushGarbage();

    DecoderSink& sink_;

    // Bytes not yet decided: a possible request start waits for its next bytes.
    std::array<std::uint8_t, 3> pend_{};
    std::array<std::uint64_t, 3> pendT_{};
    std::size_t pendN_ = 0;

    bool inRequest_ = false;
    std::array<std::uint8_t, protocol::kRequestSize> req_{};
    std::size_t reqLen_ = 0;
    std::uint64_t reqStart_ = 0;
    std::uint64_t reqLast_ = 0;
    std::int64_t reqQuiet_ = -1;

    bool open_ = false;
    Exchange ex_;

    bool garbageOpen_ = false;
    Garbage garbage_;
    std::uint64_t garbageLast_ = 0;

    bool heard_ = false;
    std::uint64_t lastT_ = 0; // the last byte decided

    // Per station: its last exchange, while it closed without an answer.
    struct Unanswered {
        bool valid = false;
        Exchange ex;
    };
    std::array<Unanswered, protocol::kStationCount> unanswered_{};

    std::uint64_t bytesIn_ = 0;
    std::uint64_t requestBytes_ = 0;
    std::uint64_t answerBytes_ = 0;
    std::uint64_t garbageBytes_ = 0;
};

// How the master takes an exchange.
enum class Result {
    Accepted,
    Rejected,   // an answer came, and the master's check refuses what it read
    Borderline, // accepted only if the master's read ended late enough (its clock)
    NoAnswer,
    NotRead,  // a stop request: the master reads no answer to it
};

struct Verdict {
    Result result = Result::NoAnswer;
    bool shortQuiet = false;  // quiet time before the request below protocol::kQuietMs
    bool late = false;       // the answer began after the latest end of the master's read
    int input = -1;          // the input byte of an answer of the right shape, else -1
    std::string reason;      // why rejected: "late", "short", "wrong address"
};

// Judged by the master's own reply check over the block its read would have
// filled: the echo, then the answer bytes that came before its read ended,
// at the earliest and at the latest time that can be.
Verdict Inspect(const Exchange& ex);

const char* ResultName(Result r);

} // namespace vorlan::decode
