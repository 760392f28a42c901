#include "decode/Pcapng.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorlan::decode {

namespace {

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterface = 1;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint32_t kByteOrder = 0x1A2B3C4D;
constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kOptShbUserAppl = 4;
constexpr std::uint16_t kOptIfName = 2;
constexpr std::uint16_t kOptIfTsResol = 9;
constexpr std::uint16_t kOptEpbFlags = 2;
// Upper-PDU export tags: the dissector's name, then the end of the tags.
constexpr std::uint16_t kTagDissectorName = 12;
constexpr std::uint16_t kTagEnd = 0;
constexpr std::size_t kTagsSize = 4 + 8 + 4;
constexpr std::uint32_t kMaxBlock = 1u << 20;

std::size_t Pad4(std::size_t n)
{
    return (n + 3) & ~static_cast<std::size_t>(3);
}

void Le16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Le32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* p)
{
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t GetLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t GetBe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void Option(std::vector<std::uint8_t>& b, std::uint16_t code, const void* value, std::size_t size)
{
    Le16(b, code);
    Le16(b, static_cast<std::uint16_t>(size));
    const auto* v = static_cast<const std::uint8_t*>(value);
    b.insert(b.end(), v, v + size);
    b.resize(Pad4(b.size()), 0);
}

// A block: type, length, the body, the length again.
void Block(std::vector<std::uint8_t>& out, std::uint32_t type, const std::vector<std::uint8_t>& body)
{
    const auto total = static_cast<std::uint32_t>(12 + body.size());
    out.clear();
    Le32(out, type);
    Le32(out, total);
    out.insert(out.end(), body.begin(), body.end());
    Le32(out, total);
}

} // namespace

bool Frame::operator==(const Frame& o) const
{
    return kind == o.kind && result == o.result && flags == o.flags && reason == o.reason && station == o.station &&
           exchange == o.exchange && quietMs == o.quietMs && lineBytes == o.lineBytes && bytes == o.bytes &&
           us == o.us;
}

std::uint32_t FrameDirection(FrameKind kind)
{
    switch (kind) {
    case FrameKind::Request:
        return kDirectionOutbound;
    case FrameKind::Answer:
        return kDirectionInbound;
    case FrameKind::Garbage:
        break;
    }
    return 0;
}

namespace {

std::size_t FrameSize(const Frame& f)
{
    return kTagsSize + kFrameHeader + f.bytes.size();
}

void EncodeFrameAt(const Frame& f, std::uint8_t* p)
{
    // The dissector's name, "vorlan", padded with NULs, the padding counted
    // in the tag's length: Wireshark 4.0 skips only what the length says.
    static const std::uint8_t kTags[kTagsSize] = {0, kTagDissectorName, 0, 8, 'v', 'o', 'r', 'l',
                                                  'a', 'n', 0, 0, 0, kTagEnd, 0, 0};
    std::memcpy(p, kTags, kTagsSize);
    p += kTagsSize;
    p[0] = kFrameVersion;
    p[1] = static_cast<std::uint8_t>(f.kind);
    p[2] = static_cast<std::uint8_t>(f.result);
    p[3] = f.flags;
    p[4] = static_cast<std::uint8_t>(f.reason);
    p[5] = f.station < 0 ? 0xFF : static_cast<std::uint8_t>(f.station);
    p[6] = p[7] = 0;
    PutBe32(p + 8, f.exchange);
    PutBe32(p + 12, static_cast<std::uint32_t>(f.quietMs));
    PutBe32(p + 16, f.lineBytes);
    if (!f.bytes.empty())
        std::memcpy(p + kFrameHeader, f.bytes.data(), f.bytes.size());
}

} // namespace

void EncodeFrame(const Frame& f, std::vector<std::uint8_t>* out)
{
    out->resize(FrameSize(f));
    EncodeFrameAt(f, out->data());
}

