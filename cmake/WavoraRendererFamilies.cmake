# Renderer families, switched on by the build.
#
# Each family lives in its own folder (Source/OpenGL, Source/DirectX9, Source/DirectX11) with a
# CMakeLists.txt that calls wavora_renderer_family_sources(): it adds the family's sources to the
# library and defines the family's macro (WAVORA_RENDERER_OPENGL, ...). RendererFamily.cpp installs
# the table of every family whose macro is defined, one entry per family. Adding a family is: its
# folder, its CMakeLists.txt, one call of wavora_add_renderer_family() in Source/CMakeLists.txt and
# one entry in RendererFamily.cpp's table.

# wavora_add_renderer_family(<folder> OPTION <option> DEFAULT <ON|OFF> [LIBRARY <target>])
# Declares <option> and, when it is on, adds <folder>'s CMakeLists.txt with the family's sources
# going into LIBRARY (default: Wavora).
function(wavora_add_renderer_family folder)
  cmake_parse_arguments(ARG "" "OPTION;DEFAULT;LIBRARY" "" ${ARGN})
  get_filename_component(folder "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(family "${folder}" NAME)
  option(${ARG_OPTION} "Build the ${family} renderer family" ${ARG_DEFAULT})
  if(NOT ${ARG_OPTION})
    return()
  endif()
  if(NOT EXISTS "${folder}/CMakeLists.txt")
    message(FATAL_ERROR "${ARG_OPTION} is on, but ${folder}/CMakeLists.txt does not exist")
  endif()
  if(ARG_LIBRARY)
    set(WAVORA_FAMILY_LIBRARY ${ARG_LIBRARY})
  else()
    set(WAVORA_FAMILY_LIBRARY Wavora)
  endif()
  add_subdirectory("${folder}" "${CMAKE_CURRENT_BINARY_DIR}/families/${family}")
endfunction()

# wavora_renderer_family_sources(<macro> <sources>...)
# Called by a family folder's CMakeLists.txt: adds the sources to the library being built and
# defines <macro> for it, so that RendererFamily.cpp installs the family's table.
function(wavora_renderer_family_sources macro)
  set(sources "")
  foreach(source IN LISTS ARGN)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND sources "${source}")
  endforeach()
  target_sources(${WAVORA_FAMILY_LIBRARY} PRIVATE ${sources})
  target_compile_definitions(${WAVORA_FAMILY_LIBRARY} PRIVATE ${macro})
  set_property(TARGET ${WAVORA_FAMILY_LIBRARY} APPEND PROPERTY WAVORA_RENDERER_FAMILY_MACROS ${macro})
endfunction()
