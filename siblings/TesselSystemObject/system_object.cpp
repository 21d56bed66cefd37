/*
 * Default construction sets the object id to 0; destruction is the default.
 */
#include "TesselSystemObject.h"

CTSObject::CTSObject() : m_nObjectId(0) {}

CTSObject::~CTSObject() = default;
