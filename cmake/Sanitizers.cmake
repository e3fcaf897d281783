# Sanitizers apply to the whole native build so that a test and the code it
# calls are instrumented alike.
if(ORVIK_SANITIZE AND NOT WIN32)
  string(REPLACE ";" "," _orvik_san "${ORVIK_SANITIZE}")
  add_compile_options(-fsanitize=${_orvik_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_orvik_san})
endif()
