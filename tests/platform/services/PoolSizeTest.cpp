/* The default pool's size: the machine's cores, QDK_THREADS, or a setting made before the start;
 * each case in a process of its own, since the pool starts once. */
#include <kApi/kApiDef.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace
{
struct Probe
{
    std::string out;
    int exit = -1;
};

/* Runs the probe with QDK_THREADS set to `value` (unset when null), stderr joined to stdout. */
Probe RunProbe(const char* value, const std::string& args = "")
{
    std::string command = value ? "QDK_THREADS='" + std::string(value) + "' " : "env -u QDK_THREADS ";
    command += std::string("'") + QDK_POOL_PROBE + "' " + args + " 2>&1";
    Probe p;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return p;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) p.out += buffer;
    p.exit = pclose(pipe);
    return p;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string Cores()
{
    const unsigned n = std::thread::hardware_concurrency();
    return std::to_string(n == 0 ? 1 : (n > 1024 ? 1024 : n));
}
}

TEST(PoolSize, ComesFromTheSettingTheEnvironmentOrTheCores)
{
    const std::string other = "same " + std::to_string(kOK) + " other " + std::to_string(kERROR_STATE);
    struct Case { const char* env; std::string args; std::string count; bool warned; };
    const Case cases[] = {
        {nullptr, "", Cores(), false},
        {"", "", Cores(), false},
        {"1", "", "1", false},
        {"3", "", "3", false},
        {"64", "", "64", false},
        {"0", "", Cores(), true},
        {"-2", "", Cores(), true},
        {"abc", "", Cores(), true},
        {"3x", "", Cores(), true},
        {" 3", "", Cores(), true},
        {"1025", "", Cores(), true},
        {"99999999999999999999999", "", Cores(), true},
        {"3", "--set 5", "5", false},        // the setting wins over the environment
        {nullptr, "--set 2", "2", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("QDK_THREADS=") + (c.env ? c.env : "(unset)") + " " + c.args);
        const Probe p = RunProbe(c.env, c.args);
        EXPECT_EQ(p.exit, 0) << p.out;
        EXPECT_TRUE(Has(p.out, "count " + c.count + "\n")) << p.out;
        EXPECT_TRUE(Has(p.out, "run good\n")) << p.out;
        EXPECT_TRUE(Has(p.out, other)) << p.out;   // a later change of size is refused
        EXPECT_EQ(Has(p.out, "QDK_THREADS must be"), c.warned) << p.out;
        if (!c.args.empty()) { EXPECT_TRUE(Has(p.out, "set " + std::to_string(kOK) + "\n")) << p.out; }
    }
}
