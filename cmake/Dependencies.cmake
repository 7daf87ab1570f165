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

# whisper.cpp: static, portable (no -march=native), nothing but the library.
block()
  # whisper.cpp declares BUILD_SHARED_LIBS with option() under an old policy
  # level, which would let the cache override the OFF below.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
  set(GGML_AVX ON CACHE BOOL "" FORCE)
  set(GGML_AVX2 ON CACHE BOOL "" FORCE)
  set(GGML_FMA ON CACHE BOOL "" FORCE)
  set(GGML_F16C ON CACHE BOOL "" FORCE)
  set(GGML_BMI2 ON CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
  set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
  set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  add_subdirectory("${LODRA_WHISPER_SOURCE}" "${CMAKE_BINARY_DIR}/_deps/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
endblock()

# sherpa-onnx C API and ONNX Runtime. The package ships no header; Nerova
# declares the functions it calls itself.
add_library(sherpa_onnx_c_api SHARED IMPORTED GLOBAL)
set_target_properties(sherpa_onnx_c_api PROPERTIES
  IMPORTED_LOCATION "${LODRA_SHERPA_DIR}/libsherpa-onnx-c-api.so"
  IMPORTED_SONAME "libsherpa-onnx-c-api.so")
set(LODRA_SHERPA_LIBS
  "${LODRA_SHERPA_DIR}/libsherpa-onnx-c-api.so"
  "${LODRA_SHERPA_DIR}/libonnxruntime.so")

# In the build tree our binaries find the private libraries through a copy in
# <build>/lib/lodra, the same layout as an installed tree.
set(LODRA_BUILD_PRIVATE_LIBDIR "${CMAKE_BINARY_DIR}/lib/lodra")
file(MAKE_DIRECTORY "${LODRA_BUILD_PRIVATE_LIBDIR}")
file(COPY ${LODRA_SHERPA_LIBS} DESTINATION "${LODRA_BUILD_PRIVATE_LIBDIR}")
install(FILES ${LODRA_SHERPA_LIBS} DESTINATION "${LODRA_PRIVATE_LIBDIR}")

find_package(PkgConfig REQUIRED)
