firmware_library(hlx_wl_util SOURCES ${CMAKE_CURRENT_LIST_DIR}/hlx_wl_util.cpp)
