# The file page of the web build: the simulator's page and the watch's module (one .js with the
# wasm inside) in one HTML file, build/web/kestrava-watch.html, by sim/http/file_page/build.mjs
# (esbuild, installed there by npm ci). Built with everything once the module's target exists.
# The watch's module: sim/web's target, whose output is build/web/sim/web/kestrava_watch.js.
set(kestrava_watch_module kestrava-watch-module)

if(NOT TARGET ${kestrava_watch_module})
  message(STATUS "The file page is not built: no target ${kestrava_watch_module}")
  return()
endif()

find_program(KESTRAVA_NODE node REQUIRED)
find_program(KESTRAVA_NPM npm REQUIRED)
set(kestrava_page_tool "${PROJECT_SOURCE_DIR}/sim/http/file_page")
set(kestrava_page_static "${PROJECT_SOURCE_DIR}/sim/http/static")
set(kestrava_file_page "${CMAKE_BINARY_DIR}/kestrava-watch.html")

add_custom_command(
  OUTPUT "${kestrava_page_tool}/node_modules/.package-lock.json"
  COMMAND "${KESTRAVA_NPM}" ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${kestrava_page_tool}"
  DEPENDS "${kestrava_page_tool}/package.json" "${kestrava_page_tool}/package-lock.json"
  COMMENT "The file page's build tool (npm ci: esbuild)")

file(GLOB kestrava_page_files CONFIGURE_DEPENDS
     "${kestrava_page_static}/*.js" "${kestrava_page_static}/*.html" "${kestrava_page_static}/*.css")
add_custom_command(
  OUTPUT "${kestrava_file_page}"
  COMMAND "${KESTRAVA_NODE}" "${kestrava_page_tool}/build.mjs"
          --module "$<TARGET_FILE:${kestrava_watch_module}>"
          --static "${kestrava_page_static}" --out "${kestrava_file_page}"
  DEPENDS ${kestrava_watch_module} "$<TARGET_FILE:${kestrava_watch_module}>"
          ${kestrava_page_files} "${kestrava_page_tool}/build.mjs"
          "${kestrava_page_tool}/node_modules/.package-lock.json"
  COMMENT "The file page: ${kestrava_file_page}"
  VERBATIM)
add_custom_target(kestrava-watch-page ALL DEPENDS "${kestrava_file_page}")
