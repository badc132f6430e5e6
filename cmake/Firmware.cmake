# Firmware deliverables: one static library per named object, built in the
# firmware dialect (no exceptions, no RTTI, no thread-safe statics) against the
# platform layer's headers only. On the host they are linked with the host
# platform backend (fw_platform_host) by the tests; on the Cortex-M3 preset
# they are cross-built and checked for calls outside the platform layer.
set(TORVIX_FW_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -ffunction-sections -fdata-sections)
set_property(GLOBAL PROPERTY TORVIX_FW_DELIVERABLES "")
# Host builds: the objects' printf reaches the host platform's log sink.
set(TORVIX_FW_HOST_PRINTF ${CMAKE_SOURCE_DIR}/firmware/platform/host/log/hlx_host_printf.h)

# firmware_library(<name> SOURCES ... [DEPENDS other_fw_libs...] [DEFINES ...])
function(firmware_library name)
  cmake_parse_arguments(FW "" "" "SOURCES;DEPENDS;DEFINES;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${FW_SOURCES})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TORVIX_FW_FLAGS}>)
  if(CMAKE_CROSSCOMPILING)
    target_compile_options(${name} PRIVATE -fstack-usage)
  else()
    target_compile_options(${name} PRIVATE -include ${TORVIX_FW_HOST_PRINTF})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${FW_INCLUDES})
  target_link_libraries(${name} PUBLIC fw_platform_api ${FW_DEPENDS})
  if(FW_DEFINES)
    target_compile_definitions(${name} PRIVATE ${FW_DEFINES})
  endif()
  set_property(GLOBAL APPEND PROPERTY TORVIX_FW_DELIVERABLES ${name})
endfunction()
