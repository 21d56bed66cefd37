/*
 * Builds an empty request queue with its own numeric fields at zero.
 */
#include "TesselDownload.h"

CTSDownloadQueue::CTSDownloadQueue()
    : m_nServerPort(0), m_nPriority(0), m_nMaxRequests(0), m_nActiveRequests(0), m_nCompletedRequests(0), m_nFlags(0)
{}

CTSDownloadQueue::~CTSDownloadQueue() = default;
