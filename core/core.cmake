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
    service_url.cpp service_url.h
    start.cpp
    ui_loop.cpp
  DEPS core_boundary core_renderer core_capabilities core_hooks_desktop reactive async)

velmorant_add_library(core_entry
  SOURCES
    application_root.cpp application_root.h
    entry_points.cpp entry_points.h
  DEPS core)

velmorant_add_test(core_test
  SOURCES
    core_test_support.h
    event_entry_test.cpp
    screens_hook_test.cpp
    start_test.cpp
    ui_loop_test.cpp
  DEPS core core_entry core_testing core_renderer_testing core_boundary_testing)

velmorant_add_benchmark(core_bench
  SOURCES bench/keystroke_bench.cpp
  DEPS core core_testing)

# The process-wide core outlives its test, so it has a program of its own.
velmorant_add_test(core_entry_test
  SOURCES entry_points_test.cpp
  DEPS core_entry core_testing core_renderer_testing core_boundary_testing)
