/*
 * Puts a recording front before a real Direct3D 9 device and refuses surface copies that break the
 * rules checked here. A recorded call is journaled through Call, whose answer may be a forced
 * result; only S_OK lets the creation and copy methods go on to the real device. Copies are first
 * described and checked, then answered, then stored with their result. Queued levels, the
 * handed-out target and the records share m_lock, which is taken for short steps and not held
 * across calls to the real device.
 */
#include "test_device.h"

namespace {

// A function because the base class needs finished options in the initializer list. Options not
// named here keep the defaults of DeviceOptions.
DeviceOptions TestDeviceOptions(const TestBackBuffer& backBuffer)
{
    DeviceOptions options;
    options.backBufferFormat = backBuffer.format;
    options.multiSample = backBuffer.multiSample;
    return options;
}

std::string SizeText(const D3DSURFACE_DESC& desc)
{
    return std::to_string(desc.Width) + "x" + std::to_string(desc.Height);
}

}  // namespace

TestDevice::TestDevice(UINT width, UINT height, const TestBackBuffer& backBuffer)
    : HiddenDevice(width, height, TestDeviceOptions(backBuffer))
{}

// Tests the rules in a fixed order and names only the first one broken: a multisampled 64x64
// target read into a 32x32 surface is reported as multisampled, not as differing in size.
std::string ReadBackRuleBroken(const D3DSURFACE_DESC& source, const D3DSURFACE_DESC& destination)
{
    if (source.MultiSampleType != D3DMULTISAMPLE_NONE)
        return "the render target is multisampled (type " + std::to_string(source.MultiSampleType) + ")";
    if (!(source.Usage & D3DUSAGE_RENDERTARGET))
        return "the source is not a render target";
    if (source.Pool != D3DPOOL_DEFAULT)
        return "the source is not in D3DPOOL_DEFAULT";
    if (destination.Pool != D3DPOOL_SYSTEMMEM)
        return "the destination is not in D3DPOOL_SYSTEMMEM (pool " + std::to_string(destination.Pool) + ")";
    // GetRenderTargetData neither scales nor converts, so size and format must match exactly:
    // 64x64 into 64x32 is refused here.
    if (source.Width != destination.Width || source.Height != destination.Height)
        return "the sizes differ (" + SizeText(source) + " into " + SizeText(destination) + ")";
    if (source.Format != destination.Format)
        return "the formats differ (" + std::to_string(source.Format) + " into " + std::to_string(destination.Format) +
               ")";
    return "";
}

// Sizes and formats are not compared, because StretchRect may scale: 64x64 into 32x32 with
// D3DTEXF_LINEAR breaks no rule here.
std::string StretchRuleBroken(const D3DSURFACE_DESC& source, const D3DSURFACE_DESC& destination,
                              D3DTEXTUREFILTERTYPE filter)
{
    if (source.Pool != D3DPOOL_DEFAULT || destination.Pool != D3DPOOL_DEFAULT)
        return "a surface is not in D3DPOOL_DEFAULT";
    if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR)
        return "filter " + std::to_string(filter) + " is not NONE, POINT or LINEAR";
    return "";
}

// ---- RecordingDevice

RecordingDevice::RecordingDevice(IDirect3DDevice9* real, std::string label)
    : ComObject(std::move(label), typeid(RecordingDevice)), m_device(real)
{}

RecordingDevice::~RecordingDevice() = default;

// First in, first out: after queueing D3DERR_DEVICELOST and then D3DERR_DEVICENOTRESET, two calls
// of TestCooperativeLevel answer these in that order and the third asks the real device.
void RecordingDevice::QueueCooperativeLevel(HRESULT result)
{
    Lock guard(m_lock);
    m_cooperativeLevels.push_back(result);
}

STDMETHODIMP RecordingDevice::TestCooperativeLevel()
{
    // Journaled only: a queued level or the real device answers.
    (void)Call("TestCooperativeLevel");
    {
        // The inner scope releases the lock before the real device is called.
        Lock guard(m_lock);
        if (!m_cooperativeLevels.empty()) {
            HRESULT forced = m_cooperativeLevels.front();
            m_cooperativeLevels.pop_front();
            return forced;
        }
    }
    return m_device->TestCooperativeLevel();
}

// The rectangles are passed on but only their count is journaled.
STDMETHODIMP RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil)
{
    // Journaled only: the real device answers.
    (void)Call("Clear", {Arg(count), Arg(flags), Arg(color), Arg(static_cast<double>(z)), Arg(stencil)});
    return m_device->Clear(count, rects, flags, color, z, stencil);
}

// Journaled before the real device fills value, so the entry names the state asked for, not the
// answer.
STDMETHODIMP RecordingDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    // Journaled only: the real device answers.
    (void)Call("GetSamplerState", {Arg(sampler), Arg(static_cast<long>(type))});
    return m_device->GetSamplerState(sampler, type, value);
}

STDMETHODIMP RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    // Journaled only: the real device answers.
    (void)Call("SetSamplerState", {Arg(sampler), Arg(static_cast<long>(type)), Arg(value)});
    return m_device->SetSamplerState(sampler, type, value);
}

void RecordingDevice::HandOutRenderTarget(IDirect3DSurface9* surface, IDirect3DSurface9* real)
{
    Lock guard(m_lock);
    m_handedOutTarget = ComPtr<IDirect3DSurface9>(surface);
    // Without a handed-out surface real is dropped as well, so the pair is set and cleared
    // together.
    m_realTarget = ComPtr<IDirect3DSurface9>(surface ? real : nullptr);
}

