#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Automation.h"
#include "engine/ServerRules.h"

using namespace vorlan::engine;

using namespace vorlan::engine::serverrules;

namespace {

struct SwitchCase {
    std::vector<std::string> params;
    ServerAction action;
    bool quitArmed; // AUTOMATION present
};

TEST(ServerSwitches, FirstApplicableRowWins)
{
    const SwitchCase cases[] = {
        {{"/regserver"}, ServerAction::Register, false},
        {{"-REGSERVER"}, ServerAction::Register, false},
        {{"-RegServer"}, ServerAction::Register, false},
        {{"/UnRegServer"}, ServerAction::Unregister, false},
        {{"-unregserver"}, ServerAction::Unregister, false},
        // Without a leading "-" or "/" the word is an ordinary parameter.
        {{"REGSERVER"}, ServerAction::RegisterAndServe, false},
        {{"regserver", "unregserver"}, ServerAction::RegisterAndServe, false},
        // A prefix or a longer word is no switch.
        {{"/regserverx"}, ServerAction::RegisterAndServe, false},
        {{"/reg"}, ServerAction::RegisterAndServe, false},
        {{"--regserver"}, ServerAction::RegisterAndServe, false},
        {{"/"}, ServerAction::RegisterAndServe, false},
        {{""}, ServerAction::RegisterAndServe, false},
        // Both given: registration wins, in either order.
        {{"/unregserver", "/regserver"}, ServerAction::Register, false},
        {{"-regserver", "-unregserver"}, ServerAction::Register, false},
        // Registration switches beat the automation ones.
        {{"/Automation", "-Embedding", "/unregserver"}, ServerAction::Unregister, true},
        {{"/Automation", "-Embedding"}, ServerAction::Serve, true},
        {{"-automation"}, ServerAction::Serve, true},
        {{"-Embedding"}, ServerAction::Serve, false},
        {{"/EMBEDDING"}, ServerAction::Serve, false},
        {{}, ServerAction::RegisterAndServe, false},
        {{"COM3", "whatever"}, ServerAction::RegisterAndServe, false},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& p : c.params)
            label += "[" + p + "]";
        SCOPED_TRACE(label);
        EXPECT_EQ(ChooseServerAction(c.params), c.action);
        EXPECT_EQ(QuitOnUnlock(0, true, c.params), c.quitArmed);
    }
}

TEST(ServerSwitches, OnlyRegistrationRunsEnd)
{
    EXPECT_FALSE(KeepsRunning(ServerAction::Register));
    EXPECT_FALSE(KeepsRunning(ServerAction::Unregister));
    EXPECT_TRUE(KeepsRunning(ServerAction::Serve));
    EXPECT_TRUE(KeepsRunning(ServerAction::RegisterAndServe));
}

TEST(ServerQuitRule, NeedsLastLockExeServerAndAutomation)
{
    const std::vector<std::string> automation{"/Automation", "-Embedding"};
    EXPECT_TRUE(QuitOnUnlock(0, true, automation));
    EXPECT_FALSE(QuitOnUnlock(1, true, automation));
    EXPECT_FALSE(QuitOnUnlock(-1, true, automation));
    EXPECT_FALSE(QuitOnUnlock(0, false, automation));
    EXPECT_FALSE(QuitOnUnlock(0, true, {"-Embedding"}));
    EXPECT_FALSE(QuitOnUnlock(0, true, {}));
}

const char kClass[] = "{A6803FB2-9547-47C7-9958-0D76CFF82D5A}";
const char kLib[] = "{5D34D5D4-8A87-466C-8E59-29B7F3AA5B7C}";

std::string NoShortForm(const std::string& p)
{
    ADD_FAILURE() << "short form asked for " << p;
    return p;
}

TEST(ServerRegistration, ModulePathShortFormOnlyWithWhiteSpace)
{
    auto shorten = [](const std::string&) { return std::string("C:\\PROGRA~1\\VORLAN\\Tarnock.exe"); };
    EXPECT_EQ(RegistryModulePath("C:\\Program Files\\VORLAN\\Tarnock.exe", shorten),
              "C:\\PROGRA~1\\VORLAN\\Tarnock.exe");
    EXPECT_EQ(RegistryModulePath("C:\\VORLAN\\Tarnock.exe", NoShortForm), "C:\\VORLAN\\Tarnock.exe");
    for (const char* ws : {"\t", "\n", "\v", "\f", "\r", " "}) {
        SCOPED_TRACE(int(ws[0]));
        EXPECT_EQ(RegistryModulePath(std::string("C:\\a") + ws + "b.exe", shorten),
                  "C:\\PROGRA~1\\VORLAN\\Tarnock.exe");
    }
}

TEST(ServerRegistration, ServerCommandAppendsAutomationForProgramServer)
{
    EXPECT_EQ(ServerCommand("C:\\V\\Tarnock.exe", true, true), "C:\\V\\Tarnock.exe /Automation");
    EXPECT_EQ(ServerCommand("C:\\V\\Tarnock.exe", true, false), "C:\\V\\Tarnock.exe");
    EXPECT_EQ(ServerCommand("C:\\V\\Tarnock.exe", false, true), "C:\\V\\Tarnock.exe");
    EXPECT_EQ(VersionText(1, 0), "1.0");
    EXPECT_EQ(VersionText(12, 3), "12.3");
}

