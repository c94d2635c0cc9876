// The wide command line, split by the system's rules (those the C runtime applies to argv).
#include "platform/ProgramArguments.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>

namespace tavik {

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                             &LocalFree);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i)
        arguments.push_back(Utf8(wide.get()[i]));
    return arguments;
}

} // namespace tavik
