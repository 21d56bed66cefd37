# CMake package of the OVSceneGraph host SDK.
#
#   find_package(OVSceneGraph 1 CONFIG REQUIRED)
#   target_link_libraries(my_host PRIVATE OVSceneGraph::OVSceneGraph)
#
# OVSceneGraph::OVSceneGraph gives a host the header OVSceneGraph.h, the
# definitions of its identifiers (CLSID_SceneGraph, IID_ISceneGraph, ...,
# compiled into the host), ole32, oleaut32 and uuid, and the import library of
# the host's bitness for hosts that call the module's exports. A host that
# only creates the object through COM references no export, so it does not
# depend on OVSceneGraph.dll when it is loaded.
#
# Also set: OVSceneGraph_INCLUDE_DIR, OVSceneGraph_TYPE_LIBRARY (the type
# library of the host's bitness), OVSceneGraph_IMPORT_LIBRARY.
#
# Every path is found from this file's folder, so the SDK folder works wherever
# it is installed or copied.

get_filename_component(_ovsg_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT WIN32)
  set(OVSceneGraph_FOUND FALSE)
  set(OVSceneGraph_NOT_FOUND_MESSAGE
      "OVSceneGraph is a COM server for Windows; this project builds for ${CMAKE_SYSTEM_NAME}. "
      "Configure the host with a Windows toolchain, for example "
      "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain-x86_64-mingw.cmake "
      "(or toolchain-i686-mingw.cmake for a 32-bit host).")
  unset(_ovsg_prefix)
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_ovsg_arch x86)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_ovsg_arch x64)
else()
  set(OVSceneGraph_FOUND FALSE)
  set(OVSceneGraph_NOT_FOUND_MESSAGE
      "OVSceneGraph needs a project with a C or C++ compiler enabled (CMAKE_SIZEOF_VOID_P is "
      "'${CMAKE_SIZEOF_VOID_P}'): the bitness of the host decides which import library it gets.")
  unset(_ovsg_prefix)
  return()
endif()

# mingw-w64 links libOVSceneGraph.dll.a; Microsoft's linker (and clang-cl) OVSceneGraph.lib.
if(MINGW)
  set(_ovsg_implib "${_ovsg_prefix}/lib/${_ovsg_arch}/libOVSceneGraph.dll.a")
else()
  set(_ovsg_implib "${_ovsg_prefix}/lib/${_ovsg_arch}/OVSceneGraph.lib")
endif()

# The identifiers are compiled in the host's own language: the C++ wrapper
# when C++ is enabled, widl's C file otherwise. Their definitions are
# "selectany", so several targets of one program may each carry them.
get_property(_ovsg_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
list(FIND _ovsg_languages CXX _ovsg_cxx)
if(NOT _ovsg_cxx EQUAL -1)
  set(_ovsg_identifiers "${CMAKE_CURRENT_LIST_DIR}/OVSceneGraph_identifiers.cpp")
else()
  set(_ovsg_identifiers "${_ovsg_prefix}/include/OVSceneGraph_i.c")
endif()

foreach(_ovsg_file "${_ovsg_prefix}/include/OVSceneGraph.h" "${_ovsg_identifiers}" "${_ovsg_implib}"
                   "${_ovsg_prefix}/lib/${_ovsg_arch}/OVSceneGraph.tlb")
  if(NOT EXISTS "${_ovsg_file}")
    set(OVSceneGraph_FOUND FALSE)
    set(OVSceneGraph_NOT_FOUND_MESSAGE "The OVSceneGraph SDK in ${_ovsg_prefix} is incomplete: ${_ovsg_file} is missing.")
    unset(_ovsg_prefix)
    return()
  endif()
endforeach()

set(OVSceneGraph_INCLUDE_DIR "${_ovsg_prefix}/include")
set(OVSceneGraph_TYPE_LIBRARY "${_ovsg_prefix}/lib/${_ovsg_arch}/OVSceneGraph.tlb")
set(OVSceneGraph_IMPORT_LIBRARY "${_ovsg_implib}")

if(NOT TARGET OVSceneGraph::OVSceneGraph)
  add_library(OVSceneGraph::OVSceneGraph UNKNOWN IMPORTED)
  set_target_properties(OVSceneGraph::OVSceneGraph PROPERTIES
    IMPORTED_LOCATION "${_ovsg_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_ovsg_prefix}/include"
    INTERFACE_SOURCES "${_ovsg_identifiers}"
    INTERFACE_LINK_LIBRARIES "ole32;oleaut32;uuid")
endif()

set(OVSceneGraph_FOUND TRUE)
unset(_ovsg_prefix)
unset(_ovsg_arch)
unset(_ovsg_implib)
unset(_ovsg_languages)
unset(_ovsg_cxx)
unset(_ovsg_identifiers)
unset(_ovsg_file)
