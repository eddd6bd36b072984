# Writes the ocean shader files from their shared sources (run with cmake -P).
#   -DSOURCE_DIR=<this folder>  -DOUTPUT_DIR=<resources folder>
# Each <name>.head holds a file's own header comment and WAVORA_* defines; projgrid-* files take
# the vertex body, ocean-frag-* files the fragment body. The line "// @include ocean-common.glsl"
# in a body is replaced by the shared part. Leading comment lines of the sources describe the
# sources themselves and are left out.
file(READ "${SOURCE_DIR}/ocean-common.glsl" common)
file(READ "${SOURCE_DIR}/ocean-vertex.glsl" vertex)
file(READ "${SOURCE_DIR}/ocean-fragment.glsl" fragment)
foreach(var common vertex fragment)
  string(REGEX REPLACE "^(//[^\n]*\n)+" "" ${var} "${${var}}")
endforeach()
string(REPLACE "// @include ocean-common.glsl\n" "${common}" vertex "${vertex}")
string(REPLACE "// @include ocean-common.glsl\n" "${common}" fragment "${fragment}")

file(GLOB heads "${SOURCE_DIR}/*.head")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
foreach(head IN LISTS heads)
  get_filename_component(name "${head}" NAME_WE)
  file(READ "${head}" text)
  if(name MATCHES "^projgrid-")
    string(APPEND text "${vertex}")
  else()
    string(APPEND text "${fragment}")
  endif()
  set(output "${OUTPUT_DIR}/${name}.glsl")
  # Rewrite only on change, so that the files' times follow their contents.
  set(old "")
  if(EXISTS "${output}")
    file(READ "${output}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${output}" "${text}")
  endif()
endforeach()
