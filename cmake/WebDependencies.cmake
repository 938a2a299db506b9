# The web build's libraries (KESTRAVA_PLATFORM=web, emscripten): the header-only ones from the
# host's Debian packages through a folder of links (the host's /usr/include as a whole would bring
# glibc's headers), GoogleTest compiled from Debian's source, ICU from scripts/build-icu-web.sh.
# Nothing here uses -pthread: a page opened from file:// cannot be cross-origin isolated.

# The standard library's threads without -pthread: every runner shares the page's thread.
add_library(Threads::Threads INTERFACE IMPORTED)

set(kestrava_web_include "${CMAKE_BINARY_DIR}/web-include")
file(MAKE_DIRECTORY "${kestrava_web_include}")
foreach(dir fmt nlohmann date CLI)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh --web")
  endif()
  file(CREATE_LINK "/usr/include/${dir}" "${kestrava_web_include}/${dir}" SYMBOLIC)
endforeach()

# kestrava_web_headers(target [definitions...]): an imported header-only library.
function(kestrava_web_headers target)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${kestrava_web_include}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${kestrava_web_include}"
    INTERFACE_COMPILE_DEFINITIONS "${ARGN}")
endfunction()
kestrava_web_headers(fmt::fmt FMT_HEADER_ONLY=1)
kestrava_web_headers(nlohmann_json::nlohmann_json)
kestrava_web_headers(date::date)
kestrava_web_headers(CLI11::CLI11)

# ICU: Debian's source built with emscripten, once per machine (scripts/build-icu-web.sh prints
# where; a later configure finds it in its cache at once).
set(KESTRAVA_ICU_WEB_PREFIX "" CACHE PATH
    "ICU built for the web build (empty: scripts/build-icu-web.sh builds it or finds it built)")
set(kestrava_icu_prefix "${KESTRAVA_ICU_WEB_PREFIX}")
if(NOT kestrava_icu_prefix)
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-icu-web.sh"
    OUTPUT_VARIABLE kestrava_icu_output
    RESULT_VARIABLE kestrava_icu_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT kestrava_icu_result EQUAL 0)
    message(FATAL_ERROR "scripts/build-icu-web.sh failed; its messages are above")
  endif()
  string(REGEX REPLACE ".*\n" "" kestrava_icu_prefix "${kestrava_icu_output}")
endif()
message(STATUS "ICU for the web: ${kestrava_icu_prefix}")
foreach(part data uc i18n)
  if(NOT EXISTS "${kestrava_icu_prefix}/lib/libicu${part}.a")
    message(FATAL_ERROR "${kestrava_icu_prefix}/lib/libicu${part}.a is missing")
  endif()
  add_library(ICU::${part} STATIC IMPORTED)
  set_target_properties(ICU::${part} PROPERTIES
    IMPORTED_LOCATION "${kestrava_icu_prefix}/lib/libicu${part}.a"
    INTERFACE_INCLUDE_DIRECTORIES "${kestrava_icu_prefix}/include"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${kestrava_icu_prefix}/include")
endforeach()
set_target_properties(ICU::uc PROPERTIES INTERFACE_LINK_LIBRARIES ICU::data)
set_target_properties(ICU::i18n PROPERTIES INTERFACE_LINK_LIBRARIES ICU::uc)

if(KESTRAVA_BUILD_TESTS)
  set(KESTRAVA_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's source (libgtest-dev)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory("${KESTRAVA_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # GoogleTest's own CMake names its targets GTest::gtest, GTest::gmock, GTest::gtest_main.
endif()
