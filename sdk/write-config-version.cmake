# cmake -DVERSION=<x.y.z> -DOUTPUT=<file> -P write-config-version.cmake
# The SDK's package version file: a host asking for major version N gets this
# SDK only when its version is N.x. One SDK serves both bitnesses.
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "write-config-version: VERSION '${VERSION}' is not major.minor.patch")
endif()
include(CMakePackageConfigHelpers)
write_basic_package_version_file("${OUTPUT}" VERSION "${VERSION}" COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
