#pragma once
// Classes of the TesselDownload library that OVSceneGraph uses.

#ifdef TESSELDOWNLOAD_BUILD
#define TESSELDOWNLOAD_API __declspec(dllexport)
#else
#define TESSELDOWNLOAD_API __declspec(dllimport)
#endif

class TESSELDOWNLOAD_API CTSDownloadRequest {
public:
    // Set by the download threads when a tile download has completed.
    static bool m_bTileDownloadComplete;
};
