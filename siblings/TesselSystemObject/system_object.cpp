#include "TesselSystemObject.h"
