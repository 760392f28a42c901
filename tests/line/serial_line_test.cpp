// The Win32 bus line under Wine, with the bus simulator on COM2
// (scripts/with-sim --stations 5 --inputs 5=0xA5).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line/TickClock.h"
#include "line/win32/Win32SerialLine.h"
#include "serial_sim.h"

using namespace vorlan::win32;
using namespace vorlan::line;

namespace {

const char kSimPort[] = "COM2";
const char kReplyFill[] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx{|}";

bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

double MillisecondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
}

// One request as the poll cycle sends it: header, then the text block.
struct Exchange {
    std::uint8_t header[4];
    char text[41];
    std::uint8_t reply[48];
    bool wrote = false;
    bool read = false;
    double readMs = 0;
};

Exchange Poll(Win32SerialLine& line, int station, std::uint8_t output, const char* text40)
{
    Exchange x;
    x.header[0] = 0x0A;
    x.header[1] = 0x0A;
    x.header[2] = static_cast<std::uint8_t>(station + 32);
    x.header[3] = output;
    std::memcpy(x.text, text40, 41);
    std::memcpy(x.reply, kReplyFill, 48);
    line.SetRts(false);
    x.wrote = line.Write(x.header, 4) && line.Write(reinterpret_cast<const std::uint8_t*>(x.text), 40);
    line.SetRts(true);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    x.read = line.Read(x.reply, 47);
    x.readMs = MillisecondsSince(start);
    return x;
}

std::string RequestEcho(const Exchange& x)
{
    return std::string(reinterpret_cast<const char*>(x.header), 4) + std::string(x.text, 40);
}

class SimLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (simctl::ControlPort() == 0)
            GTEST_SKIP() << "needs the bus simulator on COM2 (scripts/with-sim)";
        simctl::Command("clear");
        simctl::Command("inputs 5 0xA5");
        std::string error;
        ASSERT_TRUE(line.Open(kSimPort, &error)) << error;
    }
    void TearDown() override
    {
        line.Close();
        if (simctl::ControlPort() != 0)
            simctl::Command("fault 5 none");
    }

    Win32SerialLine line;
};

TEST(SerialRecords, SizesAreThoseOfThe32BitApi)
{
    EXPECT_EQ(28u, sizeof(DCB));
    EXPECT_EQ(52u, sizeof(COMMCONFIG));
}

TEST(SerialRecords, StartZeroAndNoPortIsHeld)
{
    Win32SerialLine fresh;
    EXPECT_FALSE(fresh.IsOpen());
    EXPECT_EQ(INVALID_HANDLE_VALUE, fresh.Port());
    DCB zeroDcb;
    COMMTIMEOUTS zeroTimeouts;
    std::memset(&zeroDcb, 0, sizeof zeroDcb);
    std::memset(&zeroTimeouts, 0, sizeof zeroTimeouts);
    EXPECT_EQ(0, std::memcmp(&zeroDcb, &fresh.Dcb(), sizeof zeroDcb));
    EXPECT_EQ(0, std::memcmp(&zeroTimeouts, &fresh.Timeouts(), sizeof zeroTimeouts));
}

