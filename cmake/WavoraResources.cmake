# wavora_target_resources(<target> <file.rc>): gives a Windows program the resources of its .rc
# file on both platforms.
# - Windows: the .rc file is a source of the target, compiled by the resource compiler (windres
#   with MinGW-w64).
# - Elsewhere: the build embeds the .rc file, with the headers (*.h) and icon and cursor files
#   (*.ico, *.cur) of its folder, into a generated source of the target. At start-up that source
#   hands them to the Win32 stand-in's resource reader (standin/ResourceScript.h), whose Load*
#   functions then serve them. A malformed script is reported on the stand-in log at start-up and
#   gives no resources; its error is kept for ResourceErrors().
if(WIN32)
  enable_language(RC)
endif()

set(WAVORA_RESOURCES_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/WavoraEmbedResources.cmake")

function(wavora_target_resources target rc_file)
  get_filename_component(rc_path "${rc_file}" ABSOLUTE)
  if(WIN32)
    target_sources(${target} PRIVATE "${rc_path}")
    return()
  endif()
  get_filename_component(rc_dir "${rc_path}" DIRECTORY)
  get_filename_component(rc_name "${rc_path}" NAME)
  file(GLOB companions CONFIGURE_DEPENDS "${rc_dir}/*.h" "${rc_dir}/*.ico" "${rc_dir}/*.cur")
  string(MAKE_C_IDENTIFIER "${target}_${rc_name}" stem)
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${stem}_resources.cpp")
  string(REPLACE ";" "|" companion_list "${companions}")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND "${CMAKE_COMMAND}" "-DRC_FILE=${rc_path}" "-DCOMPANIONS=${companion_list}"
            "-DOUTPUT=${generated}" -P "${WAVORA_RESOURCES_EMBED_SCRIPT}"
    DEPENDS "${rc_path}" ${companions} "${WAVORA_RESOURCES_EMBED_SCRIPT}"
    COMMENT "Embedding the resources of ${rc_name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}")
  target_link_libraries(${target} PRIVATE wavora_standin_win32)
endfunction()
