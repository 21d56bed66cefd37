#pragma once
// What the demo host shares with the demo components: the class identifiers
// of the demo layers and the demo camera's own interface, through which the
// host animates the view and the layers find the frame's device.
// Nothing here is part of the product's interfaces.

#include <windows.h>
#include <objbase.h>
#include <d3d9.h>

// {C4446C1B-F33D-46D8-8242-C1DCC9E220FB} "OVDemo.GlobeLayer"
DEFINE_GUID(CLSID_DemoGlobeLayer, 0xc4446c1b, 0xf33d, 0x46d8, 0x82, 0x42, 0xc1, 0xdc, 0xc9, 0xe2, 0x20, 0xfb);
// {8A3C6892-7638-4F06-AF21-C6A1A49740AC} "OVDemo.GraticuleLayer"
DEFINE_GUID(CLSID_DemoGraticuleLayer, 0x8a3c6892, 0x7638, 0x4f06, 0xaf, 0x21, 0xc6, 0xa1, 0xa4, 0x97, 0x40, 0xac);
// {F2871905-BE5B-4D7E-9E37-7392BA26B30A} "OVDemo.MarkerLayer"
DEFINE_GUID(CLSID_DemoMarkerLayer, 0xf2871905, 0xbe5b, 0x4d7e, 0x9e, 0x37, 0x73, 0x92, 0xba, 0x26, 0xb3, 0x0a);

// Where the camera looks. Angles in radians; the range is the angular extent
// of the view square on the globe (what the scene graph reads as the view
// range), heading is measured clockwise from north, tilt from straight down.
struct DemoView {
    double longitude;
    double latitude;
    double range;
    double heading;
    double tilt;
};

// {97D754BD-2D44-4946-B309-5C2D7FF9A903}
DEFINE_GUID(IID_IDemoCamera, 0x97d754bd, 0x2d44, 0x4946, 0xb3, 0x09, 0x5c, 0x2d, 0x7f, 0xf9, 0xa9, 0x03);

// Answered by the demo camera next to ICamera.
MIDL_INTERFACE("97D754BD-2D44-4946-B309-5C2D7FF9A903")
IDemoCamera : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetView(const DemoView* view) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetView(DemoView * view) = 0;
    // The Direct3D device of the render device the camera was given, with a
    // reference for the caller; S_FALSE and null while there is none.
    virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9 * *device) = 0;
};
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IDemoCamera, 0x97d754bd, 0x2d44, 0x4946, 0xb3, 0x09, 0x5c, 0x2d, 0x7f, 0xf9, 0xa9, 0x03)
#endif

// Exported by OVDemoComponents.dll: the number of its COM objects alive now.
typedef LONG(WINAPI* DemoLiveObjectCountFunction)();
