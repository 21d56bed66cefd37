#pragma once
// Classes of the TesselDownload library that OVSceneGraph uses.

#include <windows.h>
#include <list>
#include "TesselString.h"
#include "TesselSystemObject.h"

#ifndef TESSELDOWNLOAD_API
#ifdef TESSELDOWNLOAD_BUILD
#define TESSELDOWNLOAD_API __declspec(dllexport)
#else
#define TESSELDOWNLOAD_API __declspec(dllimport)
#endif
#endif

class TESSELDOWNLOAD_API CTSDownloadRequest {
public:
    // Set by the download threads when a tile download has completed.
    static bool m_bTileDownloadComplete;
};

// A Win32 critical section owned by one object: never copied, deleted with it.
class CTSCriticalSection {
public:
    CTSCriticalSection() noexcept { InitializeCriticalSection(&m_section); }
    ~CTSCriticalSection() { DeleteCriticalSection(&m_section); }
    CTSCriticalSection(const CTSCriticalSection&) = delete;
    CTSCriticalSection& operator=(const CTSCriticalSection&) = delete;

    void Enter() noexcept { EnterCriticalSection(&m_section); }
    bool TryEnter() noexcept { return TryEnterCriticalSection(&m_section) != FALSE; }
    void Leave() noexcept { LeaveCriticalSection(&m_section); }
    const CRITICAL_SECTION& Section() const noexcept { return m_section; }

private:
    CRITICAL_SECTION m_section;
};

// The queue of tile requests of one download server. As with CTSObject, the
// copy constructor, the copy assignment and the method table come from
// OVSceneGraph.dll; this library has the constructor and the destructor.
// Copies never take m_csQueue: whoever copies a queue that other threads
// change holds its lock.
class CTSDownloadQueue : public CTSObject {
public:
    TESSELDOWNLOAD_API CTSDownloadQueue();
    CTSDownloadQueue(const CTSDownloadQueue& other);
    TESSELDOWNLOAD_API ~CTSDownloadQueue() override;
    CTSDownloadQueue& operator=(const CTSDownloadQueue& other);

    CTSStringW m_strServer;
    LONG m_nServerPort;
    CTSCriticalSection m_csQueue;
    LONG m_nPriority;
    std::list<LONG> m_listRequests;
    LONG m_nMaxRequests;
    LONG m_nActiveRequests;
    LONG m_nCompletedRequests;
    CTSStringW m_strCacheFolder;
    LONG m_nFlags;
};