TEST_F(SimLine, RecordsHoldTheLineSettings)
{
    const DCB& d = line.Dcb();
    struct Member {
        const char* name;
        unsigned long value;
        unsigned long expected;
    } members[] = {
        {"DCBlength", d.DCBlength, 28},
        {"BaudRate", d.BaudRate, 115200},
        {"fBinary", d.fBinary, 1},
        {"fParity", d.fParity, 0},
        {"fOutxCtsFlow", d.fOutxCtsFlow, 0},
        {"fOutxDsrFlow", d.fOutxDsrFlow, 0},
        {"fDtrControl", d.fDtrControl, DTR_CONTROL_DISABLE},
        {"fDsrSensitivity", d.fDsrSensitivity, 0},
        {"fTXContinueOnXoff", d.fTXContinueOnXoff, 0},
        {"fOutX", d.fOutX, 0},
        {"fInX", d.fInX, 0},
        {"fErrorChar", d.fErrorChar, 0},
        {"fNull", d.fNull, 0},
        {"fRtsControl", d.fRtsControl, RTS_CONTROL_DISABLE},
        {"fAbortOnError", d.fAbortOnError, 0},
        {"fDummy2", d.fDummy2, 0},
        {"wReserved", d.wReserved, 0},
        {"XonLim", d.XonLim, 50},
        {"XoffLim", d.XoffLim, 50},
        {"ByteSize", d.ByteSize, 8},
        {"Parity", d.Parity, NOPARITY},
        {"StopBits", d.StopBits, ONESTOPBIT},
        {"XonChar", static_cast<unsigned char>(d.XonChar), 0},
        {"XoffChar", static_cast<unsigned char>(d.XoffChar), 0},
        {"ErrorChar", static_cast<unsigned char>(d.ErrorChar), 0},
        {"EofChar", static_cast<unsigned char>(d.EofChar), 0},
        {"EvtChar", static_cast<unsigned char>(d.EvtChar), 0},
        {"wReserved1", d.wReserved1, 0},
    };
    for (const Member& m : members)
        EXPECT_EQ(m.expected, m.value) << "DCB." << m.name;

    const COMMCONFIG& c = line.Config();
    EXPECT_EQ(52u, c.dwSize);
    EXPECT_EQ(0u, c.wVersion);
    EXPECT_EQ(0u, c.wReserved);
    EXPECT_EQ(0, std::memcmp(&c.dcb, &d, sizeof(DCB))) << "COMMCONFIG.dcb is a copy of the DCB";
    EXPECT_EQ(static_cast<DWORD>(PST_RS232), c.dwProviderSubType);
    EXPECT_EQ(1u, c.dwProviderSubType);
    EXPECT_EQ(0u, c.dwProviderOffset);
    EXPECT_EQ(0u, c.dwProviderSize);
    EXPECT_EQ(0, c.wcProviderData[0]);

    const COMMTIMEOUTS& t = line.Timeouts();
    EXPECT_EQ(0u, t.ReadIntervalTimeout);
    EXPECT_EQ(0u, t.ReadTotalTimeoutMultiplier);
    EXPECT_EQ(200u, t.ReadTotalTimeoutConstant);
    EXPECT_EQ(5u, t.WriteTotalTimeoutMultiplier);
    EXPECT_EQ(5u, t.WriteTotalTimeoutConstant);
}

// What the port itself reports back: the settings reached the device.
TEST_F(SimLine, PortTakesTheSettings)
{
    DCB actual;
    std::memset(&actual, 0, sizeof actual);
    actual.DCBlength = sizeof actual;
    ASSERT_TRUE(GetCommState(line.Port(), &actual)) << GetLastError();
    EXPECT_EQ(115200u, actual.BaudRate);
    EXPECT_EQ(8, actual.ByteSize);
    EXPECT_EQ(NOPARITY, actual.Parity);
    EXPECT_EQ(ONESTOPBIT, actual.StopBits);
    EXPECT_EQ(0u, actual.fOutX);
    EXPECT_EQ(0u, actual.fInX);
    EXPECT_EQ(0u, actual.fOutxCtsFlow);

    COMMTIMEOUTS timeouts;
    ASSERT_TRUE(GetCommTimeouts(line.Port(), &timeouts)) << GetLastError();
    EXPECT_EQ(0u, timeouts.ReadIntervalTimeout);
    EXPECT_EQ(0u, timeouts.ReadTotalTimeoutMultiplier);
    EXPECT_EQ(200u, timeouts.ReadTotalTimeoutConstant);
    EXPECT_EQ(5u, timeouts.WriteTotalTimeoutMultiplier);
    EXPECT_EQ(5u, timeouts.WriteTotalTimeoutConstant);
}

TEST_F(SimLine, ExchangeWithAPresentStation)
{
    const char text[] = "Line one of twenty  Second line here   .";
    ASSERT_EQ(40u, std::strlen(text));
    Exchange x = Poll(line, 5, 0x03, text);
    ASSERT_TRUE(x.wrote);
    ASSERT_TRUE(x.read);
    EXPECT_EQ(RequestEcho(x), std::string(reinterpret_cast<const char*>(x.reply), 44)) << "the request's echo";
    EXPECT_EQ(0x25, x.reply[44]);
    EXPECT_EQ(0xA5, x.reply[45]);
    EXPECT_EQ(0x25, x.reply[46]);
    EXPECT_EQ(0, x.reply[47]) << "nothing beyond the 47 bytes asked for";

    // The station got what was written, whole.
    std::vector<std::string> state = simctl::Command("state 5");
    ASSERT_EQ(1u, state.size());
    EXPECT_EQ("0x03", simctl::Field(state[0], "output")) << state[0];
    EXPECT_EQ("Line one of twenty  ", simctl::Field(state[0], "line1")) << state[0];
    EXPECT_EQ("Second line here   .", simctl::Field(state[0], "line2")) << state[0];
    EXPECT_EQ("1", simctl::Field(state[0], "requests")) << state[0];
}

