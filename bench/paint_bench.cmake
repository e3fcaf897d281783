# Paint benchmark (Windows only, run under Wine): the main panel painted
# with tiger.nc and a generated program of a million blocks in several
# views, and the loads of both. A program, not a test; it must sit in the
# build's bin folder beside the card library it binds.
if(WIN32 AND TARGET orvik_ui)
  add_executable(paint_bench ${CMAKE_CURRENT_LIST_DIR}/paint_bench.cpp)
  target_link_libraries(paint_bench PRIVATE orvik_ui orvik_corpus orvik_warnings)
  add_dependencies(paint_bench plenar_q7)
endif()
