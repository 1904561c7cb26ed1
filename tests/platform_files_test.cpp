/*
 * Checks how data files are found, opened, read and closed, and which DOS error code each failure
 * gives. The fixture makes a scratch directory the data directory for each test and restores the
 * default options afterwards. The tests put small files there, open them by bare name and follow
 * one handle through reads, seeks, closing and moving. A table of names that must not open shares
 * the same fixture.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/machine/options.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// A data directory of the test's own.
class DataDirectory : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = scratch_.path();
    set_data_directory(directory_);
  }
  void TearDown() override { options() = Options{}; }
  void make_file(const std::string& name, const std::string& contents) {
    // The stream is a temporary, closed at the end of the statement, so the contents are in the
    // file when this returns.
    std::ofstream(directory_ / name, std::ios::binary) << contents;
  }
  ScratchDir scratch_{"platform_files_test"};
  fs::path directory_;
};

TEST_F(DataDirectory, DataPathIsTheNameInTheDataDirectory) {
  EXPECT_EQ(data_path("demo.gdm"), directory_ / "demo.gdm");
}

TEST_F(DataDirectory, ReadOnlyFileIsPresentAndOpenedReadOnly) {
  make_file("tunna.pcx", "picture");
  // With no write permission on the file, an open that asks for more than reading would be refused
  // to an ordinary user.
  fs::permissions(directory_ / "tunna.pcx", fs::perms::owner_read | fs::perms::group_read);
  int error = -1;
  auto file = DataFile::open("tunna.pcx", error);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(error, 0);
  EXPECT_EQ(fcntl(file->handle(), F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(file->name(), "tunna.pcx");
}

struct OpenFailure {
  const char* label;
  std::string name;
  // These are DOS numbers: 2 file not found, 3 path not found, 5 access denied; further down, 6 is
  // an invalid handle.
  int dos_error;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.label; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface rather than TestWithParam.
class OpenFails : public DataDirectory, public testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFails, WithItsDosErrorCode) {
  // The files exist so that the codes mean something: "sub/inner" and "../present" would be found
  // if the name were simply joined to the directory, and "present\0/x" would be if it were cut at
  // its NUL.
  make_file("present", "x");
  fs::create_directory(directory_ / "sub");
  make_file("sub/inner", "x");
  // Not regular files: opening them for data would wait for a writer, or read a device.
  ASSERT_EQ(mkfifo((directory_ / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", directory_ / "device");
  // Starts at a value that no row expects, so the code compared below must have been set by open.
  int error = -1;
  EXPECT_FALSE(DataFile::open(GetParam().name, error).has_value());
  EXPECT_EQ(error, GetParam().dos_error);
}

// Names are bare: a directory part, "." or ".." is never found, even where the
// path it names exists.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFails,
    testing::Values(OpenFailure{"Missing", "missing.pcx", 2}, OpenFailure{"ADirectory", "sub", 5},
                    OpenFailure{"AFifo", "fifo", 5}, OpenFailure{"ADevice", "device", 5},
                    OpenFailure{"InASubdirectory", "sub/inner", 2}, OpenFailure{"UpAndBack", "../present", 2},
                    OpenFailure{"AnAbsolutePath", "/etc/passwd", 2}, OpenFailure{"Dot", ".", 2},
                    OpenFailure{"DotDot", "..", 2}, OpenFailure{"Empty", "", 2},
                    OpenFailure{"WithANulByte", std::string("present\0/x", 10), 2}),
    [](const testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.label); });

TEST_F(DataDirectory, DataDirectoryThatIsAFileGivesPathNotFound) {
  make_file("plain", "x");
  set_data_directory(directory_ / "plain");
  int error = -1;
  EXPECT_FALSE(DataFile::open("demo.gdm", error).has_value());
  EXPECT_EQ(error, 3);
}

TEST_F(DataDirectory, ReadsShortAtTheEndWithoutAnError) {
  make_file("ten", "0123456789");
  int error = -1;
  auto file = DataFile::open("ten", error);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size(), 10);
  std::vector<char> bytes(16, '-');
  EXPECT_EQ(file->read(bytes.data(), 4), 4u);
  EXPECT_FALSE(file->at_eof());
  // 16 bytes are asked for and 10 - 4 = 6 remain: a short count with error 0, and the end of file
  // is reported straight after it.
  EXPECT_EQ(file->read(bytes.data(), 16), 6u);
  EXPECT_EQ(file->error(), 0);
  EXPECT_EQ(std::string(bytes.data(), 6), "456789");
  EXPECT_TRUE(file->at_eof());
  EXPECT_EQ(file->read(bytes.data(), 16), 0u);
  EXPECT_EQ(file->error(), 0);
  // Seeking back clears the end-of-file state; from offset 7 three of the ten bytes are left.
  EXPECT_TRUE(file->seek(7));
  EXPECT_FALSE(file->at_eof());
  EXPECT_EQ(file->read(bytes.data(), 16), 3u);
  EXPECT_EQ(std::string(bytes.data(), 3), "789");
  EXPECT_EQ(file->close(), 0);
}

TEST_F(DataDirectory, ClosedFileReportsAnInvalidHandle) {
  make_file("one", "1");
  int error = -1;
  auto file = DataFile::open("one", error);
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->close(), 0);
  // A second close reports 6 and does no harm, and a read after it gives 0 bytes with the same
  // code.
  EXPECT_EQ(file->close(), 6);
  char byte = 0;
  EXPECT_EQ(file->read(&byte, 1), 0u);
  EXPECT_EQ(file->error(), 6);
}

TEST_F(DataDirectory, MovedFileKeepsItsHandle) {
  make_file("one", "1");
  int error = -1;
  auto opened = DataFile::open("one", error);
  ASSERT_TRUE(opened.has_value());
  DataFile moved = std::move(*opened);
  // Destroying the object moved from must not close the handle, which now belongs to moved.
  opened.reset();
  char byte = 0;
  EXPECT_EQ(moved.read(&byte, 1), 1u);
  EXPECT_EQ(byte, '1');
}

TEST(DefaultDataDirectory, IsDataBesideTheBinary) {
  options() = Options{};
  // On Linux /proc/self/exe links to the running binary, so the expected path does not depend on
  // the working directory.
  EXPECT_EQ(data_path("x"), fs::read_symlink("/proc/self/exe").parent_path() / "data" / "x");
}

}  // namespace
