#pragma once
// The poll thread: one poll cycle per signal of the cycle event.
#include <cstdint>
#include <string>

#include "thread/TThread.h"

namespace vorlan::engine {

class BusEngine;
class LineClaim;
struct PanelValues;

// Fixed name, misspelling and all: the README's list of names that stay has
// it; do not correct it.
class TBusThtread_0 : public thread::TThread {
public:
    explicit TBusThtread_0(BusEngine& engine);

    std::uint8_t InputByte = 0;
    std::int32_t StationIndex = 0;

protected:
    void Execute() override;

private:
    enum class Exchange { Done, BusStopped, LineFailed };
    Exchange PollStation(int panel, std::uint8_t address, std::uint8_t output, const PanelValues* panelValues,
                         const std::string* stationText);
    void ErrorStop(LineClaim claim, const std::string& text);

    BusEngine& engine_;
};

} // namespace vorlan::engine
