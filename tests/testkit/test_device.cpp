#include "test_device.h"

ComPtr<IDirect3DDevice9> CreateTestDevice(UINT width, UINT height, HWND* windowOut)
{
    if (windowOut)
        *windowOut = nullptr;
    HWND window = CreateWindowExW(0, L"static", L"test device", WS_POPUP, 0, 0, static_cast<int>(width),
                                  static_cast<int>(height), nullptr, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
    if (!window)
        return nullptr;
    ComPtr<IDirect3D9> direct3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    ComPtr<IDirect3DDevice9> device;
    if (direct3d) {
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.BackBufferCount = 1;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.hDeviceWindow = window;
        parameters.Windowed = TRUE;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                          &parameters, device.Put())))
            device.Reset();
    }
    if (!device) {
        DestroyWindow(window);
        return nullptr;
    }
    if (windowOut)
        *windowOut = window;
    return device;
}

TestDevice::TestDevice(UINT width, UINT height) : m_device(CreateTestDevice(width, height, &m_window)) {}

TestDevice::~TestDevice()
{
    m_device.Reset();
    if (m_window)
        DestroyWindow(m_window);
}

// ---- RecordingDevice

RecordingDevice::RecordingDevice(IDirect3DDevice9* real)
    : FakeBase("Device", typeid(RecordingDevice)), m_device(real)
{
    AddIdentity(static_cast<IDirect3DDevice9*>(this));
}

RecordingDevice::~RecordingDevice() = default;

void* RecordingDevice::FindInterface(REFIID iid)
{
    if (iid == IID_IUnknown || iid == __uuidof(IDirect3DDevice9))
        return static_cast<IDirect3DDevice9*>(this);
    return nullptr;
}

void RecordingDevice::QueueCooperativeLevel(HRESULT result)
{
    Lock guard(m_lock);
    m_cooperativeLevels.push_back(result);
}

STDMETHODIMP RecordingDevice::TestCooperativeLevel()
{
    Call("TestCooperativeLevel");
    {
        Lock guard(m_lock);
        if (!m_cooperativeLevels.empty()) {
            HRESULT forced = m_cooperativeLevels.front();
            m_cooperativeLevels.pop_front();
            return forced;
        }
    }
    return m_device->TestCooperativeLevel();
}

STDMETHODIMP RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil)
{
    Call("Clear", {Arg(count), Arg(flags), Arg(color), Arg(static_cast<double>(z)), Arg(stencil)});
    return m_device->Clear(count, rects, flags, color, z, stencil);
}

STDMETHODIMP RecordingDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    Call("GetSamplerState", {Arg(sampler), Arg(static_cast<long>(type))});
    return m_device->GetSamplerState(sampler, type, value);
}

STDMETHODIMP RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    Call("SetSamplerState", {Arg(sampler), Arg(static_cast<long>(type)), Arg(value)});
    return m_device->SetSamplerState(sampler, type, value);
}
