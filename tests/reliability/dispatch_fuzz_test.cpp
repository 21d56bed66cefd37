// Random IDispatch calls on both interfaces, from a fixed list of seeds:
// every member the type library lists, argument counts around the right one,
// VARIANTs of every kind a client can send (texts, numbers of every width,
// references to them, null and real interface pointers, safe arrays, invalid
// types), named arguments, malformed parameter structures, null result,
// exception and argument-error pointers, and every invoke flag. Each call
// must come back (no crash), malformed structures and unknown members with
// their documented answers; afterwards the object still answers a plain call
// and goes with every reference given back.
//
// A call must not reach the system with a value that is another part's
// business: AttachWindow gets a real window or 0, ResizeView modest sizes,
// the snapshots small sizes and names in the test's own folder (or none).
// Arguments are drawn at random and then kept only when they convert to such
// a value or to nothing at all.
//
// The fakes go to an interface parameter only by value and as the VARIANT
// type the parameter takes. Any other way the type information converts the
// argument to a copy first, and Wine's ITypeInfo::Invoke keeps that copy (and
// its reference) when the fake then does not answer the parameter's
// interface; the leak check at the end would count it against the object.
//
// OVSG_DISPATCH_FUZZ_CALLS sets the number of calls (default 4,000, spread
// over the seeds); OVSG_RELIABILITY_SEED replaces the seed list by one seed.

#include <gtest/gtest.h>
#include "scene_graph_fixture.h"
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include "com/bstr.h"
#include "reliability_support.h"
#include "server_registration.h"

namespace {

using DispatchFuzzTest = SceneGraphTest;

constexpr long kDefaultCalls = 4000;
const unsigned kSeeds[] = {1, 2, 3, 20261218};

long FuzzCalls()
{
    const char* text = std::getenv("OVSG_DISPATCH_FUZZ_CALLS");
    if (!text || !*text)
        return kDefaultCalls;
    char* end = nullptr;
    const long calls = std::strtol(text, &end, 10);
    return end && *end == '\0' && calls > 0 ? calls : kDefaultCalls;
}

std::vector<unsigned> FuzzSeeds()
{
    if (const char* text = std::getenv("OVSG_RELIABILITY_SEED"); text && *text)
        return {ReliabilitySeed()};
    return std::vector<unsigned>(std::begin(kSeeds), std::end(kSeeds));
}

// What the values given to one parameter must keep to.
enum class Policy {
    Free,          // anything
    Window,        // 0 or the test's window
    ViewSize,      // 1 to 1024
    SnapshotSize,  // 0 to 256
    Region,        // -8 to 900
    FileName,      // a name in the test's folder, or no name
};

Policy PolicyOf(const std::wstring& member, size_t parameter)
{
    if (member == L"AttachWindow")
        return Policy::Window;
    if (member == L"ResizeView")
        return Policy::ViewSize;
    if (member == L"SaveSnapshot")
        return parameter == 0 ? Policy::FileName : Policy::SnapshotSize;
    if (member == L"SaveSnapshotRegion")
        return parameter == 0 ? Policy::FileName : parameter <= 4 ? Policy::Region : Policy::SnapshotSize;
    return Policy::Free;
}

struct Parameter {
    Policy policy = Policy::Free;
    // VT_DISPATCH or VT_UNKNOWN for an interface parameter, else VT_EMPTY.
    VARTYPE interfaceType = VT_EMPTY;
};

struct Member {
    std::wstring name;
    DISPID id;
    std::vector<Parameter> parameters;  // those a caller passes, first to last
};

// The VARIANT type an interface parameter is passed as, as the type
// information converts to it: VT_DISPATCH for a dispatch interface, else
// VT_UNKNOWN; VT_EMPTY when the parameter is no interface.
VARTYPE InterfaceTypeOf(ITypeInfo* info, const TYPEDESC& type)
{
    const TYPEDESC* pointee = type.vt == VT_PTR ? type.lptdesc : &type;
    if (!pointee || pointee->vt != VT_USERDEFINED)
        return VT_EMPTY;
    ComPtr<ITypeInfo> referenced;
    if (FAILED(info->GetRefTypeInfo(pointee->hreftype, referenced.Put())))
        return VT_EMPTY;
    TYPEATTR* attributes = nullptr;
    if (FAILED(referenced->GetTypeAttr(&attributes)))
        return VT_EMPTY;
    VARTYPE result = VT_EMPTY;
    if (attributes->typekind == TKIND_DISPATCH ||
        (attributes->typekind == TKIND_INTERFACE && (attributes->wTypeFlags & TYPEFLAG_FDISPATCHABLE)))
        result = VT_DISPATCH;
    else if (attributes->typekind == TKIND_INTERFACE)
        result = VT_UNKNOWN;
    referenced->ReleaseTypeAttr(attributes);
    return result;
}

// The members of the interface behind dispatch, as its type information
// lists them; the restricted ones (IUnknown's and IDispatch's own) are no
// client's to call through Invoke.
std::vector<Member> MembersOf(IDispatch* dispatch)
{
    std::vector<Member> members;
    ComPtr<ITypeInfo> info;
    if (FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put())) || !info)
        return members;
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes)))
        return members;
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC* function = nullptr;
        if (FAILED(info->GetFuncDesc(i, &function)))
            continue;
        if (!(function->wFuncFlags & FUNCFLAG_FRESTRICTED)) {
            Member member;
            Bstr name;
            info->GetDocumentation(function->memid, name.Put(), nullptr, nullptr, nullptr);
            member.name = name.CStr();
            member.id = function->memid;
            for (SHORT p = 0; p < function->cParams; ++p) {
                const ELEMDESC& element = function->lprgelemdescParam[p];
                if (element.paramdesc.wParamFlags & PARAMFLAG_FRETVAL)
                    continue;
                member.parameters.push_back(
                    {PolicyOf(member.name, member.parameters.size()), InterfaceTypeOf(info.Get(), element.tdesc)});
            }
            members.push_back(std::move(member));
        }
        info->ReleaseFuncDesc(function);
    }
    info->ReleaseTypeAttr(attributes);
    return members;
}

