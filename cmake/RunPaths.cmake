# Where the programs and libraries the build makes look for the libraries
# they need: through run paths that start at their own folder ($ORIGIN) and
# reach the private library folder, and nowhere else. The build and the
# package share one layout (<build>/Lodra/lodra and <build>/lib/lodra;
# <prefix>/bin/lodra and <prefix>/lib/lodra), so an installed file keeps the
# run path it was built with: CMake neither pads it with ':' for a later
# rewrite nor rewrites it. Never an absolute entry (it names where the build
# lay, wherever the files lie now) and never an empty or relative one: the
# loader reads those from the working folder, and a program started where
# another user can write would map that user's libraries.
# cmake/CheckRunPaths.cmake checks every file of the build and of the package
# (the run_paths tests, scripts/package.sh).

# What CMake adds to a build's run path for the libraries a target links is
# named from $ORIGIN too.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# The entry that reaches `folder` from `from`: "$ORIGIN" or "$ORIGIN/<path>".
function(_lodra_origin_entry out from folder)
  file(RELATIVE_PATH _relative "${from}" "${folder}")
  if(_relative STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${_relative}" PARENT_SCOPE)
  endif()
endfunction()

# The folder the build writes <target>'s file to.
function(_lodra_output_folder out target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    get_target_property(_folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  else()
    get_target_property(_folder ${target} LIBRARY_OUTPUT_DIRECTORY)
  endif()
  if(NOT _folder)
    get_target_property(_folder ${target} BINARY_DIR)
  endif()
  set(${out} "${_folder}" PARENT_SCOPE)
endfunction()

# lodra_run_path(<target>): a target that is not installed (a test, a
# benchmark) also finds the private libraries it opens by name.
function(lodra_run_path target)
  _lodra_output_folder(_folder ${target})
  _lodra_origin_entry(_entry "${_folder}" "${LODRA_BUILD_PRIVATE_LIBDIR}")
  set_target_properties(${target} PROPERTIES BUILD_RPATH "${_entry}")
endfunction()

# lodra_installed_run_path(<target> <destination>): a target installed to
# <destination> (relative to the prefix) finds the private libraries, and
# nothing else, in the build and in the package alike. Its folder in the
# build must lie towards the private library folder as <destination> lies
# towards LODRA_PRIVATE_LIBDIR.
function(lodra_installed_run_path target destination)
  _lodra_output_folder(_folder ${target})
  _lodra_origin_entry(_built "${_folder}" "${LODRA_BUILD_PRIVATE_LIBDIR}")
  _lodra_origin_entry(_installed "/prefix/${destination}" "/prefix/${LODRA_PRIVATE_LIBDIR}")
  if(NOT _built STREQUAL _installed)
    message(FATAL_ERROR "${target}: built in ${_folder}, it finds the private libraries as '${_built}'; "
                        "installed to ${destination}, as '${_installed}': the build and the package must share one layout")
  endif()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${_installed}")
endfunction()
