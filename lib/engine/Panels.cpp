#include "engine/Panels.h"

#include <cstdlib>

namespace vorlan::engine {

int CaptionToInt(const std::string& caption)
{
    return static_cast<int>(std::strtol(caption.c_str(), nullptr, 10));
}

int OutputValueAfterClick(int value, int bit, bool checked)
{
    const int mask = 1 << bit;
    return checked ? (value | mask) : (value & (255 - mask));
}

bool StationFree(const std::string& numberLabel, const std::array<std::string, kPanelCount>& stationLabels,
                 int ownPanel)
{
    for (int p = 1; p <= kPanelCount; ++p)
        if (p != ownPanel && stationLabels[p - 1] == numberLabel)
            return false;
    return true;
}

std::string InputLabelText(int bit, std::uint8_t inputByte)
{
    std::string text = "I";
    text += static_cast<char>('0' + bit);
    text += ((inputByte >> bit) & 1) ? "=1" : "=0";
    return text;
}

} // namespace vorlan::engine
