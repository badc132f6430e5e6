# The band, channel and beacon helpers read the interface record of the core.
firmware_library(hlx_wl_util SOURCES ${CMAKE_CURRENT_LIST_DIR}/hlx_wl_util.cpp DEPENDS hlx_wl_core)
