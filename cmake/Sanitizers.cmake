# Sanitizers apply to every target of the build tree. With the fuzz targets built (address only,
# clang++), the whole tree is also instrumented for libFuzzer's coverage; only the fuzz targets
# link libFuzzer's main, so one build serves the tests and the fuzz targets.
if(KESTRAVA_SANITIZE STREQUAL "address")
  set(kestrava_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer
                              -fno-sanitize-recover=undefined)
  if(KESTRAVA_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "The fuzz targets need clang++ (libFuzzer)")
    endif()
    list(APPEND kestrava_sanitize_flags -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${kestrava_sanitize_flags})
  add_link_options(-fsanitize=address,undefined)
elseif(KESTRAVA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KESTRAVA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KESTRAVA_SANITIZE must be empty, 'address' or 'thread'")
endif()
