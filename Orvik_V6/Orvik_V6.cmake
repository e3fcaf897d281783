# The project file of Orvik_V6's built-in card firmware. Its folder is the
# one the developer-mode check finds by walking up from a build's bin
# folder (<source>/Orvik_V6/), so the program can refresh FirmwareImage.h
# here when a newer card firmware build turns up. The header is kept in the
# source tree: a build needs neither the tool nor the HEX file.
#
#   cmake --build build/native --target firmware_header   (from PlenarQ7.hex)
set(ORVIK_FIRMWARE_DIR ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(maintenance_core PRIVATE ${ORVIK_FIRMWARE_DIR})
if(TARGET firmware_header_tool)
  add_custom_target(firmware_header
    COMMAND firmware_header_tool ${ORVIK_FIRMWARE_DIR}/PlenarQ7.hex ${ORVIK_FIRMWARE_DIR}/
    COMMENT "FirmwareImage.h from PlenarQ7.hex"
    VERBATIM)
endif()