TEST(ServerRegistration, EightEntriesInOrder)
{
    auto shorten = [](const std::string&) { return std::string("C:\\PROGRA~1\\VORLAN\\TARNOCK.EXE"); };
    RegistrationInputs in;
    in.classText = kClass;
    in.progId = "Tarnock.TBusServer";
    in.description = "TBusServer Object";
    in.serverCommand =
        ServerCommand(RegistryModulePath("C:\\Program Files\\VORLAN\\Tarnock.exe", shorten), true, true);
    in.version = VersionText(1, 0);
    in.libraryText = kLib;

    const std::string ck = std::string("CLSID\\") + kClass;
    const std::vector<RegistryEntry> expected{
        {ck, "", "TBusServer Object"},
        {ck + "\\LocalServer32", "", "C:\\PROGRA~1\\VORLAN\\TARNOCK.EXE /Automation"},
        {ck + "\\LocalServer32", "ThreadingModel", "Apartment"},
        {"Tarnock.TBusServer", "", "TBusServer Object"},
        {"Tarnock.TBusServer\\CLSID", "", kClass},
        {ck + "\\ProgID", "", "Tarnock.TBusServer"},
        {ck + "\\Version", "", "1.0"},
        {ck + "\\Typelib", "", kLib},
    };
    const auto entries = RegistrationEntries(in);
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(entries[i].key, expected[i].key);
        EXPECT_EQ(entries[i].valueName, expected[i].valueName);
        EXPECT_EQ(entries[i].data, expected[i].data);
    }

    EXPECT_EQ(UnregistrationTrees(in), (std::vector<std::string>{ck, "Tarnock.TBusServer"}));
    in.progId.clear();
    EXPECT_EQ(UnregistrationTrees(in), (std::vector<std::string>{ck}));
}

TEST(AutomationMethods, WriteAndReadTheStationImage)
{
    BusState s;
    s.SetInitialValues();
    EXPECT_EQ(automation::AboutText(), "VORLAN COM server");

    for (std::int32_t v : {511, -1, 256, INT32_MIN, INT32_MAX}) {
        ASSERT_EQ(automation::OutputSet(s, 5, v), automation::Status::Ok);
        EXPECT_EQ(s.Outputs[5].load(), v);
    }
    EXPECT_EQ(s.Outputs[4].load(), 256);

    const std::string t45(45, 'x');
    ASSERT_EQ(automation::LcdTxt(s, 63, t45, t45.size()), automation::Status::Ok);
    EXPECT_EQ(s.LcdText[63].Get(), t45);
    ASSERT_EQ(automation::LcdTxt(s, 0, "", 0), automation::Status::Ok);
    EXPECT_EQ(s.LcdText[0].Get(), "");

    s.Inputs[7] = -1;
    std::int32_t in = 99;
    ASSERT_EQ(automation::InputGet(s, 7, in), automation::Status::Ok);
    EXPECT_EQ(in, -1);
    ASSERT_EQ(automation::InputGet(s, 8, in), automation::Status::Ok);
    EXPECT_EQ(in, 0);
}

TEST(AutomationMethods, AddressOutsideStationsChangesNothing)
{
    BusState s;
    s.SetInitialValues();
    for (int a : {-1, 64, 65, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(automation::OutputSet(s, a, 7), automation::Status::AddressOutOfRange);
        EXPECT_EQ(automation::LcdTxt(s, a, "hello", 5), automation::Status::AddressOutOfRange);
        std::int32_t v = 42;
        EXPECT_EQ(automation::InputGet(s, a, v), automation::Status::AddressOutOfRange);
        EXPECT_EQ(v, 42);
    }
    for (int n = 0; n < kStationCount; ++n) {
        EXPECT_EQ(s.Outputs[n].load(), 256);
        EXPECT_EQ(s.LcdText[n].Get(), std::string(40, ' '));
    }
    EXPECT_NE(std::string(automation::kAddressRangeText).find("0 to 63"), std::string::npos);
}

TEST(AutomationMethods, TextLongerThanTheLimitChangesNothing)
{
    BusState s;
    s.SetInitialValues();
    const std::size_t limit = automation::kLcdTextLimit;
    const std::string longest(limit, 'x');
    ASSERT_EQ(automation::LcdTxt(s, 3, longest, limit), automation::Status::Ok);
    EXPECT_EQ(s.LcdText[3].Get(), longest);
    EXPECT_EQ(automation::LcdTxt(s, 3, longest + "y", limit + 1), automation::Status::TextTooLong);
    EXPECT_EQ(automation::LcdTxt(s, 3, std::string(1 << 20, 'y'), 1 << 20), automation::Status::TextTooLong);
    EXPECT_EQ(s.LcdText[3].Get(), longest);
    EXPECT_NE(std::string(automation::kLcdTextLengthText).find(std::to_string(automation::kLcdTextLimit)),
              std::string::npos);
}

// On a double-byte code page (here Shift-JIS, two bytes for each hiragana)
// the limit still counts characters.
TEST(AutomationMethods, TextLimitCountsCharactersNotBytes)
{
    BusState s;
    s.SetInitialValues();
    auto kana = [](std::size_t characters) {
        std::string t;
        for (std::size_t i = 0; i < characters; ++i)
            t += "\x82\xA0";
        return t;
    };
    const std::size_t limit = automation::kLcdTextLimit;
    for (std::size_t n : {std::size_t{600}, limit}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(automation::LcdTxt(s, 3, kana(n), n), automation::Status::Ok);
        EXPECT_TRUE(s.LcdText[3].Get() == kana(n));
    }
    EXPECT_EQ(automation::LcdTxt(s, 4, kana(limit + 1), limit + 1), automation::Status::TextTooLong);
    EXPECT_EQ(automation::LcdTxt(s, 4, std::string(limit, 'x'), limit + 1), automation::Status::TextTooLong);
    EXPECT_EQ(s.LcdText[4].Get(), std::string(40, ' '));
}

} // namespace
