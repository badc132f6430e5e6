# Cross build only: after every firmware deliverable is built, print its size
# (text, data, bss) and worst stack use per entry point, and fail when an
# object calls anything outside the platform layer, the other firmware
# objects and the allowed C library subset (tools/fwcheck/fwcheck.py).
get_property(_fw_deliverables GLOBAL PROPERTY TORVIX_FW_DELIVERABLES)
if(NOT _fw_deliverables)
  return()
endif()

find_program(TORVIX_FW_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TORVIX_FW_PYTHON)
  find_program(TORVIX_FW_PYTHON NAMES python3 REQUIRED)
endif()
get_filename_component(_fw_tool_dir ${CMAKE_C_COMPILER} DIRECTORY)
find_program(TORVIX_FW_SIZE NAMES arm-none-eabi-size HINTS ${_fw_tool_dir} REQUIRED)
find_program(TORVIX_FW_NM NAMES arm-none-eabi-nm HINTS ${_fw_tool_dir} REQUIRED)

# The call graph lets the report sum the frames along each call chain.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcallgraph-info=su TORVIX_FW_HAS_CALLGRAPH)

set(_fw_manifest_lines "")
foreach(_lib ${_fw_deliverables})
  if(TORVIX_FW_HAS_CALLGRAPH)
    set_property(TARGET ${_lib} APPEND PROPERTY COMPILE_OPTIONS -fcallgraph-info=su)
    # A compiler cache would restore the object but not its call-graph file.
    set_property(TARGET ${_lib} PROPERTY C_COMPILER_LAUNCHER "")
    set_property(TARGET ${_lib} PROPERTY CXX_COMPILER_LAUNCHER "")
  endif()
  string(APPEND _fw_manifest_lines
    "${_lib}\t$<TARGET_FILE:${_lib}>\t$<JOIN:$<TARGET_OBJECTS:${_lib}>,|>\n")
endforeach()
set(_fw_manifest ${CMAKE_BINARY_DIR}/fwcheck/deliverables.txt)
file(GENERATE OUTPUT ${_fw_manifest} CONTENT "${_fw_manifest_lines}")

# Outside libraries a firmware image links besides the platform layer: their
# headers declare what the deliverables may call (the JSON library of the
# pemba adapter).
set(_fw_outside_includes "")
if(CJSON_INCLUDE_DIR)
  list(APPEND _fw_outside_includes --platform-include ${CJSON_INCLUDE_DIR})
endif()

add_custom_target(firmware_report ALL
  COMMAND ${TORVIX_FW_PYTHON} ${CMAKE_SOURCE_DIR}/tools/fwcheck/fwcheck.py
          --manifest ${_fw_manifest}
          --platform-include ${CMAKE_SOURCE_DIR}/firmware/platform/include
          ${_fw_outside_includes}
          --firmware-include ${CMAKE_SOURCE_DIR}/firmware
          --nm ${TORVIX_FW_NM} --size ${TORVIX_FW_SIZE}
  COMMENT "Firmware sizes, stack use and calls outside the platform layer"
  VERBATIM)
add_dependencies(firmware_report ${_fw_deliverables})
