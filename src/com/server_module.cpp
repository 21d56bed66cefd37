#include "com/server_module.h"

COVSceneGraphModule& TheModule()
{
    static COVSceneGraphModule module;
    return module;
}
