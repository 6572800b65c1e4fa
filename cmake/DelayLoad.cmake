# Delay-loading of a program's system libraries, for GNU ld, which has no
# /DELAYLOAD. The program runs elevated from a downloads folder: a DLL placed
# beside it under the name of one of its static imports would run before the
# program's first instruction. So only Windows' KnownDLLs, which the loader
# maps from System32 whatever lies beside the program, stay static; every other
# system library the program links is loaded on its first call, after the
# program has restricted the DLL search to System32.
#
# For each such library, dlltool builds a delay-import library from a .def file
# made from mingw-w64's import library, under the import library's own name, in
# a folder of the build tree that only the delay-loading program searches first.
# The libraries to delay are found in the program's link closure when the whole
# tree has been read, so a library a layer adds later is delayed too.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/DelayLoad.cmake)
#   tradewell_delay_load_imports(TradewellSetup DEFERRED ole32.dll)
#
# Run as a script (cmake -P), the file builds one delay-import library:
#   -DIMPORT_LIBRARY=<import lib> -DDLL=<dll name> -DOUTPUT=<delay lib>
#   -DNM=<nm> -DDLLTOOL=<dlltool> -DSYMBOL_PREFIX=<"_" on i686, else empty>

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${NM} --defined-only ${IMPORT_LIBRARY}
    OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${IMPORT_LIBRARY}")
  endif()
  # A function has a thunk ("T _Name@8") beside its import slot ("I __imp__Name@8");
  # a slot without a thunk is data, which cannot be delay-loaded and stays out,
  # so a program that used it would fail to link rather than to run.
  string(REGEX MATCHALL "[^\n]* I __imp_[^\n]*" _slots "${_symbols}")
  set(_exports "")
  foreach(_slot ${_slots})
    string(REGEX REPLACE ".* I __imp_" "" _symbol "${_slot}")
    string(FIND "${_symbols}" " T ${_symbol}\n" _thunk)
    if(_thunk GREATER -1)
      string(LENGTH "${SYMBOL_PREFIX}" _prefix)
      string(SUBSTRING "${_symbol}" ${_prefix} -1 _export)
      string(APPEND _exports "  ${_export}\n")
    endif()
  endforeach()
  get_filename_component(_name ${OUTPUT} NAME_WE)
  get_filename_component(_folder ${OUTPUT} DIRECTORY)
  set(_def ${_folder}/${_name}.def)
  file(WRITE ${_def} "LIBRARY \"${DLL}\"\nEXPORTS\n${_exports}")
  # --kill-at: the DLL exports "Name", the program's code calls "_Name@8".
  execute_process(COMMAND ${DLLTOOL} --kill-at --def ${_def} --output-delaylib ${OUTPUT}
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${DLLTOOL} could not build ${OUTPUT}")
  endif()
  return()
endif()

include_guard(GLOBAL)

# The values of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs
# on 64-bit Windows 10 22H2 (the wow64cpu, wowarmhw, xtajit and wow64* entries
# are the WoW64 layer; a 32-bit program gets the others from SysWOW64), plus
# ntdll.dll, which the kernel maps into every process before any other. The
# import-table test of the product checks the built program against the same names.
function(tradewell_known_dlls OUT)
  set(${OUT}
    wow64cpu.dll wowarmhw.dll xtajit.dll advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll
    difxapi.dll gdi32.dll gdiplus.dll imagehlp.dll imm32.dll kernel32.dll msctf.dll msvcrt.dll
    normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll shcore.dll
    shell32.dll shlwapi.dll user32.dll wldap32.dll wow64.dll wow64win.dll ws2_32.dll ntdll.dll
    PARENT_SCOPE)
endfunction()

# The system libraries that the product loads from System32 by their full path
# from its first instruction on (app/uSystemLibraries.cpp), in this order, so
# that a later load by name, which the loader answers with the module it
# already has, never searches the program's folder: every library that is not
# a KnownDLL and that the program or the system libraries it uses load by name
# with a search that takes in the program's folder (the loader's default
# search, or the one that SetDefaultDllDirectories restricts, which is the
# default where that function is missing). Measured under Wine 8 through whole
# installations (WINEDEBUG=+module: "load_dll looking for <name> in <search
# path>"); the import-table test of the product checks that every library it
# delay-loads is here. Libraries that a loader takes from a folder of its own
# first (COM's in-process servers and what they import) need no entry; the
# planting scenario plants their names too. What a library loads by name
# comes before it; its static imports may follow (dwmapi), since a library
# loaded by full path has them looked for in System32 first. The window's
# (tradewell_dlls_of_the_window) come first and load before it.
function(tradewell_preloaded_dlls OUT)
  tradewell_dlls_of_the_window(_window)
  set(${OUT} ${_window}
    # The product's other delay-loaded libraries (bar the KnownDLLs), and what
    # they load by name: on Windows uxtheme imports dwmapi; WinHTTP loads
    # jsproxy and delay-loads crypt32; WinVerifyTrust pulls dbghelp in
    # through imagehlp.
    bcrypt.dll crypt32.dll dwmapi.dll dbghelp.dll wintrust.dll jsproxy.dll winhttp.dll
    # The picture codecs and the shell: their property system.
    propsys.dll
    # MSXML's document object (COM loads msxml6 by full path; Wine's msxml6
    # loads msxml3 by name, and msxml3 its URL monikers and Internet client).
    mpr.dll wininet.dll urlmon.dll msxml3.dll
    # What assistive technology reads of the controls (COM loads its proxies
    # by full path; under Wine it loads nothing by name).
    oleacc.dll
    PARENT_SCOPE)
endfunction()

# The libraries of tradewell_preloaded_dlls that the product calls, or
# that load, before its window's first paint: the common controls 6 (from the
# side-by-side store, which the manifest names) load uxtheme, and uxtheme
# delay-loads msimg32; the program reads its own version resource. The others
# load right before the program's first call into any other library
# (tradewell_calls_of_the_window aside), after the first paint: under Wine
# they would hold the window back some 30 ms.
function(tradewell_dlls_of_the_window OUT)
  set(${OUT} msimg32.dll uxtheme.dll comctl32.dll version.dll PARENT_SCOPE)
endfunction()

# The functions of the product's other libraries that it calls between its
# window's first paint and its first answer, which load no library: it joins
# COM's apartment there. The first call of any other function loads the rest.
function(tradewell_calls_of_the_window OUT)
  set(${OUT} CoInitializeEx PARENT_SCOPE)
endfunction()

# The link closure of TARGET: in OUT_NAMES the libraries that it and the targets
# it links name plainly ("winhttp"), then the compiler's standard libraries; in
# OUT_TARGETS those targets that are built from sources (TARGET among them).
function(_tradewell_link_closure TARGET OUT_NAMES OUT_TARGETS)
  set(_pending ${TARGET})
  set(_seen "")
  set(_names "")
  set(_targets "")
  while(_pending)
    list(POP_FRONT _pending _item)
    if(_item IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_item})
    if(TARGET ${_item})
      get_target_property(_type ${_item} TYPE)
      set(_links "")
      if(NOT _type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND _targets ${_item})
        get_target_property(_links ${_item} LINK_LIBRARIES)
      endif()
      get_target_property(_interface ${_item} INTERFACE_LINK_LIBRARIES)
      foreach(_link ${_links} ${_interface})
        if(_link MATCHES "^\\$<LINK_ONLY:(.*)>$")
          set(_link ${CMAKE_MATCH_1})
        endif()
        if(_link AND NOT _link MATCHES "-NOTFOUND$")
          list(APPEND _pending ${_link})
        endif()
      endforeach()
    elseif(_item MATCHES "^[A-Za-z0-9_]+$")
      list(APPEND _names ${_item})
    endif()
  endwhile()
  string(REGEX MATCHALL "-l[A-Za-z0-9_]+" _standard "${CMAKE_CXX_STANDARD_LIBRARIES}")
  foreach(_flag ${_standard})
    string(SUBSTRING ${_flag} 2 -1 _name)
    list(APPEND _names ${_name})
  endforeach()
  list(REMOVE_DUPLICATES _names)
  set(${OUT_NAMES} ${_names} PARENT_SCOPE)
  set(${OUT_TARGETS} ${_targets} PARENT_SCOPE)
