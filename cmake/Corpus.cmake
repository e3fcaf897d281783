# The real CAM programs the tests and benchmarks read: a folder beside the
# repository (<repository>/../shared/corpus), never copied into it. One
# cache variable names it; a target that reads it links orvik_corpus and
# includes "corpus.h", which finds the programs and says what to do when
# they are missing (a failure in CI, a skip elsewhere).
set(ORVIK_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus" CACHE PATH
    "Folder of the real G-code programs the tests and benchmarks read")
cmake_path(ABSOLUTE_PATH ORVIK_CORPUS_DIR BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" NORMALIZE
           OUTPUT_VARIABLE _orvik_corpus)
string(REGEX REPLACE "/$" "" _orvik_corpus "${_orvik_corpus}")
if(WIN32 AND CMAKE_HOST_UNIX)
  # The Windows programs run under Wine, which shows the Linux root as Z:.
  set(_orvik_corpus "Z:${_orvik_corpus}")
endif()
add_library(orvik_corpus INTERFACE)
target_include_directories(orvik_corpus INTERFACE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(orvik_corpus INTERFACE ORVIK_CORPUS_DIR="${_orvik_corpus}")