// The texts arguments are drawn from. Those that read as a number say which.
struct Text {
    std::wstring text;  // may hold a NUL
    std::optional<double> number;
    bool isPath = false;  // in the test's folder
};

// The interface pointers arguments carry: fakes of the testkit only, never
// the object itself (a group map holding its own object would keep it alive).
struct Objects {
    std::vector<ComPtr<IUnknown>> all;
};

// One argument before it is made: what it holds and how it is passed.
struct Draft {
    VARTYPE type = VT_EMPTY;  // without VT_BYREF
    bool byReference = false;
    bool inVariant = false;    // a VT_BYREF | VT_VARIANT pointing at it
    double number = 0;         // numeric types
    int text = -1;             // VT_BSTR: index into the texts, -1 a null BSTR
    bool decimalText = false;  // VT_BSTR: the decimal text of number instead
    int object = -1;           // VT_DISPATCH / VT_UNKNOWN: index into the objects, -1 null
    SCODE error = S_OK;        // VT_ERROR
};

bool IsNumberType(VARTYPE type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
    case VT_BOOL:
        return true;
    default:
        return false;
    }
}

// Whether the type holds value exactly.
bool Holds(VARTYPE type, double value)
{
    auto within = [value](double low, double high) {
        return value >= low && value <= high && value == std::floor(value);
    };
    switch (type) {
    case VT_I1:
        return within(-128, 127);
    case VT_UI1:
        return within(0, 255);
    case VT_I2:
        return within(-32768, 32767);
    case VT_UI2:
        return within(0, 65535);
    case VT_I4:
    case VT_INT:
        return within(-2147483648.0, 2147483647.0);
    case VT_UI4:
    case VT_UINT:
        return within(0, 4294967295.0);
    case VT_I8:
    case VT_DECIMAL:
        return within(-9e15, 9e15);
    case VT_UI8:
        return within(0, 9e15);
    case VT_CY:
        return within(-9e14, 9e14);
    case VT_R4:
        return std::isnan(value) || static_cast<double>(static_cast<float>(value)) == value;
    case VT_BOOL:
        return value == 0 || value == -1;
    default:
        return true;
    }
}