endfunction()

# The system DLLs that TARGET links, whether its code calls them or not: for
# each import library of the link closure that names one DLL (not a static
# library such as uuid), its name in OUT_LIBRARIES ("winhttp") and its DLL in
# OUT_DLLS ("WINHTTP.dll"), in the same order.
function(tradewell_system_dlls TARGET OUT_LIBRARIES OUT_DLLS)
  _tradewell_link_closure(${TARGET} _names _targets)
  set(_libraries "")
  set(_dlls "")
  foreach(_name ${_names})
    get_property(_identified GLOBAL PROPERTY _TRADEWELL_DLL_OF_${_name} SET)
    if(NOT _identified)
      set(_dll "")
      find_library(_import_library NAMES lib${_name}.a NO_CACHE)
      if(_import_library)
        execute_process(COMMAND ${CMAKE_DLLTOOL} --identify-strict --identify ${_import_library}
          OUTPUT_VARIABLE _output OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result ERROR_QUIET)
        if(_result EQUAL 0)
          set(_dll "${_output}")
        endif()
      endif()
      set_property(GLOBAL PROPERTY _TRADEWELL_DLL_OF_${_name} "${_dll}")
      set_property(GLOBAL PROPERTY _TRADEWELL_IMPORT_LIBRARY_OF_${_name} "${_import_library}")
      # find_library keeps a result already in the variable.
      unset(_import_library)
    endif()
    get_property(_dll GLOBAL PROPERTY _TRADEWELL_DLL_OF_${_name})
    if(_dll)
      list(APPEND _libraries ${_name})
      list(APPEND _dlls ${_dll})
    endif()
  endforeach()
  set(${OUT_LIBRARIES} ${_libraries} PARENT_SCOPE)
  set(${OUT_DLLS} ${_dlls} PARENT_SCOPE)
