# Writes the library's shader files from their sources in this folder (run with cmake -P).
#   -DSOURCE_DIR=<this folder>  -DOUTPUT_DIR=<resources folder>  -DWHOLE_FILES=<names>
#
# Generated files: each <name>.head is written out as <name> plus its language's extension
# (<name>.head -> <name>.glsl; a head named <name>.fx.head -> <name>.fx): the head's own header
# comment and defines, then the body its name selects in the table below. In a body, a line
# "// @include <file>" is replaced by that file of this folder. Leading comment lines of bodies and
# included parts describe those sources themselves and are left out.
# Whole files (WHOLE_FILES) are copied unchanged.
cmake_minimum_required(VERSION 3.20)

# language | name prefix | body   (the first matching row wins; an empty prefix matches any name)
set(body_table
  "glsl|projgrid-|ocean-vertex.glsl"
  "glsl|ocean-frag-|ocean-fragment.glsl"
  "fx|particle|particle-effect.fx"
  "fx||ocean.fx")

function(read_source file out_var)
  file(READ "${SOURCE_DIR}/${file}" text)
  string(REGEX REPLACE "^(//[^\n]*\n)+" "" text "${text}")
  # Replace the include lines, one level deep.
  string(REGEX MATCHALL "// @include [^\n]+\n" includes "${text}")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "// @include ([^\n]+)\n" "\\1" included "${line}")
    file(READ "${SOURCE_DIR}/${included}" part)
    string(REGEX REPLACE "^(//[^\n]*\n)+" "" part "${part}")
    string(REPLACE "${line}" "${part}" text "${text}")
  endforeach()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Rewrite only on change, so that the files' times follow their contents.
function(write_if_changed output text)
  set(old "")
  if(EXISTS "${output}")
    file(READ "${output}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${output}" "${text}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")
file(GLOB heads "${SOURCE_DIR}/*.head")
foreach(head IN LISTS heads)
  get_filename_component(name "${head}" NAME)
  string(REGEX REPLACE "\\.head$" "" name "${name}")
  if(name MATCHES "\\.([A-Za-z0-9]+)$")
    set(language "${CMAKE_MATCH_1}")
    set(output_name "${name}")
  else()
    set(language "glsl")
    set(output_name "${name}.glsl")
  endif()
  set(body "")
  foreach(row IN LISTS body_table)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 row_language)
    list(GET fields 1 row_prefix)
    list(GET fields 2 row_body)
    string(LENGTH "${row_prefix}" prefix_length)
    string(SUBSTRING "${name}" 0 ${prefix_length} name_start)
    if(row_language STREQUAL language AND name_start STREQUAL row_prefix)
      set(body "${row_body}")
      break()
    endif()
  endforeach()
  if(NOT body)
    message(FATAL_ERROR "No ${language} body for ${head}")
  endif()
  file(READ "${head}" text)
  read_source("${body}" body_text)
  write_if_changed("${OUTPUT_DIR}/${output_name}" "${text}${body_text}")
endforeach()

foreach(whole IN LISTS WHOLE_FILES)
  file(READ "${SOURCE_DIR}/${whole}" text)
  write_if_changed("${OUTPUT_DIR}/${whole}" "${text}")
endforeach()
