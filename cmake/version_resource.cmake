# Version resources: every module and program that ships carries the same
# version (project(VERSION)), company and copyright, and names itself.
#
# The company is also the packages' Manufacturer: the build tree's
# OVSceneGraph-company.txt carries it to packaging/make_packages.py.
set(OVSG_COMPANY_NAME "OVSceneGraph" CACHE STRING
  "Company named in the version resources and as the packages' Manufacturer")
set(OVSG_LEGAL_COPYRIGHT "Copyright (C) 2026 OVSceneGraph" CACHE STRING
  "Copyright line of the version resources")
file(WRITE ${CMAKE_BINARY_DIR}/OVSceneGraph-company.txt "${OVSG_COMPANY_NAME}\n")

# The version as the resources write it: four numbers, the fourth the tweak
# (0 while project(VERSION) names three).
set(OVSG_VERSION_TWEAK 0)
if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
  set(OVSG_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
endif()
set(OVSG_VERSION_NUMBERS
  "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${OVSG_VERSION_TWEAK}")
set(OVSG_VERSION_TEXT
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${OVSG_VERSION_TWEAK}")

set(OVSG_VERSION_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_resource.rc.in)

# A text as a resource-script string literal: a quote is written twice.
function(ovsg_rc_string out text)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# ovsg_version_resource(<target> "<FileDescription>"): the target's
# VERSIONINFO, from the shared template, configured into the target's binary
# folder and compiled with the target. A change of the version, company or
# copyright reconfigures the script, which rebuilds the resource.
function(ovsg_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(file_type VFT_APP)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(file_type VFT_DLL)
    set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
  else()
    message(FATAL_ERROR "ovsg_version_resource: ${target} is neither a program nor a DLL")
  endif()
  get_target_property(prefix ${target} PREFIX)
  if(NOT prefix)
    set(prefix "")
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(internal_name "${prefix}${name}")

  set(OVSG_RC_FILE_TYPE ${file_type})
  ovsg_rc_string(OVSG_RC_COMPANY_NAME "${OVSG_COMPANY_NAME}")
  ovsg_rc_string(OVSG_RC_FILE_DESCRIPTION "${description}")
  ovsg_rc_string(OVSG_RC_VERSION_TEXT "${OVSG_VERSION_TEXT}")
  ovsg_rc_string(OVSG_RC_INTERNAL_NAME "${internal_name}")
  ovsg_rc_string(OVSG_RC_LEGAL_COPYRIGHT "${OVSG_LEGAL_COPYRIGHT}")
  ovsg_rc_string(OVSG_RC_ORIGINAL_FILENAME "${internal_name}${suffix}")
  ovsg_rc_string(OVSG_RC_PRODUCT_NAME "${PROJECT_NAME}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${OVSG_VERSION_RESOURCE_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
