# The service's base URL, built into the program. Only an HTTPS URL of a host (with an
# optional port), or plain HTTP to this machine's loopback address, is accepted: a build never
# sends the session or the token in the clear over a network.
set(VELMORANT_SERVICE_URL "https://api.notes.velmorant-kestrune.test" CACHE STRING
    "Base URL of the Velmorant service: https://host[:port], or http:// to loopback only")
set(_velmorant_url_ok FALSE)
if(VELMORANT_SERVICE_URL MATCHES "^https://([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)(:([0-9]+))?$")
  set(_velmorant_url_ok TRUE)
  set(_velmorant_url_port "${CMAKE_MATCH_4}")
elseif(VELMORANT_SERVICE_URL MATCHES "^http://(127\\.0\\.0\\.1|localhost|\\[::1\\])(:([0-9]+))?$")
  set(_velmorant_url_ok TRUE)
  set(_velmorant_url_port "${CMAKE_MATCH_3}")
endif()
if(_velmorant_url_ok AND NOT _velmorant_url_port STREQUAL "")
  if(_velmorant_url_port MATCHES "^0" OR _velmorant_url_port GREATER 65535)
    set(_velmorant_url_ok FALSE)
  endif()
endif()
if(NOT _velmorant_url_ok)
  message(FATAL_ERROR "VELMORANT_SERVICE_URL \"${VELMORANT_SERVICE_URL}\" is not accepted: use "
          "https://host[:port] with no path and no trailing slash, or http:// to 127.0.0.1, "
          "localhost or [::1] only")
endif()
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/service_url.cpp PROPERTIES
  COMPILE_DEFINITIONS "VELMORANT_SERVICE_URL=\"${VELMORANT_SERVICE_URL}\"")

# The top of the core: start-up, the application state and its lock, the UI loop thread and the
# event entry (target core), and the exported entry points over the one process-wide core
# (target core_entry). The entry points are apart because they name the application's root
# component, and the application itself builds on core.
velmorant_add_library(core
  SOURCES
    app_failure.h
    app_lock.h
    boot_args.h
    core_app.h
    debug_layout.cpp debug_layout.h
    event_entry.cpp
    heap_settings.h
    service_url.cpp service_url.h
    start.cpp
    ui_loop.cpp
  DEPS core_boundary core_renderer core_capabilities core_hooks_desktop reactive async)

# core_entry declares the application's root (application_root.h); the program defines it in
# the application, and core's own tests with the empty root of core/testing.
velmorant_add_library(core_entry
  SOURCES
    application_root.h
    entry_points.cpp entry_points.h
  DEPS core)

velmorant_add_test(core_test
  SOURCES
    core_test_support.h
    event_entry_test.cpp
    screens_hook_test.cpp
    start_test.cpp
    ui_loop_test.cpp
    worker_writes_test.cpp
  DEPS core core_testing core_renderer_testing core_boundary_testing)
target_compile_definitions(core_test PRIVATE
  VELMORANT_TEST_SERVICE_URL="${VELMORANT_SERVICE_URL}")

velmorant_add_benchmark(core_bench
  SOURCES bench/keystroke_bench.cpp
  DEPS core core_testing)

# The process-wide core outlives its test, so it has a program of its own.
velmorant_add_test(core_entry_test
  SOURCES entry_points_test.cpp
  DEPS core_entry core_empty_root core_testing core_renderer_testing core_boundary_testing)
