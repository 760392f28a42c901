#include "engine/Automation.h"

#include <utility>

namespace vorlan::engine::automation {

const char kAboutText[] = "VORLAN COM server";
const char kAddressRangeText[] = "Address must be a station number from 0 to 63.";
const char kLcdTextLengthText[] = "LCDTxt takes a text of at most 1024 characters.";

bool LcdTextFits(std::size_t characters)
{
    return characters <= kLcdTextLimit;
}

std::string AboutText() { return kAboutText; }

Status OutputSet(BusState& state, int address, std::int32_t value)
{
    if (!IsStation(address))
        return Status::AddressOutOfRange;
    state.Outputs[address].store(value);
    return Status::Ok;
}

Status LcdTxt(BusState& state, int address, std::string ansiText, std::size_t characters)
{
    if (!IsStation(address))
        return Status::AddressOutOfRange;
    if (!LcdTextFits(characters))
        return Status::TextTooLong;
    state.LcdText[address].Set(std::move(ansiText));
    return Status::Ok;
}

Status InputGet(const BusState& state, int address, std::int32_t& value)
{
    if (!IsStation(address))
        return Status::AddressOutOfRange;
    value = state.Inputs[address];
    return Status::Ok;
}

} // namespace vorlan::engine::automation
