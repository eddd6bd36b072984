# The shader generator's scheme on a scratch folder: a GLSL head takes its body by prefix with the
# shared part included, a ".fx" head takes the effect body, whole files are copied unchanged, and a
# head without a body fails. Run with cmake -P: -DGENERATOR_SCRIPT=<GenerateShaders.cmake>
# -DWORK_DIR=<scratch folder>.
set(src "${WORK_DIR}/src")
set(out "${WORK_DIR}/out")
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${src}/projgrid-flat-fft.head" "// vertex head\n#define WAVORA_FLAT\n")
file(WRITE "${src}/ocean-vertex.glsl" "// about the body\nvoid main() {}\n// @include ocean-common.glsl\nint tail;\n")
file(WRITE "${src}/ocean-common.glsl" "// about the shared part\nfloat shared;\n")
file(WRITE "${src}/flat-fft.fx.head" "// effect head\n#define WAVORA_FLAT\n")
file(WRITE "${src}/ocean.fx" "// about the effect body\ntechnique11 T {}\n// @include ocean-common.fxh\n")
file(WRITE "${src}/ocean-common.fxh" "// about it\nfloat4 shared;\n")
file(WRITE "${src}/particle.glsl" "// kept whole\nvoid main() {}\n")
file(WRITE "${src}/particle.fx.head" "// particle head\n")
file(WRITE "${src}/particle-effect.fx" "// about the particle body\ntechnique11 P {}\n")

function(expect_file name expected)
  file(READ "${out}/${name}" text)
  if(NOT text STREQUAL expected)
    message(FATAL_ERROR "${name} is\n${text}\nexpected\n${expected}")
  endif()
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${src}" "-DOUTPUT_DIR=${out}"
                        "-DWHOLE_FILES=particle.glsl" -P "${GENERATOR_SCRIPT}"
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The generator failed: ${err}")
endif()
expect_file(projgrid-flat-fft.glsl "// vertex head\n#define WAVORA_FLAT\nvoid main() {}\nfloat shared;\nint tail;\n")
expect_file(flat-fft.fx "// effect head\n#define WAVORA_FLAT\ntechnique11 T {}\nfloat4 shared;\n")
expect_file(particle.glsl "// kept whole\nvoid main() {}\n")
expect_file(particle.fx "// particle head\ntechnique11 P {}\n")

file(WRITE "${src}/stray.head" "// no body matches\n")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${src}" "-DOUTPUT_DIR=${out}"
                        -P "${GENERATOR_SCRIPT}"
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT err MATCHES "No glsl body")
  message(FATAL_ERROR "A head without a body was accepted: ${err}")
endif()
