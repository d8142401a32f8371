/* The real qdkhost, run as a child process, for every tool type on degenerate frames and on
 * extreme values of every parameter, region, point set, anchor and grid: each run ends with a
 * result (exit 0) or a refusal (a non-zero exit with a message), never a signal, a hang, a
 * sanitizer report, or a measurement that is not finite yet sent as valid. */
#include <gtest/gtest.h>

#include <lodepng.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// At most this many children run at once; a slot is refilled as soon as its child has been
// collected.
constexpr int kParallel = 4;
// The limit applies to each child from its own start, not to a whole sweep.
constexpr auto kTimeout = std::chrono::seconds(20);
// A bound on the runs of one test, so that a sanitizer build stays bounded too.
constexpr std::size_t kMaxRuns = 3000;

// The constructor takes the argument list and the frame expectation without defaults, so each call
// has to state whether silence with exit 0 is acceptable.
struct HostCall
{
    HostCall(std::vector<std::string> a, bool frames, std::string p = "")
        : args(std::move(a)), expectsFrames(frames), program(std::move(p))
    {
    }
    std::vector<std::string> args;  // after the host's module and directory options
    bool expectsFrames = true;      // a frame is given: exit 0 must print something
    std::string program;            // empty for the host; else run as given, without the host's options
};

// A run killed at the timeout keeps the defaults of exited, code and signal, so timedOut has to be
// looked at before any of them.
struct Outcome
{
    bool exited = false;
    int code = -1;
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
    std::vector<std::string> strays;  // what the run left in its directory outside the user directory
};

// A file that cannot be opened gives an empty string, which later counts as no output or no
// message.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives the arguments for a failure message, without the module and user directory options. The
// quotes are for reading only: a quote inside an argument is not escaped, and the text starts with
// qdkhost even when another program was run.
std::string Describe(const HostCall& run)
{
    std::string text = "qdkhost";
    for (const std::string& a : run.args) text += " '" + a + "'";
    return text;
}

// Every start of the host, --list and --describe probes included.
std::size_t gHostRuns = 0;

class HostRunCount : public ::testing::Environment
{
public:
    void TearDown() override { std::cout << "host runs in all: " << gHostRuns << std::endl; }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. Registering it
// from a static initializer puts it in place before the tests run, and its TearDown prints the
// total after the last of them.
const auto* const kHostRunCount = ::testing::AddGlobalTestEnvironment(new HostRunCount);

// Children end in any order, so each carries the index of its call, which tells RunAll where its
// outcome belongs.
struct Child
{
    pid_t pid = -1;
    std::size_t index = 0;
    fs::path dir;
    std::chrono::steady_clock::time_point start;
};

/* Starts the host in a fresh directory of its own (its cwd, holding its user directory and its
 * platform files), stdout and stderr to files there. */
Child Start(const HostCall& run, std::size_t index)
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qdk-hostsweep-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    Child child;
    child.index = index;
    child.dir = made;
    fs::create_directory(child.dir / "user");

    std::vector<std::string> args = {QDK_HOST_EXE, "--modules", QDK_MODULE_DIR_PATH, "--user", (child.dir / "user").string()};
    // Another program replaces the host together with its standard options; the call's own
    // arguments are appended in both cases.
    if (!run.program.empty()) args = {run.program};
    args.insert(args.end(), run.args.begin(), run.args.end());
    // The pointers refer to the strings inside args, so args must not change after this point.
    // Everything that allocates is done before the fork, which leaves only plain system calls for
    // the child.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (child.dir / "out.txt").string();
    const std::string err = (child.dir / "err.txt").string();
    const std::string cwd = child.dir.string();

