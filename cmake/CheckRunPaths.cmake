# Every program and library under a folder finds its libraries only inside
# that folder: each entry of its run path (DT_RUNPATH, or the older DT_RPATH)
# starts at its own folder ($ORIGIN) and stays inside ROOT. The loader reads
# an empty entry as the working folder (and its subfolders as relative
# paths), a relative one from the working folder: a program started where
# another user can write would map that user's libraries. An absolute entry
# names where the folder lay when it was built, wherever it lies now; one
# that starts with "$LIB" or "$PLATFORM" is relative too.
#
#   cmake -DROOT=<folder> -P CheckRunPaths.cmake
#     checks the files under <folder>
#   cmake -DINSTALL=<build folder> -P CheckRunPaths.cmake
#     installs that build into a folder of its own (as scripts/package.sh
#     does) and checks the files there
#
# Fails naming each file and entry; says how many files it read.
cmake_minimum_required(VERSION 3.25)
if(INSTALL)
  if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(_temp "$ENV{TMPDIR}")
  else()
    set(_temp "/tmp")
  endif()
  string(RANDOM LENGTH 12 _name)
  set(ROOT "${_temp}/lodra-run-paths-${_name}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${INSTALL}" --prefix "${ROOT}" --strip
                  OUTPUT_QUIET RESULT_VARIABLE _installed)
  if(NOT _installed EQUAL 0)
    file(REMOVE_RECURSE "${ROOT}")
    message(FATAL_ERROR "CheckRunPaths: installing ${INSTALL} failed (${_installed})")
  endif()
endif()
if(NOT ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "CheckRunPaths: ROOT must name a folder (got '${ROOT}')")
endif()
file(REAL_PATH "${ROOT}" _root)

file(GLOB_RECURSE _files LIST_DIRECTORIES false "${_root}/*")
set(_faults "")
set(_elf 0)
foreach(_file IN LISTS _files)
  # A link is read where it leads, as the file it names.
  if(IS_SYMLINK "${_file}")
    continue()
  endif()
  unset(_runpath)
  unset(_rpath)
  unset(_not_elf)
  file(READ_ELF "${_file}" RUNPATH _runpath RPATH _rpath CAPTURE_ERROR _not_elf)
  if(_not_elf)
    continue()
  endif()
  math(EXPR _elf "${_elf} + 1")
  get_filename_component(_origin "${_file}" DIRECTORY)
  foreach(_kind RUNPATH RPATH)
    if(_kind STREQUAL "RUNPATH")
      set(_path "${_runpath}")
    else()
      set(_path "${_rpath}")
    endif()
    if(_path STREQUAL "")
      continue()
    endif()
    # Entries are separated by ':'; an empty one between or at either end
    # counts too, so split by hand rather than as a CMake list.
    string(REPLACE ";" "\\;" _path "${_path}")
    string(REPLACE ":" ";" _entries "${_path}:")
    list(POP_BACK _entries)
    foreach(_entry IN LISTS _entries)
      set(_why "")
      if(_entry STREQUAL "")
        set(_why "an empty entry (the working folder)")
      elseif(_entry MATCHES "^\\$(ORIGIN|\\{ORIGIN\\})(/.*)?$")
        # The loader's other words ($LIB, $PLATFORM) stand for names of
        # folders, never for "..": below $ORIGIN they stay below it.
        string(REGEX REPLACE "\\$(\\{[A-Za-z_]+\\}|[A-Za-z_]+)" "word" _rest "${CMAKE_MATCH_2}")
        set(_folder "${_origin}${_rest}")
        cmake_path(NORMAL_PATH _folder)
        cmake_path(IS_PREFIX _root "${_folder}" NORMALIZE _inside)
        if(NOT _inside)
          set(_why "a folder outside ${_root}")
        endif()
      elseif(_entry MATCHES "^/")
        set(_why "a fixed folder (where it was built, wherever it lies now)")
      else()
        set(_why "a folder relative to the working folder")
      endif()
      if(_why)
        list(APPEND _faults "${_file}: ${_kind} entry '${_entry}' is ${_why}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(INSTALL)
  file(REMOVE_RECURSE "${ROOT}")
endif()
if(_faults)
  list(REMOVE_DUPLICATES _faults)
  list(JOIN _faults "\n  " _faults)
  message(FATAL_ERROR "Run paths that reach outside ${_root}:\n  ${_faults}")
endif()
if(_elf EQUAL 0)
  message(FATAL_ERROR "CheckRunPaths: no ELF file under ${_root}")
endif()
message(STATUS "CheckRunPaths: ${_elf} ELF files under ${_root}, every run path inside it")
