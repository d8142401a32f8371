/* Whole qdkhost runs: peak resident size (the child's, from wait4) on one 4000 x 4000 frame, as
 * a multiple of the frame's heights, and the wall time of a scene build and of one heron frame
 * at 2000 x 2000. Each run is a fresh process; the runs of one figure are interleaved with the
 * others, and the median is shown.
 *
 *   bench_host_run [--host PATH] [--before PATH] [--modules DIR] [--repeat N]
 *
 * With --before, an earlier host runs each figure too, interleaved with this one, and both
 * columns are shown. */
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
struct Run
{
    const char* name;
    std::vector<std::string> args;
    double frameBytes;   /* the heights of one frame; 0 for a timing */
    double target;       /* the multiple or the milliseconds to stay under */
    std::vector<double> rssKiB = {};
    std::vector<double> ms = {};
    std::vector<double> beforeRssKiB = {};
    std::vector<double> beforeMs = {};
};

/* Runs the host with these arguments, its output thrown away; false if it did not exit 0. */
bool RunOnce(const std::string& host, const std::vector<std::string>& args, double& rssKiB, double& ms)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(host.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0)
    {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
        {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        execv(host.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rssKiB = static_cast<double>(usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
}

int main(int argc, char** argv)
{
    std::string host = QDK_HOST_EXE;
    std::string before;
    std::string modules = QDK_MODULE_DIR_PATH;
    int repeat = 5;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--host")) host = argv[i + 1];
        else if (!std::strcmp(argv[i], "--before")) before = argv[i + 1];
        else if (!std::strcmp(argv[i], "--modules")) modules = argv[i + 1];
        else if (!std::strcmp(argv[i], "--repeat")) repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    char userTemplate[] = "/tmp/bench_host_run.XXXXXX";
    const char* user = mkdtemp(userTemplate);
    if (!user)
    {
        std::perror("mkdtemp");
        return 1;
    }

    const std::vector<std::string> base = {"--modules", modules, "--user", user};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), base.begin(), base.end());
        return args;
    };
    const std::string big = "plane:width=400,length=400,tiltx=1";
    const std::string full = "-200,-200,-1000,400,400,2000,0";
    const double bigFrame = 4000.0 * 4000.0 * 2;
    const std::vector<std::string> heron = {"--tool", "SurfaceDimensionAdvanced", "--set", "UseRefRegion=true", "--set",
                                            "RefRegion=" + full, "--set", "UseMeasureRegion=true", "--set", "MeasureRegion=" + full};
    auto heronOn = [&](const std::string& scene, const std::string& frames, bool plane) {
        std::vector<std::string> args = heron;
        if (plane)
        {
            args.push_back("--set");
            args.push_back("ExtractionMethodRef=Plane");
        }
        for (const std::string& a : {std::string("--scene"), scene, std::string("--frames"), frames}) args.push_back(a);
        return with(args);
    };

    std::vector<Run> runs = {
        {"heron, 4000 x 4000, peak RSS / frame", heronOn(big, "1", false), bigFrame, 3},
        {"heron plane mode, 4000 x 4000, peak RSS / frame", heronOn(big, "1", true), bigFrame, 6},
        {"plover, 4000 x 4000, peak RSS / frame",
         with({"--tool", "SurfacePlaneAdvanced", "--set", "RectangleRegion0=" + full, "--scene", big, "--frames", "1"}), bigFrame, 3},
        {"egret, 4000 x 4000, peak RSS / frame", with({"--tool", "SpikeNoiseRemoval", "--scene", big, "--frames", "1"}), bigFrame, 5},
        {"qdkhost --frames 0, 2000 x 2000 scene, ms",
         with({"--tool", "SurfaceDimensionAdvanced", "--scene", "plane:width=200,length=200,tiltx=1", "--frames", "0"}), 0, 40},
        {"heron, one 2000 x 2000 frame end to end, ms", heronOn("plane:width=200,length=200,tiltx=1", "1", false), 0, 120},
    };

    for (int r = 0; r < repeat; ++r)
    {
        for (Run& run : runs)
        {
            double rss = 0;
            double ms = 0;
            if (!RunOnce(host, run.args, rss, ms))
            {
                std::fprintf(stderr, "bench_host_run: %s: the host failed\n", run.name);
                return 1;
            }
            run.rssKiB.push_back(rss);
            run.ms.push_back(ms);
            if (before.empty()) continue;
            if (!RunOnce(before, run.args, rss, ms))
            {
                std::fprintf(stderr, "bench_host_run: %s: the earlier host failed\n", run.name);
                return 1;
            }
            run.beforeRssKiB.push_back(rss);
            run.beforeMs.push_back(ms);
        }
    }

    auto value = [](const Run& run, const std::vector<double>& rssKiB, const std::vector<double>& ms) {
        return run.frameBytes > 0 ? Median(rssKiB) * 1024 / run.frameBytes : Median(ms);
    };
    std::printf("%-52s %10s %10s %10s %8s\n", "run (median)", "before", "now", "target", "rss MiB");
    for (const Run& run : runs)
    {
        const std::string was = before.empty() ? "-" : std::to_string(value(run, run.beforeRssKiB, run.beforeMs)).substr(0, 6);
        std::printf("%-52s %10s %10.2f %10.2f %8.1f\n", run.name, was.c_str(), value(run, run.rssKiB, run.ms), run.target,
                    Median(run.rssKiB) / 1024);
    }
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    return 0;
}