    // Counted in the parent, since an increment in the child would change only the child's copy of
    // the counter.
    if (run.program.empty()) ++gHostRuns;
    child.start = std::chrono::steady_clock::now();
    child.pid = fork();
    if (child.pid == 0)
    {
        // The child must leave through execv or _exit. Returning would run a second copy of the
        // tests, and exit would flush output buffers inherited from the parent. Code 126 means the
        // setup failed and 127 that the program could not be executed; Problem reports both as a
        // failed start.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0 || chdir(cwd.c_str()) != 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(in, 0) < 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child.pid < 0) throw std::runtime_error("fork failed");
    return child;
}

/* Every run, a few at a time, each killed when it outlives the timeout. */
std::vector<Outcome> RunAll(const std::vector<HostCall>& runs, std::chrono::milliseconds timeout = kTimeout)
{
    // One slot per call, filled by index, so the outcomes come back in the order of the calls
    // whatever order the children end in.
    std::vector<Outcome> outcomes(runs.size());
    std::vector<Child> active;
    std::size_t next = 0;
    while (next < runs.size() || !active.empty())
    {
        while (next < runs.size() && active.size() < static_cast<std::size_t>(kParallel))
        {
            active.push_back(Start(runs[next], next));
            ++next;
        }
        bool reaped = false;
        for (std::size_t i = 0; i < active.size();)
        {
            // Both references are used only until the erase below. The erase moves the next child
            // into slot i, which is why i advances only for a child that is still running.
            Child& c = active[i];
            Outcome& o = outcomes[c.index];
            int status = 0;
            // With WNOHANG a result of 0 means the child is still running. A child that ended by
            // itself before this poll is judged by its status, even if it took longer than the
            // limit.
            const pid_t done = waitpid(c.pid, &status, WNOHANG);
            if (done == 0 && std::chrono::steady_clock::now() - c.start > timeout)
            {
                kill(c.pid, SIGKILL);
                // The second wait blocks, but SIGKILL cannot be caught, so it ends soon. It
                // collects the child, which would otherwise remain as a zombie.
                waitpid(c.pid, &status, 0);
                o.timedOut = true;
            }
            else if (done == 0)
            {
                ++i;
                continue;
            }
            // After a kill the status would show signal 9; leaving it out keeps a hang from being
            // reported as a crash.
            if (!o.timedOut)
            {
                o.exited = WIFEXITED(status);
                o.code = o.exited ? WEXITSTATUS(status) : -1;
                o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            // The captures and the directory listing have to be taken before the directory is
            // removed below.
            o.out = ReadFile(c.dir / "out.txt");
            o.err = ReadFile(c.dir / "err.txt");
            std::error_code listed;
            // Only the top level is listed, so whatever a run writes inside its user or
            // platform-files directory is accepted. The error_code overloads keep a failed listing
            // or removal from throwing in the middle of a sweep.
            for (const fs::directory_entry& entry : fs::directory_iterator(c.dir, listed))
            {
                const std::string name = entry.path().filename().string();
                if (name != "out.txt" && name != "err.txt" && name != "user" && name != "platform-files") o.strays.push_back(name);
            }
            std::error_code ignored;
            fs::remove_all(c.dir, ignored);
            active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
            reaped = true;
        }
        // The pause comes only after a pass in which no child ended; otherwise the loop goes
        // straight back to fill the free slots.
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return outcomes;
}

// Empty text counts as blank, so a message made of line breaks alone is treated like no message.
bool Blank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

/* Empty when the run ended well, else what went wrong. */
std::string Problem(const HostCall& run, const Outcome& o)
{
    // The order of the checks matters. A timeout leaves the other fields at their defaults, and a
    // signal also leaves exited false, so each must be tested before the more general case that
    // would hide it.
    if (o.timedOut) return "hang (killed after the timeout)";
    if (o.signal != 0) return "crash (signal " + std::to_string(o.signal) + ")";
    if (!o.exited) return "ended without an exit code";
    // Reports are looked for before the exit code is judged. A report on stderr with exit 1 would
    // otherwise pass as a refusal with a message, and one with exit 0 as a result.
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"})
    {
        if (o.err.find(report) != std::string::npos) return std::string("sanitizer report (") + report + ")";
    }
    if (o.code == 126 || o.code == 127) return "the host could not be started";
    if (!o.strays.empty()) return "wrote outside the user directory: " + o.strays.front();
    // Any other non-zero exit is a proper refusal as long as stderr says something, so this
    // returns an empty problem.
    if (o.code != 0) return Blank(o.err) ? "non-zero exit " + std::to_string(o.code) + " without a message" : "";
    // A message on stderr is enough to excuse an exit 0 without frames; complete silence is a
    // fault when the call expected frames.
    if (run.expectsFrames && o.out.find("frame ") == std::string::npos && Blank(o.err))
    {
        return "exit 0 with no output and no message";
    }
    // "frame <n> measurement <i> <name> <value> <decision>": a valid decision needs a finite value.
    std::istringstream lines(o.out);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string frame, n, kind, index, name, value, decision;
        // Lines with fewer than seven words or of another kind are skipped. For \"frame 0
        // measurement 0 X nan 0\" the value is nan and the decision 0, so the line is a fault;
        // with decision 2 the same value is accepted.
        if (!(words >> frame >> n >> kind >> index >> name >> value >> decision) || frame != "frame" || kind != "measurement") continue;
        const double number = std::strtod(value.c_str(), nullptr);
        // The largest double stands for "no value" and is never a valid measurement.
        if (decision == "0" && (!std::isfinite(number) || std::fabs(number) == DBL_MAX))
        {
            return "measurement sent as valid with value " + value + ": " + line;
        }
    }
    return "";
}

/* Runs everything and fails once per faulty run, with the command line and the host's words. */
std::size_t Sweep(const std::vector<HostCall>& runs, const std::string& what)
{
    // An expectation does not stop the test: a sweep that is too large is marked as failed but
    // still runs in full.
    EXPECT_LE(runs.size(), kMaxRuns) << what << ": too many runs for a bounded sweep";
    const std::vector<Outcome> outcomes = RunAll(runs);
    std::size_t results = 0;
    std::size_t refusals = 0;
    std::size_t faults = 0;
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        const std::string problem = Problem(runs[i], outcomes[i]);
        // Setting the variable to any value, even an empty one, prints each run, with its captured
        // text cut to 200 characters.
        if (std::getenv("QDK_HOSTSWEEP_VERBOSE"))
        {
            std::cout << "run " << i << " exit " << outcomes[i].code << " signal " << outcomes[i].signal << " " << Describe(runs[i])
                      << "\n  err: " << outcomes[i].err.substr(0, 200) << "\n  out: " << outcomes[i].out.substr(0, 200) << "\n";
        }
        if (problem.empty())
        {
            (outcomes[i].code == 0 ? results : refusals) += 1;
            continue;
        }
        ++faults;
        // The failure is not fatal, so one sweep lists all its faulty runs together instead of
        // stopping at the first.
        ADD_FAILURE() << what << ": " << problem << "\n  " << Describe(runs[i]) << "\n  stderr: " << outcomes[i].err.substr(0, 600)
                      << "\n  stdout: " << outcomes[i].out.substr(0, 300);
    }
    std::cout << what << ": " << runs.size() << " host runs, " << results << " results, " << refusals << " refusals, " << faults
              << " faults" << std::endl;
    return runs.size();
}

// Takes the second word of each line that starts with the word tool. The minimum of eight guards
// the sweeps built from this list: with an empty list they would run nothing and pass.
std::vector<std::string> Tools()
{
    const std::vector<Outcome> list = RunAll({HostCall{{"--list"}, false}});
    EXPECT_EQ(list[0].code, 0) << list[0].err;
    std::vector<std::string> tools;
    std::istringstream lines(list[0].out);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string kind, name;
        if (words >> kind >> name && kind == "tool") tools.push_back(name);
    }
    EXPECT_GE(tools.size(), 8u) << list[0].out;
    return tools;
}

