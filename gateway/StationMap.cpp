#include "StationMap.h"

#include <cctype>
#include <cstdlib>

#include "engine/Automation.h"

namespace vorlan::gateway {

using namespace engine;

const char* StateName(StationState s)
{
    switch (s) {
    case StationState::Answering:
        return "answering";
    case StationState::NoAnswer:
        return "no answer";
    case StationState::Rejected:
        return "rejected";
    case StationState::NotPolled:
        break;
    }
    return "not polled";
}

namespace {

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
void PutWord(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::vector<std::uint8_t> Exception(std::uint8_t function, std::uint8_t code)
{
    return {static_cast<std::uint8_t>(function | 0x80), code};
}

std::uint16_t HoldingRegister(const StationImage& s, int a)
{
    if (a == 0)
        return s.output;
    const std::size_t c = 2 * static_cast<std::size_t>(a - 1);
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s.lcd[c]) << 8 | static_cast<std::uint8_t>(s.lcd[c + 1]));
}

std::uint16_t InputRegister(const StationImage& s, int a)
{
    switch (a) {
    case 0:
        return s.input;
    case 1:
        return static_cast<std::uint16_t>(s.state);
    case 2:
        return static_cast<std::uint16_t>(s.exchanges);
    case 3:
        return static_cast<std::uint16_t>(s.accepted);
    default:
        return static_cast<std::uint16_t>(s.rejected);
    }
}

// The protocol's limits on the quantity of each function.
struct Layout {
    unsigned maxQuantity;
    int tableSize;
};

}  // namespace

std::vector<std::uint8_t> ServeModbus(const StationImage* image, const std::uint8_t* pdu, std::size_t size,
                                      Writes* writes)
{
    if (size < 1)
        return {};
    const std::uint8_t fc = pdu[0];
    Layout layout{};
    switch (fc) {
    case 0x01:
        layout = {2000, kCoils};
        break;
    case 0x02:
        layout = {2000, kDiscreteInputs};
        break;
    case 0x03:
        layout = {125, kHoldingRegisters};
        break;
    case 0x04:
        layout = {125, kInputRegisters};
        break;
    case 0x05:
        layout = {1, kCoils};
        break;
    case 0x06:
        layout = {1, kHoldingRegisters};
        break;
    case 0x0F:
        layout = {1968, kCoils};
        break;
    case 0x10:
        layout = {123, kHoldingRegisters};
        break;
    default:
        return Exception(fc, mb::kIllegalFunction);
    }

    // The request's own form: its length and quantity.
    if (size < 5)
        return Exception(fc, mb::kIllegalDataValue);
    const unsigned address = Word(pdu + 1);
    unsigned quantity = Word(pdu + 3);
    const bool single = fc == 0x05 || fc == 0x06;
    if (single) {
        if (size != 5 || (fc == 0x05 && quantity != 0x0000 && quantity != 0xFF00))
            return Exception(fc, mb::kIllegalDataValue);
        quantity = 1;
    } else if (fc == 0x0F || fc == 0x10) {
        if (size < 6 || quantity < 1 || quantity > layout.maxQuantity)
            return Exception(fc, mb::kIllegalDataValue);
        const std::size_t bytes = fc == 0x0F ? (quantity + 7) / 8 : 2 * quantity;
        if (pdu[5] != bytes || size != 6 + bytes)
            return Exception(fc, mb::kIllegalDataValue);
    } else if (size != 5 || quantity < 1 || quantity > layout.maxQuantity) {
        return Exception(fc, mb::kIllegalDataValue);
    }
    if (address + quantity > static_cast<unsigned>(layout.tableSize))
        return Exception(fc, mb::kIllegalDataAddress);

    // The station behind the unit.
    if (!image || !image->polled)
        return Exception(fc, mb::kGatewayPathUnavailable);
    if (!image->everAnswered)
        return Exception(fc, mb::kGatewayTargetFailed);

    const StationImage& s = *image;
    std::vector<std::uint8_t> out{fc};
    switch (fc) {
    case 0x01:
    case 0x02: {
        const std::uint8_t bits = fc == 0x01 ? s.output : s.input;
        out.push_back(1);
        out.push_back(static_cast<std::uint8_t>((bits >> address) & ((1u << quantity) - 1)));
        break;
    }
    case 0x03:
    case 0x04:
        out.push_back(static_cast<std::uint8_t>(2 * quantity));
        for (unsigned a = address; a < address + quantity; ++a)
            PutWord(out, fc == 0x03 ? HoldingRegister(s, static_cast<int>(a)) : InputRegister(s, static_cast<int>(a)));
        break;
    case 0x05:
    case 0x0F: {
        std::uint8_t bits = s.output;
        for (unsigned i = 0; i < quantity; ++i) {
            const bool on = fc == 0x05 ? quantity == 1 && Word(pdu + 3) == 0xFF00 : (pdu[6 + i / 8] >> (i % 8)) & 1;
            const std::uint8_t mask = static_cast<std::uint8_t>(1u << (address + i));
            bits = static_cast<std::uint8_t>(on ? bits | mask : bits & ~mask);
        }
        writes->output = bits;
        if (fc == 0x05)
            out.assign(pdu, pdu + 5);
        else {
            PutWord(out, address);
            PutWord(out, quantity);
        }
        break;
    }
    case 0x06:
    case 0x10: {
        std::string lcd = s.lcd;
        const std::uint8_t* values = fc == 0x06 ? pdu + 3 : pdu + 6;
        for (unsigned i = 0; i < quantity; ++i) {
            const unsigned a = address + i;
            const std::uint16_t v = Word(values + 2 * i);
            if (a == 0) {
                writes->output = static_cast<std::uint8_t>(v);
            } else {
                lcd[2 * (a - 1)] = static_cast<char>(v >> 8);
                lcd[2 * (a - 1) + 1] = static_cast<char>(v);
            }
        }
        if (lcd != s.lcd)
            writes->lcd = lcd;
        if (fc == 0x06)
            out.assign(pdu, pdu + 5);
        else {
            PutWord(out, address);
            PutWord(out, quantity);
        }
        break;
    }
    }
    return out;
}

