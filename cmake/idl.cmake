# widl turns idl/OVSceneGraph.idl into a C/C++ header, GUID definitions and
# the Orvex type library of the target platform (win32 or win64). The
# identifier source (OVSceneGraph_i.c) is not compiled here: it is what the
# host SDK gives hosts (tools/make-sdk).
set(OVSG_IDL ${CMAKE_SOURCE_DIR}/idl/OVSceneGraph.idl)
set(OVSG_IDL_OUT ${CMAKE_BINARY_DIR}/idl)
file(MAKE_DIRECTORY ${OVSG_IDL_OUT})
add_custom_command(
  OUTPUT ${OVSG_IDL_OUT}/OVSceneGraph.h ${OVSG_IDL_OUT}/OVSceneGraph_i.c ${CMAKE_BINARY_DIR}/bin/OVSceneGraph.tlb
  COMMAND ${OVSG_WIDL} ${OVSG_WIDL_PLATFORM} -I/usr/include/wine/wine/windows -L${OVSG_WINE_LIBRARIES}
          -h -H ${OVSG_IDL_OUT}/OVSceneGraph.h
          -t -T ${CMAKE_BINARY_DIR}/bin/OVSceneGraph.tlb
          -u -U ${OVSG_IDL_OUT}/OVSceneGraph_i.c
          ${OVSG_IDL}
  DEPENDS ${OVSG_IDL}
  COMMENT "widl OVSceneGraph.idl")
add_custom_target(ovsg_idl DEPENDS ${OVSG_IDL_OUT}/OVSceneGraph.h ${OVSG_IDL_OUT}/OVSceneGraph_i.c
                                   ${CMAKE_BINARY_DIR}/bin/OVSceneGraph.tlb)

# Identifier definitions and header for every target that speaks our interfaces.
add_library(ovsg_ids STATIC ${CMAKE_SOURCE_DIR}/src/com/ids.cpp)
add_dependencies(ovsg_ids ovsg_idl)
target_include_directories(ovsg_ids PUBLIC ${OVSG_IDL_OUT} ${CMAKE_SOURCE_DIR}/src)