// One parameter line of a --describe answer. The used flag holds for the settings given with that
// call, so the same key can be unused in one description and used in another.
struct Param
{
    std::string key;
    std::string type;
    std::string label;
    bool used = false;
    std::vector<std::string> options;  // the option values of a choice
    // Filled with the minimum first, but either may be missing, so a single entry does not tell
    // which of the two it is.
    std::vector<double> limits;        // its declared min and max, when it has them
};

// Reads the key as the second word of a line and the type as the fourth, then finds the other
// fields by their names. Fields that are absent leave the defaults in place, and lines that do not
// start with \"parameter \" are ignored.
std::vector<Param> ParseDescription(const std::string& text)
{
    std::vector<Param> params;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.rfind("parameter ", 0) != 0) continue;
        std::istringstream words(line);
        std::string word;
        Param p;
        words >> word >> p.key >> word >> p.type;
        // The label may contain spaces, so it is cut out between its quotes; 8 is the length of
        // the searched text, including its opening quote.
        const auto labelStart = line.find(" label \"");
        const auto labelEnd = labelStart == std::string::npos ? labelStart : line.find('"', labelStart + 8);
        if (labelEnd != std::string::npos) p.label = line.substr(labelStart + 8, labelEnd - labelStart - 8);
        // The search starts after the label, so a label that happens to contain the word used is
        // not taken for the field.
        const auto used = line.find(" used ", labelEnd == std::string::npos ? 0 : labelEnd);
        p.used = used != std::string::npos && line.compare(used + 6, 1, "1") == 0;
        for (const char* limit : {" min ", " max "})
        {
            // The last occurrence is taken and must lie after the label, so a label mentioning min
            // or max adds no limit. Without a complete label labelEnd is npos, and no limit is
            // read at all. Both search texts are 5 characters long, hence the common offset.
            const auto at = line.rfind(limit);
            if (at != std::string::npos && at > labelEnd) p.limits.push_back(std::strtod(line.c_str() + at + 5, nullptr));
        }
        const auto options = line.find(" options ", used == std::string::npos ? 0 : used);
        if (options != std::string::npos)
        {
            std::string rest = line.substr(options + 9);
            std::size_t at = 0;
            // For 0=\"Low\"|1=\"High\" the first = is at 1, giving option 0; the closing quote is
            // at 6 and the bar at 7, so the next option starts at 8. Going from quote to quote
            // keeps a bar or = inside an option's label from splitting it. The value is stored
            // before the check for a bar, so the last option is kept too.
            while (at < rest.size())
            {
                const auto eq = rest.find('=', at);
                if (eq == std::string::npos) break;
                p.options.push_back(rest.substr(at, eq - at));
                const auto close = rest.find('"', rest.find('"', eq) + 1);
                if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != '|') break;
                at = close + 2;
            }
        }
        params.push_back(p);
    }
    return params;
}

// Appends the settings in the order given, so those that put a parameter to use stay ahead of the
// value being tried on it.
void Sets(const std::vector<std::string>& settings, std::vector<std::string>& args)
{
    for (const std::string& s : settings)
    {
        args.push_back("--set");
        args.push_back(s);
    }
}

/* A small frame with a hole in it, inside the default regions of every tool. */
const std::string kFrame = "hole:width=12,length=10,radius=3,depth=1";

// A key that is absent from enablers was not found in use under any settings tried, while a key
// with an empty list is in use by default. Callers rely on this difference.
struct ToolModel
{
    std::string name;
    std::vector<Param> params;
    // The settings that make each parameter take part, found through --describe.
    std::map<std::string, std::vector<std::string>> enablers;
};

/* Which settings put each parameter to use: the defaults, then every value of every choice and
 * flag in use, then every value of the choices and flags those bring in (two levels). */
