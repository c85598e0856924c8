/*
 * Makes the flush inside an atomic file write fail on request, then checks that the error reaches
 * the caller and that no descriptor, stray file or changed byte stays behind.
 */
#include "platform/FileUtil.h"

#include "support/TestEnvironment.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace orvane;

// A disk that fails to flush cannot be had here: this test program's fsync fails
// on request and otherwise flushes as usual.
namespace {
std::atomic<bool> failFlush{false};
}

extern "C" int fsync(int fd)
{
    if (failFlush) {
        errno = EIO;
        return -1;
    }
    // Goes to the kernel directly, since calling fsync by name would come back to this function.
    return int(syscall(SYS_fsync, fd));
}

namespace {

std::size_t openDescriptors() { return FileUtil::listDirectory("/proc/self/fd").size(); }

} // namespace

TEST(FileUtil, AFailedFlushClosesItsFileAndKeepsTheOldBytes)
{
    const std::string dir = test::makeTempDir("atomic");
    const std::string path = dir + "/file";
    ASSERT_TRUE(FileUtil::writeFileAtomically(path, "old"));
    // Listing the directory may itself open a descriptor, but both counts include it alike, so it
    // cancels out.
    const std::size_t before = openDescriptors();
    failFlush = true;
    for (int i = 0; i < 20; ++i) {
        Error error;
        EXPECT_FALSE(FileUtil::writeFileAtomically(path, "new", &error));
        EXPECT_EQ(error.code, EIO);
    }
    failFlush = false;
    EXPECT_EQ(openDescriptors(), before) << "a descriptor leaked on every failed flush";
    std::string bytes;
    ASSERT_TRUE(FileUtil::readFile(path, bytes));
    EXPECT_EQ(bytes, "old");
    // A temporary file left by any of the 20 failed writes would show up here.
    EXPECT_EQ(FileUtil::listDirectory(dir), std::vector<std::string>{"file"});
}
