#include "decode/Decoder.h"

#include <algorithm>
#include <cstring>

#include "protocol/Frames.h"

namespace vorlan::decode {

using namespace protocol;

namespace {

std::int64_t Since(std::uint64_t now, std::uint64_t then)
{
    return now >= then ? static_cast<std::int64_t>(now - then) : 0;
}

} // namespace

void Decoder::Feed(const std::uint8_t* data, std::size_t count, std::uint64_t nowMs)
{
    // Whatever waited too long is decided by the time this input came.
    Tick(nowMs);
    for (std::size_t i = 0; i < count; ++i) {
        // Only a 0x0A can begin a request: other bytes, with nothing waiting
        // before them, are taken at once (what Step would do, sooner); the
        // body of a request up to its end or the next 0x0A in one piece.
        if (pendN_ == 0 && data[i] != kFrameStart) {
            if (!inRequest_) {
                ++bytesIn_;
                Take(data[i], nowMs);
                continue;
            }
            std::size_t n = std::min(count - i, kRequestSize - reqLen_);
            if (const void* lf = std::memchr(data + i, kFrameStart, n))
                n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - (data + i));
            std::copy(data + i, data + i + n, req_.begin() + static_cast<std::ptrdiff_t>(reqLen_));
            reqLen_ += n;
            bytesIn_ += n;
            reqLast_ = lastT_ = nowMs;
            heard_ = true;
            i += n - 1;
            if (reqLen_ == kRequestSize)
                CompleteRequest();
            continue;
        }
        ++bytesIn_;
        pend_[pendN_] = data[i];
        pendT_[pendN_] = nowMs;
        ++pendN_;
        Step(false);
    }
}

// A request begins 0x0A 0x0A and an address byte. An answer or garbage may
// end in 0x0A, so a 0x0A (or two) waits for the bytes behind it.
Decoder::Start Decoder::StartAhead() const
{
    if (pend_[0] != kFrameStart)
        return Start::No;
    if (pendN_ < 2)
        return Start::Maybe;
    if (pend_[1] != kFrameStart)
        return Start::No;
    if (pendN_ < 3)
        return Start::Maybe;
    return IsAddress(pend_[2]) ? Start::Yes : Start::No;
}

void Decoder::Step(bool force)
{
    while (pendN_ > 0) {
        // The master keeps its quiet time before every request, so a start
        // after that much silence ends a request that broke off.
        if (!inRequest_ || Since(pendT_[0], reqLast_) >= kQuietMs) {
            const Start s = StartAhead();
            if (s == Start::Maybe && !force)
                return;
            if (s == Start::Yes) {
                if (inRequest_)
                    AbandonRequest();
                BeginRequest();
            }
        }
        const std::uint8_t b = pend_[0];
        const std::uint64_t t = pendT_[0];
        for (std::size_t i = 1; i < pendN_; ++i) {
            pend_[i - 1] = pend_[i];
            pendT_[i - 1] = pendT_[i];
        }
        --pendN_;
        Take(b, t);
    }
}

void Decoder::Take(std::uint8_t b, std::uint64_t t)
{
    if (inRequest_) {
        req_[reqLen_++] = b;
        reqLast_ = t;
        if (reqLen_ == kRequestSize)
            CompleteRequest();
    } else if (open_) {
        TakeAnswer(b, t);
    } else {
        AddGarbage(b, t);
    }
    heard_ = true;
    lastT_ = t;
}

void Decoder::TakeAnswer(std::uint8_t b, std::uint64_t t)
{
    if (ex_.answerCount == 0)
        ex_.latencyMs = Since(t, ex_.end);
    ex_.answer[ex_.answerCount] = b;
    ex_.answerTimes[ex_.answerCount] = t;
    ++ex_.answerCount;
    ++answerBytes_;
    if (ex_.answerCount < kAnswerSize)
        return;
    // An answer begun within the master's read is this exchange's, whatever
    // address it carries. After the read (or after a stop request, which the
    // master reads nothing for), another station's address, of one whose
    // request went unanswered a moment ago: that station's late answer.
    const std::uint8_t a = ex_.answer[0];
    const bool read = !ex_.request.IsStop() && ex_.latencyMs <= kReadEndMaxMs;
    if (!read && a == ex_.answer[2] && a != ex_.request.Address() && IsAddress(a) &&
        TakeLateAnswer(ex_.answer.data(), ex_.answerTimes[0])) {
        ex_.answerCount = 0;
        ex_.latencyMs = -1;
        return;
    }
    CloseExchange();
}

bool Decoder::TakeLateAnswer(const std::uint8_t* answer, std::uint64_t t)
{
    Unanswered& u = unanswered_[static_cast<std::size_t>(answer[0] - kFirstAddress)];
    if (!u.valid || Since(t, u.ex.end) > kLateAnswerLimitMs)
        return false;
    u.valid = false;
    Exchange late = u.ex;
    late.answerCount = kAnswerSize;
    for (std::size_t i = 0; i < kAnswerSize; ++i) {
        late.answer[i] = answer[i];
        late.answerTimes[i] = t;
    }
    late.latencyMs = Since(t, late.end);
    sink_.OnLateAnswer(late);
    return true;
}

void Decoder::BeginRequest()
{
    // A new request ends whatever the line carried before it.
    if (open_)
        CloseExchange();
    FlushGarbage();
    inRequest_ = true;
    reqLen_ = 0;
    reqStart_ = pendT_[0];
    reqQuiet_ = heard_ ? Since(pendT_[0], lastT_) : -1;
}