ToolModel Model(const std::string& tool)
{
    ToolModel model;
    model.name = tool;
    const std::vector<Outcome> d = RunAll({HostCall{{"--tool", tool, "--describe"}, false}});
    EXPECT_EQ(d[0].code, 0) << d[0].err;
    model.params = ParseDescription(d[0].out);
    for (const Param& p : model.params)
    {
        if (p.used) model.enablers[p.key] = {};
    }
    // The search starts from a single base without settings, which stands for the defaults.
    // Suppose Mode is in use by default and Mode=1 brings in Flag: Flag gets the enabler Mode=1,
    // and the second level tries Mode=1 with Flag=true and with Flag=false. What Flag=true brings
    // in then gets both settings as its enablers.
    std::vector<std::vector<std::string>> frontier = {{}};
    for (int level = 0; level < 2; ++level)
    {
        std::vector<HostCall> probes;
        std::vector<std::vector<std::string>> tried;
        // Candidates: choices and flags in use under each base of the frontier.
        for (const std::vector<std::string>& base : frontier)
        {
            for (const Param& p : model.params)
            {
                auto e = model.enablers.find(p.key);
                // A parameter is varied only from the very base that put it to use. This keeps the
                // second level from trying the default choices again on top of each new base.
                if (e == model.enablers.end() || e->second != base) continue;
                // A parameter that is neither a choice nor a flag has no values here and adds no
                // probe.
                std::vector<std::string> values = p.options;
                if (p.type == "bool") values = {"true", "false"};
                for (const std::string& v : values)
                {
                    std::vector<std::string> settings = base;
                    settings.push_back(p.key + "=" + v);
                    HostCall run{{"--tool", tool, "--describe"}, false};
                    Sets(settings, run.args);
                    probes.push_back(run);
                    tried.push_back(settings);
                }
            }
        }
        // The outcomes line up with tried by index, so both lists must grow together in the loop
        // above.
        const std::vector<Outcome> outcomes = RunAll(probes);
        std::vector<std::vector<std::string>> nextFrontier;
        for (std::size_t i = 0; i < probes.size(); ++i)
        {
            // Settings the host refuses cannot serve as enablers, and they are not followed
            // further.
            if (outcomes[i].code != 0) continue;
            bool brought = false;
            for (const Param& p : ParseDescription(outcomes[i].out))
            {
                // The first settings found for a parameter are kept. Level one comes before level
                // two, so a shorter list is preferred to a longer one.
                if (p.used && !model.enablers.count(p.key))
                {
                    model.enablers[p.key] = tried[i];
                    brought = true;
                }
            }
            // Only settings that brought in something new become bases of the next level, which
            // limits the number of probes.
            if (brought) nextFrontier.push_back(tried[i]);
        }
        frontier = nextFrontier;
    }
    return model;
}

/* Parameters that differ only by an index in key and label (region 1 of 16, sensor 0 of 4) are
 * sampled: the first and the last of each such family. */
std::vector<Param> Sampled(const std::vector<Param>& params)
{
    // Removes the digits wherever they stand, so Region1 and Region16 both become Region.
    auto strip = [](const std::string& s) {
        std::string r;
        for (char c : s)
        {
            if (c < '0' || c > '9') r += c;
        }
        return r;
    };
    std::map<std::string, std::vector<std::size_t>> families;
    // The map sorts its keys, so this list keeps the order in which the families first appear in
    // the description.
    std::vector<std::string> order;
    for (std::size_t i = 0; i < params.size(); ++i)
    {
        // The type is part of the family name, so parameters of different types are not merged
        // even when their keys and labels match without digits.
        const std::string family = strip(params[i].key) + "|" + params[i].type + "|" + strip(params[i].label);
        if (!families.count(family)) order.push_back(family);
        families[family].push_back(i);
    }
    std::vector<Param> sampled;
    for (const std::string& family : order)
    {
        const std::vector<std::size_t>& members = families[family];
        sampled.push_back(params[members.front()]);
        // A family with one member is added once; without the size check its first and last would
        // be the same parameter twice.
        if (members.size() > 1) sampled.push_back(params[members.back()]);
    }
    return sampled;
}

// 2147483648 and -2147483649 are one step outside the signed 32-bit range, and 4294967297 is 2^32
// + 1, which would become 1 if cut to 32 bits. 12abc starts with a valid number, so a reader that
// ignores what follows would accept it.
const std::vector<std::string> kNumbers = {"-1", "0", "1e300", "-1e300", "2147483648", "-2147483649", "4294967297",
                                           "1e-300", "nan", "inf", "-inf", "abc", "", "12abc"};
// Besides the two words, numbers inside and outside 0 and 1, and texts that are no flag at all.
const std::vector<std::string> kFlags = {"true", "false", "1", "2", "-1", "nan", "yes", "abc", ""};
// Includes an overlong text, path-like texts and one holding separator characters. The check for
// strays in RunAll covers files that such a path makes a tool leave at the top of its run
// directory.
const std::vector<std::string> kTexts = {"", "x", std::string(5000, 'a'), "../../../etc/passwd", "/abs", "a;b|c=d"};
// Most entries have seven fields. The others have too few or too many, and the rest cover
// unreadable or non-finite fields, zero and negative sizes, sizes beyond 32 bits and a region far
// outside the small frame.
const std::vector<std::string> kSurfaceRegions = {
    "", "1,2,3", "0,0,0,10,10,10", "0,0,0,10,10,10,0,5", "a,b,c,d,e,f,g", ",,,,,,",
    "nan,0,0,10,10,10,0", "0,0,0,nan,10,10,0", "0,0,0,10,10,10,nan", "-5,-5,-5,10,10,10,inf",
    "0,0,0,0,0,0,0", "-5,-5,-5,0,10,10,0", "0,0,0,-10,-10,-10,0", "5,5,5,-10,10,10,30",
    "-1e300,-1e300,-1e300,1e300,1e300,1e300,0", "0,0,0,1e300,1e300,1e300,1e300", "1e300,1e300,1e300,10,10,10,0",
    "0,0,0,1e-300,1e-300,1e-300,0", "-2147483648,-2147483648,0,4294967296,4294967296,10,45",
    "-6,-5,-5,1,1,10,-720", "-6,-5,-5,12,10,10,1e9", "100,100,0,10,10,10,0"};
// The same kinds of fault for regions of four numbers, from missing fields to negative, huge and
// tiny sizes.
const std::vector<std::string> kRegions2d = {
    "", "1,2", "0,0,1", "0,0,1,1,1", "a,b,c,d", "nan,0,1,1", "0,0,nan,1", "0,0,inf,inf",
    "0,0,0,0", "0,0,-1,-1", "-1e300,-1e300,1e300,1e300", "1e300,1e300,1,1", "0,0,1e-300,1e-300",
    "-2147483648,-2147483648,4294967296,4294967296", "1000,1000,1,1"};

