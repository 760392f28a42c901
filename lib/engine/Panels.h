#pragma once
// Rules of the four station panels, apart from any window.
#include <array>
#include <cstdint>
#include <string>

namespace vorlan::engine {

constexpr int kPanelCount = 4;

// What the poll thread and the stop broadcast read of a panel: its controls'
// texts, published whole by the window thread.
struct PanelValues {
    std::string stationLabel = "X";   // "X" while unbound
    std::string outputLabel = "0";    // output byte in decimal
    std::string line1 = "Line 1:";
    std::string line2 = "Line 2:";

    bool Bound() const { return stationLabel != "X"; }
};

// The class library's StrToInt on the decimal captions our controls hold.
int CaptionToInt(const std::string& caption);

// Error numbers of a panel's header write, text write and read: 1-3, 4-6, 7-9, 10-12.
inline int PanelErrorNumber(int panel, int step) { return 3 * (panel - 1) + step + 1; }

// The output value after the check box of `bit` changed to `checked`.
int OutputValueAfterClick(int value, int bit, bool checked);

// "Station not free!" unless no other panel's station label equals the number label.
bool StationFree(const std::string& numberLabel, const std::array<std::string, kPanelCount>& stationLabels,
                 int ownPanel);

// Key-down filter of the line edits: codes below 32 become 0.
inline std::uint16_t FilterLineKey(std::uint16_t key) { return key < 32 ? 0 : key; }

// "I3=1": the input label text of bit n for input byte b.
std::string InputLabelText(int bit, std::uint8_t inputByte);

} // namespace vorlan::engine
