# Rate control reads the band and interface records of the core and the
# station entry of the shared utilities.
firmware_library(hlx_wl_rc SOURCES ${CMAKE_CURRENT_LIST_DIR}/hlx_wl_rc.cpp DEPENDS hlx_wl_util)
