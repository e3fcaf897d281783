# G-code parse benchmark: GCODE_PARSER over generated files (and the corpus
# when present), printing lines/s, blocks/s and memory. Not a test.
add_executable(gcode_bench ${CMAKE_CURRENT_LIST_DIR}/gcode_bench.cpp)
target_link_libraries(gcode_bench PRIVATE cardlink_core orvik_corpus orvik_warnings)
if(WIN32)
  target_link_libraries(gcode_bench PRIVATE psapi)
endif()
