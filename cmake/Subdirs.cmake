# add_existing_subdirectories(<dir>...): adds each listed folder that has a
# CMakeLists.txt, so an area joins the build as soon as it exists.
macro(add_existing_subdirectories)
  foreach(_d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()