std::vector<std::string> PointSets()
{
    std::string many;
    // Builds 2000 points on a circle of radius 5. The step of 0.00314159 takes them through about
    // 6.28 radians, one full turn, without repeating the first point at the end.
    for (int i = 0; i < 2000; ++i) many += (i ? ";" : "") + std::to_string(5 * std::cos(i * 0.00314159)) + "," + std::to_string(5 * std::sin(i * 0.00314159)) + ",0";
    // Apart from malformed texts, the list has shapes without area, such as three equal points or
    // three on one line, and an outline that crosses itself: 0,0 to 3,3 to 3,0 to 0,3.
    return {"", "1,2,3", "0,0,0;1,1,0", "1,2;3,4", "1,2,3,4;5,6,7,8", "a,b,c", ";;;", "0,0,0;;1,1,1",
            "0,0,0;0,0,0;0,0,0", "0,0,0;1,0,0;2,0,0", "0,0,0;3,3,0;3,0,0;0,3,0",
            "nan,0,0;1,0,0;0,1,0", "inf,0,0;1,0,0;0,1,0", "0,0,0;-inf,1,0;0,1,0",
            "1e300,1e300,0;-1e300,1e300,0;0,-1e300,0", "1e-300,0,0;0,1e-300,0;0,0,0",
            "2147483648,0,0;0,2147483648,0;-2147483649,-2147483649,0", "100,100,0;101,100,0;100,101,0", many};
}

std::vector<std::string> ValuesFor(const Param& p)
{
    // The types with a fixed list return early; all others, choices and inputs included, start
    // from the extreme numbers and add values of their own.
    if (p.type == "surface-region") return kSurfaceRegions;
    if (p.type == "surface-region-2d") return kRegions2d;
    if (p.type == "point-set-region") return PointSets();
    if (p.type == "bool") return kFlags;
    if (p.type == "string") return kTexts;
    std::vector<std::string> values = kNumbers;
    if (p.type == "input") values.insert(values.end(), {"1", "2", "3", "99"});
    // The declared options are mostly valid, so a choice is tried with good values as well as bad
    // ones.
    for (const std::string& option : p.options) values.push_back(option);
    // Each declared limit, and the nearest value beyond it either way.
    for (double limit : p.limits)
    {
        if (p.type == "int")
        {
            const long long l = static_cast<long long>(limit);
            // A limit of 0 gives -1, 0 and 1, so both sides of the bound are tried whether it is
            // the minimum or the maximum.
            for (long long v : {l - 1, l, l + 1}) values.push_back(std::to_string(v));
        }
        else
        {
            for (double v : {std::nextafter(limit, -HUGE_VAL), limit, std::nextafter(limit, HUGE_VAL)})
            {
                char text[40];
                // 17 significant digits are enough to read back the same double. With fewer, the
                // neighbour of a limit could be printed as the limit itself, and the step beyond
                // it would be lost.
                std::snprintf(text, sizeof(text), "%.17g", v);
                values.push_back(text);
            }
        }
    }
    return values;
}
}

