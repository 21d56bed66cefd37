#pragma once
// The journal entries that start with any of the given prefixes, in order and
// joined with single spaces. The render thread's passes call the camera and
// the layer manager on their own; a test names the calls it is about.

#include <initializer_list>
#include <string>
#include "journal.h"

inline std::string Calls(std::initializer_list<const char*> prefixes)
{
    std::string joined;
    for (const std::string& entry : TheJournal().Entries()) {
        for (const char* prefix : prefixes) {
            if (entry.rfind(prefix, 0) == 0) {
                joined += (joined.empty() ? "" : " ") + entry;
                break;
            }
        }
    }
    return joined;
}
