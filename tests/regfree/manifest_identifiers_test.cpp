// The manifests the build writes for registration-free use say what the IDL
// and the registration say: the same class, ProgIDs, threading model and type
// library as the module registers, the type library's automation interfaces, the same component classes as the demo
// components register, this tree's processor architecture; and Windows reads
// them: an application manifest depending on both assemblies makes an
// activation context that redirects every class, ProgID and the type library.

#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "demo_components.h"
#include "registration_tables.h"

namespace {

using Attributes = std::map<std::string, std::string>;

std::string ReadText(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::wstring Bin(const wchar_t* name) { return BinFolder() + name; }

// The attributes of every element of that name, in order.
std::vector<Attributes> Elements(const std::string& xml, const std::string& name)
{
    std::vector<Attributes> elements;
    const std::regex element("<" + name + "\\s([^>]*)>");
    const std::regex attribute("([A-Za-z0-9]+)=\"([^\"]*)\"");
    for (std::sregex_iterator e(xml.begin(), xml.end(), element), end; e != end; ++e) {
        Attributes attributes;
        const std::string inside = (*e)[1];
        for (std::sregex_iterator a(inside.begin(), inside.end(), attribute); a != end; ++a)
            attributes[(*a)[1]] = (*a)[2];
        elements.push_back(attributes);
    }
    return elements;
}

// The texts of every <name>text</name>.
std::vector<std::string> Texts(const std::string& xml, const std::string& name)
{
    std::vector<std::string> texts;
    const std::regex element("<" + name + ">([^<]*)</" + name + ">");
    for (std::sregex_iterator e(xml.begin(), xml.end(), element), end; e != end; ++e)
        texts.push_back((*e)[1]);
    return texts;
}

std::string Guid(const GUID& guid) { return Narrow(GuidString(guid)); }

const char* Architecture() { return sizeof(void*) == 8 ? "amd64" : "x86"; }

// The registration table's value for a key below the class, or a value name.
std::string Registered(const std::wstring& key, const std::wstring& value = L"")
{
    for (const Entry& entry : ClassEntries(L"")) {
        if (entry.key == key && entry.value == value)
            return Narrow(entry.data);
    }
    ADD_FAILURE() << Narrow(key) << " is not in the registration table";
    return {};
}

void ExpectIdentity(const std::string& xml, const char* name)
{
    const std::vector<Attributes> identities = Elements(xml, "assemblyIdentity");
    ASSERT_FALSE(identities.empty());
    EXPECT_EQ(identities[0].at("name"), name);
    for (const Attributes& identity : identities)
        EXPECT_EQ(identity.at("processorArchitecture"), Architecture()) << identity.at("name");
}

TEST(ManifestIdentifiersTest, TheProductsAssemblyNamesTheRegisteredClassAndTheBuiltTypeLibrary)
{
    const std::string xml = ReadText(Bin(L"OVSceneGraph.sxs.manifest"));
    ASSERT_FALSE(xml.empty()) << "OVSceneGraph.sxs.manifest is not in bin";
    ExpectIdentity(xml, "OVSceneGraph.sxs");

    const std::vector<Attributes> classes = Elements(xml, "comClass");
    ASSERT_EQ(classes.size(), 1u);
    const Attributes& sceneGraph = classes[0];
    const std::wstring classKey = ClassKey();
    EXPECT_EQ(sceneGraph.at("clsid"), Guid(CLSID_SceneGraph));
    EXPECT_EQ(sceneGraph.at("progid"), Registered(classKey + L"\\ProgID"));
    EXPECT_EQ(sceneGraph.at("threadingModel"), Registered(classKey + L"\\InprocServer32", L"ThreadingModel"));
    EXPECT_EQ(sceneGraph.at("description"), Registered(classKey));
    // The library the manifest declares, not the registration's own TypeLib value.
    EXPECT_EQ(sceneGraph.at("tlbid"), Guid(LIBID_Orvex));
    EXPECT_EQ(Texts(xml, "progid"), std::vector<std::string>{Registered(classKey + L"\\VersionIndependentProgID")});

    // The type library beside it is the one declared, of this platform.
    const std::vector<Attributes> libraries = Elements(xml, "typelib");
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(libraries[0].at("tlbid"), Guid(LIBID_Orvex));
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(Bin(L"OVSceneGraph.tlb").c_str(), REGKIND_NONE, library.Put()), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(Guid(attributes->guid), Guid(LIBID_Orvex));
    EXPECT_EQ(libraries[0].at("version"),
              std::to_string(attributes->wMajorVerNum) + "." + std::to_string(attributes->wMinorVerNum));
    EXPECT_EQ(attributes->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    library->ReleaseTLibAttr(attributes);

    // The interfaces the type library's registration would send through the
    // type-library marshaler (the automation and dual ones), and no other.
    std::vector<std::string> automation;
    for (UINT index = 0; index < library->GetTypeInfoCount(); ++index) {
        ComPtr<ITypeInfo> info;
        TYPEATTR* type = nullptr;
        if (FAILED(library->GetTypeInfo(index, info.Put())) || FAILED(info->GetTypeAttr(&type)))
            continue;
        const bool marshaled = (type->typekind == TKIND_INTERFACE || type->typekind == TKIND_DISPATCH) &&
                               (type->wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL));
        if (marshaled)
            automation.push_back(Guid(type->guid));
        info->ReleaseTypeAttr(type);
    }
    std::sort(automation.begin(), automation.end());
    std::vector<std::string> proxied;
    for (const Attributes& proxy : Elements(xml, "comInterfaceExternalProxyStub")) {
        proxied.push_back(proxy.at("iid"));
        EXPECT_EQ(proxy.at("proxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}") << proxy.at("name");
        EXPECT_EQ(proxy.at("tlbid"), Guid(LIBID_Orvex)) << proxy.at("name");
    }
    std::sort(proxied.begin(), proxied.end());
    EXPECT_FALSE(automation.empty());
    EXPECT_EQ(proxied, automation);
}

TEST(ManifestIdentifiersTest, TheDemoComponentsAssemblyNamesEveryComponentAndLayerClass)
{
    const std::string xml = ReadText(Bin(L"OVDemoComponents.sxs.manifest"));
    ASSERT_FALSE(xml.empty()) << "OVDemoComponents.sxs.manifest is not in bin";
    ExpectIdentity(xml, "OVDemoComponents.sxs");

    // Class and ProgID ("" for none), as the demo components register them.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {Guid(CLSID_ViewController), ""},
        {Guid(CLSID_RenderWindow), ""},
        {Guid(CLSID_Camera), ""},
        {Guid(CLSID_LayerManager), ""},
        {Guid(CLSID_LoaderService), ""},
        {Guid(CLSID_DemoGlobeLayer), "OVDemo.GlobeLayer"},
        {Guid(CLSID_DemoGraticuleLayer), "OVDemo.GraticuleLayer"},
        {Guid(CLSID_DemoMarkerLayer), "OVDemo.MarkerLayer"},
    };
    std::vector<std::pair<std::string, std::string>> found;
    for (const Attributes& demoClass : Elements(xml, "comClass")) {
        found.push_back({demoClass.at("clsid"), demoClass.count("progid") ? demoClass.at("progid") : ""});
        EXPECT_EQ(demoClass.at("threadingModel"), "Both") << demoClass.at("clsid");
    }
    EXPECT_EQ(found, expected);
}

// A host's application manifest beside the assemblies: the activation context
// Windows makes of it finds each class, ProgID and the type library.
TEST(ManifestIdentifiersTest, AnApplicationManifestDependingOnBothRedirectsEveryClassAndTheTypeLibrary)
{
    const std::wstring manifest = Bin(L"regfree_host.regfree.manifest");
    const std::string xml = ReadText(manifest);
    ASSERT_FALSE(xml.empty());
    ExpectIdentity(xml, "OVSceneGraph.regfree_host");

    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.lpSource = manifest.c_str();
    HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(context, &cookie));

    struct Redirection {
        ULONG section;
        const GUID* guid;
        const wchar_t* text;
    };
    const Redirection redirections[] = {
        {ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &CLSID_SceneGraph, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &CLSID_ViewController, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &CLSID_RenderWindow, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &CLSID_Camera, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &CLSID_LayerManager, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &CLSID_LoaderService, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &CLSID_DemoGlobeLayer, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_TYPE_LIBRARY_REDIRECTION, &LIBID_Orvex, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_INTERFACE_REDIRECTION, &IID_ISceneGroup, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_INTERFACE_REDIRECTION, &IID_ILayer, nullptr},
        {ACTIVATION_CONTEXT_SECTION_COM_PROGID_REDIRECTION, nullptr, L"OVSceneGraph.SceneGraph"},
        {ACTIVATION_CONTEXT_SECTION_COM_PROGID_REDIRECTION, nullptr, L"OVSceneGraph.SceneGraph.1"},
        {ACTIVATION_CONTEXT_SECTION_COM_PROGID_REDIRECTION, nullptr, L"OVDemo.MarkerLayer"},
    };
    for (const Redirection& redirection : redirections) {
        ACTCTX_SECTION_KEYED_DATA data{};
        data.cbSize = sizeof data;
        const BOOL found = redirection.guid
                               ? FindActCtxSectionGuid(0, nullptr, redirection.section, redirection.guid, &data)
                               : FindActCtxSectionStringW(0, nullptr, redirection.section, redirection.text, &data);
        EXPECT_TRUE(found) << "section " << redirection.section << ": "
                           << (redirection.guid ? Guid(*redirection.guid) : Narrow(redirection.text));
    }
    // A ProgID leads to the context's own alias of its class (not the class
    // identifier itself), which the context redirects as it does the class;
    // the class leads back to its ProgID.
    struct ProgIdRow {
        const wchar_t* progId;
        const GUID* clsid;
        const wchar_t* registered;
    };
    const ProgIdRow progIds[] = {
        {L"OVSceneGraph.SceneGraph", &CLSID_SceneGraph, L"OVSceneGraph.SceneGraph.1"},
        {L"OVDemo.GlobeLayer", &CLSID_DemoGlobeLayer, L"OVDemo.GlobeLayer"},
    };
    for (const ProgIdRow& row : progIds) {
        SCOPED_TRACE(Narrow(row.progId));
        CLSID alias{};
        ASSERT_EQ(CLSIDFromProgID(row.progId, &alias), S_OK);
        ACTCTX_SECTION_KEYED_DATA data{};
        data.cbSize = sizeof data;
        EXPECT_TRUE(FindActCtxSectionGuid(0, nullptr, ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &alias, &data))
            << Guid(alias);
        LPOLESTR progId = nullptr;
        ASSERT_EQ(ProgIDFromCLSID(*row.clsid, &progId), S_OK);
        EXPECT_STREQ(progId, row.registered);
        CoTaskMemFree(progId);
    }

    DeactivateActCtx(0, cookie);
    ReleaseActCtx(context);
}

}  // namespace
