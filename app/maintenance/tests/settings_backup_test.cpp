#include "settings_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

TEST(SettingsBackup, DefaultNameAndSource) {
  EXPECT_EQ(SettingsBackupName(2026, 3, 7, 9, 5), L"ConfigQ7_yedek_20260307_0905.xml");
  EXPECT_EQ(SettingsBackupName(1999, 12, 31, 23, 59), L"ConfigQ7_yedek_19991231_2359.xml");
  EXPECT_EQ(SettingsBackupSource(L"C:\\Orvik\\Orvik_V6.exe"), L"C:\\Orvik\\ConfigQ7.xml");
  EXPECT_EQ(SettingsBackupSource(L"/opt/orvik/Orvik_V6.exe"), L"/opt/orvik/ConfigQ7.xml");
  EXPECT_EQ(SettingsBackupSource(L"Orvik_V6.exe"), L"ConfigQ7.xml");
}

TEST(SettingsBackup, CopiesBytesAndReplacesTheTarget) {
  const fs::path dir = fs::temp_directory_path() / ("orvik_backup_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const std::string bytes("<?xml?>\r\n\0binary\xff", 18);
  { std::ofstream(dir / "ConfigQ7.xml", std::ios::binary) << bytes; }
  { std::ofstream(dir / "old.xml", std::ios::binary) << "a much longer older backup text that must go"; }
  EXPECT_TRUE(CopySettingsBackup(dir / "ConfigQ7.xml", dir / "old.xml"));
  std::ifstream in(dir / "old.xml", std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), bytes);
  EXPECT_FALSE(CopySettingsBackup(dir / "missing.xml", dir / "b.xml"));
  EXPECT_FALSE(fs::exists(dir / "b.xml"));
  EXPECT_FALSE(CopySettingsBackup(dir / "ConfigQ7.xml", dir / "no_such_folder" / "b.xml"));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
