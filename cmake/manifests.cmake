# Side-by-side manifests for registration-free use, written into bin/ by the
# build from the identifiers the modules are built and registered from
# (cmake/assembly_manifest.cmake):
#
#   OVSceneGraph.sxs.manifest      the product's assembly: the SceneGraph class
#                                  and the Orvex type library
#   OVDemoComponents.sxs.manifest  the demo components' assembly
#   <host>.regfree.manifest        a host's application manifest depending on
#                                  both; shipped as <host>.exe.manifest beside
#                                  the host. Not named so in bin/, where the
#                                  hosts and tests use the registry.
#
# Each tree writes them for its own processor architecture.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(OVSG_MANIFEST_ARCH amd64)
else()
  set(OVSG_MANIFEST_ARCH x86)
endif()
set(OVSG_PRODUCT_ASSEMBLY OVSceneGraph.sxs)
set(OVSG_COMPONENTS_ASSEMBLY OVDemoComponents.sxs)
set(OVSG_MANIFEST_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/assembly_manifest.cmake)
set(OVSG_MANIFEST_DIR ${CMAKE_BINARY_DIR}/bin)

add_custom_command(
  OUTPUT ${OVSG_MANIFEST_DIR}/${OVSG_PRODUCT_ASSEMBLY}.manifest
  COMMAND ${CMAKE_COMMAND} -DMODE=product -DNAME=${OVSG_PRODUCT_ASSEMBLY} -DARCH=${OVSG_MANIFEST_ARCH}
          -DHEADER=${OVSG_IDL_OUT}/OVSceneGraph.h -DIDL=${OVSG_IDL}
          -DRGS=${CMAKE_SOURCE_DIR}/src/module/scene_graph.rgs
          -DOUT=${OVSG_MANIFEST_DIR}/${OVSG_PRODUCT_ASSEMBLY}.manifest -P ${OVSG_MANIFEST_SCRIPT}
  DEPENDS ${OVSG_MANIFEST_SCRIPT} ${OVSG_IDL_OUT}/OVSceneGraph.h ${OVSG_IDL} ${CMAKE_SOURCE_DIR}/src/module/scene_graph.rgs
  COMMENT "manifest ${OVSG_PRODUCT_ASSEMBLY}")

set(components ${CMAKE_SOURCE_DIR}/demo/components)
add_custom_command(
  OUTPUT ${OVSG_MANIFEST_DIR}/${OVSG_COMPONENTS_ASSEMBLY}.manifest
  COMMAND ${CMAKE_COMMAND} -DMODE=components -DNAME=${OVSG_COMPONENTS_ASSEMBLY} -DARCH=${OVSG_MANIFEST_ARCH}
          "-DHEADERS=${OVSG_IDL_OUT}/OVSceneGraph.h\;${CMAKE_SOURCE_DIR}/demo/include/demo_components.h"
          -DCLASSES=${components}/classes.cpp -DMODULE_SOURCE=${components}/module.cpp
          -DOUT=${OVSG_MANIFEST_DIR}/${OVSG_COMPONENTS_ASSEMBLY}.manifest -P ${OVSG_MANIFEST_SCRIPT}
  DEPENDS ${OVSG_MANIFEST_SCRIPT} ${OVSG_IDL_OUT}/OVSceneGraph.h ${CMAKE_SOURCE_DIR}/demo/include/demo_components.h
          ${components}/classes.cpp ${components}/module.cpp
  COMMENT "manifest ${OVSG_COMPONENTS_ASSEMBLY}")

add_custom_target(ovsg_manifests ALL
  DEPENDS ${OVSG_MANIFEST_DIR}/${OVSG_PRODUCT_ASSEMBLY}.manifest ${OVSG_MANIFEST_DIR}/${OVSG_COMPONENTS_ASSEMBLY}.manifest)
add_dependencies(ovsg_manifests ovsg_idl)

# ovsg_application_manifest(<host>): bin/<host>.regfree.manifest, the host's
# application manifest depending on the product's and the demo components'
# assemblies.
function(ovsg_application_manifest host)
  set(out ${OVSG_MANIFEST_DIR}/${host}.regfree.manifest)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMODE=application -DNAME=OVSceneGraph.${host} -DARCH=${OVSG_MANIFEST_ARCH}
            "-DDEPENDS=${OVSG_PRODUCT_ASSEMBLY}\;${OVSG_COMPONENTS_ASSEMBLY}" -DOUT=${out} -P ${OVSG_MANIFEST_SCRIPT}
    DEPENDS ${OVSG_MANIFEST_SCRIPT}
    COMMENT "manifest ${host}.regfree.manifest")
  add_custom_target(${host}_manifest ALL DEPENDS ${out})
  add_dependencies(${host} ${host}_manifest ovsg_manifests)
endfunction()
