/*
 * Defines the single completion flag shared by all download requests, initially false.
 */
#include "TesselDownload.h"

bool CTSDownloadRequest::m_bTileDownloadComplete = false;