TEST(HostSweep, EveryToolOnDegenerateFrames)
{
    // The process id in the name keeps test processes running at the same time from sharing the
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("qdk-hostsweep-png-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path one = dir / "one.png";
    const fs::path null = dir / "null.png";
    const fs::path row = dir / "row.png";
    const fs::path column = dir / "column.png";
    // 1 x 1 height maps, and a row and a column alternating the lowest and highest samples.
    const std::vector<std::tuple<fs::path, unsigned, unsigned, std::vector<unsigned>>> maps = {
        {one, 1, 1, {1000}}, {null, 1, 1, {0}}, {row, 257, 1, {1, 65535}}, {column, 1, 257, {65535, 1, 0}}};
    for (const auto& [path, width, height, samples] : maps)
    {
        // Kept 16-bit grey: the encoder would otherwise shrink a lone zero to fewer bits.
        lodepng::State state;
        state.encoder.auto_convert = 0;
        state.info_raw.colortype = state.info_png.color.colortype = LCT_GREY;
        state.info_raw.bitdepth = state.info_png.color.bitdepth = 16;
        std::vector<unsigned char> png;
        std::vector<unsigned char> pixels;
        // The samples repeat as often as the map needs: the row alternates 1 and 65535, and the
        // column cycles through 65535, 1 and 0. lodepng takes 16-bit samples with the high byte
        // first, so 1000 is stored as the bytes 3 and 232.
        for (unsigned i = 0; i < width * height; ++i)
        {
            const unsigned sample = samples[i % samples.size()];
            pixels.push_back(static_cast<unsigned char>(sample >> 8));
            pixels.push_back(static_cast<unsigned char>(sample & 0xFF));
        }
        // lodepng returns 0 on success. A failure ends the test here, because the runs below need
        // these files.
        ASSERT_EQ(lodepng::encode(png, pixels, width, height, state), 0u);
        ASSERT_EQ(lodepng::save_file(png, path.string()), 0u);
    }

    // Width and length in mm at 0.1 mm a cell: 0.1 is one cell.
    const std::vector<std::vector<std::string>> frames = {
        {"--scene", "plane:width=0.1,length=0.1"},
        {"--scene", "spikes:width=0.1,length=0.1,count=3"},
        {"--scene", "plane:width=0.1,length=20,tiltx=10"},
        {"--scene", "step:width=0.1,length=20"},
        {"--scene", "plane:width=20,length=0.1,tilty=10"},
        {"--scene", "step:width=20,length=0.1"},
        {"--scene", "hole:width=0.1,length=0.1,radius=1,null=1"},
        {"--scene", "hole:width=20,length=0.1,radius=1000,null=1"},
        {"--scene", "hole:width=0.1,length=20,radius=1000,null=1"},
        {"--scene", "hole:width=12,length=10,radius=1000,null=1"},
        {"--scene", "hole:width=12,length=10,radius=1000,null=1", "--frames", "3"},
        {"--scene", "plane:width=0.1,length=0.1", "--frames", "3"},
        {"--png", one.string()},
        {"--png", null.string()},
        {"--png", one.string(), "--scale", "1e-9,1e-9,1e-9"},
        {"--png", one.string(), "--scale", "1e6,1e6,1e6", "--offset", "1e9,-1e9,1e9"},
        {"--png", row.string()},
        {"--png", column.string()},
        {"--png", column.string(), "--png", row.string(), "--png", null.string()},
    };
    // A map's scale and offset from the .txt beside it: extreme, malformed, not finite.
    std::vector<std::vector<std::string>> withSidecars = frames;
    const std::vector<std::string> sidecars = {"scale 1e-9 1e-9 1e-9\noffset 1e9 -1e9 1e9\n", "scale nan 0.1 0.001\n",
                                               "offset inf 0 0\n", "scale 0 0 0\n", "scale 0.1 0.1\n", "\x01\x02garbage"};
    for (std::size_t i = 0; i < sidecars.size(); ++i)
    {
        const fs::path png = dir / ("side" + std::to_string(i) + ".png");
        // Each sidecar gets its own copy of the column map, since the text is matched to the image
        // by the file name they share.
        fs::copy_file(column, png);
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before any host starts.
        std::ofstream(dir / ("side" + std::to_string(i) + ".txt")) << sidecars[i];
        withSidecars.push_back({"--png", png.string()});
    }
    std::vector<HostCall> runs;
    for (const std::string& tool : Tools())
    {
        for (const std::vector<std::string>& frame : withSidecars)
        {
            HostCall run{{"--tool", tool}, true};
            run.args.insert(run.args.end(), frame.begin(), frame.end());
            runs.push_back(run);
        }
    }
    Sweep(runs, "degenerate frames");
    std::error_code ignored;
    // The images can go only after Sweep has returned, as the child processes read them from this
    // directory.
    fs::remove_all(dir, ignored);
}

TEST(HostSweep, EveryParameterAtExtremeValues)
{
    std::vector<HostCall> runs;
    std::size_t sampled = 0;
    std::size_t inUse = 0;
    for (const std::string& tool : Tools())
    {
        const ToolModel model = Model(tool);
        for (const Param& p : Sampled(model.params))
        {
            ++sampled;
            auto e = model.enablers.find(p.key);
            if (e != model.enablers.end()) ++inUse;
            else if (std::getenv("QDK_HOSTSWEEP_VERBOSE")) std::cout << tool << " " << p.key << " never in use\n";
            // A parameter that was never found in use is still given its values, on top of the
            // defaults, so the host has to cope with them there too.
            const std::vector<std::string> base = e == model.enablers.end() ? std::vector<std::string>() : e->second;
            for (const std::string& value : ValuesFor(p))
            {
                HostCall run{{"--tool", tool, "--scene", kFrame}, true};
                std::vector<std::string> settings = base;
                // The value under test comes last, after the settings that put its parameter to
                // use.
                settings.push_back(p.key + "=" + value);
                Sets(settings, run.args);
                runs.push_back(run);
            }
        }
    }
    std::cout << sampled << " parameters sampled, " << inUse << " of them put to use by the settings before them" << std::endl;
    Sweep(runs, "extreme parameter values");
}

TEST(HostSweep, ExtremeAnchorsAndGrids)
{
    // Covers values out of range, not finite, unreadable, missing, under an unknown key and given
    // twice, next to a few ordinary ones such as a turn of 90.
    const std::vector<std::vector<std::string>> extremes = {
        {"--anchor", "x=1e9"}, {"--anchor", "x=-1e9,y=1e9,z=-1e9,zangle=1e9"}, {"--anchor", "x=1e300"},
        {"--anchor", "x=nan"}, {"--anchor", "y=inf"}, {"--anchor", "zangle=-inf"}, {"--anchor", "x=none,y=none,z=none,zangle=none"},
        {"--anchor", "zangle=90"}, {"--anchor", "zangle=-720"}, {"--anchor", "x=0,y=0,z=0,zangle=0"}, {"--anchor", "x="},
        {"--anchor", "q=1"}, {"--anchor", "x=abc"}, {"--anchor", "x=1,x=2"},
        {"--scale", "nan,0.1,0.001"}, {"--scale", "0.1,0.1,0"}, {"--scale", "-0.1,0.1,0.001"}, {"--scale", "1e300,1e300,1e300"},
        {"--scale", "0.1,0.1"}, {"--scale", "1e-9,1e-9,1e-9"}, {"--offset", "inf,0,0"}, {"--offset", "1e9,1e9,1e9"},
        {"--offset", "-1e300,0,0"}, {"--offset", "a,b,c"},
        // Grids at the ends of the scale range that still fit the cell cap.
        {"--scale", "1e-9,1e-9,1e-9", "--scene", "hole:width=1e-8,length=2e-8,radius=3e-9"},
        {"--scale", "1e6,1e6,1e6", "--scene", "step:width=2e7,length=1e7"},
        {"--frames", "2147483648"}, {"--frames", "1e300"}, {"--frames", "-1"}, {"--frames", "0"},
        {"--input", "2147483648=scene:plane"}, {"--input", "-1=scene:plane"}, {"--input", "1=scene:plane:width=nan"},
    };
    std::vector<HostCall> runs;
    for (const std::string& tool : Tools())
    {
        for (const std::vector<std::string>& extreme : extremes)
        {
            // --frames 0 runs no frame: silence is its result.
            HostCall run{{"--tool", tool, "--scene", kFrame}, extreme != std::vector<std::string>{"--frames", "0"}};
            // The extreme is added after the common scene, so an entry with a --scene of its own
            // gives the run a second one.
            run.args.insert(run.args.end(), extreme.begin(), extreme.end());
            runs.push_back(run);
        }
    }
    Sweep(runs, "extreme anchors and grids");
}

TEST(HostSweep, ExtraInputsOfOtherSizes)
{
    // The extra inputs given frames unlike the data input's: one cell, all null, larger and elsewhere.
    const std::vector<std::string> extras = {"plane:width=0.1,length=0.1", "hole:width=30,length=0.2,radius=1000,null=1",
                                             "step:width=30,length=30"};
    std::vector<HostCall> runs;
    for (const std::string& tool : Tools())
    {
        // The extra inputs the tool takes, up to three.
        std::vector<HostCall> probes;
        // Each probe names a single input number, so its exit code tells whether the tool takes
        // that input by itself.
        for (int n = 1; n <= 3; ++n)
        {
            probes.push_back(HostCall{{"--tool", tool, "--scene", "plane:width=1,length=1", "--input", std::to_string(n) + "=scene:plane:width=1,length=1"}, true});
        }
        const std::vector<Outcome> taken = RunAll(probes);
        // Counts from input 1 up to the first refusal; tools that refuse input 1 are skipped, as
        // there is nothing to vary.
        int inputs = 0;
        while (inputs < 3 && taken[inputs].code == 0) ++inputs;
        if (inputs == 0) continue;

        const ToolModel model = Model(tool);
        for (const Param& p : Sampled(model.params))
        {
            if (p.type != "input") continue;
            auto e = model.enablers.find(p.key);
            const std::vector<std::string> base = e == model.enablers.end() ? std::vector<std::string>() : e->second;
            // Each input parameter is set to 0 and to each number the tool accepts. With two extra
            // inputs that gives 3 values by 4 mixes, or 12 runs for one parameter.
            for (int value = 0; value <= inputs; ++value)
            {
                // One mix more than there are extras: the additional one repeats the first
                // assignment but with three data frames.
                for (std::size_t mix = 0; mix <= extras.size(); ++mix)
                {
                    HostCall run{{"--tool", tool, "--scene", kFrame}, true};
                    if (mix == extras.size())
                    {
                        // Three data frames, one frame on each extra input.
                        run.args.insert(run.args.end(), {"--scene", "plane:width=0.1,length=0.1", "--scene", kFrame});
                    }
                    for (int n = 1; n <= inputs; ++n)
                    {
                        // The mix shifts which extra goes to which input. With mix 1, inputs 1 and
                        // 2 get extras 1 and 2; with mix 3 the remainder wraps round and they get
                        // extras 0 and 1.
                        const std::string& extra = extras[(mix + static_cast<std::size_t>(n) - 1) % extras.size()];
                        run.args.insert(run.args.end(), {"--input", std::to_string(n) + "=scene:" + extra});
                    }
                    std::vector<std::string> settings = base;
                    settings.push_back(p.key + "=" + std::to_string(value));
                    Sets(settings, run.args);
                    runs.push_back(run);
                }
            }
        }
    }
    Sweep(runs, "extra inputs of other sizes");
}

TEST(HostSweep, FramesOfChangingSize)
{
    // One run, frames of every shape in turn: what a tool keeps from frame to frame must follow.
    const std::vector<std::string> sequence = {"--scene", kFrame,
                                               "--scene", "plane:width=0.1,length=0.1",
                                               "--scene", "hole:width=30,length=0.2,radius=1000,null=1",
                                               "--scene", "step:width=0.5,length=40",
                                               "--scene", "spikes:width=25,length=20,count=50",
                                               "--scene", kFrame};
    std::vector<HostCall> runs;
    for (const std::string& tool : Tools())
    {
        const ToolModel model = Model(tool);
        // The defaults, then every value of each flag and choice in use by default.
        std::vector<std::vector<std::string>> settings = {{}};
        for (const Param& p : Sampled(model.params))
        {
            // Only parameters in use by default are varied here, one at a time, so no enabling
            // settings are needed.
            if (!p.used) continue;
            // Types other than flags and choices have no options, so they add no settings.
            const std::vector<std::string> values = p.type == "bool" ? std::vector<std::string>{"true", "false"} : p.options;
            for (const std::string& v : values) settings.push_back({p.key + "=" + v});
        }
        for (const std::vector<std::string>& s : settings)
        {
            HostCall run{{"--tool", tool}, true};
            run.args.insert(run.args.end(), sequence.begin(), sequence.end());
            Sets(s, run.args);
            runs.push_back(run);
        }
    }
    Sweep(runs, "frames of changing size");
}

TEST(HostSweep, TheRunnerTellsEachEnding)
{
    // Stand-ins for the host, one for each way a run can end.
    struct Case
    {
        std::string script;
        std::string problem;  // the start of what the runner must report; empty for a good ending
    };
    const std::vector<Case> cases = {
        {"echo 'frame 0 measurement 0 X 1.5 0'", ""},
        {"echo 'qdkhost: no' >&2; exit 2", ""},
        {"echo 'frame 0 measurement 0 X nan 2'; echo 'frame 0 measurement 1 Y -1.7976931348623157e+308 2'", ""},
        {"kill -SEGV $$", "crash (signal 11)"},
        {"kill -ABRT $$", "crash (signal 6)"},
        {"sleep 30", "hang"},
        {"exit 3", "non-zero exit 3 without a message"},
        {":", "exit 0 with no output and no message"},
        {"echo 'frame 0 measurement 0 X nan 0'", "measurement sent as valid with value nan"},
        {"echo 'frame 0 measurement 0 X -inf 0'", "measurement sent as valid with value -inf"},
        {"echo 'frame 0 measurement 0 X -1.7976931348623157e+308 0'", "measurement sent as valid"},
        {"echo '==1==ERROR: AddressSanitizer: heap-use-after-free' >&2; exit 1", "sanitizer report"},
        {"echo 'x.cpp:1:2: runtime error: signed integer overflow' >&2; echo 'frame 0 data 0'", "sanitizer report"},
        {"touch stray; echo 'frame 0 data 0'", "wrote outside the user directory: stray"},
        {"touch user/kept; echo 'frame 0 data 0'", ""},
    };
    std::vector<HostCall> runs;
    // Each script runs through the shell in a fresh run directory, which is why a relative path
    // such as stray or user/kept lands where RunAll looks.
    for (const Case& c : cases) runs.push_back(HostCall{{"-c", c.script}, true, "/bin/sh"});
    const auto start = std::chrono::steady_clock::now();
    // A limit of one second replaces the usual twenty, so the sleeping script is cut off quickly.
    const std::vector<Outcome> outcomes = RunAll(runs, std::chrono::milliseconds(1000));
    // The sleeper is killed at its timeout, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const std::string problem = Problem(runs[i], outcomes[i]);
        // Only the start is compared, since some problems end in details such as the offending
        // line.
        EXPECT_EQ(problem.substr(0, cases[i].problem.size()), cases[i].problem) << cases[i].script << ": " << problem;
        if (cases[i].problem.empty())
        {
            // An empty expected start matches any problem, so a good ending needs this second
            // check for exact equality.
            EXPECT_EQ(problem, "") << cases[i].script;
        }
    }
}

