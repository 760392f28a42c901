#include "decode/Capture.h"

#include <cerrno>
#include <cstring>

namespace vorlan::decode {

namespace {

const char kMagic[] = "VORLAN capture 1 ";
// Time, space, the hex of a full record and a carriage return.
constexpr std::size_t kMaxLine = 20 + 1 + 2 * kMaxRecordBytes + 1;
constexpr std::size_t kReadChunk = 64 * 1024;

// Hex digit values, -1 for other characters: one look-up per digit.
struct HexTable {
    signed char value[256];
    HexTable()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                       : -1);
    }
};
const HexTable kHexTable;

int HexValue(char c)
{
    return kHexTable.value[static_cast<unsigned char>(c)];
}

// A decimal number of at most 18 digits (no sign), the whole of text.
bool ParseMs(const char* text, std::size_t len, std::uint64_t* value)
{
    if (len == 0 || len > 18)
        return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    *value = v;
    return true;
}

std::string Errno(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

CaptureWriter::~CaptureWriter()
{
    Close();
}

bool CaptureWriter::Open(const std::string& path, std::int64_t startWallMs, std::string* error)
{
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        *error = Errno(path);
        return false;
    }
    const std::string header = kMagic + std::to_string(startWallMs) + "\n";
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size() || std::fflush(file_) != 0) {
        *error = Errno(path);
        Close();
        return false;
    }
    return true;
}

bool CaptureWriter::Write(std::uint64_t ms, const std::uint8_t* data, std::size_t count)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!file_)
        return false;
    while (count > 0) {
        const std::size_t n = count < kMaxRecordBytes ? count : kMaxRecordBytes;
        line_ = std::to_string(ms);
        line_ += ' ';
        for (std::size_t i = 0; i < n; ++i) {
            line_ += kHex[data[i] >> 4];
            line_ += kHex[data[i] & 0x0F];
        }
        line_ += '\n';
        if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size() || std::fflush(file_) != 0)
            return false;
        data += n;
        count -= n;
    }
    return true;
}

bool CaptureWriter::Close()
{
    if (!file_)
        return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

CaptureReader::~CaptureReader()
{
    if (file_ && owned_)
        std::fclose(file_);
}

bool CaptureReader::Open(const std::string& path, std::string* error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = Errno(path);
        return false;
    }
    if (!Open(f, error)) {
        std::fclose(f);
        file_ = nullptr;
        return false;
    }
    owned_ = true;
    return true;
}

bool CaptureReader::Open(std::FILE* file, std::string* error)
{
    file_ = file;
    owned_ = false;
    buf_.assign(kMaxLine + kReadChunk, '\0');
    pos_ = end_ = 0;
    lineNo_ = records_ = 0;
    lastMs_ = 0;
    return ReadHeader(error);
}

std::string CaptureReader::Where() const
{
    return "line " + std::to_string(lineNo_) + ": ";
}

CaptureReader::Line CaptureReader::ReadLine(const char** text, std::size_t* size)
{
    for (;;) {
        const void* nl = std::memchr(buf_.data() + pos_, '\n', end_ - pos_);
        if (nl) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
            if (at - pos_ > kMaxLine)
                return Line::TooLong;
            // The line stays in the buffer: no copy of it is made.
            *text = buf_.data() + pos_;
            *size = at - pos_;
            if (*size > 0 && (*text)[*size - 1] == '\r')
                --*size;
            pos_ = at + 1;
            ++lineNo_;
            return Line::Ok;
        }
        if (end_ - pos_ > kMaxLine)
            return Line::TooLong;
        // Keep the partial line, read more behind it.
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        const std::size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
        end_ += got;
        if (got > 0)
            continue;
        if (std::ferror(file_))
            return Line::Failed;
        if (end_ == 0)
            return Line::End;
        ++lineNo_;
        return Line::Cut;
    }
}

bool CaptureReader::ReadHeader(std::string* error)
{
    const char* text = nullptr;
    std::size_t size = 0;
    const Line got = ReadLine(&text, &size);
    const std::string line = got == Line::Ok ? std::string(text, size) : std::string();
    if (got == Line::Failed) {
        *error = Errno("read");
        return false;
    }
    const std::size_t magic = sizeof kMagic - 1;
    std::uint64_t wall = 0;
    if (got != Line::Ok || line.size() <= magic || line.compare(0, magic, kMagic) != 0 ||
        !ParseMs(line.data() + magic, line.size() - magic, &wall)) {
        *error = "not a VORLAN capture: the first line must be \"VORLAN capture 1 <start ms>\"";
        return false;
    }
    startWallMs_ = static_cast<std::int64_t>(wall);
    return true;
}

CaptureReader::Result CaptureReader::Next(CaptureRecord* record, std::string* error)
{
    const char* line = nullptr;
    std::size_t size = 0;
    for (;;) {
        switch (ReadLine(&line, &size)) {
        case Line::End:
            return Result::End;
        case Line::Failed:
            *error = Errno("read");
            return Result::Error;
        case Line::TooLong:
            *error = "line " + std::to_string(lineNo_ + 1) + ": longer than a record can be";
            return Result::Error;
        case Line::Cut:
            *error = Where() + "the last record is cut off (no end of line)";
            return Result::Error;
        case Line::Ok:
            break;
        }
        if (size > 0 && line[0] == '#')
            continue;
        const void* at = std::memchr(line, ' ', size);
        const std::size_t space = at ? static_cast<std::size_t>(static_cast<const char*>(at) - line) : size;
        std::uint64_t ms = 0;
        if (!at || !ParseMs(line, space, &ms)) {
            *error = Where() + "a record is \"<ms> <hex bytes>\"";
            return Result::Error;
        }
        if (ms < lastMs_) {
            *error = Where() + "time goes back (" + std::to_string(ms) + " ms after " + std::to_string(lastMs_) + " ms)";
            return Result::Error;
        }
        const std::size_t digits = size - space - 1;
        if (digits == 0 || digits % 2 != 0 || digits / 2 > kMaxRecordBytes) {
            *error = Where() + "a record holds 1 to " + std::to_string(kMaxRecordBytes) + " bytes as pairs of hex digits";
            return Result::Error;
        }
        record->ms = ms;
        record->bytes.resize(digits / 2);
        const char* hex = line + space + 1;
        int bad = 0;
        for (std::size_t i = 0; i < digits / 2; ++i) {
            const int hi = HexValue(hex[2 * i]);
            const int lo = HexValue(hex[2 * i + 1]);
            bad |= hi | lo; // negative once any digit was not one
            record->bytes[i] = static_cast<std::uint8_t>((hi & 0xF) << 4 | (lo & 0xF));
        }
        if (bad < 0) {
            *error = Where() + "not a hex digit in the record's bytes";
            return Result::Error;
        }
        lastMs_ = ms;
        ++records_;
        return Result::Record;
    }
}

} // namespace vorlan::decode
