/*
 * Turns a COM type library into one Markdown page: a header with name, version and GUID, then
 * classes, interfaces and other types. LibraryMarkdown walks the library's type infos, picks a
 * section writer by type kind and joins the gathered texts at the end. The sections read names,
 * help texts and signatures through ITypeInfo, and the UTF-16 they get passes through Utf8. Type
 * information calls that fail throw by way of ThrowIfFailed, so there is either a whole page or
 * none.
 */
#include "library_markdown.h"

#include <vector>
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/com_ptr.h"

namespace {

std::string Utf8(const wchar_t* text, size_t length)
{
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered before it.
    if (length == 0)
        return {};
    // The first call only measures. As the length is given explicitly, no terminating NUL is
    // counted and the result has exactly the size of the text.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string result(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size, nullptr, nullptr);
    return result;
}

// SysStringLen answers 0 for a null BSTR, so a help text that is not there becomes an empty
// string.
std::string Utf8(const Bstr& text) { return Utf8(text.CStr(), SysStringLen(text.Get())); }

std::string GuidText(const GUID& guid)
{
    // A GUID with braces and dashes takes 38 characters and a NUL, so 40 are enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return Utf8(text, wcslen(text));
}

// The attributes of a type, released with it.
class TypeAttributes {
public:
    // If GetTypeAttr fails, the constructor throws and the destructor does not run, so nothing is
    // released that was never obtained.
    explicit TypeAttributes(ITypeInfo* info) : m_info(info) { ThrowIfFailed(info->GetTypeAttr(&m_attributes)); }
    ~TypeAttributes() { m_info->ReleaseTypeAttr(m_attributes); }
    // A copy would release the same attributes a second time.
    TypeAttributes(const TypeAttributes&) = delete;
    TypeAttributes& operator=(const TypeAttributes&) = delete;
    const TYPEATTR* operator->() const { return m_attributes; }

private:
    // Borrowed without a reference: the caller keeps the type info alive for longer than this
    // object, whose destructor still calls it.
    ITypeInfo* m_info;
    TYPEATTR* m_attributes = nullptr;
};

// Does for one function what TypeAttributes does for a type, with the same borrowed type info. The
// index runs from 0 to cFuncs - 1.
class FunctionDescription {
public:
    FunctionDescription(ITypeInfo* info, UINT index) : m_info(info)
    {
        ThrowIfFailed(info->GetFuncDesc(index, &m_function));
    }
    ~FunctionDescription() { m_info->ReleaseFuncDesc(m_function); }
    FunctionDescription(const FunctionDescription&) = delete;
    FunctionDescription& operator=(const FunctionDescription&) = delete;
    const FUNCDESC* operator->() const { return m_function; }

private:
    ITypeInfo* m_info;
    FUNCDESC* m_function = nullptr;
};

struct Documentation {
    std::string name;
    std::string text;
};

// MEMBERID_NIL asks about the type itself, a function's memid about that function.
Documentation DocumentationOf(ITypeInfo* info, MEMBERID member)
{
    Bstr name, text;
    ThrowIfFailed(info->GetDocumentation(member, name.Put(), text.Put(), nullptr, nullptr));
    return {Utf8(name), Utf8(text)};
}

// A reference has meaning only to the type info it was read from, so info must be that one.
std::string NameOfReferencedType(ITypeInfo* info, HREFTYPE reference)
{
    ComPtr<ITypeInfo> referenced;
    ThrowIfFailed(info->GetRefTypeInfo(reference, referenced.Put()));
    return DocumentationOf(referenced.Get(), MEMBERID_NIL).name;
}

// A type as the IDL writes it.
std::string TypeText(ITypeInfo* info, const TYPEDESC& type)
{
    switch (type.vt) {
    case VT_PTR:
        // Nested types are unwound from the outside in: a pointer to a pointer to a user-defined
        // IThing gives "IThing**".
        return TypeText(info, *type.lptdesc) + "*";
    case VT_SAFEARRAY:
        return "SAFEARRAY(" + TypeText(info, *type.lptdesc) + ")";
    case VT_USERDEFINED:
        return NameOfReferencedType(info, type.hreftype);
    case VT_VOID:
        return "void";
    case VT_HRESULT:
        return "HRESULT";
    case VT_I1:
        return "char";
    case VT_UI1:
        return "unsigned char";
    case VT_I2:
        return "short";
    case VT_UI2:
        return "unsigned short";
    case VT_I4:
        return "long";
    case VT_UI4:
        return "unsigned long";
    case VT_I8:
        return "hyper";
    case VT_UI8:
        return "unsigned hyper";
    case VT_INT:
        return "int";
    case VT_UINT:
        return "unsigned int";
    case VT_R4:
        return "float";
    case VT_R8:
        return "double";
    case VT_CY:
        return "CURRENCY";
    case VT_DATE:
        return "DATE";
    case VT_BSTR:
        return "BSTR";
    case VT_BOOL:
        return "VARIANT_BOOL";
    case VT_VARIANT:
        return "VARIANT";
    case VT_ERROR:
        return "SCODE";
    case VT_LPSTR:
        return "LPSTR";
    case VT_LPWSTR:
        return "LPWSTR";
    case VT_UNKNOWN:
        // The star belongs to the name because this type is already a pointer; a VT_PTR around it
        // gives "IUnknown**".
        return "IUnknown*";
    case VT_DISPATCH:
        return "IDispatch*";
    default:
        // A type without a case still shows up, by its number: VT_CARRAY gives "VARTYPE 28".
        return "VARTYPE " + std::to_string(type.vt);
    }
}

// Ends in a space so that the type can follow directly: out and retval together give "[out,
// retval] ", no known flag gives nothing.
std::string ParameterFlags(USHORT flags)
{
    std::vector<const char*> names;
    if (flags & PARAMFLAG_FIN)
        names.push_back("in");
    if (flags & PARAMFLAG_FOUT)
        names.push_back("out");
    if (flags & PARAMFLAG_FRETVAL)
        names.push_back("retval");
    if (flags & PARAMFLAG_FOPT)
        names.push_back("optional");
    std::string text;
    for (const char* name : names)
        text += (text.empty() ? "" : ", ") + std::string(name);
    return text.empty() ? text : "[" + text + "] ";
}

std::string Signature(ITypeInfo* info, const FUNCDESC& function)
{
    // One place for the function's own name and one for each parameter; places that GetNames does
    // not fill stay null.
    std::vector<BSTR> raw(function.cParams + 1, nullptr);
    UINT count = 0;
    ThrowIfFailed(info->GetNames(function.memid, raw.data(), static_cast<UINT>(raw.size()), &count));
    std::vector<Bstr> names;
    // Attach takes over the strings GetNames allocated, so they are freed with the vector.
    for (BSTR name : raw)
        names.push_back(Bstr::Attach(name));

    std::string text = TypeText(info, function.elemdescFunc.tdesc) + " " + Utf8(names[0]) + "(";
    for (SHORT i = 0; i < function.cParams; ++i) {
        const ELEMDESC& parameter = function.lprgelemdescParam[i];
        if (i > 0)
            text += ", ";
        text += ParameterFlags(parameter.paramdesc.wParamFlags) + TypeText(info, parameter.tdesc);
        // GetNames may know fewer names than there are parameters, as with the value of a property
        // put. With one parameter and a count of 1, the type stands alone.
        if (static_cast<UINT>(i + 1) < count)
            text += " " + Utf8(names[i + 1]);
    }
    return text + ")";
}

// A paragraph of documentation, or a mark that there is none.
std::string Paragraph(const std::string& text) { return (text.empty() ? std::string(kUndocumented) : text) + "\n\n"; }

// The interface side of a type: a dual interface's dispatch type info leads to
// its vtable interface, whose functions carry the signatures.
ComPtr<ITypeInfo> InterfaceSide(ITypeInfo* info)
{
    ComPtr<ITypeInfo> result(info);
    TypeAttributes attributes(info);
    // Other types, a plain vtable interface or a dispatch-only one, come back as they are.
    if (attributes->typekind == TKIND_DISPATCH && (attributes->wTypeFlags & TYPEFLAG_FDUAL)) {
        HREFTYPE reference = 0;
        // Index -1 is how a dual dispatch interface is asked for its vtable partner.
        ThrowIfFailed(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference));
        ThrowIfFailed(info->GetRefTypeInfo(reference, result.Put()));
    }
    return result;
}

