# kestrava_add_existing_subdirs(a b c): adds each listed subfolder that has a CMakeLists.txt, so
# that folders can be filled independently.
function(kestrava_add_existing_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
