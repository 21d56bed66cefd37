/*
 * A constant table ties each class identifier to a description, a ProgID or null, and the function
 * that creates the object. DemoClasses and DemoClassCount hand it out as pointer and length.
 * LoadLayerTypeInfo works apart from the table and fetches the description of ILayer from the type
 * library.
 */
#include "classes.h"

#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "demo_components.h"

HRESULT CreateViewController(REFIID iid, void** out);
HRESULT CreateRenderWindow(REFIID iid, void** out);
HRESULT CreateCamera(REFIID iid, void** out);
HRESULT CreateLayerManager(REFIID iid, void** out);
HRESULT CreateLoaderService(REFIID iid, void** out);
HRESULT CreateGlobeLayer(REFIID iid, void** out);
HRESULT CreateGraticuleLayer(REFIID iid, void** out);
HRESULT CreateMarkerLayer(REFIID iid, void** out);

namespace {

// A new class needs a row here and its creator declared above; DemoClassCount follows from the
// array's size.
const DemoClass kClasses[] = {
    {&CLSID_ViewController, L"OVSceneGraph demo view controller", nullptr, CreateViewController},
    {&CLSID_RenderWindow, L"OVSceneGraph demo render window", nullptr, CreateRenderWindow},
    {&CLSID_Camera, L"OVSceneGraph demo camera", nullptr, CreateCamera},
    {&CLSID_LayerManager, L"OVSceneGraph demo layer manager", nullptr, CreateLayerManager},
    {&CLSID_LoaderService, L"OVSceneGraph demo loader service", nullptr, CreateLoaderService},
    {&CLSID_DemoGlobeLayer, L"OVSceneGraph demo globe layer", L"OVDemo.GlobeLayer", CreateGlobeLayer},
    {&CLSID_DemoGraticuleLayer, L"OVSceneGraph demo graticule layer", L"OVDemo.GraticuleLayer", CreateGraticuleLayer},
    {&CLSID_DemoMarkerLayer, L"OVSceneGraph demo place markers", L"OVDemo.MarkerLayer", CreateMarkerLayer},
};

}  // namespace

const DemoClass* DemoClasses() { return kClasses; }
size_t DemoClassCount() { return sizeof(kClasses) / sizeof(kClasses[0]); }

HRESULT LoadLayerTypeInfo(ComPtr<ITypeInfo>* info)
{
    ComPtr<ITypeLib> library;
    // The lookup goes by registration, so without version 1.0 of the library registered this fails
    // and info stays untouched.
    HRESULT hr = LoadRegTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, library.Put());
    if (FAILED(hr))
        return hr;
    return library->GetTypeInfoOfGuid(IID_ILayer, info->Put());
}
