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

# A fuzz build instruments all of our code for coverage, so that the fuzzers see into the
# libraries they drive; only the fuzz targets themselves link libFuzzer.
if(VELMORANT_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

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
  else()
    add_library(${name} INTERFACE ${ARG_SOURCES})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# velmorant_add_test(name SOURCES ... [DEPS ...] [ENV VAR=value ...] [LABELS ...] [SERIAL]
#                    [TIMEOUT seconds])
# A GoogleTest executable whose cases CTest discovers one by one. SERIAL cases never run beside
# another test (they start whole applications or measure time); TIMEOUT replaces the default
# 300 seconds per case.
function(velmorant_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;DEPS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main
                                        Threads::Threads)
  velmorant_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(serial "")
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}" LABELS "${ARG_LABELS}"
               TIMEOUT ${ARG_TIMEOUT} ${serial})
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
