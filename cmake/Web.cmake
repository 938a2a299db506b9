# The web build's compile and link options, for every target: C++ exceptions caught as on the
# native build (emscripten's default aborts at the first throw), memory that grows as needed.
if(KESTRAVA_BUILD_BENCH OR KESTRAVA_BUILD_FUZZ OR NOT KESTRAVA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "The web build has no benchmarks, fuzz targets or sanitizers")
endif()
add_compile_options(-fexceptions)
# em++ optimises a program's JavaScript with Debian's acorn (node-acorn, in /usr/share/nodejs),
# which a node from outside Debian does not look for.
if(NOT CMAKE_CXX_LINKER_LAUNCHER)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env "NODE_PATH=/usr/share/nodejs:$ENV{NODE_PATH}")
endif()
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)

# kestrava_web_node_test(target): a test program run by node (CMAKE_CROSSCOMPILING_EMULATOR) as
# the native one runs: the host's files through node (the resources, the test data), its
# environment (KESTRAVA_RESOURCES, TZ, LANG) and its exit status.
function(kestrava_web_node_test target)
  target_link_options(${target} PRIVATE -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0
    "--pre-js=${PROJECT_SOURCE_DIR}/cmake/web/node_environment.js")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    "${PROJECT_SOURCE_DIR}/cmake/web/node_environment.js")
endfunction()
