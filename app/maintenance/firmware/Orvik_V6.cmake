# The project file of the card firmware built into Orvik_V6: its folder is
# where FirmwareImage.h lives. The target regenerates the header from the
# card firmware HEX beside it; the header is kept in the source tree, so a
# build needs neither the tool nor the HEX file.
#
#   cmake --build build/native --target firmware_header
if(TARGET firmware_header_tool)
  add_custom_target(firmware_header
    COMMAND firmware_header_tool ${CMAKE_CURRENT_LIST_DIR}/PlenarQ7.hex ${CMAKE_CURRENT_LIST_DIR}/
    COMMENT "FirmwareImage.h from PlenarQ7.hex"
    VERBATIM)
endif()
