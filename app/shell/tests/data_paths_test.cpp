/*
 * Checks that the data paths are fixed when InitDataPaths runs and do not follow later changes of
 * the current folder. The test initialises with relative folders, moves elsewhere, and then
 * compares the paths with the first folder.
 */
#include "data_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

TEST(DataPaths, PathsStayWhereTheyWereWhenTheCurrentFolderChanges) {
  const fs::path start = fs::current_path();
  // The random tag keeps parallel or repeated runs out of each other's folders.
  const std::string tag = std::to_string(std::random_device{}());
  const fs::path work = fs::temp_directory_path() / ("orvik_paths_work_" + tag);
  const fs::path other = fs::temp_directory_path() / ("orvik_paths_other_" + tag);
  fs::create_directories(work);
  fs::create_directories(other);
  fs::current_path(work);
  InitDataPaths(".", fs::path("bin"));
  fs::current_path(other);  // as a file dialog may do

  EXPECT_TRUE(DataPathsInitialised());
  EXPECT_TRUE(ConfigFilePath().is_absolute());
  // Both sides are made canonical because the temp folder may be reached through a link or a short
  // name.
  EXPECT_EQ(fs::weakly_canonical(ConfigFilePath().parent_path()), fs::weakly_canonical(work));
  EXPECT_EQ(ConfigFilePath().filename(), "ConfigQ7.xml");
  EXPECT_EQ(RecentFilesPath().filename(), "RecentFiles.xml");
  EXPECT_EQ(ToolChangePath().filename(), "ToolChange.xml");
  EXPECT_EQ(LogoImagePath().filename(), "LOGO.png");
  EXPECT_EQ(HandwheelImagePath().parent_path().filename(), "image");
  EXPECT_EQ(fs::weakly_canonical(InstallationFilePath().parent_path()), fs::weakly_canonical(work / "bin"));

  InitDataPaths(work, {});
  EXPECT_EQ(ProgramFolder(), DataFolder()) << "no program folder given: the working folder";
  // The process must leave the folder first, as Windows does not remove a current folder.
  fs::current_path(start);
  fs::remove_all(work);
  fs::remove_all(other);
}
