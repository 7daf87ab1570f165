# lodra_add_gtest(<name> [OWN_MAIN] SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]
#                 [RESOURCE_LOCK ...] [ENVIRONMENT ...] [DEPENDS ...])
#
# One GoogleTest executable; each test case becomes its own CTest test (found
# when ctest runs, not at build time) with a timeout, labels and resource
# locks. Labels in use: fast (default), slow, server (needs an audio or X
# server), network (talks to a loopback HTTP server), gui.
# Resource locks: pulse (the shared audio server), display (the X server),
# notifications (the notification service's name on the shared session bus).
# ENVIRONMENT entries (VAR=value) reach every test of the executable.
find_package(GTest REQUIRED)
include(GoogleTest)

set(LODRA_FIXTURES_DIR "${CMAKE_BINARY_DIR}/fixtures" CACHE INTERNAL "")
file(MAKE_DIRECTORY "${LODRA_FIXTURES_DIR}")

function(lodra_add_gtest name)
  cmake_parse_arguments(T "OWN_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT;DEPENDS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS fast)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lodra_test_support GTest::gtest GTest::gmock)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(TARGET Nerova)
    lodra_run_path(${name})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  # gtest_discover_tests flattens list-valued properties: one label and one
  # lock per executable.
  foreach(_list T_LABELS T_RESOURCE_LOCK)
    list(LENGTH ${_list} _n)
    if(_n GREATER 1)
      message(FATAL_ERROR "${name}: one value only for ${_list} (got ${${_list}})")
    endif()
  endforeach()
  set(props TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  # The environment goes through env(1) as the tests' launcher: list-valued
  # ENVIRONMENT properties do not survive gtest_discover_tests.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;LODRA_FIXTURES_DIR=${LODRA_FIXTURES_DIR};LODRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENVIRONMENT}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ${props})
endfunction()