// The number a draft turns into when a number is asked of it: none when it
// cannot be read as one (the call then fails before the method runs).
// Unknown means it might become some number nobody chose.
enum class Reading { Number, None, Unknown };
Reading ReadAsNumber(const Draft& draft, const std::vector<Text>& texts, double& number)
{
    if (IsNumberType(draft.type)) {
        number = draft.number;
        return Reading::Number;
    }
    switch (draft.type) {
    case VT_EMPTY:
        number = 0;
        return Reading::Number;
    case VT_BSTR:
        if (draft.decimalText) {
            number = draft.number;
            return Reading::Number;
        }
        if (draft.text >= 0 && texts[draft.text].number) {
            number = *texts[draft.text].number;
            return Reading::Number;
        }
        return draft.text >= 0 && !texts[draft.text].text.empty() ? Reading::None : Reading::Unknown;
    case VT_NULL:
    case VT_ARRAY | VT_I4:
    case VT_ARRAY | VT_BSTR:
    case VT_ARRAY | VT_VARIANT:
        return Reading::None;
    default:  // objects (their default value), errors, invalid types
        return Reading::Unknown;
    }
}

bool Accepts(Policy policy, const Draft& draft, const std::vector<Text>& texts, double window);

bool Accepts(const Parameter& parameter, const Draft& draft, const std::vector<Text>& texts, double window)
{
    const bool carriesObject = (draft.type == VT_DISPATCH || draft.type == VT_UNKNOWN) && draft.object >= 0;
    if (parameter.interfaceType != VT_EMPTY && carriesObject &&
        (draft.byReference || draft.type != parameter.interfaceType))
        return false;
    return Accepts(parameter.policy, draft, texts, window);
}

bool Accepts(Policy policy, const Draft& draft, const std::vector<Text>& texts, double window)
{
    double number = 0;
    const Reading reading = ReadAsNumber(draft, texts, number);
    auto numberWithin = [&](double low, double high) {
        return reading == Reading::None ||
               (reading == Reading::Number && number >= low && number <= high && number == std::floor(number));
    };
    switch (policy) {
    case Policy::Free:
        return true;
    case Policy::Window:
        return reading == Reading::None || (reading == Reading::Number && (number == 0 || number == window));
    case Policy::ViewSize:
        return numberWithin(1, 1024);
    case Policy::SnapshotSize:
        return numberWithin(0, 256);
    case Policy::Region:
        return numberWithin(-8, 900);
    case Policy::FileName:
        // A number or a truth value would become a file name in the current folder.
        if (draft.type == VT_BSTR)
            return !draft.decimalText && (draft.text < 0 || texts[draft.text].isPath || texts[draft.text].text.empty());
        return draft.type == VT_EMPTY || draft.type == VT_NULL || (draft.type & VT_ARRAY) != 0;
    }
    return false;
}

class Fuzzer {
public:
    Fuzzer(unsigned seed, const std::vector<Text>& texts, const Objects& objects, double window)
        : m_random(seed), m_texts(texts), m_objects(objects), m_window(window)
    {}

    int Below(int bound) { return static_cast<int>(m_random() % static_cast<unsigned>(bound)); }
    bool Chance(int percent) { return Below(100) < percent; }

    // A draft meant for a parameter of policy sampled, that suits every
    // parameter in keep.
    Draft DraftFor(const Parameter& sampled, const std::vector<Parameter>& keep)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            Draft draft = RandomDraft(sampled);
            bool accepted = true;
            for (const Parameter& parameter : keep)
                accepted = accepted && Accepts(parameter, draft, m_texts, m_window);
            if (accepted)
                return draft;
        }
        Draft none;
        none.type = VT_NULL;
        return none;
    }

