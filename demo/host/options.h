#pragma once
// Command line of the demo host.

#include <string>
#include <vector>

struct HostOptions {
    double durationSeconds = 10.0;
    std::wstring outputFolder = L"demo-output";
    bool interactive = false;
    bool help = false;
};

// Parses the arguments after the program name: --duration SECONDS,
// --output FOLDER, --interactive, --help (also as --name=value). On an error
// returns false and says why in error.
bool ParseHostOptions(const std::vector<std::wstring>& arguments, HostOptions* options, std::wstring* error);

extern const wchar_t kHostUsage[];
