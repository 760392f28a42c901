// The line monitor's capture reader on any file: records or a clear error,
// never a crash, and never a record that breaks the format's promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decode/Capture.h"

namespace decode = vorlan::decode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    decode::CaptureReader reader;
    std::string error;
    if (reader.Open(f, &error)) {
        decode::CaptureRecord rec;
        std::uint64_t last = 0;
        decode::CaptureReader::Result r;
        while ((r = reader.Next(&rec, &error)) == decode::CaptureReader::Result::Record) {
            if (rec.bytes.empty() || rec.bytes.size() > decode::kMaxRecordBytes || rec.ms < last)
                std::abort();
            last = rec.ms;
        }
        if (r == decode::CaptureReader::Result::Error && error.empty())
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    std::fclose(f);
    return 0;
}
