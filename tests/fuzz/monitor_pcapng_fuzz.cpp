// The monitor's pcapng writer on any sequence of frames and garbage: the
// file reads back packet for packet, and the file cut at any byte reads
// back up to its last whole packet, never further and never wrongly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "decode/Pcapng.h"

namespace decode = vorlan::decode;

namespace {

// Frames from the input: a kind, verdict bytes, a time step, then bytes.
std::vector<decode::Frame> Frames(const std::uint8_t* data, std::size_t size)
{
    std::vector<decode::Frame> frames;
    std::uint64_t us = 1700000000000000ull;
    std::size_t at = 0;
    while (at + 6 <= size && frames.size() < 64) {
        decode::Frame f;
        f.kind = static_cast<decode::FrameKind>(1 + data[at] % 3);
        f.result = static_cast<decode::Result>(data[at + 1] % 5);
        f.flags = data[at + 2];
        f.reason = static_cast<decode::FrameReason>(data[at + 3] % 5);
        f.station = f.kind == decode::FrameKind::Garbage ? -1 : data[at + 4] % 64;
        f.exchange = static_cast<std::uint32_t>(frames.size());
        f.quietMs = static_cast<std::int8_t>(data[at + 5]);
        us += static_cast<std::uint64_t>(data[at + 5]) * 1000;
        f.us = us;
        at += 6;
        const std::size_t n = at < size ? data[at++] % 70 : 0;
        for (std::size_t i = 0; i < n && at < size; ++i)
            f.bytes.push_back(data[at++]);
        // A garbage run may be longer than the bytes kept of it.
        f.lineBytes = static_cast<std::uint32_t>(f.bytes.size() + (f.kind == decode::FrameKind::Garbage ? n : 0));
        frames.push_back(f);
    }
    return frames;
}

// Reads the file: the frames, or abort on anything wrong.
std::vector<decode::Frame> ReadBack(const std::vector<std::uint8_t>& file, bool* opened)
{
    std::vector<decode::Frame> out;
    *opened = false;
    if (file.empty())
        return out;
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
    if (!f)
        std::abort();
    decode::PcapngReader reader;
    std::string error;
    *opened = reader.Open(f, &error);
    decode::PcapngReader::Packet p;
    decode::PcapngReader::Result r;
    while (*opened && (r = reader.Next(&p, &error)) == decode::PcapngReader::Result::Packet) {
        decode::Frame frame;
        if (!decode::DecodeFrame(p.data.data(), p.data.size(), &frame))
            std::abort();
        frame.us = p.us;
        if (p.flags != decode::FrameDirection(frame.kind) || p.originalLength < p.data.size())
            std::abort();
        out.push_back(frame);
    }
    if (*opened && r == decode::PcapngReader::Result::Error)
        std::abort(); // a cut is an end, never an error
    std::fclose(f);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<decode::Frame> frames = Frames(data, size);
    char path[] = "/tmp/monitor-pcapng-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        std::abort();
    close(fd);
    std::vector<std::size_t> ends; // the file's length after each packet
    {
        decode::PcapngWriter w;
        std::string error;
        if (!w.Open(path, true, &error))
            std::abort();
        for (const decode::Frame& f : frames) {
            if (!w.Write(f))
                std::abort();
            std::FILE* s = std::fopen(path, "rb");
            std::fseek(s, 0, SEEK_END);
            ends.push_back(static_cast<std::size_t>(std::ftell(s)));
            std::fclose(s);
        }
        if (!w.Close())
            std::abort();
    }
    std::vector<std::uint8_t> file;
    {
        std::FILE* s = std::fopen(path, "rb");
        int c;
        while ((c = std::fgetc(s)) != EOF)
            file.push_back(static_cast<std::uint8_t>(c));
        std::fclose(s);
    }
    std::remove(path);

    bool opened = false;
    if (ReadBack(file, &opened) != frames || !opened)
        std::abort();
    // Cut at every byte: exactly the packets wholly before the cut.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        const std::vector<std::uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::vector<decode::Frame> got = ReadBack(part, &opened);
        std::size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= cut)
            ++whole;
        if (got.size() != whole || !std::equal(got.begin(), got.end(), frames.begin()))
            std::abort();
    }
    return 0;
}
