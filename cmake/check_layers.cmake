# Run at build time by rarure_layer(): fails when a source includes a header
# of a folder it may not use, or a header of the windowing toolkit, naming
# both.
#   -DNAME=<what is checked, for messages>
#   -DALLOWED=<folders under src whose headers it may include, ;-separated, e.g. core/util;plot>
#   -DSOURCES=<files to read, ;-separated>  -DSTAMP=<file touched on success>
cmake_minimum_required(VERSION 3.25)
set(bad "")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](core|plot|cli|app|windows|wx)/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "[\"<]([a-z]+)/([a-z_]+)?" found "${line}")
    set(top "${CMAKE_MATCH_1}")
    set(folder "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
    if(top IN_LIST ALLOWED OR folder IN_LIST ALLOWED)
      continue()
    endif()
    if(top STREQUAL "core")
      set(what "${folder}")
    else()
      set(what "${top}")
    endif()
    string(APPEND bad "  ${source}: ${line}  (${NAME} may not use ${what})\n")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Includes against the layer order:\n${bad}")
endif()
file(TOUCH "${STAMP}")
