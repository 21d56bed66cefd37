// Definitions of every identifier the IDL declares (interfaces, classes, the
// type library, the AppID).
#include <initguid.h>
#include "OVSceneGraph.h"
