# rarure_layer(TARGET NAME USES ...): the target's sources and the headers
# beside them may include the headers of the folders under src named after
# USES ("core/util", "plot", ...), and nothing of the windowing toolkit or of
# any other folder of ours. Checked at every build in which a source changed:
# a wrong include stops the build before the target is compiled.
function(rarure_layer target name)
  cmake_parse_arguments(PARSE_ARGV 2 LAYER "" "" "USES")
  get_target_property(sources ${target} SOURCES)
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/*.inc")
  set(files "")
  foreach(source IN LISTS sources)
    if(IS_ABSOLUTE "${source}")
      list(APPEND files "${source}")
    else()
      list(APPEND files "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
    endif()
  endforeach()
  list(APPEND files ${headers})
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_layers.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DNAME=${name}" "-DALLOWED=${LAYER_USES}" "-DSOURCES=${files}"
            "-DSTAMP=${stamp}" -P "${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake"
    DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake"
    COMMENT "Checking the includes of ${name}" VERBATIM)
  add_custom_target(${target}_layers DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_layers)
endfunction()