TEST(HostSweep, RegionsAndPointSetsOnDegenerateFrames)
{
    // Each malformed region or point set on one of the degenerate frames in turn.
    const std::vector<std::string> frames = {"plane:width=0.1,length=0.1", "step:width=0.1,length=20",
                                             "hole:width=12,length=10,radius=1000,null=1", "spikes:width=20,length=0.1,count=5"};
    std::vector<HostCall> runs;
    // The counter runs on across values, parameters and tools, so the frames are spread over the
    // values instead of being combined with each. The number of runs stays that of the values
    // alone.
    std::size_t turn = 0;
    for (const std::string& tool : Tools())
    {
        const ToolModel model = Model(tool);
        for (const Param& p : Sampled(model.params))
        {
            // The other types are left out; only these three describe an area or a set of points.
            if (p.type != "surface-region" && p.type != "surface-region-2d" && p.type != "point-set-region") continue;
            auto e = model.enablers.find(p.key);
            const std::vector<std::string> base = e == model.enablers.end() ? std::vector<std::string>() : e->second;
            for (const std::string& value : ValuesFor(p))
            {
                HostCall run{{"--tool", tool, "--scene", frames[turn++ % frames.size()]}, true};
                std::vector<std::string> settings = base;
                settings.push_back(p.key + "=" + value);
                Sets(settings, run.args);
                runs.push_back(run);
            }
        }
    }
    Sweep(runs, "regions and point sets on degenerate frames");
}

