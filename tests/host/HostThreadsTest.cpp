/* The host's pool size: --threads and QDK_THREADS change how many workers run, never an output. */
#include <gtest/gtest.h>

#include <QdkHost.h>
#include <kApi/kThreadPool.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The exit code stays at -1 unless the shell that ran the host ended normally, so a comparison
// with 0, 1 or 2 cannot succeed for a run that gave no exit code.
struct HostResult
{
    int exit = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing capture looks the same as a
// run that printed nothing.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/* qdkhost with `args`, QDK_THREADS set to `threads` unless null, in a directory of this test. */
HostResult Host(const std::string& args, const char* threads = nullptr)
{
    // The test info is null outside a running test, so this helper may be called only from a test
    // body. Calls within one test share one directory, and each overwrites out and err, which is
    // why both are read back before returning.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(QDK_TEST_WORK_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
    fs::create_directories(dir);
    // Without a value the variable is removed, not left alone, so a QDK_THREADS inherited from the
    // surrounding shell cannot alter a run meant to use the default.
    std::string command = threads ? "QDK_THREADS='" + std::string(threads) + "' " : "env -u QDK_THREADS ";
    // The arguments go into the command unquoted, so the shell splits them into words; a caller
    // that needs an empty or odd value must add its own single quotes.
    command += "'" + std::string(QDK_HOST_EXE) + "' --user '" + (dir / "user").string() + "' --modules '" +
               QDK_MODULE_DIR_PATH + "' " + args + " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() +
               "' </dev/null";
    const int status = std::system(command.c_str());
    HostResult run;
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(dir / "out");
    run.err = Slurp(dir / "err");
    return run;
}
}

TEST(HostThreads, OutputsAreTheSameOnAnyPoolSize)
{
    const std::string runs[] = {
        "--tool SurfaceDimensionAdvanced --scene step:width=60,length=45,height=1.5 --frames 2",
        "--tool SurfacePlaneAdvanced --scene spikes:width=60,length=45,count=40,height=5 --set PercentileFilter=true --frames 1",
        "--tool SurfacePlanarTransform --scene plane:width=60,length=45,tiltx=1 --frames 1",
    };
    for (const std::string& args : runs)
    {
        SCOPED_TRACE(args);
        const HostResult plain = Host(args + " --threads 1");
        ASSERT_EQ(plain.exit, 0) << plain.err;
        // Without this check, two runs that both printed no frames would compare equal and the
        // test would prove nothing.
        ASSERT_NE(plain.out.find("frame 0 "), std::string::npos) << plain.out;
        for (const char* n : {"2", "3", "8", "64"})
        {
            const HostResult run = Host(args + " --threads " + n);
            EXPECT_EQ(run.exit, 0) << run.err;
            EXPECT_EQ(run.out, plain.out) << "--threads " << n;
        }
        // An empty stderr shows that the variable was accepted, and not reported and replaced by
        // the default.
        const HostResult fromEnvironment = Host(args, "3");
        EXPECT_EQ(fromEnvironment.exit, 0) << fromEnvironment.err;
        EXPECT_EQ(fromEnvironment.out, plain.out);
        EXPECT_EQ(fromEnvironment.err, "");

        // A bad QDK_THREADS is reported and the default used; the option overrides it.
        const HostResult badEnvironment = Host(args, "many");
        EXPECT_EQ(badEnvironment.exit, 0) << badEnvironment.err;
        EXPECT_EQ(badEnvironment.out, plain.out);
        EXPECT_NE(badEnvironment.err.find("QDK_THREADS must be a count from 1 to 1024, not \"many\""), std::string::npos)
            << badEnvironment.err;
        const HostResult overridden = Host(args + " --threads 2", "many");
        EXPECT_EQ(overridden.out, plain.out);
        EXPECT_EQ(overridden.err, "");
    }
}

TEST(HostThreads, BadCountsAreRefused)
{
    // 0 and 1025 lie just outside the range, 2.5 and 3x start with a valid digit, and the last
    // value is too large for 64 bits. The quotes around the value let the empty one reach the host
    // as an argument of its own.
    for (const char* n : {"0", "-1", "1025", "abc", "2.5", "3x", "", "99999999999999999999"})
    {
        SCOPED_TRACE(std::string("--threads '") + n + "'");
        const HostResult run = Host(std::string("--list --threads '") + n + "'");
        EXPECT_EQ(run.exit, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("--threads needs a count from 1 to 1024"), std::string::npos) << run.err;
    }
    const HostResult missing = Host("--list --threads");
    EXPECT_EQ(missing.exit, 2);
    EXPECT_NE(missing.err.find("--threads needs a value"), std::string::npos) << missing.err;
}

TEST(HostThreads, InProcessTheRunningPoolKeepsItsSize)
{
    // The library form shares the process's pool: the same size is fine, another is an error.
    const kSize count = kThreadPool_Count(kThreadPool_Default());
    const std::string user = (fs::path(QDK_TEST_WORK_DIR) / "HostThreads.InProcess" / "user").string();
    // Asking for the current size must succeed and one more must fail with exit 1, not the 2 of a
    // malformed count. The final check shows that the refused request left the pool unchanged.
    for (const kSize n : {count, count + 1})
    {
        std::ostringstream out, err;
        const int exit = QdkHost::RunCommandLine(
            {"--user", user, "--modules", QDK_MODULE_DIR_PATH, "--list", "--threads", std::to_string(n)}, out, err);
        if (n == count)
        {
            EXPECT_EQ(exit, 0) << err.str();
            EXPECT_NE(out.str().find("tool SurfaceDimensionAdvanced"), std::string::npos);
        }
        else
        {
            EXPECT_EQ(exit, 1);
            EXPECT_NE(err.str().find("the worker pool already runs with " + std::to_string(count) + " workers"),
                      std::string::npos)
                << err.str();
        }
    }
    EXPECT_EQ(kThreadPool_Count(kThreadPool_Default()), count);
}
