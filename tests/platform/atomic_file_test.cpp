// Files written whole or not at all: the real name shows the old content or the new, never a
// part, and no temporary file stays behind, whether the write succeeds or fails.
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "fixtures/temp_dir.hpp"

namespace zn::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> entries(const fs::path& dir) {
  return {fs::directory_iterator(dir), fs::directory_iterator()};
}

TEST(AtomicFile, ReplacesTheFileWholeAndLeavesNoTemporary) {
  test::TempDir dir;
  const fs::path target = dir / "config.json";
  write_file_atomically(target, "old");
  write_file_atomically(target, std::string(3 << 20, 'x'));  // larger than one write
  EXPECT_EQ(slurp(target), std::string(3 << 20, 'x'));
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{target});
  EXPECT_EQ(temporary_path(target), dir / "config.json.tmp");
}

TEST(AtomicFile, AFailureNamesTheTargetAndLeavesTheOldFileAndNoTemporary) {
  test::TempDir dir;
  const fs::path target = dir / "log.txt";
  write_file_atomically(target, "old");
  // A folder in the way of the rename: the write succeeds, the rename fails.
  fs::create_directory(dir / "busy");
  fs::create_directory(dir / "busy" / "inner");
  try {
    write_file_atomically(dir / "busy", "new");
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write " + (dir / "busy").string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(slurp(target), "old");
  EXPECT_FALSE(fs::exists(dir / "busy.tmp"));
  // A folder that does not exist: the temporary cannot even be made.
  EXPECT_THROW(write_file_atomically(dir / "missing" / "x.txt", "new"), std::system_error);
}

TEST(AtomicFile, RenameIntoPlaceMovesAWrittenTemporaryOrRemovesIt) {
  test::TempDir dir;
  const fs::path target = dir / "result.xlsx";
  dir.write("result.xlsx.tmp", "workbook");
  rename_into_place(temporary_path(target), target);
  EXPECT_EQ(slurp(target), "workbook");
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{target});

  EXPECT_THROW(rename_into_place(dir / "gone.tmp", dir / "gone"), std::system_error);
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

}  // namespace
}  // namespace zn::platform