void Decoder::CompleteRequest()
{
    inRequest_ = false;
    reqLen_ = 0;
    requestBytes_ += kRequestSize;
    ex_ = Exchange{};
    std::copy(req_.begin(), req_.end(), ex_.request.bytes.begin());
    ex_.start = reqStart_;
    ex_.end = reqLast_;
    ex_.quietMs = reqQuiet_;
    open_ = true;
    unanswered_[static_cast<std::size_t>(ex_.request.Station())].valid = false;
}

void Decoder::AbandonRequest()
{
    // Stale, or broken off by the next request: all of it is garbage.
    inRequest_ = false;
    const std::size_t n = reqLen_;
    reqLen_ = 0;
    FlushGarbage();
    for (std::size_t i = 0; i < n; ++i)
        AddGarbage(req_[i], reqStart_);
    garbageLast_ = reqLast_;
}

void Decoder::CloseExchange()
{
    open_ = false;
    Unanswered& u = unanswered_[static_cast<std::size_t>(ex_.request.Station())];
    u.valid = ex_.answerCount == 0;
    if (u.valid)
        u.ex = ex_;
    sink_.OnExchange(ex_);
}

void Decoder::AddGarbage(std::uint8_t b, std::uint64_t t)
{
    if (garbageOpen_ && Since(t, garbageLast_) >= kGapMs)
        FlushGarbage();
    if (!garbageOpen_) {
        garbageOpen_ = true;
        garbage_.start = t;
        garbage_.count = 0;
        garbage_.shown.clear();
    }
    if (garbage_.shown.size() < kGarbageShown)
        garbage_.shown.push_back(b);
    ++garbage_.count;
    ++garbageBytes_;
    garbageLast_ = t;
}

void Decoder::FlushGarbage()
{
    if (!garbageOpen_)
        return;
    garbageOpen_ = false;
    // Three bytes alone, shaped as the answer of a station whose request went
    // unanswered a moment ago: that station's late answer.
    const std::vector<std::uint8_t>& g = garbage_.shown;
    if (garbage_.count == kAnswerSize && g[0] == g[2] && IsAddress(g[0]) && TakeLateAnswer(g.data(), garbage_.start)) {
        garbageBytes_ -= kAnswerSize;
        answerBytes_ += kAnswerSize;
        return;
    }
    sink_.OnGarbage(garbage_);
}

void Decoder::Tick(std::uint64_t nowMs)
{
    if (pendN_ > 0 && Since(nowMs, pendT_[pendN_ - 1]) >= kStaleMs)
        Step(true);
    if (inRequest_ && Since(nowMs, reqLast_) >= kStaleMs)
        AbandonRequest();
    // Bytes after a pause are no longer the answer: another station's late
    // answer, say, that came within this one's read window.
    if (open_ && pendN_ == 0) {
        const bool answered = ex_.answerCount > 0;
        if (answered ? Since(nowMs, ex_.answerTimes[ex_.answerCount - 1]) >= kGapMs
                     : Since(nowMs, ex_.end) >= kAnswerWaitMs)
            CloseExchange();
    }
    if (garbageOpen_ && pendN_ == 0 && Since(nowMs, garbageLast_) >= kGapMs)
        FlushGarbage();
}

void Decoder::Finish()
{
    Step(true);
    if (inRequest_)
        AbandonRequest();
    if (open_)
        CloseExchange();
    FlushGarbage();
}

Verdict Inspect(const Exchange& ex)
{
    Verdict v;
    v.shortQuiet = ex.quietMs >= 0 && ex.quietMs < kQuietMs;
    const std::uint8_t address = ex.request.Address();
    if (ex.answerCount == kAnswerSize && ex.answer[0] == address && ex.answer[2] == address)
        v.input = ex.answer[1];
    if (ex.request.IsStop()) {
        v.result = Result::NotRead;
        return v;
    }
    if (ex.answerCount == 0) {
        v.result = Result::NoAnswer;
        return v;
    }
    v.late = ex.latencyMs > kReadEndMaxMs;
    auto accepted = [&ex](std::int64_t readEndMs) {
        std::size_t read = 0;
        while (read < ex.answerCount && Since(ex.answerTimes[read], ex.end) <= readEndMs)
            ++read;
        return CheckHeardReply(ex.request.bytes.data(), ex.answer.data(), read).accepted;
    };
    if (accepted(kReadEndMinMs)) {
        v.result = Result::Accepted;
        return v;
    }
    if (accepted(kReadEndMaxMs)) {
        v.result = Result::Borderline;
        return v;
    }
    v.result = Result::Rejected;
    if (v.late)
        v.reason = "late";
    else if (ex.answerCount < kAnswerSize || Since(ex.answerTimes[kAnswerSize - 1], ex.end) > kReadEndMaxMs)
        v.reason = "short";
    else
        v.reason = "wrong address";
    return v;
}

const char* ResultName(Result r)
{
    switch (r) {
    case Result::Accepted:
        return "accepted";
    case Result::Rejected:
        return "rejected";
    case Result::Borderline:
        return "borderline";
    case Result::NoAnswer:
        return "no answer";
    case Result::NotRead:
        return "not read";
    }
    return "?";
}

} // namespace vorlan::decode
