/*
 * Keeps the arguments in one shared list, which SetCommandLine replaces and ParamCount and
 * ParamStr read; FileExists stands apart and asks the file system.
 */
#include "SysUtils.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

std::vector<AnsiString>& Arguments()
{
    static std::vector<AnsiString> arguments;
    return arguments;
}

} // namespace

int ParamCount()
{
    const auto& args = Arguments();
    // The list includes the program's own path, hence minus one; an unset list gives 0, not -1.
    return args.empty() ? 0 : static_cast<int>(args.size()) - 1;
}

AnsiString ParamStr(int index)
{
    const auto& args = Arguments();
    if (index < 0 || index >= static_cast<int>(args.size()))
        return {};
    return args[index];
}

void SetCommandLine(std::vector<AnsiString> arguments)
{
    Arguments() = std::move(arguments);
}

bool FileExists(const AnsiString& fileName)
{
    if (fileName.empty())
        return false;
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::path(fileName), ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}
