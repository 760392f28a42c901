// The gateway's register map on any request: any unit, any station image,
// any PDU bytes; and the MQTT outputs command on the same bytes.
//
// Input: unit, image flags (bit 0 polled, bit 1 answered once), input byte,
// output byte, then the PDU.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "StationMap.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

bool IsWrite(std::uint8_t fc) { return fc == 0x05 || fc == 0x06 || fc == 0x0F || fc == 0x10; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlan::gateway;
    using namespace vorlan::engine;
    if (size < 4)
        return 0;
    const std::uint8_t unit = data[0];
    static BusState state;
    static bool init = (state.SetInitialValues(), true);
    (void)init;
    StationMap map(state, data[1] & 1 ? ~std::uint64_t{0} : 0);
    if (data[1] & 2) {
        const int n = StationOfUnit(unit);
        if (n >= 0) {
            state.Inputs[n] = static_cast<std::int8_t>(data[2]);
            state.Tally[n].Count(true, true);
        }
    }
    map.Refresh();
    const std::uint8_t* pdu = data + 4;
    const std::size_t n = size - 4;
    const int station = StationOfUnit(unit);
    const StationImage before = map.Get(station);

    std::string why;
    const std::string payload(reinterpret_cast<const char*>(pdu), n);
    if (auto v = ParseOutputsCommand(payload, before.output, &why))
        Require(why.empty() && payload.size() <= kCommandPayloadLimit);
    else
        Require(!why.empty());

    const std::vector<std::uint8_t> reply = map.ServeModbus(unit, pdu, n);
    if (n == 0) {
        Require(reply.empty());
        return 0;
    }
    Require(!reply.empty() && reply.size() <= 253);
    const std::uint8_t fc = pdu[0];
    const StationImage after = map.Get(station);
    if (reply[0] == (fc | 0x80) && reply.size() == 2) {
        const std::uint8_t code = reply[1];
        Require(code == 0x01 || code == 0x02 || code == 0x03 || code == 0x0A || code == 0x0B);
        // Unit outside 1..64, a station not polled: never served.
        if (station < 0 || !before.polled)
            Require(code <= 0x03 || code == 0x0A);
        Require(after.output == before.output && after.lcd == before.lcd);
        return 0;
    }
    // Served: only a polled station that answered once, with the function echoed.
    Require(station >= 0 && before.polled && before.everAnswered);
    Require(reply[0] == fc);
    if (!IsWrite(fc)) {
        Require(reply.size() >= 3 && reply[1] == reply.size() - 2);
        Require(after.output == before.output && after.lcd == before.lcd);
    } else {
        Require(reply.size() == 5);
        Require(after.lcd.size() == kLcdChars);
        Require(static_cast<std::uint8_t>(state.Outputs[station].load()) == after.output);
        // What was written reads back as it was written.
        if (fc == 0x06 || fc == 0x10) {
            const std::uint16_t address = static_cast<std::uint16_t>(pdu[1] << 8 | pdu[2]);
            const std::uint8_t read[5] = {0x03, pdu[1], pdu[2], 0, 1};
            const std::vector<std::uint8_t> back = map.ServeModbus(unit, read, sizeof read);
            const std::uint8_t* value = fc == 0x06 ? pdu + 3 : pdu + 6;
            Require(back.size() == 4);
            if (address == 0)
                Require(back[2] == 0 && back[3] == value[1]);
            else
                Require(back[2] == value[0] && back[3] == value[1]);
        }
    }

    return 0;
}
