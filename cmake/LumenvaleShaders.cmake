# One way to compile GLSL to SPIR-V, for the program's shaders and the tests' alike: one
# target environment, the shared include folder, and a depfile, so that editing any file a
# shader includes rebuilds it.
find_program(GLSLC glslc)
set(LUMENVALE_SHADER_TARGET_ENV vulkan1.3)

# lumenvale_shader(OUTPUT file SOURCE file [INCLUDES dir...] [FLAGS flag...])
# FLAGS are glslc's own (-O, -S, -DNAME); the output's folder is made when missing.
function(lumenvale_shader)
  cmake_parse_arguments(ARG "" "OUTPUT;SOURCE" "INCLUDES;FLAGS" ${ARGN})
  if(NOT GLSLC)
    message(FATAL_ERROR "glslc not found: it compiles the shaders")
  endif()
  set(includes -I${PROJECT_SOURCE_DIR}/shaders/include)
  foreach(dir IN LISTS ARG_INCLUDES)
    list(APPEND includes -I${dir})
  endforeach()
  get_filename_component(folder ${ARG_OUTPUT} DIRECTORY)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${ARG_SOURCE})
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${GLSLC} --target-env=${LUMENVALE_SHADER_TARGET_ENV} ${ARG_FLAGS} -MD -MF ${ARG_OUTPUT}.d ${includes}
            -o ${ARG_OUTPUT} ${ARG_SOURCE}
    DEPENDS ${ARG_SOURCE}
    DEPFILE ${ARG_OUTPUT}.d
    COMMENT "Compiling shader ${shown}"
    VERBATIM)
endfunction()
