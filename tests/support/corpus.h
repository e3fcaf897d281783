// The real CAM programs of the shared corpus, read where they lie (the
// folder is fixed at configure time by the cache variable ORVIK_CORPUS_DIR).
// A test that needs them uses ORVIK_CORPUS_PROGRAMS: in CI (the environment
// variable CI is "true") a missing corpus fails the test, elsewhere the test
// is skipped; both say where the corpus was looked for.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifndef ORVIK_CORPUS_DIR
#error "link the orvik_corpus target to get ORVIK_CORPUS_DIR"
#endif

inline std::filesystem::path CorpusFolder() { return std::filesystem::path(ORVIK_CORPUS_DIR); }

// The corpus' G-code programs (*.nc), sorted by name; empty when the folder
// is missing or holds none.
inline std::vector<std::filesystem::path> CorpusPrograms() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(CorpusFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".nc") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A missing corpus is an error in CI, where it must be present.
inline bool CorpusRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

inline std::string CorpusMissingMessage() {
  return "no G-code programs (*.nc) in the corpus folder " + CorpusFolder().string() +
         " (the repository's parent must hold shared/corpus, or configure with -DORVIK_CORPUS_DIR=<folder>)";
}

// In a GoogleTest body: declares `files` as the corpus programs, or ends the
// test - failed in CI, skipped elsewhere - when there are none.
#define ORVIK_CORPUS_PROGRAMS(files)                          \
  const std::vector<std::filesystem::path> files = CorpusPrograms(); \
  if (files.empty()) {                                        \
    if (CorpusRequired()) FAIL() << CorpusMissingMessage();   \
    GTEST_SKIP() << CorpusMissingMessage();                   \
  }
