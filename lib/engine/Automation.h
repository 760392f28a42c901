#pragma once
// The four automation methods as plain functions of the station image.
// The COM object in master/server/ only converts types and turns statuses into HRESULTs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/BusState.h"

namespace vorlan::engine::automation {

enum class Status {
    Ok,
    AddressOutOfRange, // nothing was read or changed
    TextTooLong,       // nothing was changed
};

// The identification text every About call returns.
extern const char kAboutText[];
// Description of the error object for an Address outside the station range.
extern const char kAddressRangeText[];

// Longest text LcdTxt takes, in characters: far more than the 40 a station
// shows, and small enough that no client can make the station image grow
// without bound.
constexpr std::size_t kLcdTextLimit = 1024;
bool LcdTextFits(std::size_t characters);
// Description of the error object for a longer text.
extern const char kLcdTextLengthText[];

std::string AboutText();

// Stores all 32 bits; the poll cycle sends the low byte.
Status OutputSet(BusState& state, int address, std::int32_t value);

// Replaces the station's text whole: not cut, not padded. characters is the
// text's length as the client counts it: on a double-byte code page the ANSI
// text holds more bytes than that. A text of more than kLcdTextLimit
// characters is refused.
Status LcdTxt(BusState& state, int address, std::string ansiText, std::size_t characters);

// value is written only on Ok.
Status InputGet(const BusState& state, int address, std::int32_t& value);

} // namespace vorlan::engine::automation
