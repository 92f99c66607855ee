# velmorant_add_bundle(<target> VERSION <a.b.c.d> UPDATE_KEY <pem file> OUTPUT_DIR <folder>)
#
# The application as an installed bundle: <folder>/Velmorant.app/Contents/MacOS/Velmorant (the
# executable) and Contents/Resources/version (the version's text form), as the updater's
# locations expect. Every bundle links the same objects (velmorant_main_objects and the
# libraries behind them); its version and update verification key come from two generated
# one-file sources compiled into the executable, which take the place of the project's own
# (the libraries updater_version and zarnit_update_key).
include_guard(GLOBAL)

function(velmorant_add_bundle target)
  cmake_parse_arguments(ARG "" "VERSION;UPDATE_KEY;OUTPUT_DIR" "" ${ARGN})
  if(NOT ARG_VERSION OR NOT ARG_UPDATE_KEY OR NOT ARG_OUTPUT_DIR)
    message(FATAL_ERROR "velmorant_add_bundle: VERSION, UPDATE_KEY and OUTPUT_DIR are required")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_settings)
  velmorant_version_source(${generated}/current_version.cpp ${ARG_VERSION})
  velmorant_update_key_source(${generated}/update_key.cpp ${ARG_UPDATE_KEY})
  set(bundle ${ARG_OUTPUT_DIR}/Velmorant.app)

  add_executable(${target} ${generated}/current_version.cpp ${generated}/update_key.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE velmorant_main_objects)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME Velmorant
    RUNTIME_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS)
  velmorant_warnings(${target})
  file(MAKE_DIRECTORY ${bundle}/Contents/Resources)
  file(CONFIGURE OUTPUT ${bundle}/Contents/Resources/version CONTENT "${VELMORANT_VERSION_TEXT}")
endfunction()
