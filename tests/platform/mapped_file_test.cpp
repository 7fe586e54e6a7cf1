// A mapped file shows exactly the file's bytes; anything that is not a readable, non-empty
// regular file is refused rather than mapped.
#include "platform/mapped_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures/temp_dir.hpp"

namespace zn::platform {
namespace {

TEST(MappedFile, ShowsTheBytesOfARegularFileAndRefusesEverythingElse) {
  test::TempDir dir;
  const std::string bytes("a\0b\xff", 4);
  const MappedFile file(dir.write("cache.pkl", bytes));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.bytes(), bytes);
  EXPECT_EQ(file.size(), 4u);

  EXPECT_FALSE(MappedFile(dir.write("empty.pkl", "")).ok());
  EXPECT_FALSE(MappedFile(dir / "missing.pkl").ok());
  EXPECT_FALSE(MappedFile(dir.path()).ok());
  // A pipe in the cache's place is refused at once, not waited on for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe.pkl").c_str(), 0600), 0);
  EXPECT_FALSE(MappedFile(dir / "pipe.pkl").ok());
}

}  // namespace
}  // namespace zn::platform
