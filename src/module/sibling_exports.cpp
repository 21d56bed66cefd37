// The members of the sibling libraries' classes that this module defines and
// exports (see OVSceneGraph.def): the copy constructors, the copy assignments
// and the method tables of CTSObject and CTSDownloadQueue. Their constructors
// and destructors are imported from TesselSystemObject.dll and
// TesselDownload.dll. Nothing in this module calls these; other modules copy
// such objects through them.
//
// A compiler emits a class's method table (vtable) only where its key
// function, here the destructor, is defined, i.e. inside the sibling
// libraries. This module therefore lays the two tables out itself, in the
// Itanium C++ ABI form (offset to top, type information, then the
// complete-object and the deleting destructor), under the names the ABI gives
// them, so that the copy constructors below store them and they can be
// exported. The type information is emitted here by typeid; the C++ runtime
// compares type information by name, so it matches that of the sibling
// libraries.
//
// For a MinGW target clang does not count a dllimport member as the key
// function: with the headers' import attributes it would emit a table of its
// own here, under the same name, whose entries are the sibling libraries'
// destructors. The destructors are therefore declared without the attribute in
// this file (the calls below reach them through the import libraries' thunks),
// so that the destructor is the key function and the tables below are the
// only ones.

#include <cstddef>
#include <new>
#include <typeinfo>
#define TESSELSYSTEMOBJECT_API
#define TESSELDOWNLOAD_API
#include "TesselDownload.h"

// A member function's calling convention: thiscall on i686; x86-64 has one
// convention for every function.
#if defined(__i386__)
#define MEMBER_CALL __attribute__((thiscall))
#else
#define MEMBER_CALL
#endif

// The assembler name of a C++ symbol: i686 names carry the platform's
// leading underscore, x86-64 names none.
#define ASM_STRING(text) #text
#define ASM_PREFIX(prefix) ASM_STRING(prefix)
#define ASM_NAME(name) ASM_PREFIX(__USER_LABEL_PREFIX__) name

// Of external linkage, so that the tables of this type can be exported.
using DestructorEntry = void(MEMBER_CALL*)(void* self);
struct SiblingMethodTable {
    std::ptrdiff_t offsetToTop;
    const std::type_info* type;
    DestructorEntry completeDestructor;
    DestructorEntry deletingDestructor;
};

namespace {

// Each entry runs the class's imported destructor; the deleting one then
// frees the object's memory.
void MEMBER_CALL DestroyObject(void* self) { static_cast<CTSObject*>(self)->CTSObject::~CTSObject(); }

void MEMBER_CALL DeleteObject(void* self)
{
    static_cast<CTSObject*>(self)->CTSObject::~CTSObject();
    ::operator delete(self);
}

void MEMBER_CALL DestroyQueue(void* self)
{
    static_cast<CTSDownloadQueue*>(self)->CTSDownloadQueue::~CTSDownloadQueue();
}

void MEMBER_CALL DeleteQueue(void* self)
{
    static_cast<CTSDownloadQueue*>(self)->CTSDownloadQueue::~CTSDownloadQueue();
    ::operator delete(self);
}

}  // namespace

// The tables under names of their own, and the ABI's names set to them in
// the assembly. This file has already declared the ABI's names, as the
// classes' external method tables that the copy constructors store: a
// variable of such a name would be dropped without a word (clang keeps the
// first declaration), and an alias renamed.
extern "C" {
extern const SiblingMethodTable OVSG_CTSObjectMethodTable;
extern const SiblingMethodTable OVSG_CTSDownloadQueueMethodTable;
}
const SiblingMethodTable OVSG_CTSObjectMethodTable = {0, &typeid(CTSObject), DestroyObject, DeleteObject};
const SiblingMethodTable OVSG_CTSDownloadQueueMethodTable = {0, &typeid(CTSDownloadQueue), DestroyQueue, DeleteQueue};
#define SET_SYMBOL(name, value) ".globl " ASM_NAME(name) "\n.set " ASM_NAME(name) ", " ASM_NAME(value) "\n"
__asm__(SET_SYMBOL("_ZTV9CTSObject", "OVSG_CTSObjectMethodTable")
            SET_SYMBOL("_ZTV16CTSDownloadQueue", "OVSG_CTSDownloadQueueMethodTable"));

CTSObject::CTSObject(const CTSObject& other) : m_nObjectId(other.m_nObjectId) {}

CTSObject& CTSObject::operator=(const CTSObject& other)
{
    m_nObjectId = other.m_nObjectId;
    return *this;
}

// The copy gets a critical section of its own, initialised afresh and held by
// nobody; the source's is neither read nor taken. If a copy throws, the
// members already made and the base are destroyed in reverse order.
CTSDownloadQueue::CTSDownloadQueue(const CTSDownloadQueue& other)
    : CTSObject(other), m_strServer(other.m_strServer), m_nServerPort(other.m_nServerPort), m_csQueue(),
      m_nPriority(other.m_nPriority), m_listRequests(other.m_listRequests), m_nMaxRequests(other.m_nMaxRequests),
      m_nActiveRequests(other.m_nActiveRequests), m_nCompletedRequests(other.m_nCompletedRequests),
      m_strCacheFolder(other.m_strCacheFolder), m_nFlags(other.m_nFlags)
{}

// The target keeps its own critical section in whatever state it is. An
// exception from the list leaves the members before it assigned.
CTSDownloadQueue& CTSDownloadQueue::operator=(const CTSDownloadQueue& other)
{
    CTSObject::operator=(other);
    m_strServer = other.m_strServer;
    m_nServerPort = other.m_nServerPort;
    m_nPriority = other.m_nPriority;
    if (&m_listRequests != &other.m_listRequests) {
        m_listRequests.clear();
        m_listRequests.insert(m_listRequests.end(), other.m_listRequests.begin(), other.m_listRequests.end());
    }
    m_nMaxRequests = other.m_nMaxRequests;
    m_nActiveRequests = other.m_nActiveRequests;
    m_nCompletedRequests = other.m_nCompletedRequests;
    m_strCacheFolder = other.m_strCacheFolder;
    m_nFlags = other.m_nFlags;
    return *this;
}
