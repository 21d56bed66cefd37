/*
 * Builds the one module object on the first TheModule call, and hands registration scripts the
 * braced AppID under the key APPID.
 */
#include "module/module.h"

#include "OVSceneGraph.h"
#include "module/registrar.h"

HRESULT COVSceneGraphModule::AddScriptReplacements(IRegistrar* registrar) const
{
    wchar_t appId[40];
    if (!StringFromGUID2(APPID_OVSceneGraph, appId, ARRAYSIZE(appId)))
        return E_UNEXPECTED;
    return registrar->AddReplacement(L"APPID", appId);
}

COVSceneGraphModule& TheModule()
{
    static COVSceneGraphModule module;
    return module;
}