IDirect3DSurface9* RecordingDevice::RealSurface(IDirect3DSurface9* surface) const
{
    Lock guard(m_lock);
    // Compares addresses only. Null and surfaces other than the handed-out one come back as they
    // are. The result carries no reference of its own; m_realTarget holds it.
    return surface && surface == m_handedOutTarget.Get() ? m_realTarget.Get() : surface;
}

// Returns a copy made under the lock, so the caller can walk it while further calls add records.
std::vector<PlainSurfaceRecord> RecordingDevice::PlainSurfaces() const
{
    Lock guard(m_lock);
    return m_plainSurfaces;
}

std::vector<SurfaceCopyRecord> RecordingDevice::ReadBacks() const
{
    Lock guard(m_lock);
    return m_readBacks;
}

std::vector<SurfaceCopyRecord> RecordingDevice::Stretches() const
{
    Lock guard(m_lock);
    return m_stretches;
}

STDMETHODIMP RecordingDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared)
{
    HRESULT hr = Call("CreateOffscreenPlainSurface",
                      {Arg(static_cast<unsigned long>(width)), Arg(static_cast<unsigned long>(height)),
                       Arg(static_cast<long>(format)), Arg(static_cast<long>(pool))});
    // Only S_OK goes on; any other forced answer, even a success code, creates nothing and clears
    // the caller's pointer.
    if (hr == S_OK) {
        hr = m_device->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
    } else if (surface) {
        *surface = nullptr;
    }
    Lock guard(m_lock);
    // Failed attempts are recorded too, with a null surface. The address is read only when the
    // call succeeded and the caller gave somewhere to put it.
    m_plainSurfaces.push_back({width, height, format, pool, SUCCEEDED(hr) && surface ? *surface : nullptr, hr});
    return hr;
}

// Journals size, format and multisample type, but not quality or lockable, and keeps no record as
// CreateOffscreenPlainSurface does.
STDMETHODIMP RecordingDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD quality, WINBOOL lockable,
                                                 IDirect3DSurface9** surface, HANDLE* shared)
{
    const HRESULT forced =
        Call("CreateRenderTarget", {Arg(static_cast<unsigned long>(width)), Arg(static_cast<unsigned long>(height)),
                                    Arg(static_cast<long>(format)), Arg(static_cast<long>(multiSample))});
    if (forced != S_OK) {
        if (surface)
            *surface = nullptr;
        return forced;
    }
    return m_device->CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface, shared);
}

SurfaceCopyRecord RecordingDevice::DescribeCopy(IDirect3DSurface9* source, IDirect3DSurface9* destination) const
{
    // Starts zeroed with an empty brokenRule, which the callers take as leave to check their own
    // rules.
    SurfaceCopyRecord record{};
    record.sourceSurface = source;
    record.destinationSurface = destination;
    // Asks the surfaces as the caller passed them, so a handed-out target is judged by its own
    // description and not by that of the real surface behind it.
    if (!source || !destination || FAILED(source->GetDesc(&record.source)) ||
        FAILED(destination->GetDesc(&record.destination)))
        record.brokenRule = "a surface is null or does not describe itself";
    return record;
}

STDMETHODIMP RecordingDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    SurfaceCopyRecord record = DescribeCopy(renderTarget, destination);
    if (record.brokenRule.empty())
        record.brokenRule = ReadBackRuleBroken(record.source, record.destination);
    // A forced failure wins over a broken rule, yet the record still names the rule, since that
    // was checked first.
    record.result = Call("GetRenderTargetData");
    if (record.result == S_OK)
        record.result = record.brokenRule.empty()
                            ? m_device->GetRenderTargetData(RealSurface(renderTarget), RealSurface(destination))
                            : D3DERR_INVALIDCALL;
    Lock guard(m_lock);
    m_readBacks.push_back(record);
    return record.result;
}

// The rectangles reach the real device but appear neither in the journal, which shows the filter
// alone, nor in the record.
STDMETHODIMP RecordingDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                          IDirect3DSurface9* destination, const RECT* destinationRect,
                                          D3DTEXTUREFILTERTYPE filter)
{
    SurfaceCopyRecord record = DescribeCopy(source, destination);
    if (record.brokenRule.empty())
        record.brokenRule = StretchRuleBroken(record.source, record.destination, filter);
    record.result = Call("StretchRect", {Arg(static_cast<long>(filter))});
    if (record.result == S_OK)
        record.result = record.brokenRule.empty()
                            ? m_device->StretchRect(RealSurface(source), sourceRect, RealSurface(destination),
                                                    destinationRect, filter)
                            : D3DERR_INVALIDCALL;
    // Locked only after the copy, so records stand in the order in which the calls finished.
    Lock guard(m_lock);
    m_stretches.push_back(record);
    return record.result;
}

STDMETHODIMP RecordingDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    {
        Lock guard(m_lock);
        // Only index 0 with a place to store the answer is replaced; other requests go to the real
        // device. The added reference is the caller's to release, as with the real method.
        if (index == 0 && m_handedOutTarget && surface) {
            *surface = m_handedOutTarget.Get();
            (*surface)->AddRef();
            return D3D_OK;
        }
    }
    return m_device->GetRenderTarget(index, surface);
}
