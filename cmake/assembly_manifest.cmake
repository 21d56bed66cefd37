# Writes a side-by-side manifest (cmake -P), for registration-free COM.
# Every identifier comes from the files the module itself is built and
# registered from, so that a manifest cannot say other than the module:
#
#   MODE=product      the OVSceneGraph assembly: the SceneGraph class (its
#                     identifier from HEADER, the widl-built header of the
#                     IDL; ProgIDs, description and threading model from RGS,
#                     the registration script) and the Orvex type library
#                     (LIBID from HEADER, version from IDL), and its
#                     interfaces (from HEADER) for the type-library marshaler.
#   MODE=components   the OVDemoComponents assembly: every class of the demo
#                     components' table CLASSES (identifiers from HEADERS,
#                     threading model from MODULE_SOURCE, the registration).
#   MODE=application  a host's application manifest that depends on the
#                     assemblies DEPENDS.
#
# Always: NAME (assembly name), ARCH (x86 or amd64), OUT.

set(version 1.0.0.0)
# The type-library marshaler (PSOAInterface) of oleaut32.
set(typelibMarshaler "{00020424-0000-0000-C000-000000000046}")

# A GUID's registry text, {XXXXXXXX-XXXX-...}, from its DEFINE_GUID in text.
function(guid_from_header text name out)
  string(REGEX MATCH "DEFINE_GUID\\([ \t]*${name}[ \t]*,([^)]*)\\)" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "no DEFINE_GUID for ${name}")
  endif()
  string(REGEX REPLACE "[ \t\r\n]" "" numbers "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" numbers "${numbers}")
  list(LENGTH numbers count)
  if(NOT count EQUAL 11)
    message(FATAL_ERROR "${name}: ${count} numbers, not 11")
  endif()
  set(widths 8 4 4 2 2 2 2 2 2 2 2)
  set(parts "")
  foreach(index RANGE 10)
    list(GET widths ${index} width)
    list(GET numbers ${index} part)
    if(NOT part MATCHES "^0[xX][0-9a-fA-F]+$")
      message(FATAL_ERROR "${name}: '${part}' is no hexadecimal number")
    endif()
    string(SUBSTRING "${part}" 2 -1 part)
    string(LENGTH "${part}" length)
    if(length GREATER width)
      message(FATAL_ERROR "${name}: ${part} is too long")
    endif()
    while(length LESS width)
      set(part "0${part}")
      math(EXPR length "${length} + 1")
    endwhile()
    string(TOUPPER "${part}" part)
    list(APPEND parts "${part}")
  endforeach()
  list(GET parts 0 a)
  list(GET parts 1 b)
  list(GET parts 2 c)
  list(SUBLIST parts 3 2 d)
  list(SUBLIST parts 5 6 e)
  string(REPLACE ";" "" d "${d}")
  string(REPLACE ";" "" e "${e}")
  set(${out} "{${a}-${b}-${c}-${d}-${e}}" PARENT_SCOPE)
endfunction()