// Lists the interfaces a class implements. The two marks are independent, so one entry may carry
// both.
std::string ClassSection(ITypeInfo* info)
{
    TypeAttributes attributes(info);
    const Documentation doc = DocumentationOf(info, MEMBERID_NIL);
    std::string text = "### " + doc.name + "\n\n`" + GuidText(attributes->guid) + "`\n\n" + Paragraph(doc.text);
    for (UINT i = 0; i < attributes->cImplTypes; ++i) {
        HREFTYPE reference = 0;
        INT flags = 0;
        ThrowIfFailed(info->GetRefTypeOfImplType(i, &reference));
        ThrowIfFailed(info->GetImplTypeFlags(i, &flags));
        text += "- `" + NameOfReferencedType(info, reference) + "`";
        if (flags & IMPLTYPEFLAG_FDEFAULT)
            text += " (default)";
        if (flags & IMPLTYPEFLAG_FSOURCE)
            text += " (source)";
        text += "\n";
    }
    // The blank line closes the list; without entries, Paragraph has already left one.
    return text + (attributes->cImplTypes ? "\n" : "");
}

std::string InterfaceSection(ITypeInfo* listed)
{
    TypeAttributes listedAttributes(listed);
    // Read from the type as the library lists it, before InterfaceSide may switch to another type
    // info; the GUID, base and functions below come from that other side.
    const bool dual = (listedAttributes->wTypeFlags & TYPEFLAG_FDUAL) != 0;
    const ComPtr<ITypeInfo> info = InterfaceSide(listed);
    TypeAttributes attributes(info.Get());
    const Documentation doc = DocumentationOf(info.Get(), MEMBERID_NIL);

    std::string text = "### " + doc.name + "\n\n`" + GuidText(attributes->guid) + "`";
    // An interface has at most one base, so index 0 is enough.
    if (attributes->cImplTypes > 0) {
        HREFTYPE base = 0;
        ThrowIfFailed(info->GetRefTypeOfImplType(0, &base));
        text += ", derives from `" + NameOfReferencedType(info.Get(), base) + "`";
    }
    if (dual)
        text += ", dual";
    else if (attributes->typekind == TKIND_DISPATCH)
        text += ", dispatch only";
    if (attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION)
        text += ", automation-compatible";
    text += "\n\n" + Paragraph(doc.text);
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FunctionDescription function(info.Get(), i);
        text += "#### `" + Signature(info.Get(), *function.operator->()) + "`\n\n" +
                Paragraph(DocumentationOf(info.Get(), function->memid).text);
    }
    return text;
}

}  // namespace

