// The Windows viewer under wine, built for the bitness this binary is
// compiled for (WINDOWS_BUILD_DIR): offsets past 4 GiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "console_session.h"

namespace {

TEST(WineViewerTest, ASessionPastFourGibibytesIsListed) {
    char pattern[] = "/tmp/zor3dof-view-wine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    const std::string trace = directory + "/trace.txt";
    const std::string header = "#ZOR3DOF-TRACE 1 source=simulator started=2026-12-18T16:40:00.000000000Z\n";
    // A session, a hole of zero bytes that reads as one overlong line, and a
    // second session beyond every 32-bit offset.
    FILE* file = std::fopen(trace.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(header.c_str(), file);
    ASSERT_EQ(fseeko(file, (off_t{1} << 32) + 100, SEEK_SET), 0);
    std::fputs(("\n" + header + "0.000000000 start_ZOR3DOF2(\"SIM\",\"3\",\"t\") -> 1\n"
                "7.250000000 close_ZOR3DOF()\n").c_str(), file);
    std::fclose(file);
    std::string command = std::string("WINEPREFIX=") + WINE_PREFIX + " WINEDEBUG=-all " + WINE_PROGRAM + " " +
                          shellQuoted(WINDOWS_BUILD_DIR "/zor3dof-view.exe") + " --list " + shellQuoted("Z:" + trace) +
                          " 2>&1 </dev/null";
    FILE* viewer = popen(command.c_str(), "r");
    ASSERT_NE(viewer, nullptr);
    std::string output;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, viewer)) > 0;) output.append(chunk, got);
    int status = pclose(viewer);
    std::remove(trace.c_str());
    rmdir(directory.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << output;
    EXPECT_NE(output.find("longer than the 4 MiB line limit, skipped"), std::string::npos) << output;
    EXPECT_NE(output.find("\n2        2026-12-18T16:40:00.000000000Z  simulator  3                  2        7.250 s"),
              std::string::npos)
        << output;
}

}  // namespace
