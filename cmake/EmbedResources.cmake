# pelotas_embed_resources(<target> NAME file [NAME file ...])
# Makes an object library that builds the files into the program, found by NAME through
# platform::FindResource. Link it into each executable directly.
function(pelotas_embed_resources target)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    set(files)
    set(pairs)
    while(ARGN)
        list(POP_FRONT ARGN name file)
        get_filename_component(file ${file} ABSOLUTE)
        list(APPEND files ${file})
        list(APPEND pairs "${name}=${file}")
    endwhile()
    list(JOIN pairs "|" pairs)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DRESOURCES=${pairs}"
                -P ${PROJECT_SOURCE_DIR}/cmake/WriteResources.cmake
        DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/WriteResources.cmake
        COMMENT "Embedding resources into ${target}"
        VERBATIM)
    add_library(${target} OBJECT ${output})
    target_link_libraries(${target} PUBLIC platform)
endfunction()
