// The master's frame builders and reply check on any bytes: any 47-byte
// reply, any address byte, any LCD text.
//
// Input: address byte, output byte, 47 reply bytes, then the text; a 0 byte
// in the text splits line 1 from line 2.
//
// The reply check is held to what must hold whatever its rule: the echo
// ahead of the answer never changes the verdict, the simulator's good answer
// is accepted and its faulty ones refused, a good answer with either address
// byte changed is refused, and the engine changes Inputs only when it accepts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/Frames.h"
#include "../engine/fakes.h"
#include "sim/Stations.h"

namespace sim = vorlan::sim;

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

// The block must be the given prefix of wanted, then spaces to 40.
void RequireBlock(const char text[kTextSize + 1], const std::string& wanted)
{
    Require(text[kTextSize] == '\0');
    for (std::size_t i = 0; i < kTextSize; ++i)
        Require(text[i] == (i < wanted.size() ? wanted[i] : ' '));
}

void CheckBuilders(std::uint8_t address, std::uint8_t output, const std::string& text)
{
    std::uint8_t header[kHeaderSize];
    BuildHeader(header, address, output);
    Require(header[0] == 0x0A && header[1] == 0x0A && header[2] == address && header[3] == output);

    // Sentinels past the end catch a write beyond the 41 bytes.
    char block[kTextSize + 8];
    std::memset(block, '#', sizeof block);
    BuildTextFromStation(block, text);
    RequireBlock(block, text.substr(0, kTextSize));
    Require(block[kTextSize + 1] == '#');

    const std::size_t split = text.find('\0');
    const std::string line1 = text.substr(0, split);
    const std::string line2 = split == std::string::npos ? std::string() : text.substr(split + 1);
    std::memset(block, '#', sizeof block);
    BuildTextFromLines(block, line1, line2);
    // Line 2 starts at column 20, or right behind a longer line 1.
    std::string wanted = line1;
    if (wanted.size() < 20)
        wanted.resize(20, ' ');
    RequireBlock(block, (wanted + line2).substr(0, kTextSize));
    Require(block[kTextSize + 1] == '#');
}

bool Same(const ReplyCheck& a, const ReplyCheck& b)
{
    return a.accepted == b.accepted && a.station == b.station && a.input == b.input && a.logTail == b.logTail;
}

// The engine's reply check on one block: Inputs and the error count move as
// the verdict says, and nothing else in the station image moves.
struct EngineBench {
    EngineBench()
    {
        hand.SetWindowThread(std::this_thread::get_id());
        view.engine = &engine;
        engine.InitState();
    }
    void Check(std::uint8_t address, const std::uint8_t reply[kReplySize])
    {
        BusState& s = engine.S;
        // Every station's input somewhere else than where this answer takes it.
        for (int n = 0; n < kStationCount; ++n)
            s.Inputs[n] = 1000 + n;
        s.FrameHeader[2] = address;
        std::memcpy(s.ReplyBuffer, reply, kReplySize);
        const std::int32_t errors = s.ErrorCount;
        view.errorLog.clear();
        view.lineHeldDuringCheck.clear();
        const ReplyCheck verdict = CheckReplyBlock(address, reply);
        engine.CheckReply(reply[45]);
        const int station = static_cast<std::int8_t>(address) - 32;
        for (int n = 0; n < kStationCount; ++n) {
            if (verdict.accepted && n == station)
                Require(s.Inputs[n] == static_cast<std::int8_t>(reply[45]));
            else
                Require(s.Inputs[n] == 1000 + n);
        }
        Require(s.ErrorCount == errors + (verdict.accepted ? 0 : 1));
        Require(view.errorLog.size() == (verdict.accepted ? 0u : 1u));
    }
    FakeClock clock;
    FakeLine line{clock};
    FakeView view;
    HandOff hand;
    BusEngine engine{line, clock, view, hand};
};

void CheckReply(std::uint8_t address, const std::uint8_t* reply, const std::string& other)
{
    static EngineBench bench;
    const ReplyCheck r = CheckReplyBlock(address, reply);
    bench.Check(address, reply);

    // Other bytes ahead of the answer (the echo) give the same verdict.
    std::uint8_t moved[kReplySize];
    std::memcpy(moved, reply, kReplySize);
    for (std::size_t i = 0; i < kRequestSize; ++i)
        moved[i] = static_cast<std::uint8_t>(~reply[i] ^ (other.empty() ? 0 : other[i % other.size()]));
    Require(Same(CheckReplyBlock(address, moved), r));
    // As a listener hears it: the request's other bytes and whatever follows
    // the answer change nothing either.
    std::uint8_t request[kRequestSize];
    std::memcpy(request, moved, kRequestSize);
    request[2] = address;
    std::vector<std::uint8_t> heard(reply + kRequestSize, reply + kReplySize);
    Require(Same(CheckHeardReply(request, heard.data(), heard.size()), r));
    heard.insert(heard.end(), other.begin(), other.end());
    Require(Same(CheckHeardReply(request, heard.data(), heard.size()), r));

    // A station's good answer, as the simulator gives it, behind any echo.
    const std::uint8_t input = reply[45];
    const std::vector<std::uint8_t> answer = sim::AnswerBytes(address, input, sim::Fault::None);
    Require(answer.size() == kReplySize - kRequestSize);
    std::uint8_t good[kReplySize];
    std::memcpy(good, reply, kRequestSize);
    std::memcpy(good + kRequestSize, answer.data(), answer.size());
    const ReplyCheck g = CheckReplyBlock(address, good);
    Require(g.accepted && g.input == static_cast<std::int8_t>(input));
    bench.Check(address, good);

    // Changed in one byte: either address byte to any other value is refused;
    // the input byte carries no check, so that is another station's good answer.
    for (std::size_t at = kRequestSize; at < kReplySize; ++at) {
        for (int v = 0; v < 256; ++v) {
            if (v == good[at])
                continue;
            std::uint8_t changed[kReplySize];
            std::memcpy(changed, good, kReplySize);
            changed[at] = static_cast<std::uint8_t>(v);
            const ReplyCheck c = CheckReplyBlock(address, changed);
            if (at == kRequestSize + 1)
                Require(c.accepted && c.input == static_cast<std::int8_t>(v));
            else
                Require(!c.accepted);
        }
    }

    if (address < AddressByte(0) || address > AddressByte(63))
        return;
    // A station's answer cut short anywhere leaves the fill: refused.
    for (std::size_t got = 0; got < kReplySize; ++got) {
        std::uint8_t part[kReplySize];
        std::memcpy(part, kReplyFill, kReplySize);
        std::memcpy(part, good, got);
        Require(!CheckReplyBlock(address, part).accepted);
    }
    // The simulator's faulty answers are refused.
    for (sim::Fault f : {sim::Fault::Silent, sim::Fault::WrongAddr, sim::Fault::Short, sim::Fault::Garbled}) {
        const std::vector<std::uint8_t> bad = sim::AnswerBytes(address, input, f);
        Require(!CheckHeardReply(request, bad.data(), bad.size()).accepted);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 + kReplySize)
        return -1;  // not worth keeping in the corpus
    const std::uint8_t address = data[0];
    const std::uint8_t output = data[1];
    const std::uint8_t* reply = data + 2;
    const std::string text(reinterpret_cast<const char*>(data + 2 + kReplySize), size - 2 - kReplySize);
    CheckBuilders(address, output, text);
    CheckReply(address, reply, text);
    return 0;
}