private:
    double Number(Policy policy)
    {
        switch (policy) {
        case Policy::Window:
            return Chance(50) ? 0 : m_window;
        case Policy::ViewSize:
            return 1 + Below(1024);
        case Policy::SnapshotSize:
            return Below(257);
        case Policy::Region:
            return -8 + Below(909);
        default:
            break;
        }
        static const double interesting[] = {0,
                                             1,
                                             -1,
                                             2,
                                             3,
                                             5,
                                             6,
                                             7,
                                             255,
                                             256,
                                             1000,
                                             2147483647.0,
                                             -2147483648.0,
                                             4294967295.0,
                                             0.5,
                                             -2.5,
                                             1e300,
                                             -1e300,
                                             std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN()};
        if (Chance(60))
            return interesting[Below(static_cast<int>(std::size(interesting)))];
        return static_cast<double>(static_cast<int32_t>(m_random())) / (Chance(20) ? 1000.0 : 1.0);
    }

    Draft RandomDraft(const Parameter& parameter)
    {
        static const VARTYPE numbers[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4,  VT_INT,     VT_UINT,
                                          VT_I8, VT_UI8, VT_R4, VT_R8,  VT_CY, VT_DATE, VT_DECIMAL, VT_BOOL};
        const Policy policy = parameter.policy;
        Draft draft;
        // An interface parameter gets one of the fakes more often than not,
        // so that the calls that take one get past the type information.
        if (parameter.interfaceType != VT_EMPTY && Chance(60)) {
            draft.type = parameter.interfaceType;
            draft.object = Below(static_cast<int>(m_objects.all.size()));
            return draft;
        }
        const int kind = Below(100);
        if (kind < 40) {
            draft.type = numbers[Below(static_cast<int>(std::size(numbers)))];
            draft.number = draft.type == VT_BOOL ? (Chance(50) ? -1 : 0) : Number(policy);
            if (!Holds(draft.type, draft.number))
                draft.type = Holds(VT_R8, draft.number) ? VT_R8 : VT_I4;
            if (!Holds(draft.type, draft.number))
                draft.number = 0;
        } else if (kind < 65) {
            draft.type = VT_BSTR;
            if (Chance(25)) {
                draft.decimalText = true;
                draft.number = std::floor(Number(policy));
                if (!std::isfinite(draft.number) || std::fabs(draft.number) > 9e15)
                    draft.number = 0;
            } else {
                draft.text = Below(static_cast<int>(m_texts.size()) + 1) - 1;
            }
        } else if (kind < 80) {
            draft.type = Chance(50) ? VT_DISPATCH : VT_UNKNOWN;
            draft.object = Chance(30) ? -1 : Below(static_cast<int>(m_objects.all.size()));
        } else if (kind < 87) {
            static const VARTYPE arrays[] = {VT_ARRAY | VT_I4, VT_ARRAY | VT_BSTR, VT_ARRAY | VT_VARIANT};
            draft.type = arrays[Below(3)];
        } else if (kind < 92) {
            draft.type = Chance(50) ? VT_EMPTY : VT_NULL;
        } else if (kind < 96) {
            static const SCODE errors[] = {DISP_E_PARAMNOTFOUND, E_FAIL, S_OK};
            draft.type = VT_ERROR;
            draft.error = errors[Below(3)];
        } else {
            // Types no VARIANT may carry by value.
            static const VARTYPE invalid[] = {15, VT_VARIANT, 0x0FFF, VT_VOID, VT_HRESULT};
            draft.type = invalid[Below(static_cast<int>(std::size(invalid)))];
            return draft;
        }
        if (draft.type != VT_EMPTY && draft.type != VT_NULL && Chance(20)) {
            draft.byReference = true;
            draft.inVariant = Chance(30);
        }
        return draft;
    }

    std::mt19937 m_random;
    const std::vector<Text>& m_texts;
    const Objects& m_objects;
    const double m_window;
};