TEST(HostSweep, EachOutputAloneOrLeftOut)
{
    // What a tool skips for outputs that are off must not spoil those that are on.
    std::vector<HostCall> runs;
    for (const std::string& tool : Tools())
    {
        // The output names come from the tool's own description, so a new output is covered
        // without a change here.
        const std::vector<Outcome> d = RunAll({HostCall{{"--tool", tool, "--describe"}, false}});
        std::istringstream lines(d[0].out);
        std::string line;
        std::vector<std::string> outputs;
        while (std::getline(lines, line))
        {
            std::istringstream words(line);
            std::string kind, index, name;
            if (!(words >> kind >> index >> name)) continue;
            // The names are spelled as --enable and --disable expect them: measurements and
            // features keep their kind as the prefix, while a data line becomes output: and the
            // name.
            if (kind == "measurement" || kind == "feature") outputs.push_back(kind + ":" + name);
            if (kind == "data") outputs.push_back("output:" + name);
        }
        // Without any output there would be one silent run for each frame and nothing to compare,
        // so an empty list fails the test.
        EXPECT_FALSE(outputs.empty()) << tool;
        // Each frame gives one run with all outputs off and two for each output, so a tool with
        // five outputs has 2 × (1 + 10) = 22 runs.
        for (const std::string& frame : {kFrame, std::string("plane:width=0.1,length=0.1")})
        {
            // With all outputs off, silence is the right answer, so no frame text is demanded.
            runs.push_back(HostCall{{"--tool", tool, "--scene", frame, "--outputs", "none"}, false});
            for (const std::string& output : outputs)
            {
                runs.push_back(HostCall{{"--tool", tool, "--scene", frame, "--outputs", "none", "--enable", output}, true});
                // With its only output off a tool rightly prints nothing.
                runs.push_back(HostCall{{"--tool", tool, "--scene", frame, "--disable", output}, outputs.size() > 1});
            }
        }
    }
    Sweep(runs, "each output alone or left out");
}
