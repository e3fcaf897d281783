# One warning set for every target of the project; CI turns it into errors.
add_library(orvik_warnings INTERFACE)
target_compile_options(orvik_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(ORVIK_WERROR)
  target_compile_options(orvik_warnings INTERFACE -Werror)
endif()