endfunction()

# The system DLLs of TARGET that are not KnownDLLs, as tradewell_system_dlls
# gives them: what tradewell_delay_load_imports delays.
function(tradewell_delayed_dlls TARGET OUT_LIBRARIES OUT_DLLS)
  tradewell_known_dlls(_known)
  tradewell_system_dlls(${TARGET} _all_libraries _all_dlls)
  set(_libraries "")
  set(_dlls "")
  foreach(_name _dll IN ZIP_LISTS _all_libraries _all_dlls)
    string(TOLOWER "${_dll}" _dll_lower)
    if(NOT _dll_lower IN_LIST _known)
      list(APPEND _libraries ${_name})
      list(APPEND _dlls ${_dll})
    endif()
  endforeach()
  set(${OUT_LIBRARIES} ${_libraries} PARENT_SCOPE)
  set(${OUT_DLLS} ${_dlls} PARENT_SCOPE)
endfunction()

function(_tradewell_delay_load_now TARGET)
  set(_folder ${CMAKE_BINARY_DIR}/delayload/${TARGET})
  file(MAKE_DIRECTORY ${_folder})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_prefix _)
  else()
    set(_prefix "")
  endif()
  tradewell_delayed_dlls(${TARGET} _libraries _dlls)
  get_target_property(_deferred ${TARGET} TRADEWELL_DEFERRED_KNOWN_DLLS)
  tradewell_system_dlls(${TARGET} _all_libraries _all_dlls)
  foreach(_name _dll IN ZIP_LISTS _all_libraries _all_dlls)
    string(TOLOWER "${_dll}" _dll_lower)
    if(_dll_lower IN_LIST _deferred)
      list(APPEND _libraries ${_name})
      list(APPEND _dlls ${_dll})
    endif()
  endforeach()
  set(_outputs "")
  foreach(_name _dll IN ZIP_LISTS _libraries _dlls)
    get_property(_import_library GLOBAL PROPERTY _TRADEWELL_IMPORT_LIBRARY_OF_${_name})
    set(_output ${_folder}/lib${_name}.a)
    add_custom_command(OUTPUT ${_output}
      COMMAND ${CMAKE_COMMAND} -DIMPORT_LIBRARY=${_import_library} -DDLL=${_dll} -DOUTPUT=${_output}
              -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DSYMBOL_PREFIX=${_prefix}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${_import_library} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "Delay-import library for ${_dll}"
      VERBATIM)
    list(APPEND _outputs ${_output})
  endforeach()
  # GNU ld 2.40 leaves a delayed function's thunk out when the code calls it
  # through its import slot, as __declspec(dllimport) declarations do, and the
  # call jumps to address 0 (binutils PR 14339). So the code linked into the
  # program declares system functions without dllimport and calls the thunk.
  _tradewell_link_closure(${TARGET} _names _targets)
  foreach(_target ${_targets})
    target_compile_definitions(${_target} PRIVATE DECLSPEC_IMPORT=)
  endforeach()
  add_custom_target(${TARGET}_delay_imports DEPENDS ${_outputs})
  add_dependencies(${TARGET} ${TARGET}_delay_imports)
  # "-lwinhttp" finds the delay-import library first, for this program only.
  target_link_directories(${TARGET} PRIVATE ${_folder})
  set_property(TARGET ${TARGET} APPEND PROPERTY LINK_DEPENDS ${_outputs})
  message(STATUS "${TARGET} delay-loads ${_dlls}")