TEST_F(SimLine, RepeatedExchangesStayInStep)
{
    const char text[] = "0123456789012345678901234567890123456789";
    for (int i = 0; i < 5; ++i) {
        simctl::Command("inputs 5 " + std::to_string(i * 17));
        Exchange x = Poll(line, 5, static_cast<std::uint8_t>(i), text);
        ASSERT_TRUE(x.wrote && x.read) << "exchange " << i;
        EXPECT_EQ(0x25, x.reply[44]) << "exchange " << i;
        EXPECT_EQ(i * 17, x.reply[45]) << "exchange " << i;
        EXPECT_EQ(0x25, x.reply[46]) << "exchange " << i;
    }
}

// A station that does not answer: the read still succeeds, after the total
// time-out, with the echo only; the fill stays where the answer would be.
TEST_F(SimLine, NoAnswerReadsTheEchoOnly)
{
    struct Case {
        const char* what;
        int station;
        const char* setup;
    } cases[] = {
        {"absent station 6", 6, nullptr},
        {"silent station 5", 5, "fault 5 silent"},
    };
    const char text[] = "                                        ";
    for (const Case& c : cases) {
        if (c.setup != nullptr)
            simctl::Command(c.setup);
        Exchange x = Poll(line, c.station, 0x00, text);
        ASSERT_TRUE(x.wrote) << c.what;
        ASSERT_TRUE(x.read) << c.what;
        EXPECT_EQ(RequestEcho(x), std::string(reinterpret_cast<const char*>(x.reply), 44)) << c.what;
        EXPECT_EQ(std::string("{|}"), std::string(reinterpret_cast<const char*>(x.reply) + 44, 3)) << c.what;
        // The 200 ms total time-out, not an immediate return (Wine's timer is coarse).
        EXPECT_GE(x.readMs, 150.0) << c.what;
    }
}

TEST(SerialOpen, PortWithoutDeviceFailsWithTheSystemText)
{
    // No COM link in the prefix for these.
    for (const char* name : {"COM3", "COM9"}) {
        Win32SerialLine line;
        std::string error;
        EXPECT_FALSE(line.Open(name, &error)) << name;
        const DWORD code = GetLastError();
        EXPECT_FALSE(line.IsOpen()) << name;
        EXPECT_EQ(INVALID_HANDLE_VALUE, line.Port()) << name;
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_NE(0u, code) << name;
        EXPECT_EQ(Win32SerialLine::SystemErrorText(code), error) << name;
        std::cout << "[ note ] open " << name << ": error " << code << ": " << error << std::endl;
    }
}

TEST(SerialOpen, SystemTextForKnownCodes)
{
    EXPECT_NE(std::string::npos, Win32SerialLine::SystemErrorText(ERROR_ACCESS_DENIED).find("ccess"));
    // A code without a text still gives the box something to say.
    EXPECT_FALSE(Win32SerialLine::SystemErrorText(0x2FFFFFFF).empty());
}

TEST_F(SimLine, SecondOpenOfTheSamePortFails)
{
    Win32SerialLine second;
    std::string error;
    const bool opened = second.Open(kSimPort, &error);
    if (opened && UnderWine())
        GTEST_SKIP() << "Wine does not enforce share mode 0 on a serial device: the second open succeeds";
    EXPECT_FALSE(opened);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_FALSE(error.empty());
    std::cout << "[ note ] second open of " << kSimPort << ": " << error << std::endl;

    // Closing the first releases the port.
    line.Close();
    EXPECT_FALSE(line.IsOpen());
    error.clear();
    EXPECT_TRUE(second.Open(kSimPort, &error)) << error;
}

TEST_F(SimLine, OpenOnAnOpenLineReleasesTheOldHandleFirst)
{
    std::string error;
    ASSERT_TRUE(line.Open(kSimPort, &error)) << error;
    Exchange x = Poll(line, 5, 0x01, "0123456789012345678901234567890123456789");
    EXPECT_TRUE(x.wrote && x.read);
    EXPECT_EQ(0x25, x.reply[44]);
    line.Close();
    Win32SerialLine other;
    EXPECT_TRUE(other.Open(kSimPort, &error)) << "the first handle was leaked: " << error;
}

