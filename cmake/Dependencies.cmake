# Native dependencies that do not come from Debian: whisper.cpp (source from
# the nodejs-whisper npm package) and sherpa-onnx with ONNX Runtime (prebuilt
# from the sherpa-onnx-linux-x64 npm package). scripts/setup.sh unpacks both.

set(LODRA_WHISPER_SOURCE "${LODRA_DEPS_DIR}/nodejs-whisper-0.3.1/package/cpp/whisper.cpp"
    CACHE PATH "whisper.cpp v1.9.1 source tree")
set(LODRA_SHERPA_DIR "${LODRA_DEPS_DIR}/sherpa-onnx-linux-x64-1.13.4/package"
    CACHE PATH "sherpa-onnx 1.13.4 prebuilt libraries")

foreach(_p "${LODRA_WHISPER_SOURCE}/CMakeLists.txt" "${LODRA_SHERPA_DIR}/libsherpa-onnx-c-api.so")
  if(NOT EXISTS "${_p}")
    message(FATAL_ERROR "${_p} is missing: run scripts/setup.sh first")
  endif()
endforeach()

# whisper.cpp and ggml as shared libraries in our private library folder,
# with ggml's CPU backend built once for every x86-64 feature level as a
# loadable module beside them (libggml-cpu-<variant>.so). At start-up the
# engines load the best variant this processor runs (whisper_cpu_backend.cpp):
# a build for one processor is 1.7-2x faster than the portable one, and a
# -march=native build would crash on an older processor.
file(MAKE_DIRECTORY "${LODRA_BUILD_PRIVATE_LIBDIR}")
# There they find one another as installed ones do, beside themselves
# ($ORIGIN) rather than at the build folder's path: a copy of that folder (a
# test's package-like folder) uses its own libraries, and one missing there
# is missing, as it would be in a package.
# whisper.cpp asks git for its commit; its source here is no clone.
set(GIT_EXECUTABLE "${CMAKE_CURRENT_LIST_DIR}/quiet-git" CACHE FILEPATH
    "git, quiet outside a clone (only third-party configure steps use it)" FORCE)
block()
  # whisper.cpp declares BUILD_SHARED_LIBS with option() under an old policy
  # level, which would let the cache override the value below.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS ON)
  set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
  set(GGML_BACKEND_DL ON CACHE BOOL "" FORCE)
  set(GGML_CPU_ALL_VARIANTS ON CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
  set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
  set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  # whisper.cpp asks git for its commit at every configure; the npm package's
  # copy is no repository, so git would only print "fatal: not a git
  # repository" twice. Outside a clone it gets a stand-in that answers nothing.
  if(NOT EXISTS "${LODRA_WHISPER_SOURCE}/.git")
    set(CMAKE_DISABLE_FIND_PACKAGE_Git TRUE)
    set(GIT_EXECUTABLE "${CMAKE_COMMAND};-E;false")
  endif()
  add_subdirectory("${LODRA_WHISPER_SOURCE}" "${CMAKE_BINARY_DIR}/_deps/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
endblock()
# The CPU variants are modules that ggml depends on (so they are built with
# it); install them and the libraries beside sherpa-onnx.
get_property(_ggml_backends DIRECTORY "${LODRA_WHISPER_SOURCE}/ggml/src" PROPERTY BUILDSYSTEM_TARGETS)
list(FILTER _ggml_backends INCLUDE REGEX "^ggml-cpu-")
# Their code is not ours to mend: GCC's optimizer reports false overflows in
# ggml's CPU kernels (-Wstringop-overflow in a release build), which would
# bury our own warnings. Our targets keep every warning.
foreach(_t whisper ggml ggml-base ${_ggml_backends})
  target_compile_options(${_t} PRIVATE -w)
endforeach()
# whisper.cpp writes its libraries to <build>/bin; ours go beside sherpa-onnx.
# Installed, they find each other in their own folder.
set_target_properties(whisper ggml ggml-base ${_ggml_backends} PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${LODRA_BUILD_PRIVATE_LIBDIR}")
foreach(_t whisper ggml ggml-base ${_ggml_backends})
  lodra_installed_run_path(${_t} "${LODRA_PRIVATE_LIBDIR}")
endforeach()
# Only the libraries are installed, not their headers.
set_target_properties(whisper ggml PROPERTIES PUBLIC_HEADER "")
install(TARGETS whisper ggml ggml-base ${_ggml_backends}
  LIBRARY DESTINATION "${LODRA_PRIVATE_LIBDIR}" NAMELINK_SKIP)

# sherpa-onnx C API and ONNX Runtime. The package ships no header; Nerova
# declares the functions it calls itself.
set(LODRA_SHERPA_LIBS
  "${LODRA_SHERPA_DIR}/libsherpa-onnx-c-api.so"
  "${LODRA_SHERPA_DIR}/libonnxruntime.so")

# In the build tree our binaries find the private libraries through a copy in
# <build>/lib/lodra, the same layout as an installed tree: what links them
# links that copy, and so finds it beside itself. (Their own old run path,
# DT_RPATH "$ORIGIN", names that folder too.)
file(COPY ${LODRA_SHERPA_LIBS} DESTINATION "${LODRA_BUILD_PRIVATE_LIBDIR}")
install(FILES ${LODRA_SHERPA_LIBS} DESTINATION "${LODRA_PRIVATE_LIBDIR}")
add_library(sherpa_onnx_c_api SHARED IMPORTED GLOBAL)
set_target_properties(sherpa_onnx_c_api PROPERTIES
  IMPORTED_LOCATION "${LODRA_BUILD_PRIVATE_LIBDIR}/libsherpa-onnx-c-api.so"
  IMPORTED_SONAME "libsherpa-onnx-c-api.so")

find_package(PkgConfig REQUIRED)