std::string StationTopic(const std::string& base, int station, const std::string& leaf)
{
    return base + "/station/" + std::to_string(station) + "/" + leaf;
}

std::vector<std::pair<std::string, std::string>> StationPayloads(const StationImage& s)
{
    std::string bits = "{";
    for (int b = 0; b < 8; ++b)
        bits += std::string(b ? "," : "") + "\"I" + std::to_string(b) + "\":" + ((s.input >> b) & 1 ? "1" : "0");
    bits += "}";
    return {{"state", StateName(s.state)},
            {"inputs", std::to_string(s.input)},
            {"inputs/bits", bits},
            {"outputs", std::to_string(s.output)},
            {"lcd", s.lcd}};
}

CommandTopic ParseCommandTopic(const std::string& base, const std::string& topic)
{
    CommandTopic c;
    const std::string head = base + "/station/";
    if (topic.compare(0, head.size(), head) != 0)
        return c;
    std::size_t i = head.size();
    int n = 0;
    std::size_t digits = 0;
    while (i < topic.size() && std::isdigit(static_cast<unsigned char>(topic[i])) && digits < 3) {
        n = n * 10 + (topic[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || !IsStation(n) || (digits > 1 && topic[head.size()] == '0'))
        return c;
    const std::string rest = topic.substr(i);
    if (rest == "/outputs/set")
        c.command = CommandKind::OutputsSet;
    else if (rest == "/lcd/set")
        c.command = CommandKind::LcdSet;
    else
        return c;
    c.station = n;
    return c;
}

namespace {

void SkipSpace(const std::string& s, std::size_t& i)
{
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
}

// A whole payload that is a number 0..255, decimal or 0x.. hexadecimal.
std::optional<unsigned> ByteNumber(const std::string& p)
{
    std::size_t i = 0;
    SkipSpace(p, i);
    std::size_t end = p.size();
    while (end > i && std::isspace(static_cast<unsigned char>(p[end - 1])))
        --end;
    const std::string t = p.substr(i, end - i);
    if (t.empty() || t.size() > 5)
        return std::nullopt;
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    for (std::size_t k = hex ? 2 : 0; k < t.size(); ++k)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(t[k])) : std::isdigit(static_cast<unsigned char>(t[k]))))
            return std::nullopt;
    const unsigned long v = std::strtoul(t.c_str(), nullptr, hex ? 16 : 10);
    if (v > 255)
        return std::nullopt;
    return static_cast<unsigned>(v);
}

}  // namespace