# The first capture of pattern in text, or a fatal error naming what.
function(match_one text pattern what out)
  string(REGEX MATCH "${pattern}" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "cannot find ${what}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

function(xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(required NAME ARCH OUT MODE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

set(head "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>
<!-- Written by the build from the module's own identifiers; do not edit. -->
<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">
  <assemblyIdentity type=\"win32\" name=\"${NAME}\" version=\"${version}\" processorArchitecture=\"${ARCH}\"/>
")
set(body "")

if(MODE STREQUAL "product")
  file(READ "${HEADER}" header)
  file(READ "${RGS}" rgs)
  file(READ "${IDL}" idl)
  guid_from_header("${header}" CLSID_SceneGraph clsid)
  guid_from_header("${header}" LIBID_Orvex libid)
  # The class key of the registration script: its description, ProgIDs and
  # threading model.
  string(REGEX MATCH "ForceRemove[ \t]+${clsid}[ \t]*=[ \t]*s[ \t]*'([^']*)'" found "${rgs}")
  if(NOT found)
    message(FATAL_ERROR "${RGS} registers no class ${clsid}")
  endif()
  xml_escape("${CMAKE_MATCH_1}" description)
  match_one("${rgs}" "[ \t\n]ProgID[ \t]*=[ \t]*s[ \t]*'([^']*)'" "the ProgID in ${RGS}" progid)
  match_one("${rgs}" "VersionIndependentProgID[ \t]*=[ \t]*s[ \t]*'([^']*)'" "the version-independent ProgID in ${RGS}"
            independent)
  match_one("${rgs}" "ThreadingModel[ \t]*=[ \t]*s[ \t]*'([^']*)'" "the threading model in ${RGS}" threading)
  match_one("${idl}" "version\\(([0-9]+\\.[0-9]+)\\)[^{;]*library[ \t\r\n]+Orvex" "the version of library Orvex in ${IDL}"
            libversion)
  # Every interface of the IDL goes through the type-library marshaler, as
  # the type library's registration says for its automation interfaces.
  string(REGEX MATCHALL "DEFINE_GUID\\(IID_[A-Za-z0-9_]+," interfaces "${header}")
  set(proxies "")
  foreach(interface IN LISTS interfaces)
    string(REGEX REPLACE "DEFINE_GUID\\(IID_([A-Za-z0-9_]+)," "\\1" interface "${interface}")
    guid_from_header("${header}" IID_${interface} iid)
    string(APPEND proxies "  <comInterfaceExternalProxyStub name=\"${interface}\" iid=\"${iid}\" proxyStubClsid32=\"${typelibMarshaler}\" tlbid=\"${libid}\"/>\n")
  endforeach()
  string(APPEND body "  <file name=\"OVSceneGraph.dll\">
    <comClass clsid=\"${clsid}\" threadingModel=\"${threading}\" progid=\"${progid}\" tlbid=\"${libid}\" description=\"${description}\">
      <progid>${independent}</progid>
    </comClass>
  </file>
  <file name=\"OVSceneGraph.tlb\">
    <typelib tlbid=\"${libid}\" version=\"${libversion}\" helpdir=\"\"/>
  </file>
${proxies}")
elseif(MODE STREQUAL "components")
  set(header "")
  foreach(path IN LISTS HEADERS)
    file(READ "${path}" text)
    string(APPEND header "${text}\n")
  endforeach()
  file(READ "${CLASSES}" classes)
  file(READ "${MODULE_SOURCE}" module)
  match_one("${module}" "L\"ThreadingModel\"[ \t]*,[ \t]*L\"([^\"]*)\"" "the threading model in ${MODULE_SOURCE}" threading)
  # The table's rows: {&CLSID_Name, L"description", L"ProgID" or nullptr, factory}.
  string(REGEX MATCHALL "{&CLSID_[A-Za-z0-9_]+,[ \t]*L\"[^\"]*\",[ \t]*(nullptr|L\"[^\"]*\")" rows "${classes}")
  if(NOT rows)
    message(FATAL_ERROR "no classes in ${CLASSES}")
  endif()
  string(APPEND body "  <file name=\"OVDemoComponents.dll\">\n")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "{&(CLSID_[A-Za-z0-9_]+),[ \t]*L\"([^\"]*)\",[ \t]*(nullptr|L\"([^\"]*)\")" found "${row}")
    set(name "${CMAKE_MATCH_1}")
    xml_escape("${CMAKE_MATCH_2}" description)
    set(progid "${CMAKE_MATCH_4}")
    guid_from_header("${header}" ${name} clsid)
    set(progidAttribute "")
    if(progid)
      set(progidAttribute " progid=\"${progid}\"")
    endif()
    string(APPEND body "    <comClass clsid=\"${clsid}\" threadingModel=\"${threading}\"${progidAttribute} description=\"${description}\"/>\n")
  endforeach()
  string(APPEND body "  </file>\n")
elseif(MODE STREQUAL "application")
  foreach(dependency IN LISTS DEPENDS)
    string(APPEND body "  <dependency>
    <dependentAssembly>
      <assemblyIdentity type=\"win32\" name=\"${dependency}\" version=\"${version}\" processorArchitecture=\"${ARCH}\"/>
    </dependentAssembly>
  </dependency>
")
  endforeach()
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

file(WRITE "${OUT}.new" "${head}${body}</assembly>\n")
file(RENAME "${OUT}.new" "${OUT}")
