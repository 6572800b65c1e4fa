# The version resource of a program of this tree, written from one template:
# every program carries the same block (a Windows application, US English,
# Unicode) and differs only in its numbers and strings.
#
#   tradewell_version_info(<rc file> FILE_VERSION <a.b.c.d> PRODUCT_VERSION <a.b.c.d>
#                          STRINGS <name> <value> [<name> <value> ...])
#
# The numeric versions take one to four parts (missing ones are 0); the strings
# go into the resource as given, blanks included, in the order given.

set(TRADEWELL_VERSION_INFO_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VersionInfo.rc.in)

# The FILEVERSION form of the dotted version AVERSION ("1.2.3" gives "1,2,3,0").
function(_tradewell_version_commas OUT AVERSION)
  if(NOT AVERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "tradewell_version_info: '${AVERSION}' is not a version of one to four numbers")
  endif()
  string(REPLACE "." ";" _parts "${AVERSION}")
  list(LENGTH _parts _count)
  while(_count LESS 4)
    list(APPEND _parts 0)
    math(EXPR _count "${_count} + 1")
  endwhile()
  list(JOIN _parts "," _commas)
  set(${OUT} "${_commas}" PARENT_SCOPE)
endfunction()

function(tradewell_version_info OUTPUT)
  cmake_parse_arguments(PARSE_ARGV 1 _vi "" "FILE_VERSION;PRODUCT_VERSION" "STRINGS")
  if(_vi_UNPARSED_ARGUMENTS OR NOT DEFINED _vi_FILE_VERSION OR NOT DEFINED _vi_PRODUCT_VERSION)
    message(FATAL_ERROR "tradewell_version_info(${OUTPUT}): FILE_VERSION, PRODUCT_VERSION and STRINGS, nothing else")
  endif()
  list(LENGTH _vi_STRINGS _count)
  math(EXPR _odd "${_count} % 2")
  if(_count EQUAL 0 OR _odd)
    message(FATAL_ERROR "tradewell_version_info(${OUTPUT}): STRINGS takes pairs of a name and a value")
  endif()
  _tradewell_version_commas(_file_version "${_vi_FILE_VERSION}")
  _tradewell_version_commas(_product_version "${_vi_PRODUCT_VERSION}")
  set(_strings "")
  math(EXPR _last "${_count} - 1")
  foreach(_index RANGE 0 ${_last} 2)
    math(EXPR _value_index "${_index} + 1")
    list(GET _vi_STRINGS ${_index} _name)
    list(GET _vi_STRINGS ${_value_index} _value)
    # A resource script writes a quote inside a string as two.
    string(REPLACE "\"" "\"\"" _value "${_value}")
    string(APPEND _strings "      VALUE \"${_name}\", \"${_value}\"\n")
  endforeach()
  configure_file(${TRADEWELL_VERSION_INFO_TEMPLATE} ${OUTPUT} @ONLY)
endfunction()