bool DecodeFrame(const std::uint8_t* data, std::size_t size, Frame* f)
{
    std::vector<std::uint8_t> tags;
    EncodeFrame(Frame{}, &tags);
    if (size < kTagsSize + kFrameHeader || std::memcmp(data, tags.data(), kTagsSize) != 0)
        return false;
    const std::uint8_t* r = data + kTagsSize;
    if (r[0] != kFrameVersion || r[1] < 1 || r[1] > 3 || r[2] > static_cast<std::uint8_t>(Result::NotRead) ||
        r[4] > static_cast<std::uint8_t>(FrameReason::Other))
        return false;
    f->kind = static_cast<FrameKind>(r[1]);
    f->result = static_cast<Result>(r[2]);
    f->flags = r[3];
    f->reason = static_cast<FrameReason>(r[4]);
    f->station = r[5] == 0xFF ? -1 : r[5];
    f->exchange = GetBe32(r + 8);
    f->quietMs = static_cast<std::int32_t>(GetBe32(r + 12));
    f->lineBytes = GetBe32(r + 16);
    f->bytes.assign(r + kFrameHeader, data + size);
    return true;
}

PcapngWriter::~PcapngWriter()
{
    Close();
}

bool PcapngWriter::Open(const std::string& path, bool flushEach, std::string* error)
{
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    flushEach_ = flushEach;
    // Packets are put together in out_ and written from there.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    out_.clear();
    std::vector<std::uint8_t> body;
    Le32(body, kByteOrder);
    Le16(body, 1);
    Le16(body, 0);
    Le32(body, 0xFFFFFFFF); // section length unknown
    Le32(body, 0xFFFFFFFF);
    const char app[] = "vorlan-monitor";
    Option(body, kOptShbUserAppl, app, sizeof app - 1);
    Option(body, kOptEnd, nullptr, 0);
    std::vector<std::uint8_t> all;
    Block(all, kSectionHeader, body);
    std::vector<std::uint8_t> block;

    body.clear();
    Le16(body, kLinkTypeUpperPdu);
    Le16(body, 0);
    Le32(body, 0); // no snapshot length
    const char name[] = "VORLAN line";
    Option(body, kOptIfName, name, sizeof name - 1);
    const std::uint8_t microseconds = 6;
    Option(body, kOptIfTsResol, &microseconds, 1);
    Option(body, kOptEnd, nullptr, 0);
    Block(block, kInterface, body);
    all.insert(all.end(), block.begin(), block.end());
    if (std::fwrite(all.data(), 1, all.size(), file_) != all.size() || std::fflush(file_) != 0) {
        *error = path + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

bool PcapngWriter::Write(const Frame& f)
{
    if (!file_)
        return false;
    const std::size_t size = FrameSize(f);
    const std::size_t shown = f.bytes.size();
    EncodeFrameAt(f, Packet(f.us, FrameDirection(f.kind), size, size - shown + std::max<std::size_t>(shown, f.lineBytes)));
    return Written();
}

bool PcapngWriter::WritePacket(std::uint64_t us, std::uint32_t direction, const std::vector<std::uint8_t>& data,
                               std::size_t originalLength)
{
    if (!file_)
        return false;
    std::uint8_t* p = Packet(us, direction, data.size(), originalLength);
    if (!data.empty())
        std::memcpy(p, data.data(), data.size());
    return Written();
}

std::uint8_t* PcapngWriter::Packet(std::uint64_t us, std::uint32_t direction, std::size_t size,
                                   std::size_t originalLength)
{
    // Head, data padded, the flags option, the end of options, the length.
    const std::size_t padded = Pad4(size);
    const auto total = static_cast<std::uint32_t>(28 + padded + 8 + 4 + 4);
    const std::size_t at = out_.size();
    out_.resize(at + total);
    std::uint8_t* b = out_.data() + at;
    PutLe32(b, kEnhancedPacket);
    PutLe32(b + 4, total);
    PutLe32(b + 8, 0);
    PutLe32(b + 12, static_cast<std::uint32_t>(us >> 32));
    PutLe32(b + 16, static_cast<std::uint32_t>(us));
    PutLe32(b + 20, static_cast<std::uint32_t>(size));
    PutLe32(b + 24, static_cast<std::uint32_t>(originalLength));
    std::memset(b + 28 + size, 0, padded - size);
    std::uint8_t* o = b + 28 + padded;
    PutLe32(o, kOptEpbFlags | 4u << 16);
    PutLe32(o + 4, direction);
    PutLe32(o + 8, kOptEnd);
    PutLe32(o + 12, total);
    return b + 28;
}

bool PcapngWriter::Written()
{
    // Live, each packet goes to the file at once; else in large writes.
    return (!flushEach_ && out_.size() < kOutBuffer) || Flush();
}

bool PcapngWriter::Flush()
{
    const bool ok = out_.empty() || std::fwrite(out_.data(), 1, out_.size(), file_) == out_.size();
    out_.clear();
    return ok;
}

bool PcapngWriter::Close()
{
    if (!file_)
        return true;
    const bool flushed = Flush();
    const bool ok = std::fclose(file_) == 0 && flushed;
    file_ = nullptr;
    return ok;
}

PcapngReader::~PcapngReader()
{
    if (owned_ && file_)
        std::fclose(file_);
}

bool PcapngReader::Open(const std::string& path, std::string* error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = std::strerror(errno);
        return false;
    }
    if (!Open(f, error)) {
        std::fclose(f);
        return false;
    }
    owned_ = true;
    return true;
}

bool PcapngReader::Open(std::FILE* file, std::string* error)
{
    file_ = file;
    std::uint32_t type = 0;
    const Block b = ReadBlock(&type, error);
    if (b == Block::Bad)
        return false;
    if (b != Block::Ok || type != kSectionHeader || body_.size() < 16 || GetLe32(body_.data()) != kByteOrder ||
        GetLe16(body_.data() + 4) != 1) {
        *error = "not a little-endian pcapng file";
        return false;
    }
    return true;
}

PcapngReader::Block PcapngReader::ReadBlock(std::uint32_t* type, std::string* error)
{
    std::uint8_t head[8];
    const std::size_t got = std::fread(head, 1, sizeof head, file_);
    if (got == 0)
        return Block::End;
    if (got < sizeof head) {
        cut_ = true;
        return Block::Cut;
    }
    *type = GetLe32(head);
    const std::uint32_t total = GetLe32(head + 4);
    if (total < 12 || total % 4 != 0 || total > kMaxBlock) {
        *error = "a block of " + std::to_string(total) + " bytes";
        return Block::Bad;
    }
    body_.resize(total - 8);
    if (std::fread(body_.data(), 1, body_.size(), file_) != body_.size()) {
        cut_ = true;
        return Block::Cut;
    }
    if (GetLe32(body_.data() + body_.size() - 4) != total) {
        *error = "a block whose two lengths differ";
        return Block::Bad;
    }
    body_.resize(body_.size() - 4);
    return Block::Ok;
}

PcapngReader::Result PcapngReader::Next(Packet* p, std::string* error)
{
    for (;;) {
        std::uint32_t type = 0;
        switch (ReadBlock(&type, error)) {
        case Block::End:
        case Block::Cut:
            return Result::End;
        case Block::Bad:
            return Result::Error;
        case Block::Ok:
            break;
        }
        if (type == kSectionHeader) {
            *error = "a second section";
            return Result::Error;
        }
        if (type == kInterface) {
            if (body_.size() < 8 || GetLe16(body_.data()) != kLinkTypeUpperPdu) {
                *error = "an interface of another link type";
                return Result::Error;
            }
            sawInterface_ = true;
            continue;
        }
        if (type != kEnhancedPacket)
            continue;
        const std::uint8_t* b = body_.data();
        const std::size_t size = body_.size();
        if (!sawInterface_ || size < 20 || GetLe32(b) != 0) {
            *error = "a packet of no interface";
            return Result::Error;
        }
        const std::uint32_t captured = GetLe32(b + 12);
        if (captured > size - 20) {
            *error = "a packet longer than its block";
            return Result::Error;
        }
        p->us = static_cast<std::uint64_t>(GetLe32(b + 4)) << 32 | GetLe32(b + 8);
        p->originalLength = GetLe32(b + 16);
        p->data.assign(b + 20, b + 20 + captured);
        p->flags = 0;
        for (std::size_t at = 20 + Pad4(captured); at + 4 <= size;) {
            const std::uint16_t code = GetLe16(b + at);
            const std::uint16_t len = GetLe16(b + at + 2);
            if (code == kOptEnd || at + 4 + len > size)
                break;
            if (code == kOptEpbFlags && len == 4)
                p->flags = GetLe32(b + at + 4);
            at += 4 + Pad4(len);
        }
        return Result::Packet;
    }
}

bool PcapngOutput::Open(const std::string& path, bool flushEach, std::int64_t startWallMs, std::string* error)
{
    startWallMs_ = startWallMs;
    return writer_.Open(path, flushEach, error);
}

std::uint64_t PcapngOutput::Us(std::uint64_t ms) const
{
    return (static_cast<std::uint64_t>(startWallMs_) + ms) * 1000;
}

namespace {

FrameReason Reason(const Verdict& v)
{
    if (v.result != Result::Rejected)
        return FrameReason::None;
    if (v.reason == "late")
        return FrameReason::Late;
    if (v.reason == "short")
        return FrameReason::Short;
    if (v.reason == "wrong address")
        return FrameReason::WrongAddress;
    return FrameReason::Other;
}

} // namespace

void PcapngOutput::Answer(const Exchange& ex, const Verdict& v, std::uint32_t exchange, Frame* a) const
{
    a->kind = FrameKind::Answer;
    a->result = v.result;
    a->flags = v.late ? kFlagLate : 0;
    a->reason = Reason(v);
    a->station = ex.request.Station();
    a->exchange = exchange;
    a->quietMs = -1;
    a->lineBytes = static_cast<std::uint32_t>(ex.answerCount);
    a->bytes.assign(ex.answer.begin(), ex.answer.begin() + static_cast<std::ptrdiff_t>(ex.answerCount));
    a->us = Us(ex.answerTimes[0]);
}

bool PcapngOutput::OnExchange(const Exchange& ex, const Verdict& v)
{
    Frame& q = request_;
    q.kind = FrameKind::Request;
    q.result = v.result;
    q.flags = v.shortQuiet ? kFlagShortQuiet : 0;
    q.reason = FrameReason::None;
    q.station = ex.request.Station();
    q.exchange = ++exchanges_;
    q.quietMs = static_cast<std::int32_t>(ex.quietMs);
    q.lineBytes = static_cast<std::uint32_t>(ex.request.bytes.size());
    q.bytes.assign(ex.request.bytes.begin(), ex.request.bytes.end());
    // Stamped when its last byte came, as a capture stamps a packet: the
    // answer's delta is then the answer's delay.
    q.us = Us(ex.end);
    lastExchange_[q.station] = q.exchange;
    if (ex.answerCount > 0)
        Answer(ex, v, q.exchange, &answer_);
    if (held_.empty()) {
        // Nothing waits (the usual case): no copies.
        ok_ = ok_ && writer_.Write(q) && (ex.answerCount == 0 || writer_.Write(answer_));
        return ok_;
    }
    held_.push_back(q);
    if (ex.answerCount > 0)
        held_.push_back(answer_);
    return Release();
}

bool PcapngOutput::OnLateAnswer(const Exchange& ex, const Verdict& v)
{
    held_.emplace_back();
    Answer(ex, v, lastExchange_[ex.request.Station()], &held_.back());
    held_.back().flags |= kFlagLateAnswer;
    return ok_;
}

bool PcapngOutput::OnGarbage(const Garbage& g)
{
    held_.emplace_back();
    Frame& f = held_.back();
    f.kind = FrameKind::Garbage;
    f.lineBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(g.count, 0xFFFFFFFF));
    f.bytes = g.shown;
    f.us = Us(g.start);
    return Release();
}

bool PcapngOutput::Release()
{
    std::stable_sort(held_.begin(), held_.end(), [](const Frame& a, const Frame& b) { return a.us < b.us; });
    for (const Frame& f : held_)
        ok_ = ok_ && writer_.Write(f);
    held_.clear();
    return ok_;
}

bool PcapngOutput::Close()
{
    Release();
    return writer_.Close() && ok_;
}

} // namespace vorlan::decode
