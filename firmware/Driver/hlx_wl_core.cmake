firmware_library(hlx_wl_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/hlx_wl_core.cpp DEPENDS hlx_wl_util)