std::optional<std::uint8_t> ParseOutputsCommand(const std::string& p, std::uint8_t current, std::string* why)
{
    if (p.size() > kCommandPayloadLimit) {
        *why = "payload longer than " + std::to_string(kCommandPayloadLimit) + " bytes";
        return std::nullopt;
    }
    if (auto v = ByteNumber(p))
        return static_cast<std::uint8_t>(*v);
    // {"O3":1, "O0":0}: exactly this form, nothing nested.
    std::size_t i = 0;
    SkipSpace(p, i);
    if (i >= p.size() || p[i] != '{') {
        *why = "not a byte (0..255) nor an object like {\"O3\":1}";
        return std::nullopt;
    }
    ++i;
    std::uint8_t bits = current;
    bool any = false;
    for (;;) {
        SkipSpace(p, i);
        if (i < p.size() && p[i] == '}' && !any) {
            ++i;
            break;
        }
        if (!(i + 5 <= p.size() && p[i] == '"' && p[i + 1] == 'O' && p[i + 2] >= '0' && p[i + 2] <= '7' &&
              p[i + 3] == '"')) {
            *why = "object keys are \"O0\" to \"O7\"";
            return std::nullopt;
        }
        const int bit = p[i + 2] - '0';
        i += 4;
        SkipSpace(p, i);
        if (i >= p.size() || p[i] != ':') {
            *why = "object is not JSON";
            return std::nullopt;
        }
        ++i;
        SkipSpace(p, i);
        bool on = false;
        if (p.compare(i, 1, "1") == 0 || p.compare(i, 4, "true") == 0)
            on = true;
        else if (!(p.compare(i, 1, "0") == 0 || p.compare(i, 5, "false") == 0)) {
            *why = "bit values are 0, 1, false or true";
            return std::nullopt;
        }
        i += p[i] == 't' ? 4 : p[i] == 'f' ? 5 : 1;
        bits = static_cast<std::uint8_t>(on ? bits | 1u << bit : bits & ~(1u << bit));
        any = true;
        SkipSpace(p, i);
        if (i < p.size() && p[i] == ',') {
            ++i;
            continue;
        }
        if (i < p.size() && p[i] == '}') {
            ++i;
            break;
        }
        *why = "object is not JSON";
        return std::nullopt;
    }
    SkipSpace(p, i);
    if (i != p.size() || !any) {
        *why = any ? "text after the object" : "empty object";
        return std::nullopt;
    }
    return bits;
}

std::optional<std::string> ParseLcdCommand(const std::string& payload, std::string* why)
{
    if (payload.size() > kCommandPayloadLimit) {
        *why = "payload longer than " + std::to_string(kCommandPayloadLimit) + " bytes";
        return std::nullopt;
    }
    return payload;
}

StationMap::StationMap(BusState& state, std::uint64_t polledMask) : state_(state), polled_(polledMask)
{
    // The image starts as what the engine would send now.
    for (int n = 0; n < kStationCount; ++n) {
        StationImage& s = images_[n];
        s.polled = polled_ >> n & 1;
        s.output = static_cast<std::uint8_t>(state_.Outputs[n].load());
        s.lcd = state_.LcdText[n].Get().substr(0, kLcdChars);
        s.lcd.resize(kLcdChars, ' ');
    }
}

