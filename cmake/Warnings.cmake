# kestrava_warnings(target): the project's warning set, fatal unless KESTRAVA_WERROR is off.
function(kestrava_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                           -Wnull-dereference -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # What a kestrava::Mutex guards (GUARDED_BY, REQUIRES) is checked at compile time.
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  if(KESTRAVA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
