// Files written whole or not at all: the real name shows the old content or the new, never a
// part, and no temporary file stays behind, whether the write succeeds or fails. Temporaries
// are new files of our own, whatever was planted in the folder.
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "platform/interrupt_cleanup.hpp"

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

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(AtomicFile, ReplacesTheFileWholeAndLeavesNoTemporary) {
  test::TempDir dir;
  const fs::path target = dir / "config.json";
  write_file_atomically(target, "old");
  write_file_atomically(target, std::string(3 << 20, 'x'));  // larger than one write
  EXPECT_EQ(slurp(target), std::string(3 << 20, 'x'));
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{target});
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
  EXPECT_EQ(entries(dir.path()).size(), 2u);  // log.txt and busy: no temporary
  // A folder that does not exist: the temporary cannot even be made.
  EXPECT_THROW(write_file_atomically(dir / "missing" / "x.txt", "new"), std::system_error);
}

TEST(AtomicFile, ATemporaryIsNewBesideItsTargetAndGoneUnlessCommitted) {
  test::TempDir dir;
  const fs::path target = dir / "result.xlsx";
  std::set<fs::path> names;
  {
    TemporaryFile a(target), b(target);
    for (const TemporaryFile* f : {&a, &b}) {
      EXPECT_EQ(f->path().parent_path(), dir.path());
      EXPECT_TRUE(f->path().filename().string().starts_with("result.xlsx.tmp.")) << f->path();
      EXPECT_TRUE(fs::is_regular_file(f->path()));
      names.insert(f->path());
    }
    EXPECT_EQ(names.size(), 2u);  // two writers of one target never share a temporary
    a.write("workbook");
    a.commit();
  }
  EXPECT_EQ(slurp(target), "workbook");
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{target});  // b, never committed, is gone
}

// Links planted where the earlier fixed temporary names were ("config.json.tmp") are never
// written through: what they point at stays as it was.
TEST(AtomicFile, APlantedLinkIsNeverFollowed) {
  test::TempDir dir, elsewhere;
  const std::string outside = elsewhere.write("precious", "keep me");
  for (const char* name : {"config.json", "result.xlsx", "codedata_202501_01.pkl"}) {
    const fs::path target = dir / name;
    fs::create_symlink(outside, dir / (std::string(name) + ".tmp"));
    write_file_atomically(target, "new");
    EXPECT_EQ(slurp(target), "new") << name;
    EXPECT_EQ(slurp(outside), "keep me") << name;
  }
}

TEST(AtomicFile, ReplacingAFileKeepsItsPermissionBits) {
  test::TempDir dir;
  for (const mode_t mode : {0444, 0600, 0640, 0755}) {
    const fs::path target = dir / ("m" + std::to_string(mode));
    write_file_atomically(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    write_file_atomically(target, "new");
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
  }
  // A new file gets what any new file gets: 0666 less the umask.
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  write_file_atomically(dir / "fresh", "x");
  EXPECT_EQ(mode_of(dir / "fresh"), 0666 & ~umask_now);
}

// A child process makes temporaries and is stopped by each signal: they are removed, the
// message is written once, and the child ends by the signal, as it would have without us.
TEST(InterruptCleanup, AnInterruptRemovesTheLiveTemporariesAndEndsByItsSignal) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    test::TempDir dir;
    const fs::path err = dir / "stderr";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, STDERR_FILENO);
      remove_temporaries_on_interrupt("stopped\n");
      TemporaryFile a(dir / "result.xlsx");
      TemporaryFile b(dir / "log.txt");
      a.write("half a workbook");
      write_file_atomically(dir / "done.txt", "whole");  // committed before: stays
      ::raise(signal_number);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(slurp(err), "stopped\n");
    std::vector<fs::path> left = entries(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{dir / "done.txt", err})) << signal_number;
  }
}

TEST(InterruptCleanup, TemporariesAreRegisteredOnlyWhileTheyLive) {
  test::TempDir dir;
  const int before = registered_temporaries();
  {
    TemporaryFile a(dir / "x");
    EXPECT_EQ(registered_temporaries(), before + 1);
    a.commit();
    EXPECT_EQ(registered_temporaries(), before);
    TemporaryFile b(dir / "y");
    EXPECT_EQ(registered_temporaries(), before + 1);
  }
  EXPECT_EQ(registered_temporaries(), before);
}

}  // namespace
}  // namespace zn::platform
