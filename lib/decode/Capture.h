#pragma once
// Capture files: the raw bytes heard on the line with their times, as text
// so that a capture can be read, shared and cut by hand.
//
//   VORLAN capture 1 <wall-clock ms since 1970 at the start>
//   # a comment line (ignored)
//   <ms since the start> <the bytes of one read, two hex digits each>
//
// Times never go back. A record holds 1 to kMaxRecordBytes bytes; every
// line ends with a line feed, so a last line without one is a record cut off.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorlan::decode {

constexpr std::size_t kMaxRecordBytes = 4096;

struct CaptureRecord {
    std::uint64_t ms = 0;
    std::vector<std::uint8_t> bytes;
};

class CaptureWriter {
public:
    CaptureWriter() = default;
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    bool Open(const std::string& path, std::int64_t startWallMs, std::string* error);
    // One or more whole records, each handed to the system (flushed) before
    // the call returns: however the program ends, even killed, the file stays
    // readable up to its last record. Not forced to the disk (no fsync, which
    // would cost a disk write per read): a crash of the system or a power cut
    // may lose the records it had not yet written out.
    bool Write(std::uint64_t ms, const std::uint8_t* data, std::size_t count);
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::string line_;
};

class CaptureReader {
public:
    CaptureReader() = default;
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // Opens the file and checks its header.
    bool Open(const std::string& path, std::string* error);
    // Opens an already open stream (not closed here).
    bool Open(std::FILE* file, std::string* error);

    enum class Result { Record, End, Error };
    // The next record; on Error, *error says what is wrong and on which line.
    Result Next(CaptureRecord* record, std::string* error);

    std::int64_t StartWallMs() const { return startWallMs_; }
    unsigned long Records() const { return records_; }

private:
    enum class Line { Ok, End, Cut, TooLong, Failed };
    // The next line without its end, valid until the next call.
    Line ReadLine(const char** text, std::size_t* size);
    bool ReadHeader(std::string* error);
    std::string Where() const;

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    unsigned long lineNo_ = 0;
    unsigned long records_ = 0;
    std::uint64_t lastMs_ = 0;
    std::int64_t startWallMs_ = 0;
};

} // namespace vorlan::decode
