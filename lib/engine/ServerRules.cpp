#include "engine/ServerRules.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace vorlan::engine {

namespace serverrules {

namespace {
const char kRegServer[] = "REGSERVER";
const char kUnregServer[] = "UNREGSERVER";
const char kAutomation[] = "AUTOMATION";
const char kEmbedding[] = "EMBEDDING";
} // namespace

bool MatchesSwitch(const std::string& param, const char* name)
{
    if (param.empty() || (param[0] != '-' && param[0] != '/'))
        return false;
    const std::size_t n = std::strlen(name);
    if (param.size() != n + 1)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(param[i + 1]);
        const auto b = static_cast<unsigned char>(name[i]);
        if (std::toupper(a) != std::toupper(b))
            return false;
    }
    return true;
}

bool HasSwitch(const std::vector<std::string>& params, const char* name)
{
    for (const auto& p : params)
        if (MatchesSwitch(p, name))
            return true;
    return false;
}

ServerAction ChooseServerAction(const std::vector<std::string>& params)
{
    if (HasSwitch(params, kRegServer))
        return ServerAction::Register;
    if (HasSwitch(params, kUnregServer))
        return ServerAction::Unregister;
    if (HasSwitch(params, kAutomation) || HasSwitch(params, kEmbedding))
        return ServerAction::Serve;
    return ServerAction::RegisterAndServe;
}

bool KeepsRunning(ServerAction action)
{
    return action == ServerAction::Serve || action == ServerAction::RegisterAndServe;
}

bool QuitOnUnlock(long newLockCount, bool isExeServer, const std::vector<std::string>& params)
{
    return newLockCount == 0 && isExeServer && HasSwitch(params, kAutomation);
}

bool HasWhiteSpace(const std::string& text)
{
    for (char c : text)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            return true;
    return false;
}

std::string RegistryModulePath(const std::string& longPath,
                               const std::function<std::string(const std::string&)>& shortPath)
{
    return HasWhiteSpace(longPath) ? shortPath(longPath) : longPath;
}

std::string ServerCommand(const std::string& modulePath, bool isExeServer, bool initProcRan)
{
    if (isExeServer && initProcRan)
        return modulePath + " /Automation";
    return modulePath;
}

std::string VersionText(int major, int minor)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%d", major, minor);
    return buf;
}

std::string ClassKey(const std::string& classText) { return "CLSID\\" + classText; }

std::vector<RegistryEntry> RegistrationEntries(const RegistrationInputs& in)
{
    const std::string classKey = ClassKey(in.classText);
    const std::string server = classKey + "\\LocalServer32";
    return {
        {classKey, "", in.description},
        {server, "", in.serverCommand},
        {server, "ThreadingModel", "Apartment"},
        {in.progId, "", in.description},
        {in.progId + "\\CLSID", "", in.classText},
        {classKey + "\\ProgID", "", in.progId},
        {classKey + "\\Version", "", in.version},
        {classKey + "\\Typelib", "", in.libraryText},
    };
}

std::vector<std::string> UnregistrationTrees(const RegistrationInputs& in)
{
    std::vector<std::string> trees{ClassKey(in.classText)};
    if (!in.progId.empty())
        trees.push_back(in.progId);
    return trees;
}

} // namespace serverrules

} // namespace vorlan::engine
