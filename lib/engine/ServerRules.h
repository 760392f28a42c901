#pragma once
// Rules of the automation server that need neither COM nor a registry:
// command-line switches, the registry entries of registration, the quit rule.
#include <functional>
#include <string>
#include <vector>

namespace vorlan::engine {

namespace serverrules {

// True when param is "-name" or "/name", letters in any case.
bool MatchesSwitch(const std::string& param, const char* name);
// params: the command-line parameters without the program's own path.
bool HasSwitch(const std::vector<std::string>& params, const char* name);

enum class ServerAction {
    Register,         // REGSERVER: write the registration, then exit 0
    Unregister,       // UNREGSERVER: remove it, then exit 0
    Serve,            // AUTOMATION or EMBEDDING: register the class factory only
    RegisterAndServe, // no switch: write the registration, then serve
};

// First applicable row wins: REGSERVER, UNREGSERVER, AUTOMATION|EMBEDDING, none.
ServerAction ChooseServerAction(const std::vector<std::string>& params);
bool KeepsRunning(ServerAction action);

// Posting the quit message on Unlock: last lock gone in a program that COM
// started for automation. EMBEDDING alone does not arm it.
bool QuitOnUnlock(long newLockCount, bool isExeServer, const std::vector<std::string>& params);

bool HasWhiteSpace(const std::string& text);
// The module path as registered: its short form when it holds white space.
std::string RegistryModulePath(const std::string& longPath,
                               const std::function<std::string(const std::string&)>& shortPath);
// LocalServer32 command: path, one space, "/Automation" for a program server.
std::string ServerCommand(const std::string& modulePath, bool isExeServer, bool initProcRan);
std::string VersionText(int major, int minor);

struct RegistrationInputs {
    std::string classText;   // class identifier in braces, upper-case hex
    std::string progId;
    std::string description;
    std::string serverCommand;
    std::string version;
    std::string libraryText; // library identifier in braces
};

struct RegistryEntry {
    std::string key;       // under HKEY_CLASSES_ROOT
    std::string valueName; // empty: the key's default value
    std::string data;      // REG_SZ
    bool operator==(const RegistryEntry& o) const
    {
        return key == o.key && valueName == o.valueName && data == o.data;
    }
};

std::string ClassKey(const std::string& classText);
// The eight entries in the order they are written.
std::vector<RegistryEntry> RegistrationEntries(const RegistrationInputs& in);
// Key trees removed by unregistration, in order.
std::vector<std::string> UnregistrationTrees(const RegistrationInputs& in);

} // namespace serverrules

} // namespace vorlan::engine