std::uint64_t StationMap::Refresh()
{
    std::uint64_t changed = 0;
    {
        std::lock_guard<std::mutex> g(m_);
        for (int n = 0; n < kStationCount; ++n) {
            StationImage& s = images_[n];
            if (!s.polled)
                continue;
            const StationTally& t = state_.Tally[n];
            const std::uint32_t exchanges = t.exchanges.load();
            if (exchanges == s.exchanges)
                continue;
            const StationState before = s.state;
            const std::uint8_t inputBefore = s.input;
            s.exchanges = exchanges;
            s.accepted = t.accepted.load();
            s.rejected = t.rejected.load();
            switch (t.last.load()) {
            case Outcome::Accepted:
                s.state = StationState::Answering;
                s.everAnswered = true;
                break;
            case Outcome::NoAnswer:
                s.state = StationState::NoAnswer;
                break;
            case Outcome::Rejected:
                s.state = StationState::Rejected;
                break;
            case Outcome::None:
                break;
            }
            s.input = static_cast<std::uint8_t>(state_.Inputs[n]);
            if (s.state != before || s.input != inputBefore)
                changed |= std::uint64_t{1} << n;
        }
    }
    if (OnChange)
        for (int n = 0; n < kStationCount; ++n)
            if (changed >> n & 1)
                OnChange(n);
    return changed;
}

void StationMap::SetLineUp(bool up)
{
    std::lock_guard<std::mutex> g(m_);
    lineUp_ = up;
}

bool StationMap::LineUp() const
{
    std::lock_guard<std::mutex> g(m_);
    return lineUp_;
}

StationImage StationMap::Get(int station) const
{
    std::lock_guard<std::mutex> g(m_);
    return IsStation(station) ? images_[station] : StationImage{};
}

std::vector<std::uint8_t> StationMap::ServeModbus(int unit, const std::uint8_t* pdu, std::size_t size)
{
    const int n = StationOfUnit(unit);
    Writes w;
    std::vector<std::uint8_t> reply;
    {
        std::lock_guard<std::mutex> g(m_);
        reply = gateway::ServeModbus(n >= 0 ? &images_[n] : nullptr, pdu, size, &w);
        if (n >= 0)
            Apply(n, w);
    }
    if ((w.output || w.lcd) && OnChange)
        OnChange(n);
    return reply;
}

bool StationMap::OutputsCommand(int station, const std::string& payload, std::string* why)
{
    return RunCommand(station, why, [&](const StationImage& s, Writes& w) {
        w.output = ParseOutputsCommand(payload, s.output, why);
        return w.output.has_value();
    });
}

bool StationMap::LcdCommand(int station, const std::string& payload, std::string* why)
{
    return RunCommand(station, why, [&](const StationImage&, Writes& w) {
        w.lcd = ParseLcdCommand(payload, why);
        return w.lcd.has_value();
    });
}

bool StationMap::RunCommand(int station, std::string* why,
                            const std::function<bool(const StationImage&, Writes&)>& parse)
{
    {
        std::lock_guard<std::mutex> g(m_);
        if (!IsStation(station) || !images_[station].polled) {
            *why = "station not polled";
            return false;
        }
        Writes w;
        if (!parse(images_[station], w))
            return false;
        Apply(station, w);
    }
    if (OnChange)
        OnChange(station);
    return true;
}

void StationMap::Apply(int station, const Writes& w)
{
    StationImage& s = images_[station];
    if (w.output) {
        s.output = *w.output;
        automation::OutputSet(state_, station, *w.output);
    }
    if (w.lcd) {
        // The image shows what the station shows: the first 40 characters, padded.
        s.lcd = w.lcd->substr(0, kLcdChars);
        s.lcd.resize(kLcdChars, ' ');
        automation::LcdTxt(state_, station, *w.lcd, w.lcd->size());
    }
}

}  // namespace vorlan::gateway
