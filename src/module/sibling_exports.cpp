// The members of the sibling libraries' classes that this module defines and
// exports (see OVSceneGraph.def): the copy constructors, the copy assignments
// and the method tables of CTSObject and CTSDownloadQueue. Their constructors
// and destructors are imported from TesselSystemObject.dll and
// TesselDownload.dll. Nothing in this module calls these; other modules copy
// such objects through them.
//
// g++ emits a class's method table (vtable) only where its key function, here
// the destructor, is defined, i.e. inside the sibling libraries. This module
// therefore lays the two tables out itself, in the Itanium C++ ABI form g++
// uses (offset to top, type information, then the complete-object and the
// deleting destructor), under the names g++ gives them, so that the copy
// constructors below store them and they can be exported. The type
// information is emitted here by typeid; the C++ runtime compares type
// information by name, so it matches that of the sibling libraries.

#include <cstddef>
#include <new>
#include <typeinfo>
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
void MEMBER_CALL DestroyObject(void* self)
{
    static_cast<CTSObject*>(self)->CTSObject::~CTSObject();
}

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

extern const SiblingMethodTable CTSObjectMethodTable __asm__(ASM_NAME("_ZTV9CTSObject"));
extern const SiblingMethodTable CTSDownloadQueueMethodTable __asm__(ASM_NAME("_ZTV16CTSDownloadQueue"));

const SiblingMethodTable CTSObjectMethodTable = {0, &typeid(CTSObject), DestroyObject, DeleteObject};
const SiblingMethodTable CTSDownloadQueueMethodTable = {0, &typeid(CTSDownloadQueue), DestroyQueue, DeleteQueue};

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
    : CTSObject(other),
      m_strServer(other.m_strServer),
      m_nServerPort(other.m_nServerPort),
      m_csQueue(),
      m_nPriority(other.m_nPriority),
      m_listRequests(other.m_listRequests),
      m_nMaxRequests(other.m_nMaxRequests),
      m_nActiveRequests(other.m_nActiveRequests),
      m_nCompletedRequests(other.m_nCompletedRequests),
      m_strCacheFolder(other.m_strCacheFolder),
      m_nFlags(other.m_nFlags)
{
}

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