// The arguments of one call, and everything they point at; all of it is
// cleared when the call is over.
class Arguments {
public:
    Arguments(const std::vector<Text>& texts, const Objects& objects) : m_texts(texts), m_objects(objects) {}
    ~Arguments()
    {
        for (VARIANT& value : m_values)
            VariantClear(&value);  // references only point: nothing to free there
        for (VARIANT& target : m_targets)
            VariantClear(&target);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    // Adds the next entry of rgvarg.
    void Add(const Draft& draft)
    {
        VARIANT value = Make(draft);
        if (draft.byReference) {
            m_targets.push_back(value);
            VARIANT& target = m_targets.back();
            VariantInit(&value);
            if (draft.inVariant) {
                value.vt = VT_BYREF | VT_VARIANT;
                value.pvarVal = &target;
            } else {
                value.vt = VT_BYREF | target.vt;
                // Every member of the union starts at the same place; a
                // DECIMAL fills the whole VARIANT.
                value.byref =
                    target.vt == VT_DECIMAL ? static_cast<void*>(&target.decVal) : static_cast<void*>(&target.lVal);
            }
        }
        m_values.push_back(value);
    }
    VARIANT* Data() { return m_values.empty() ? nullptr : m_values.data(); }
    UINT Count() const { return static_cast<UINT>(m_values.size()); }

private:
    VARIANT Make(const Draft& draft)
    {
        VARIANT value;
        VariantInit(&value);
        const double number = draft.number;
        switch (draft.type) {
        case VT_I1:
            value.cVal = static_cast<CHAR>(number);
            break;
        case VT_UI1:
            value.bVal = static_cast<BYTE>(number);
            break;
        case VT_I2:
            value.iVal = static_cast<SHORT>(number);
            break;
        case VT_UI2:
            value.uiVal = static_cast<USHORT>(number);
            break;
        case VT_I4:
            value.lVal = static_cast<LONG>(number);
            break;
        case VT_UI4:
            value.ulVal = static_cast<ULONG>(number);
            break;
        case VT_INT:
            value.intVal = static_cast<INT>(number);
            break;
        case VT_UINT:
            value.uintVal = static_cast<UINT>(number);
            break;
        case VT_I8:
            value.llVal = static_cast<LONGLONG>(number);
            break;
        case VT_UI8:
            value.ullVal = static_cast<ULONGLONG>(number);
            break;
        case VT_R4:
            value.fltVal = static_cast<float>(number);
            break;
        case VT_R8:
            value.dblVal = number;
            break;
        case VT_DATE:
            value.date = number;
            break;
        case VT_BOOL:
            value.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_CY:
            VarCyFromR8(number, &value.cyVal);
            break;
        case VT_DECIMAL: {
            DECIMAL decimal{};
            VarDecFromR8(number, &decimal);
            value.decVal = decimal;  // overwrites vt: set below
            break;
        }
        case VT_BSTR:
            if (draft.decimalText) {
                value.bstrVal = SysAllocString(std::to_wstring(static_cast<long long>(number)).c_str());
            } else if (draft.text >= 0) {
                const std::wstring& text = m_texts[draft.text].text;
                value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            } else {
                value.bstrVal = nullptr;
            }
            break;
        case VT_DISPATCH:
            if (draft.object >= 0)
                m_objects.all[draft.object]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&value.pdispVal));
            break;
        case VT_UNKNOWN:
            if (draft.object >= 0) {
                value.punkVal = m_objects.all[draft.object].Get();
                value.punkVal->AddRef();
            }
            break;
        case VT_ERROR:
            value.scode = draft.error;
            break;
        case VT_ARRAY | VT_I4:
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_VARIANT: {
            const VARTYPE element = draft.type & ~VT_ARRAY;
            SAFEARRAY* array = SafeArrayCreateVector(element, 0, 3);
            for (LONG i = 0; array && i < 3; ++i) {
                if (element == VT_I4) {
                    LONG item = i * 7 - 1;
                    SafeArrayPutElement(array, &i, &item);
                } else if (element == VT_BSTR) {
                    BSTR item = SysAllocString(L"item");
                    SafeArrayPutElement(array, &i, item);  // copies it
                    SysFreeString(item);
                } else {
                    VARIANT item;
                    VariantInit(&item);
                    item.vt = VT_I4;
                    item.lVal = i;
                    SafeArrayPutElement(array, &i, &item);
                }
            }
            value.parray = array;
            break;
        }
        default:
            break;  // empty, null and the invalid types carry nothing
        }
        value.vt = draft.type;
        return value;
    }

    const std::vector<Text>& m_texts;
    const Objects& m_objects;
    std::vector<VARIANT> m_values;
    std::deque<VARIANT> m_targets;  // stable addresses for the references
};

// The figure name of an outcome: its name where the testkit knows one.
std::string OutcomeName(HRESULT hr)
{
    if (const char* name = HResultName(hr))
        return name;
    return HResultText(hr);
}

// One object and the dispatch pointers of its two interfaces.
struct Target {
    ComPtr<ISceneGraph> graph;
    ComPtr<ISceneGroup> group;
};

