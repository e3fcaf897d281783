# What a machine builder copies: one folder with the three deliverables,
# the pictures the program loads by relative path from its working
# directory (LOGO.png, image/*.png) and a commented Installation.xml, and
# nothing else - the test programs, benchmarks and stand-in libraries that
# share the build's bin folder stay out. `cmake --install` writes the
# folder, CPack zips it (package presets). The same pictures are copied
# into the bin folder, so the program runs from there as it runs installed.
set(_orvik_logo ${PROJECT_SOURCE_DIR}/app/shell/LOGO.png)
file(GLOB _orvik_pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/image/*.png)

set(_orvik_bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(_orvik_copies ${_orvik_bin}/LOGO.png)
set(_orvik_copy_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_orvik_logo} ${_orvik_bin}/LOGO.png)
foreach(_picture ${_orvik_pictures})
  get_filename_component(_name ${_picture} NAME)
  list(APPEND _orvik_copies ${_orvik_bin}/image/${_name})
  list(APPEND _orvik_copy_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_picture} ${_orvik_bin}/image/${_name})
endforeach()
add_custom_command(OUTPUT ${_orvik_copies}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_orvik_bin}/image
  ${_orvik_copy_commands}
  DEPENDS ${_orvik_logo} ${_orvik_pictures}
  COMMENT "Pictures beside Orvik_V6.exe")
add_custom_target(orvik_pictures ALL DEPENDS ${_orvik_copies})
if(TARGET orvik_v6)
  add_dependencies(orvik_v6 orvik_pictures)
endif()

set(_orvik_deliverables)
foreach(_target orvik_v6 plenar_q7 vistral)
  if(TARGET ${_target})
    list(APPEND _orvik_deliverables $<TARGET_FILE:${_target}>)
  endif()
endforeach()
install(PROGRAMS ${_orvik_deliverables} DESTINATION .)
install(FILES ${_orvik_logo} ${PROJECT_SOURCE_DIR}/app/shell/Installation.xml DESTINATION .)
install(FILES ${_orvik_pictures} DESTINATION image)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Orvik_V6)
set(CPACK_PACKAGE_VENDOR Orvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The card address is built into the program: the file name says which.
set(CPACK_PACKAGE_FILE_NAME "Orvik_V6-${PROJECT_VERSION}-card-${CardIpText}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

# The folder and the ZIP hold exactly what ships, and every picture the
# program's sources name is in them.
add_test(NAME install_folder_holds_what_ships
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DCPACK_COMMAND=${CMAKE_CPACK_COMMAND} -DWORK_DIR=${CMAKE_BINARY_DIR}/install-check
          -P ${PROJECT_SOURCE_DIR}/cmake/check_install_folder.cmake)
set_tests_properties(install_folder_holds_what_ships PROPERTIES LABELS install TIMEOUT 300)
