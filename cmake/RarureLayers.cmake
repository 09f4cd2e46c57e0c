# rarure_layer(TARGET FOLDER USES ...): the target's sources may include the
# headers of its own folder under src/core and of the folders named after
# USES, and nothing of the plot library, the command line or the windows.
# Checked at every build in which a source changed: a wrong include stops the
# build before the target is compiled.
function(rarure_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 LAYER "" "" "USES")
  get_target_property(sources ${target} SOURCES)
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/*.inc")
  set(files "")
  foreach(source IN LISTS sources)
    list(APPEND files "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
  endforeach()
  list(APPEND files ${headers})
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_layers.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DFOLDER=${folder}" "-DALLOWED=${LAYER_USES}" "-DSOURCES=${files}"
            "-DSTAMP=${stamp}" -P "${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake"
    DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake"
    COMMENT "Checking the includes of core/${folder}" VERBATIM)
  add_custom_target(${target}_layers DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_layers)
endfunction()
