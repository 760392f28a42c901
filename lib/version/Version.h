// --version of the command-line tools: one line with the program's name and
// the release's version (set once, in the top CMakeLists.txt).
#pragma once

#include <cstdio>
#include <cstring>

#include "tarnock_version.h"

namespace vorlan::version {

// True when the command line asks for the version, which is then printed:
// the caller exits 0. Arguments after "--" are not options.
inline bool AnswerVersion(int argc, char** argv, const char* program)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, TARNOCK_VERSION);
            return true;
        }
    }
    return false;
}

} // namespace vorlan::version