endfunction()

# Delay-loads every system library of TARGET (an executable) that is not a
# KnownDLL, and the KnownDLLs named after DEFERRED (lower-case): those the
# program does not call before its window is painted, so that the loader does
# not map and start them, and the libraries they import, before the program's
# first instruction. Takes effect when the top directory has been read, once
# every layer has named its libraries. Writes both lists, the libraries that
# the program loads from System32 from its first instruction on and which of
# them, and of their calls, its window needs, to the generated header
# TradewellKnownDlls.h, for the program and the tests that check it.
#   tradewell_delay_load_imports(TARGET [DEFERRED dll...])
function(tradewell_delay_load_imports TARGET)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "" "DEFERRED")
  set_property(TARGET ${TARGET} PROPERTY TRADEWELL_DEFERRED_KNOWN_DLLS ${_arg_DEFERRED})
  tradewell_known_dlls(_known)
  list(JOIN _known "\",\n    \"" _names)
  list(JOIN _arg_DEFERRED "\", \"" _deferred)
  tradewell_preloaded_dlls(_preloaded)
  tradewell_dlls_of_the_window(_window)
  list(LENGTH _window _window_count)
  list(JOIN _preloaded "\", L\"" _preloaded)
  tradewell_calls_of_the_window(_window_calls)
  list(JOIN _window_calls "\", \"" _window_calls)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/TradewellKnownDlls.h CONTENT [[
#pragma once
// Generated by cmake/DelayLoad.cmake: Windows 10's KnownDLLs, which the loader
// always maps from System32, lower-case. The product imports only these statically.
inline constexpr const char* CKnownDlls[] = {
    "@_names@"};
// The KnownDLLs that the product delay-loads all the same, for a quicker start.
inline constexpr const char* CDeferredKnownDlls[] = {"@_deferred@"};
// The libraries that the product loads from System32 from its first
// instruction on, in this order, lower-case: the first CWindowDllCount, which
// its window needs, at once, the rest before its first call of a function of
// another library but CWindowCalls.
inline constexpr const wchar_t* CPreloadedDlls[] = {L"@_preloaded@"};
inline constexpr unsigned CWindowDllCount = @_window_count@;
inline constexpr const char* CWindowCalls[] = {"@_window_calls@"};
]] @ONLY)
  # A deferred call reads its arguments when it runs: pass the name, not a variable.
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _tradewell_delay_load_now [[${TARGET}]])")
endfunction()