std::string LibraryMarkdown(ITypeLib* library)
{
    Bstr name, text;
    // Index -1 asks for the documentation of the library itself and not of one of its types.
    ThrowIfFailed(library->GetDocumentation(-1, name.Put(), text.Put(), nullptr, nullptr));
    TLIBATTR* attributes = nullptr;
    ThrowIfFailed(library->GetLibAttr(&attributes));
    const std::string header =
        "# " + Utf8(name) + " " + std::to_string(attributes->wMajorVerNum) + "." +
        std::to_string(attributes->wMinorVerNum) + " type library\n\n" +
        "Written by `tools/apidoc` from the built type library; `./run docs` writes it again.\n\n" + "Library `" +
        Utf8(name) + "` `" + GuidText(attributes->guid) + "`, version " + std::to_string(attributes->wMajorVerNum) +
        "." + std::to_string(attributes->wMinorVerNum) + "\n\n" + Paragraph(Utf8(text));
    // The header has copied what it needs by now; attributes must not be read after this.
    library->ReleaseTLibAttr(attributes);

    // Gathered apart so that the page is grouped by kind, while the types within a group keep the
    // library's order.
    std::string classes, interfaces, others;
    const UINT count = library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        ComPtr<ITypeInfo> info;
        ThrowIfFailed(library->GetTypeInfo(i, info.Put()));
        TYPEKIND kind = TKIND_MAX;
        ThrowIfFailed(library->GetTypeInfoType(i, &kind));
        if (kind == TKIND_COCLASS)
            classes += ClassSection(info.Get());
        else if (kind == TKIND_INTERFACE || kind == TKIND_DISPATCH)
            interfaces += InterfaceSection(info.Get());
        else {
            // Enumerations, records, aliases and the like get their name and documentation,
            // without their members.
            const Documentation doc = DocumentationOf(info.Get(), MEMBERID_NIL);
            others += "### " + doc.name + "\n\n" + Paragraph(doc.text);
        }
    }
    std::string page = header;
    if (!classes.empty())
        page += "## Classes\n\n" + classes;
    if (!interfaces.empty())
        page += "## Interfaces\n\n" + interfaces;
    if (!others.empty())
        page += "## Other types\n\n" + others;
    // One line end at the end of the page.
    while (page.size() > 1 && page[page.size() - 1] == '\n' && page[page.size() - 2] == '\n')
        page.pop_back();
    return page;
}
