# kelvara_embed_texts(TARGET NAMESPACE ns OUTPUT base FILES f...)
# A static library with one string constant per file (in the given order).
function(kelvara_embed_texts target)
  cmake_parse_arguments(ARG "" "NAMESPACE;OUTPUT" "FILES" ${ARGN})
  get_filename_component(out_dir ${ARG_OUTPUT} DIRECTORY)
  get_filename_component(out_name ${ARG_OUTPUT} NAME)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}.hpp ${ARG_OUTPUT}.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND embed_texts ${ARG_OUTPUT} ${ARG_NAMESPACE} ${ARG_FILES}
    DEPENDS embed_texts ${ARG_FILES}
    COMMENT "Embedding ${out_name}"
    VERBATIM)
  add_library(${target} STATIC ${ARG_OUTPUT}.cpp)
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
