// The line monitor's capture reader on any file: records or a clear error,
// never a crash, and never a record that breaks the format's promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decode/Capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    vmon::CaptureReader reader;
    std::string error;
    if (reader.Open(f, &error)) {
        vmon::CaptureRecord rec;
        std::uint64_t last = 0;
        vmon::CaptureReader::Result r;
        while ((r = reader.Next(&rec, &error)) == vmon::CaptureReader::Result::Record) {
            if (rec.bytes.empty() || rec.bytes.size() > vmon::kMaxRecordBytes || rec.ms < last)
                std::abort();
            last = rec.ms;
        }
        if (r == vmon::CaptureReader::Result::Error && error.empty())
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    std::fclose(f);
    return 0;
}
