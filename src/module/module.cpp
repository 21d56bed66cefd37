#include "module/module.h"

COVSceneGraphModule& TheModule()
{
    static COVSceneGraphModule module;
    return module;
}
