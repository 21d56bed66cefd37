/*
 * Turns HRESULTs into readable text for test failures. A compile-time table pairs codes with their
 * names; HResultName searches it, HResultText adds the hex form, and the four GoogleTest
 * predicates put that text into their messages. The predicates build text only when they fail, so
 * a passing check costs one comparison.
 */
#include "hresult.h"
#include <d3d9.h>
#include <olectl.h>
#include <cstdio>

namespace {

// The name is a string literal, so pointers handed out by HResultName stay valid for the whole
// run.
struct NamedResult {
    HRESULT code;
    const char* name;
};

constexpr HRESULT FromWin32(unsigned long error)
{
    // Puts the failure bit, the Win32 facility 7 and the low 16 bits together:
    // ERROR_FILE_NOT_FOUND, which is 2, becomes 0x80070002. Being constexpr, it can be used in the
    // table that static_assert checks.
    return static_cast<HRESULT>((error & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

// The # operator takes the argument as written, so the text is the constant's name and not its
// value.
#define NAMED(code) \
    {               \
        code, #code \
    }
// The name repeats the usual macro spelling, while the code comes from FromWin32.
#define NAMED_WIN32(error)                                 \
    {                                                      \
        FromWin32(error), "HRESULT_FROM_WIN32(" #error ")" \
    }

// The codes the product returns, the fakes inject, and COM, OLE Automation,
// Direct3D and the system answer in these tests. A Win32 error whose HRESULT
// has a name of its own (E_ACCESSDENIED, E_HANDLE, E_INVALIDARG,
// E_OUTOFMEMORY) is listed under that name only.
constexpr NamedResult kNames[] = {
    NAMED(S_OK),
    NAMED(S_FALSE),
    NAMED(S_PRESENT_OCCLUDED),
    NAMED(S_PRESENT_MODE_CHANGED),

    NAMED(E_FAIL),
    NAMED(E_POINTER),
    NAMED(E_INVALIDARG),
    NAMED(E_OUTOFMEMORY),
    NAMED(E_NOINTERFACE),
    NAMED(E_NOTIMPL),
    NAMED(E_UNEXPECTED),
    NAMED(E_ACCESSDENIED),
    NAMED(E_ABORT),
    NAMED(E_HANDLE),
    NAMED(E_PENDING),

    NAMED(CLASS_E_NOAGGREGATION),
    NAMED(CLASS_E_CLASSNOTAVAILABLE),
    NAMED(CLASS_E_NOTLICENSED),
    NAMED(REGDB_E_READREGDB),
    NAMED(REGDB_E_WRITEREGDB),
    NAMED(REGDB_E_KEYMISSING),
    NAMED(REGDB_E_INVALIDVALUE),
    NAMED(REGDB_E_CLASSNOTREG),
    NAMED(REGDB_E_IIDNOTREG),
    NAMED(REGDB_E_BADTHREADINGMODEL),
    NAMED(SELFREG_E_TYPELIB),
    NAMED(SELFREG_E_CLASS),
    NAMED(MK_E_UNAVAILABLE),
    NAMED(CO_E_NOTINITIALIZED),
    NAMED(CO_E_ALREADYINITIALIZED),
    NAMED(CO_E_CLASSSTRING),
    NAMED(CO_E_OBJNOTCONNECTED),
    NAMED(CO_E_SERVER_EXEC_FAILURE),
    NAMED(RPC_E_CALL_REJECTED),
    NAMED(RPC_E_SERVERFAULT),
    NAMED(RPC_E_CHANGED_MODE),
    NAMED(RPC_E_DISCONNECTED),
    NAMED(RPC_E_WRONG_THREAD),

    NAMED(DISP_E_UNKNOWNINTERFACE),
    NAMED(DISP_E_MEMBERNOTFOUND),
    NAMED(DISP_E_PARAMNOTFOUND),
    NAMED(DISP_E_TYPEMISMATCH),
    NAMED(DISP_E_UNKNOWNNAME),
    NAMED(DISP_E_NONAMEDARGS),
    NAMED(DISP_E_BADVARTYPE),
    NAMED(DISP_E_EXCEPTION),
    NAMED(DISP_E_OVERFLOW),
    NAMED(DISP_E_BADINDEX),
    NAMED(DISP_E_BADPARAMCOUNT),
    NAMED(DISP_E_PARAMNOTOPTIONAL),
    NAMED(TYPE_E_REGISTRYACCESS),
    NAMED(TYPE_E_LIBNOTREGISTERED),
    NAMED(TYPE_E_ELEMENTNOTFOUND),
    NAMED(TYPE_E_CANTLOADLIBRARY),

    NAMED(D3DERR_WRONGTEXTUREFORMAT),
    NAMED(D3DERR_DRIVERINTERNALERROR),
    NAMED(D3DERR_NOTFOUND),
    NAMED(D3DERR_MOREDATA),
    NAMED(D3DERR_DEVICELOST),
    NAMED(D3DERR_DEVICENOTRESET),
    NAMED(D3DERR_NOTAVAILABLE),
    NAMED(D3DERR_OUTOFVIDEOMEMORY),
    NAMED(D3DERR_INVALIDDEVICE),
    NAMED(D3DERR_INVALIDCALL),
    NAMED(D3DERR_DRIVERINVALIDCALL),
    NAMED(D3DERR_WASSTILLDRAWING),
    NAMED(D3DERR_DEVICEREMOVED),
    NAMED(D3DERR_DEVICEHUNG),

    NAMED_WIN32(ERROR_FILE_NOT_FOUND),
    NAMED_WIN32(ERROR_PATH_NOT_FOUND),
    NAMED_WIN32(ERROR_FILE_EXISTS),
    NAMED_WIN32(ERROR_INSUFFICIENT_BUFFER),
    NAMED_WIN32(ERROR_MOD_NOT_FOUND),
    NAMED_WIN32(ERROR_PROC_NOT_FOUND),
    NAMED_WIN32(ERROR_ALREADY_EXISTS),
    NAMED_WIN32(ERROR_ENVVAR_NOT_FOUND),
    NAMED_WIN32(ERROR_INVALID_WINDOW_HANDLE),
};

#undef NAMED
#undef NAMED_WIN32

// Two names for one code would leave the second unreachable.
constexpr bool EachCodeNamedOnce()
{
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        // Starting after i compares each pair once and never an entry with itself.
        for (size_t j = i + 1; j < sizeof kNames / sizeof kNames[0]; ++j) {
            if (kNames[i].code == kNames[j].code)
                return false;
        }
    }
    return true;
}
// Adding a code that is already listed under another name stops the build here.
static_assert(EachCodeNamedOnce(), "a code is listed twice");

}  // namespace

const char* HResultName(HRESULT hr)
{
    for (const NamedResult& named : kNames) {
        if (named.code == hr)
            return named.name;
    }
    // Null means the code is not in the table, so callers must check before using the name as a
    // string.
    return nullptr;
}

std::string HResultText(HRESULT hr)
{
    // Ten characters and the terminating null are needed, so 16 is enough.
    char hex[16];
    // The cast matches the %lX format and shows failure codes, which are negative as HRESULT, as
    // plain hex digits.
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
    const char* name = HResultName(hr);
    // E_FAIL gives "0x80004005 (E_FAIL)"; a code without a name gives the hex digits alone.
    return name ? std::string(hex) + " (" + name + ")" : std::string(hex);
}

::testing::AssertionResult HResultsEqual(const char* leftText, const char* rightText, HRESULT left, HRESULT right)
{
    // Compares the exact codes: S_OK and S_FALSE are unequal here although both are successes.
    if (left == right)
        return ::testing::AssertionSuccess();
    // The source texts of both expressions come first in the parameter list, as GoogleTest's
    // predicate-format assertions pass them.
    return ::testing::AssertionFailure() << "Expected equality of these HRESULTs:\n  " << leftText
                                         << "\n    Which is: " << HResultText(left) << "\n  " << rightText
                                         << "\n    Which is: " << HResultText(right);
}

::testing::AssertionResult HResultsDiffer(const char* leftText, const char* rightText, HRESULT left, HRESULT right)
{
    if (left != right)
        return ::testing::AssertionSuccess();
    // Reached only with equal codes, so both sides of the message show the same value.
    return ::testing::AssertionFailure() << "Expected: (" << leftText << ") != (" << rightText
                                         << "), actual: " << HResultText(left) << " vs " << HResultText(right);
}

::testing::AssertionResult HResultSucceeds(const char* text, HRESULT hr)
{
    // Any success code passes, so S_FALSE and S_PRESENT_OCCLUDED count as success; use
    // HResultsEqual where S_OK itself is required.
    if (SUCCEEDED(hr))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Expected: (" << text << ") succeeds.\n  Actual: " << HResultText(hr);
}

::testing::AssertionResult HResultFails(const char* text, HRESULT hr)
{
    // Tests only the failure bit; which failure it was is not checked.
    if (FAILED(hr))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Expected: (" << text << ") fails.\n  Actual: " << HResultText(hr);
}
