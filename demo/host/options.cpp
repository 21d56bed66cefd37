/*
 * Reads the argument list into HostOptions in one left-to-right pass and holds the usage text. An
 * accepted option is stored at once, so a later repeat wins and a failure leaves earlier fields
 * changed. Parsing stops at the first error, with the reason in error; options not given keep the
 * caller's values.
 */
#include "options.h"

#include <cmath>
#include <cwchar>

const wchar_t kHostUsage[] =
    L"usage: OVDemoHost [--duration SECONDS] [--output FOLDER] [--interactive]\n"
    L"  --duration     length of the flight from the whole globe to a city and back (default 10)\n"
    L"  --output       folder for the two snapshots (default demo-output)\n"
    L"  --interactive  fly yourself until Esc or the window closes: drag to orbit, wheel to zoom,\n"
    L"                 right click to print the place under the mouse\n";

bool ParseHostOptions(const std::vector<std::wstring>& arguments, HostOptions* options, std::wstring* error)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::wstring name = arguments[i];
        std::wstring value;
        bool hasValue = false;
        const size_t equals = name.find(L'=');
        // Only names starting with -- are split, at the first equals sign: --output=a=b gives the
        // value a=b.
        if (name.rfind(L"--", 0) == 0 && equals != std::wstring::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size()) {
                *error = name + L" needs a value";
                return false;
            }
            // Advancing i keeps the loop from reading the value as the next option.
            value = arguments[++i];
            return true;
        };

        if (name == L"--help" || name == L"-h" || name == L"/?") {
            options->help = true;
        } else if (name == L"--interactive") {
            options->interactive = true;
        } else if (name == L"--duration") {
            if (!takeValue())
                return false;
            wchar_t* end = nullptr;
            const double seconds = std::wcstod(value.c_str(), &end);
            // An empty value needs its own test, because wcstod then stops at the terminator as if
            // all was read; 10s stops at the s and is refused. NaN passes both range comparisons,
            // so isfinite must catch it.
            if (value.empty() || *end != L'\0' || !std::isfinite(seconds) || seconds <= 0.0 || seconds > 3600.0) {
                *error = L"--duration wants a number of seconds above 0 and up to 3600, not '" + value + L"'";
                return false;
            }
            options->durationSeconds = seconds;
        } else if (name == L"--output") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                *error = L"--output wants a folder";
                return false;
            }
            options->outputFolder = value;
        } else {
            *error = L"unknown option '" + arguments[i] + L"'";
            return false;
        }
    }
    return true;
}
