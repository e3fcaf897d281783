# The card link benchmark: the exchange period against an in-process card
# simulator, allocations on the exchange thread, streaming throughput and
# the cost of an export call while the link runs. A program, not a test.
if(TARGET cardsim_lib AND TARGET cardlink_core)
  add_executable(link_bench ${CMAKE_CURRENT_LIST_DIR}/link_bench.cpp)
  target_link_libraries(link_bench PRIVATE cardlink_core cardsim_lib orvik_warnings)
endif()