// The port's handle is owned: closing the line, opening it again or the
// line going away each close the handle it held.
TEST_F(SimLine, ThePortHandleIsClosedWhenTheLineLetsGoOfIt)
{
    auto held = [](HANDLE h) {
        DWORD flags = 0;
        return GetHandleInformation(h, &flags) != 0;
    };
    std::string error;
    HANDLE first = line.Port();
    ASSERT_TRUE(held(first));
    ASSERT_TRUE(line.Open(kSimPort, &error)) << error;
    // The system may give the freed value to the new handle; a leaked one
    // would still be held under its own.
    HANDLE second = line.Port();
    EXPECT_TRUE(second == first || !held(first)) << "open again";
    line.Close();
    EXPECT_FALSE(held(second)) << "close";
    HANDLE third;
    {
        Win32SerialLine other;
        ASSERT_TRUE(other.Open(kSimPort, &error)) << error;
        third = other.Port();
        ASSERT_TRUE(held(third));
    }
    EXPECT_FALSE(held(third)) << "line gone";
}

TEST_F(SimLine, OpenDropsPendingInput)
{
    // An answer nobody read is still waiting on the line when it is opened again.
    const char stale[] = "stale stale stale stale stale stale stal";
    const std::uint8_t header[4] = {0x0A, 0x0A, 0x25, 0x07};
    ASSERT_TRUE(line.Write(header, 4));
    ASSERT_TRUE(line.Write(reinterpret_cast<const std::uint8_t*>(stale), 40));
    Sleep(100);
    line.Close();
    std::string error;
    ASSERT_TRUE(line.Open(kSimPort, &error)) << error;
    Exchange x = Poll(line, 5, 0x01, "0123456789012345678901234567890123456789");
    ASSERT_TRUE(x.read);
    EXPECT_EQ(RequestEcho(x), std::string(reinterpret_cast<const char*>(x.reply), 44));
    EXPECT_EQ(0x25, x.reply[44]);
    EXPECT_EQ(0x25, x.reply[46]);
}

TEST_F(SimLine, ModemLineControlLeavesTheLineUsable)
{
    // A pty refuses modem-line requests; the exchange must not mind.
    line.SetRts(false);
    line.ClearDtr();
    line.ClearBreak();
    line.SetRts(true);
    Exchange x = Poll(line, 5, 0x02, "0123456789012345678901234567890123456789");
    EXPECT_TRUE(x.wrote && x.read);
    EXPECT_EQ(0xA5, x.reply[45]);
}

TEST(SerialClosed, OperationsOnAClosedLineFail)
{
    Win32SerialLine line;
    std::uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_FALSE(line.Write(buffer, 4));
    EXPECT_FALSE(line.Read(buffer, 4));
    EXPECT_EQ(1, buffer[0]);
    line.SetRts(true);
    line.ClearDtr();
    line.ClearBreak();
    line.Close();
    EXPECT_FALSE(line.IsOpen());
}

TEST(SystemClock, SpinLastsAtLeastItsTime)
{
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    SpinFor(SystemTickClock(), 50);
    // One coarse tick step of slack.
    EXPECT_GE(MillisecondsSince(start), 30.0);
}

// Last: the simulator closes the line; the vanished line shows as a failed write.
TEST_F(SimLine, ZzHangUpFailsTheWrite)
{
    simctl::Command("hangup");
    const std::uint8_t header[4] = {0x0A, 0x0A, 0x25, 0x00};
    bool wrote = true;
    // The closing reaches the port at once, but allow it a moment.
    for (int i = 0; i < 20 && wrote; ++i) {
        wrote = line.Write(header, 4);
        if (wrote)
            Sleep(10);
    }
    EXPECT_FALSE(wrote);
    const DWORD code = GetLastError();
    std::cout << "[ note ] write after hang-up: error " << code << ": " << Win32SerialLine::SystemErrorText(code)
              << std::endl;
    std::uint8_t reply[47];
    std::memset(reply, 'x', sizeof reply);
    EXPECT_TRUE(line.Read(reply, sizeof reply)) << "a read of a vanished line reports success after its time-out";
}

}  // namespace
