/*
 * Checks readWholeFile against real files in a temporary folder: contents come back byte for byte
 * up to and including the limit, and refusals give an exact reason and leave the caller's string
 * alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "file_read.h"
#include "test_files.h"

namespace {

class FileReadTest : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTempFolder("zor3dof-file-read"); }
    void TearDown() override { removeFolder(folder); }
    std::string folder;
};

TEST_F(FileReadTest, ReadsEveryByteOfAFileUpToTheLimit) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t limit;
    };
    // The explicit length 8 keeps the bytes after the NUL, where a plain literal would stop. Each
    // limit equals the file's size, 200000 + 3 in the last case, so the boundary itself must be
    // accepted.
    const Case cases[] = {
        {"empty", "", 0},
        {"bytes of every kind", std::string("a\0b\r\n\xff\xc3\xa9", 8), 8},
        {"longer than one read", std::string(200000, 'x') + "end", 200003},
    };
    for (const Case& c : cases) {
        std::string path = folder + "/" + c.name;
        ASSERT_TRUE(writeFile(path, c.bytes));
        // Old contents must be replaced, which the empty file shows: appending would leave this
        // text.
        std::string contents = "left over";
        std::string reason;
        EXPECT_TRUE(readWholeFile(path, c.limit, contents, reason)) << c.name << ": " << reason;
        EXPECT_EQ(contents, c.bytes) << c.name;
    }
}

TEST_F(FileReadTest, RefusesWhatIsNotARegularFileOfAtMostTheLimitWithoutBlocking) {
    // 17 bytes is one more than the limit of 16, the smallest size to refuse.
    ASSERT_TRUE(writeFile(folder + "/big", std::string(17, 'x')));
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::size_t limit;
        std::string reason;
    };
    const Case cases[] = {
        {folder + "/big", 16, "larger than 16 bytes"},
        {folder + "/fifo", 16, "not a regular file"},  // no writer: opening it must not wait for one
        {folder, 16, "not a regular file"},
        {"/dev/zero", 16, "not a regular file"},
        {folder + "/missing", 16, "No such file or directory"},
    };
    for (const Case& c : cases) {
        // A refused read must not touch the output, not even to clear it.
        std::string contents = "kept";
        std::string reason;
        EXPECT_FALSE(readWholeFile(c.path, c.limit, contents, reason)) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
        EXPECT_EQ(contents, "kept") << c.path;
    }
    EXPECT_EQ(largerThanReason(16777216), "larger than 16777216 bytes");
}

}  // namespace
