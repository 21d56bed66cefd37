#pragma once
// Journal entries of the calls made by client-side operations, in order. The
// render thread's own passes ask the camera for its render device now and
// then; those entries are left out.

#include <string>
#include "journal.h"

inline std::string ClientCalls()
{
    std::string joined;
    for (const std::string& entry : TheJournal().Entries()) {
        if (entry == "Camera.GetRenderDevice")
            continue;
        joined += (joined.empty() ? "" : " ") + entry;
    }
    return joined;
}