TEST_F(DispatchFuzzTest, RandomInvokesOfEveryMemberComeBackAndLeakNothing)
{
    RegisteredTypeLibrary registered;
    ASSERT_HR(registered.Result(), S_OK);

    // The fakes record nothing during the run: a long run would fill memory.
    struct RecordingOff {
        RecordingOff() { TheJournal().SetRecording(false); }
        ~RecordingOff() { TheJournal().SetRecording(true); }
    } recordingOff;

    TempFolder folder;
    const wchar_t* extensions[] = {L".png", L".jpg", L".bmp", L".dds", L".dib", L".hdr", L".pfm", L".txt", L""};
    std::vector<Text> texts = {
        {L"", std::nullopt},
        {L"abc", std::nullopt},
        {L"12", 12.0},
        {L"-1", -1.0},
        {L"2147483648", 2147483648.0},
        {L"1e308", 1e308},
        {L"&H10", 16.0},
        {L" 7 ", 7.0},
        {std::wstring(L"with\0nul", 8), std::nullopt},
        {std::wstring(10000, L'x'), std::nullopt},
        {L"Layer#1", std::nullopt},
        {L"Group#1", std::nullopt},
        {folder.Path(), std::nullopt, true},
        {folder.PathOf(L"missing\\shot.png"), std::nullopt, true},
    };
    for (const wchar_t* extension : extensions)
        texts.push_back({folder.PathOf(std::wstring(L"shot") + extension), std::nullopt, true});

    // A window of this thread, for AttachWindow.
    struct Window {
        HWND handle = CreateWindowExW(0, L"static", L"dispatch fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                      nullptr, nullptr, nullptr);
        ~Window()
        {
            if (handle)
                DestroyWindow(handle);
        }
    } window;
    ASSERT_NE(window.handle, nullptr);
    const double windowValue = static_cast<double>(static_cast<LONG>(reinterpret_cast<LONG_PTR>(window.handle)));

    // The fakes handed in as arguments.
    std::vector<ComPtr<FakeLayer>> layers;
    const long kinds[] = {1, 3, 255, 0};
    for (long kind : kinds) {
        layers.push_back(MakeFake<FakeLayer>());
        layers.back()->SetKind(kind);
    }
    std::vector<ComPtr<FakeGroup>> groups = {MakeFake<FakeGroup>(), MakeFake<FakeGroup>()};
    ComPtr<FakeViewController> controller = MakeFake<FakeViewController>("FuzzController");
    Objects objects;
    for (auto& layer : layers)
        objects.all.push_back(ComPtr<IUnknown>(static_cast<ILayer*>(layer.Get())));
    for (auto& group : groups)
        objects.all.push_back(ComPtr<IUnknown>(static_cast<ISceneGroup*>(group.Get())));
    objects.all.push_back(ComPtr<IUnknown>(static_cast<IViewController*>(controller.Get())));

    auto make = [&] {
        Target target;
        target.graph = Create();
        target.group = Query<ISceneGroup>(target.graph.Get());
        return target;
    };
    Target target = make();
    ASSERT_TRUE(target.group);

    struct Interface {
        const char* name;
        std::vector<Member> members;
    };
    Interface interfaces[] = {{"ISceneGraph", MembersOf(target.graph.Get())},
                              {"ISceneGroup", MembersOf(target.group.Get())}};
    ASSERT_EQ(interfaces[0].members.size(), 18u);
    ASSERT_EQ(interfaces[1].members.size(), 41u);
    // Identifiers neither interface has.
    std::vector<DISPID> strangers;
    for (DISPID id : {DISPID(-1), DISPID(-4), DISPID(-5), DISPID(0x7FFF), DISPID(12345), DISPID(0x10000)}) {
        bool known = false;
        for (const Interface& face : interfaces) {
            for (const Member& member : face.members)
                known = known || member.id == id;
        }
        if (!known)
            strangers.push_back(id);
    }

    Watchdog watchdog;
    Watchdog::Progress& progress = watchdog.Watch("dispatch fuzz");
    Figures figures("dispatch fuzz");
    std::map<std::string, long long> outcomes;
    long long calls = 0, malformed = 0, unknownMembers = 0, namedCalls = 0, byReference = 0, lives = 1;
    const long total = FuzzCalls();
    const std::vector<unsigned> seeds = FuzzSeeds();
    // Mostly flags that reach a method; every member is one.
    const WORD flagChoices[] = {DISPATCH_METHOD,
                                DISPATCH_METHOD,
                                DISPATCH_METHOD,
                                DISPATCH_METHOD,
                                DISPATCH_METHOD,
                                DISPATCH_METHOD,
                                DISPATCH_METHOD,
                                DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                DISPATCH_PROPERTYGET,
                                DISPATCH_PROPERTYPUT,
                                DISPATCH_PROPERTYPUTREF,
                                0};

    for (size_t s = 0; s < seeds.size(); ++s) {
        const unsigned seed = seeds[s];
        Fuzzer fuzz(seed, texts, objects, windowValue);
        const long share = total / static_cast<long>(seeds.size()) + (s < total % seeds.size() ? 1 : 0);
        for (long call = 0; call < share; ++call) {
            progress.Tick();
            const int which = fuzz.Below(2);
            IDispatch* dispatch =
                which == 0 ? static_cast<IDispatch*>(target.graph.Get()) : static_cast<IDispatch*>(target.group.Get());
            const std::vector<Member>& members = interfaces[which].members;
            // Mostly a member of this interface; now and then one of the other
            // (whose identifier may name a member here too) or a stranger.
            const Member* member = nullptr;
            DISPID id = 0;
            bool stranger = false;
            const int pick = fuzz.Below(100);
            if (pick < 92 || strangers.empty()) {
                member = &members[fuzz.Below(static_cast<int>(members.size()))];
                id = member->id;
            } else if (pick < 96) {
                const std::vector<Member>& others = interfaces[1 - which].members;
                id = others[fuzz.Below(static_cast<int>(others.size()))].id;
                for (const Member& candidate : members) {
                    if (candidate.id == id)
                        member = &candidate;
                }
                stranger = member == nullptr;
            } else {
                id = strangers[fuzz.Below(static_cast<int>(strangers.size()))];
                stranger = true;
            }
            const std::vector<Parameter> noParameters;
            const std::vector<Parameter>& parameters = member ? member->parameters : noParameters;
            const UINT parameterCount = static_cast<UINT>(parameters.size());

            // How many arguments, and how many of them named.
            UINT count = fuzz.Chance(70) ? parameterCount : static_cast<UINT>(fuzz.Below(parameterCount + 3));
            UINT named = count > 0 && fuzz.Chance(15) ? 1 + fuzz.Below(static_cast<int>(count)) : 0;
            std::vector<DISPID> names;
            for (UINT n = 0; n < named; ++n) {
                const int choice = fuzz.Below(10);
                names.push_back(choice < 8    ? fuzz.Below(static_cast<int>(parameterCount) + 1)
                                : choice == 8 ? DISPID_PROPERTYPUT
                                              : 99);
            }
            // A call laid out exactly as the member's parameters takes each
            // argument for its own parameter; any other may give an argument
            // to any parameter, so it must suit them all.
            const bool exact = named == 0 && count == parameterCount;
            Arguments arguments(texts, objects);
            for (UINT a = 0; a < count; ++a) {
                // rgvarg holds the arguments last to first.
                const UINT parameter = count - 1 - a;
                Draft draft;
                if (exact) {
                    draft = fuzz.DraftFor(parameters[parameter], {parameters[parameter]});
                } else {
                    Parameter sampled;
                    for (const Parameter& each : parameters) {
                        if (each.policy != Policy::Free)
                            sampled = each;
                    }
                    draft = fuzz.DraftFor(sampled, parameters);
                }
                byReference += draft.byReference ? 1 : 0;
                arguments.Add(draft);
            }

            DISPPARAMS parameterBlock{};
            parameterBlock.cArgs = arguments.Count();
            parameterBlock.rgvarg = arguments.Data();
            parameterBlock.cNamedArgs = named;
            parameterBlock.rgdispidNamedArgs = names.empty() ? nullptr : names.data();
            DISPPARAMS* params = &parameterBlock;
            // A structure that promises what it does not hold.
            bool broken = false;
            if (fuzz.Chance(8)) {
                broken = true;
                switch (fuzz.Below(4)) {
                case 0:
                    params = nullptr;
                    break;
                case 1:
                    parameterBlock.cArgs = parameterBlock.cArgs + 1;
                    parameterBlock.rgvarg = nullptr;
                    break;
                case 2:
                    parameterBlock.cNamedArgs = parameterBlock.cNamedArgs + 1;
                    parameterBlock.rgdispidNamedArgs = nullptr;
                    break;
                default:
                    parameterBlock.cNamedArgs = parameterBlock.cArgs + 1 + fuzz.Below(3);
                    break;
                }
            }
            const WORD flags = flagChoices[fuzz.Below(static_cast<int>(std::size(flagChoices)))];

            VARIANT result;
            VariantInit(&result);
            EXCEPINFO exception{};
            constexpr UINT kUnset = 0xDEADBEEF;
            UINT argumentError = kUnset;
            const HRESULT hr =
                dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params, fuzz.Chance(75) ? &result : nullptr,
                                 fuzz.Chance(75) ? &exception : nullptr, fuzz.Chance(75) ? &argumentError : nullptr);
            ++calls;
            malformed += broken ? 1 : 0;
            unknownMembers += stranger && !broken ? 1 : 0;
            namedCalls += named > 0 ? 1 : 0;

            std::string outcome = OutcomeName(hr);
            if (hr == DISP_E_EXCEPTION && exception.scode != 0)
                outcome += "(" + OutcomeName(exception.scode) + ")";
            ++outcomes[outcome];
            if (broken || stranger || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) {
                SCOPED_TRACE(::testing::Message()
                             << "seed " << seed << ", call " << call << ", " << interfaces[which].name << " member "
                             << id << ", flags " << flags << ", " << parameterBlock.cArgs << " arguments, "
                             << parameterBlock.cNamedArgs << " named");
                if (broken) {
                    EXPECT_HR(hr, E_INVALIDARG);
                } else if (stranger) {
                    EXPECT_HR(hr, DISP_E_MEMBERNOTFOUND);
                } else if (argumentError != kUnset) {
                    EXPECT_LT(argumentError, parameterBlock.cArgs) << "the argument in error is one of those given";
                }
            }
            VariantClear(&result);
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);

            // A shut-down object answers every call as for missing
            // components; the run goes on with a new one.
            if (member && which == 0 && member->name == L"Shutdown" && SUCCEEDED(hr)) {
                target = Target();
                target = make();
                ++lives;
            }
            if (calls % 256 == 0) {
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&message);
            }
            if (HasFailure())
                break;
        }
        if (HasFailure())
            break;
    }
    progress.Finish();

    // The object still answers plain calls through both interfaces.
    auto invokeByName = [](IDispatch* dispatch, const wchar_t* name, std::vector<VARIANT> arguments, VARIANT* result) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr))
            return hr;
        DISPPARAMS parameters{arguments.empty() ? nullptr : arguments.data(), nullptr,
                              static_cast<UINT>(arguments.size()), 0};
        return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, result, nullptr,
                                nullptr);
    };
    const Bstr tag = Bstr::Attach(SysAllocString(L"still answering"));
    VARIANT tagArgument;
    tagArgument.vt = VT_BSTR;
    tagArgument.bstrVal = tag.Get();  // borrowed
    EXPECT_HR(invokeByName(target.graph.Get(), L"SetTag", {tagArgument}, nullptr), S_OK);
    VARIANT answer;
    VariantInit(&answer);
    EXPECT_HR(invokeByName(target.graph.Get(), L"GetTag", {}, &answer), S_OK);
    ASSERT_EQ(answer.vt, VT_BSTR);
    EXPECT_STREQ(answer.bstrVal, L"still answering");
    VariantClear(&answer);
    EXPECT_HR(invokeByName(target.group.Get(), L"RemoveAllLayers", {}, nullptr), S_OK);
    EXPECT_HR(invokeByName(target.group.Get(), L"GetLayerCount", {}, &answer), S_OK);
    EXPECT_EQ(answer.vt, VT_I4);
    EXPECT_EQ(answer.lVal, 0);
    VariantClear(&answer);

    // Neither lock is left held: another thread gets through the list.
    ComPtr<ISceneGroup> group = target.group;
    EXPECT_TRUE(FinishesOnAnotherThread([group] { group->RemoveAllGroups(); })) << "a lock is still held";
    group.Reset();

    EXPECT_HR(target.graph->Shutdown(), S_OK);
    target = Target();
    objects.all.clear();
    long referencesChecked = 0;
    for (auto& layer : layers) {
        EXPECT_EQ(layer->References(), 1) << layer->Label();
        ++referencesChecked;
    }
    for (auto& group : groups) {
        EXPECT_EQ(group->References(), 1) << group->Label();
        ++referencesChecked;
    }
    EXPECT_EQ(controller->References(), 1) << controller->Label();
    ++referencesChecked;
    layers.clear();
    groups.clear();
    controller.Reset();
    EXPECT_HR(CanUnloadNow(), S_OK);

    figures.Set("calls", calls);
    figures.Set("seeds", static_cast<long long>(seeds.size()));
    figures.Set("members", static_cast<long long>(interfaces[0].members.size() + interfaces[1].members.size()));
    figures.Set("malformed", malformed);
    figures.Set("unknown members", unknownMembers);
    figures.Set("named", namedCalls);
    figures.Set("by reference", byReference);
    figures.Set("objects made", lives);
    for (const auto& entry : outcomes)
        figures.Set(entry.first, entry.second);
    figures.Set("references checked", referencesChecked);
    figures.Set("crashes", 0);
    figures.Print();
}

}  // namespace
