# One place for compile flags, warnings, sanitizers, and the helpers that every folder uses
# to declare its library, tests, benchmarks and fuzz targets.
include_guard(GLOBAL)
include(GoogleTest)

if(VELMORANT_SANITIZE)
  add_compile_options(-fsanitize=${VELMORANT_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VELMORANT_SANITIZE})
  if(VELMORANT_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Unity builds: each target compiles its sources in batches of eight, each batch one
# translation unit. A cold build then parses and instantiates the shared headers (GoogleTest,
# Qt, the core's templates) once per batch rather than once per file, which more than halves
# the compile time of the sanitizer builds. Off by default, since an edit then recompiles its
# whole batch; scripts/test and scripts/run turn it on. Sources of one target therefore keep
# their file-local names apart (no two define the same name in an unnamed namespace).
option(VELMORANT_UNITY "Compile each target's sources in batches" OFF)
if(VELMORANT_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A batch includes its sources, so GCC takes their unnamed-namespace types for a header's
    # and warns when a coroutine frame or a template holds one; inside one translation unit
    # that is harmless.
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# A fuzz build instruments all of our code for coverage, so that the fuzzers see into the
# libraries they drive; only the fuzz targets themselves link libFuzzer.
if(VELMORANT_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

# Precompiled headers: GoogleTest's for every test, Qt's for every target that uses Qt. Each
# target compiles its own with its own flags, so a header is never used with flags it was not
# built for. Off by default: in GCC 12's Debug builds with sanitizers, code generation
# dominates and loading the 130-220 MB headers costs about what parsing them would; a
# compiler where they pay off can turn them on.
option(VELMORANT_PCH "Precompile GoogleTest's and Qt's headers" OFF)
set(VELMORANT_PCH_STD <algorithm> <chrono> <functional> <memory> <optional> <string> <utility>
    <vector>)
set(VELMORANT_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(VELMORANT_PCH_QT <QtCore/QObject> <QtCore/QString> <QtCore/QPointer> <QtGui/QPainter>
    <QtWidgets/QApplication> <QtWidgets/QWidget>)

# velmorant_precompile(target [GTEST] SOURCES ... DEPS ...): the precompiled headers for
# `target`: GoogleTest's with GTEST, Qt's when it links Qt or the shell. A target with a single
# source file gains nothing from them.
function(velmorant_precompile target)
  if(NOT VELMORANT_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "GTEST" "" "SOURCES;DEPS" ${ARGN})
  list(FILTER ARG_SOURCES INCLUDE REGEX "\\.(cpp|cc)$")
  list(LENGTH ARG_SOURCES count)
  if(count LESS 2)
    return()
  endif()
  set(qt OFF)
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^Qt6::" OR dep STREQUAL "shell")
      set(qt ON)
    endif()
  endforeach()
  if(NOT ARG_GTEST AND NOT qt)
    return()
  endif()
  set(headers ${VELMORANT_PCH_STD})
  if(ARG_GTEST)
    list(APPEND headers ${VELMORANT_PCH_GTEST})
  endif()
  if(qt)
    list(APPEND headers ${VELMORANT_PCH_QT})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Without a timestamp in the header, a compiler cache can reuse what was built with it.
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()

# Warnings for our own code; third-party headers come in as system includes.
function(velmorant_warnings target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  # GCC 12 reports false -Wrestrict warnings inside std::string and false "may be used
  # uninitialized" warnings on moves of nested variants, both in optimised builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
  endif()
endfunction()

# velmorant_add_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A library with no .cpp source becomes an INTERFACE (header-only) target. Includes are
# written from the repository root: #include "lib/async/task.h".
function(velmorant_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(compiled ${ARG_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|cc|c)$")
  if(compiled)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
    velmorant_warnings(${name})
    velmorant_precompile(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE ${ARG_SOURCES})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# velmorant_add_test(name SOURCES ... [DEPS ...] [ENV VAR=value ...] [LABELS ...] [SERIAL]
#                    [TIMEOUT seconds])
# A GoogleTest executable whose cases CTest discovers one by one. Every case runs on Qt's
# offscreen platform with the ENV variables added; SERIAL cases never run beside another test
# (they start whole applications or measure time); TIMEOUT replaces the default 300 seconds per
# case.
function(velmorant_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;DEPS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main
                                        Threads::Threads)
  velmorant_warnings(${name})
  velmorant_precompile(${name} GTEST SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_LIST ${name}_CASES)
  # gtest_discover_tests passes its PROPERTIES on as one flat list, so a property with several
  # values (two ENV variables, two labels) or none (no labels) shifts every name and value after
  # it. The properties are set instead by a script that CTest reads after the discovered cases,
  # with each value bracket-quoted whole.
  set(properties "ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen")
  foreach(var IN LISTS ARG_ENV)
    string(APPEND properties ";${var}")
  endforeach()
  string(APPEND properties "]==] TIMEOUT ${ARG_TIMEOUT}")
  if(ARG_LABELS)
    string(APPEND properties " LABELS [==[${ARG_LABELS}]==]")
  endif()
  if(ARG_SERIAL)
    string(APPEND properties " RUN_SERIAL TRUE")
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT
"if(${name}_CASES)
  set_tests_properties(\${${name}_CASES} PROPERTIES ${properties})
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# velmorant_add_benchmark(name SOURCES ... [DEPS ...]): a Google Benchmark executable, built
# with the normal build and never run by the tests.
function(velmorant_add_benchmark name)
  if(NOT VELMORANT_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  velmorant_warnings(${name})
endfunction()

# velmorant_add_fuzzer(name SOURCES ... [DEPS ...]): a libFuzzer target, only with clang and
# VELMORANT_FUZZ on.
function(velmorant_add_fuzzer name)
  if(NOT VELMORANT_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  velmorant_warnings(${name})
endfunction()
