# Build step of wavora_target_resources (WavoraResources.cmake): writes OUTPUT, a C++ source that
# registers RC_FILE and its COMPANIONS ('|'-separated paths) with the Win32 stand-in at start-up.
function(wavora_embed_bytes path variable out_code)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
  set(${out_code} "const unsigned char ${variable}[] = {\n    ${bytes}0x00};\n" PARENT_SCOPE)
endfunction()

get_filename_component(rc_name "${RC_FILE}" NAME)
set(code "// Generated from ${rc_name} by the build (WavoraEmbedResources.cmake); do not edit.\n")
string(APPEND code "#include <string>\n\n#include \"standin/ResourceScript.h\"\n\nnamespace {\n\n")
wavora_embed_bytes("${RC_FILE}" kScript script_code)
string(APPEND code "${script_code}")
set(registrations "")
set(index 0)
if(COMPANIONS)
  string(REPLACE "|" ";" companion_files "${COMPANIONS}")
  foreach(companion IN LISTS companion_files)
    get_filename_component(companion_name "${companion}" NAME)
    wavora_embed_bytes("${companion}" kFile${index} file_code)
    string(APPEND code "${file_code}")
    string(APPEND registrations
      "        files[\"${companion_name}\"] = std::string(reinterpret_cast<const char*>(kFile${index}), sizeof(kFile${index}) - 1);\n")
    math(EXPR index "${index} + 1")
  endforeach()
endif()
string(APPEND code "
struct ResourceRegistration {
    ResourceRegistration()
    {
        WavoraStandIn::Win32::ResourceFiles files;
${registrations}        WavoraStandIn::Win32::RegisterResourceScript(
            \"${rc_name}\", std::string(reinterpret_cast<const char*>(kScript), sizeof(kScript) - 1), files);
    }
};
const ResourceRegistration registration;

} // namespace
")
file(WRITE "${OUTPUT}.tmp" "${code}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
