// The definitions of the SDK's identifiers as a C++ source, for hosts that
// compile C++ only; widl's OVSceneGraph_i.c is valid C++ as well.
#include "../../../include/OVSceneGraph_i.c"
