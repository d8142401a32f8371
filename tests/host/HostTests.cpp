/* The host: the qdkhost command line run as a program, and its library in process. */
#include <gtest/gtest.h>

#include <QdkHost.h>
#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolCfg.h>

#include <lodepng.h>

#include <sys/wait.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
/* A directory of its own for each test, so that tests may run in parallel. */
fs::path WorkDir()
{
    // gtest returns a null test info when no test is running, so this may be called only from
    // inside a test body, never from a static initializer. The suite and test names joined give a
    // directory such as "HostScenes.PngRoundTripKeepsEveryHeight".
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
    {
        // Parameterised tests carry slashes in their names, which would turn one directory into
        // nested ones.
        if (c == '/') c = '_';
    }
    fs::path dir = fs::path(QDK_TEST_WORK_DIR) / name;
    // An existing directory is no error, and whatever an earlier run left in it stays. A test that
    // checks for the presence or absence of files therefore has to clear its own subdirectory
    // first.
    fs::create_directories(dir);
    return dir;
}

// Wraps a text in single quotes, inside which a POSIX shell treats no character as special. A
// single quote in the text closes the string, adds an escaped quote and opens it again: a'b
// becomes 'a'\''b'. An empty text becomes '' and so still reaches the program as an argument,
// which the --draw "" case depends on.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string rather than an
// error, so a caller that must tell the two apart has to check that the file exists.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one run of the command line left behind. The exit value stays -1 unless the process ended
// normally, and no test expects -1.
struct HostRun
{
    int exit = -1;
    std::string out;
    std::string err;
};

// Builds one shell command, runs it to its end and reads back the two streams from files in the
// test's directory. Each call overwrites those files, so the runs of one test must follow one
// another; the texts are copied into the result, so earlier results stay valid. The user directory
// is shared by all runs of the same test.
HostRun RunHost(const std::vector<std::string>& args)
{
    const fs::path dir = WorkDir();
    std::string command = Quote(QDK_HOST_EXE) + " --user " + Quote((dir / "user").string());
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote((dir / "stdout").string()) + " 2>" + Quote((dir / "stderr").string()) + " </dev/null";
    const int status = std::system(command.c_str());
    HostRun run;
    // std::system returns a wait status, not an exit code, so it has to be unpacked. A crash gives
    // -1, or 128 plus the signal number when the shell reports it (139 for SIGSEGV); neither can
    // pass for the 0, 1 or 2 that tests expect.
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(dir / "stdout");
    run.err = ReadFile(dir / "stderr");
    return run;
}

// Splits at newlines and drops them. A final newline adds no empty last line, so "a\nb\n" gives
// two lines, and blank lines in between are kept as empty strings.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits at runs of white space. The tests index the result from 0: "frame 0 measurement 0 Count 3
// 0" gives seven words, with the name at 4, the value at 5 and the decision at 6.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

/* The words of the output line that starts with `prefix`, or none. */
std::vector<std::string> Find(const std::string& out, const std::string& prefix)
{
    // Only the first matching line is returned. Searching backwards from position 0 tests the
    // start of the line and nothing else. Callers end a prefix with a space after a number, or
    // "measurement 1" would also match "measurement 10".
    for (const std::string& line : Lines(out))
    {
        if (line.rfind(prefix, 0) == 0) return Words(line);
    }
    return {};
}

// A word that is not a number reads as 0, so a check against 0 should stand next to one on the
// word count. The exponent form is understood, which lets -1.7976931348623157e+308 come back as
// exactly -DBL_MAX.
double Number(const std::string& word)
{
    return std::strtod(word.c_str(), nullptr);
}

/* A 16-bit greyscale PNG of these samples, written by the PNG library itself. */
void WritePng16(const fs::path& path, unsigned width, unsigned height, const std::vector<unsigned>& samples)
{
    // PNG stores 16-bit samples with the high byte first, and lodepng takes raw 16-bit pixels in
    // the same order. The sample 33768 is 0x83E8 and goes in as 0x83, 0xE8.
    std::vector<unsigned char> bytes;
    for (unsigned s : samples)
    {
        bytes.push_back(static_cast<unsigned char>(s >> 8));
        bytes.push_back(static_cast<unsigned char>(s & 0xFF));
    }
    // A fatal assertion leaves only this helper, which is also why the helper must return void.
    // The calling test records the failure and carries on.
    ASSERT_EQ(lodepng::encode(path.string(), bytes, width, height, LCT_GREY, 16), 0u);
}

// The arguments that load both modules and select the probe tool. Probe() puts them in front of a
// test's own options.
const std::vector<std::string> probe = {"--module", QDK_HERON_MODULE, "--module", QDK_PROBE_MODULE, "--tool", "HostProbe"};

// Takes the arguments by value, so the caller's list is left unchanged.
std::vector<std::string> Probe(std::vector<std::string> args)
{
    args.insert(args.begin(), probe.begin(), probe.end());
    return args;
}

// Each case runs the program once and checks the exit code, the message on standard error and the
// absence of frame output. Exit 2 goes with options the command line itself turns down, such as an
// unknown option or a bad --frames count; exit 1 goes with modules, tools, parameters, images,
// scenes and outputs that are turned down.
TEST(HostCommandLine, BadInputGivesAMessageAndAFailingExit)
{
    const fs::path dir = WorkDir();
    const fs::path empty = dir / "empty";
    fs::create_directories(empty);
    const fs::path garbage = dir / "garbage.so";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the host opens it.
    std::ofstream(garbage) << "not a shared object\n";
    const fs::path text = dir / "text.png";
    std::ofstream(text) << "not a PNG\n";
    const fs::path grey8 = dir / "grey8.png";
    {
        // Six one-byte pixels make a valid 3 x 2 PNG. Because it decodes without error, the case
        // that uses it reaches the bit depth check instead of stopping at the decoder like
        // text.png.
        std::vector<unsigned char> pixels(6, 100);
        ASSERT_EQ(lodepng::encode(grey8.string(), pixels, 3, 2, LCT_GREY, 8), 0u);
    }

    struct Case
    {
        std::vector<std::string> args;
        int exit;
        // Every one of these pieces must occur in the error text. Splitting a message leaves the
        // text between the pieces, such as a path or the loader's own words, open.
        std::vector<std::string> messages;
    };
    // Several values sit just past a limit. 1000001 is one more than the largest frame count, and
    // 2147483648 is 2^31, one more than a signed 32-bit integer holds, yet must give the same
    // message instead of wrapping. The probe has inputs 0 and 1, so 2 is the first that does not
    // exist. "Mode" is refused for Method because it is neither an integer nor one of the option
    // names, unlike "Median" further down.
    const std::vector<Case> cases = {
        {{"--modules", "/nonexistent/modules", "--list"}, 1, {"module directory \"/nonexistent/modules\" does not exist"}},
        {{"--modules", empty.string(), "--list"}, 1, {"no modules (*.so)"}},
        {{"--module", "/nonexistent/gone.so", "--list"}, 1, {"module \"/nonexistent/gone.so\" does not exist"}},
        {{"--module", garbage.string(), "--list"}, 1, {"cannot load module", "garbage.so"}},
        {{"--module", QDK_NOT_A_MODULE, "--list"}, 1, {"is not a plug-in module", "kPlugin_ConstructAssembly"}},
        {{"--module", QDK_OLD_PLATFORM_MODULE, "--list"}, 1, {"\"host_old_platform_module\" was built for platform 5.2.0.0", "6.1.32.12"}},
        {{"--module", QDK_FAILING_MODULE, "--list"}, 1, {"\"host_failing_module\" failed to construct its assembly (status -998)"}},
        {{"--module", QDK_HERON_MODULE, "--tool", "NoSuchTool"}, 1, {"unknown tool type \"NoSuchTool\"", "SurfaceDimensionAdvanced"}},
        {Probe({"--set", "Nope=1"}), 1, {"unknown parameter \"Nope\" of HostProbe", "Count, Gain"}},
        {Probe({"--set", "Count=abc"}), 1, {"parameter \"Count\" (int) needs an integer, not \"abc\""}},
        {Probe({"--set", "Count=99999999999"}), 1, {"parameter \"Count\" (int) needs an integer"}},
        {Probe({"--set", "Gain=1.5x"}), 1, {"parameter \"Gain\" (float) needs a number, not \"1.5x\""}},
        {Probe({"--set", "Flag=maybe"}), 1, {"parameter \"Flag\" (bool) needs true or false"}},
        {Probe({"--set", "Region=1,2,3"}), 1, {"parameter \"Region\" (surface-region) needs x,y,z,width,length,height,zAngle"}},
        {Probe({"--set", "Area=1,2,3,4,5"}), 1, {"parameter \"Area\" (surface-region-2d) needs x,y,width,length"}},
        {Probe({"--set", "Method=Mode"}), 1, {"parameter \"Method\" (int) needs an integer, not \"Mode\""}},
        {Probe({"--png", "/nonexistent/map.png"}), 1, {"cannot read image \"/nonexistent/map.png\""}},
        {Probe({"--png", text.string()}), 1, {"cannot decode image", "text.png"}},
        {Probe({"--png", grey8.string()}), 1, {"is not a 16-bit greyscale PNG"}},
        {Probe({"--scene", "cube"}), 1, {"unknown scene \"cube\"", "plane, step, hole, spikes"}},
        {Probe({"--scene", "step:depth=1"}), 1, {"scene step: unknown option \"depth=1\""}},
        {Probe({"--scene", "step:height=high"}), 1, {"option height needs a number"}},
        {Probe({"--input", "2=scene:plane"}), 1, {"input 2 does not exist", "has 2 inputs"}},
        {Probe({"--enable", "Nothing"}), 1, {"unknown output \"Nothing\" of HostProbe"}},
        {{"--bogus"}, 2, {"unknown option \"--bogus\""}},
        {{}, 2, {"nothing to do"}},
        {{"--list", "--frames", "many"}, 2, {"--frames needs a count"}},
        {Probe({"--frames", "1000001"}), 2, {"--frames needs a count of at most 1000000"}},
        {Probe({"--frames", "2147483648"}), 2, {"--frames needs a count of at most 1000000"}},
        {Probe({"--anchor", "w=1"}), 2, {"--anchor needs KIND=VALUE"}},
    };
    for (const Case& c : cases)
    {
        // All cases share the same assertion lines, so the arguments go into the trace to tell
        // which case failed.
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const HostRun run = RunHost(c.args);
        EXPECT_EQ(run.exit, c.exit);
        // The search anchored at 0 demands that standard error begins with the program's own
        // prefix; a platform message printed before it would fail the case.
        EXPECT_EQ(run.err.rfind("qdkhost: ", 0), 0u) << run.err;
        for (const std::string& message : c.messages)
        {
            EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        }
        // A refused run must not have processed a frame, so not even part of an output line may
        // appear.
        EXPECT_EQ(run.out.find("frame "), std::string::npos) << run.out;
    }
}

/* A PNG whose header claims this size, with no image data: enough for the size check. */
void WritePngHeader(const fs::path& path, unsigned width, unsigned height)
{
    // The eight signature bytes are followed by the chunk length 13 and the chunk type. The 13
    // data bytes come next: four each for width and height, then five single bytes.
    std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (unsigned v : {width, height})
    {
        // PNG integers are written with the high byte first: 9000 is 0x2328 and gives 00 00 23 28.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(v >> shift));
    }
    for (unsigned char b : {16, 0, 0, 0, 0}) bytes.push_back(b);   // 16-bit greyscale
    // The checksum covers the chunk's type and data but not its length. It therefore starts at
    // byte 12, after 8 bytes of signature and 4 of length, and spans 17 bytes, 4 of type and 13 of
    // data. With a wrong checksum a reader could reject the header before looking at the size.
    const unsigned crc = lodepng_crc32(bytes.data() + 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(crc >> shift));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/* Every number read from the command line is finite and in range before it sizes or indexes
 * anything, and generated work is capped. */
TEST(HostCommandLine, NumbersOutOfRangeAreRefused)
{
    // 9000 x 9000 is 81000000 cells, above the limit of 67108864 (2^26), while each side alone is
    // unremarkable. Only a check on the product catches it.
    const fs::path huge = WorkDir() / "huge.png";
    WritePngHeader(huge, 9000, 9000);
    struct Case
    {
        std::vector<std::string> args;
        int exit;
        const char* message;
    };
    // A scale of 1e-9 is within the accepted range, but a 100 mm plane at that scale has 1e11
    // cells a side, so the cell limit has to catch it. A width of 0.01 mm on 0.1 mm cells rounds
    // to no column at all, hence "0 x 1000". For Gain, nan and -inf are read as numbers and
    // refused as not finite, while 1e400 does not fit a double and is refused as not being a
    // number.
    const std::vector<Case> cases = {
        // The NaN scale used to wrap the cell count to 0 and write into an empty grid.
        {Probe({"--scale", "nan,0.1,0.001", "--scene", "hole:width=20,length=20"}), 2,
         "--scale needs three scales between 1e-9 and 1e6 mm, not \"nan,0.1,0.001\""},
        {Probe({"--scale", "0.1,0,0.001", "--scene", "plane"}), 2, "--scale needs three scales"},
        {Probe({"--scale", "0.1,0.1,-0.001"}), 2, "--scale needs three scales"},
        {Probe({"--scale", "inf,0.1,0.001"}), 2, "--scale needs three scales"},
        {Probe({"--scale", "0.1,2e6,0.001"}), 2, "--scale needs three scales"},
        {Probe({"--scale", "0.1,0.1"}), 2, "--scale needs three numbers x,y,z, not \"0.1,0.1\""},
        {Probe({"--offset", "0,nan,0"}), 2, "--offset needs three offsets of at most 1e9 mm in size, not \"0,nan,0\""},
        {Probe({"--offset", "0,0,-inf"}), 2, "--offset needs three offsets"},
        {Probe({"--offset", "2e9,0,0"}), 2, "--offset needs three offsets"},
        {Probe({"--anchor", "x=nan"}), 2, "--anchor x needs a number of at most 1e9 in size, or none, not \"nan\""},
        {Probe({"--anchor", "zangle=inf"}), 2, "--anchor zangle needs a number"},
        {Probe({"--anchor", "y=-1e10"}), 2, "--anchor y needs a number"},
        {Probe({"--set", "=1"}), 2, "--set needs KEY=VALUE, not \"=1\""},
        {Probe({"--scene", "spikes:seed=6.7e68"}), 1, "option seed needs a whole number from 0 to 2^64 - 1, not \"6.7e68\""},
        {Probe({"--scene", "spikes:seed=-1"}), 1, "option seed needs a whole number"},
        {Probe({"--scene", "spikes:seed=1.5"}), 1, "option seed needs a whole number"},
        {Probe({"--scene", "spikes:count=1e15"}), 1, "option count needs a whole number from 0 to 67108864, not \"1e15\""},
        {Probe({"--scene", "spikes:count=2.5"}), 1, "option count needs a whole number"},
        {Probe({"--scene", "spikes:count=-3"}), 1, "option count needs a whole number"},
        {Probe({"--scene", "hole:null=2"}), 1, "option null needs 0 or 1, not \"2\""},
        {Probe({"--scene", "hole:radius=nan"}), 1, "option radius needs a number of at most 1e9 in size, not \"nan\""},
        {Probe({"--scene", "plane:tiltx=90"}), 1, "option tiltx needs an angle between -90 and 90 degrees, not \"90\""},
        {Probe({"--scene", "plane:tilty=-inf"}), 1, "option tilty needs an angle"},
        {Probe({"--scene", "step:height=inf"}), 1, "option height needs a number of at most"},
        {Probe({"--scene", "step:at=1e300"}), 1, "option at needs a number of at most"},
        {Probe({"--scene", "plane:z=-nan"}), 1, "option z needs a number of at most"},
        {Probe({"--scene", "plane:width=nan"}), 1, "option width needs a positive number, not \"nan\""},
        {Probe({"--scene", "plane:length=-5"}), 1, "option length needs a positive number"},
        {Probe({"--scene", "plane:width=1e300"}), 1, "cells is empty or too large (at most 67108864 cells)"},
        {Probe({"--scene", "plane:width=0.01"}), 1, "the grid of 0 x 1000 cells is empty or too large"},
        {Probe({"--scale", "1e-9,1e-9,1", "--scene", "plane"}), 1, "cells is empty or too large"},
        {Probe({"--png", huge.string()}), 1, "of 9000 x 9000 cells is too large (at most 67108864 cells)"},
        {Probe({"--set", "Gain=nan"}), 1, "parameter \"Gain\" (float) needs a finite number, not \"nan\""},
        {Probe({"--set", "Gain=-inf"}), 1, "parameter \"Gain\" (float) needs a finite number"},
        {Probe({"--set", "Gain=1e400"}), 1, "parameter \"Gain\" (float) needs a number, not \"1e400\""},
        {Probe({"--set", "Region=0,0,0,1,1,nan,0"}), 1, "needs x,y,z,width,length,height,zAngle of finite numbers"},
        {Probe({"--set", "Area=0,inf,1,1"}), 1, "needs x,y,width,length of finite numbers"},
        {Probe({"--set", "Count=2.0"}), 1, "parameter \"Count\" (int) needs an integer, not \"2.0\""},
        // The runs that crashed and hung, with the tools they were seen with.
        {{"--modules", QDK_MODULE_DIR_PATH, "--tool", "SurfaceImportTrans", "--scale", "nan,0.1,0.001", "--scene",
          "hole:width=20,length=20"}, 2, "--scale needs three scales"},
        {{"--modules", QDK_MODULE_DIR_PATH, "--tool", "SurfaceDimensionAdvanced", "--scene", "spikes:count=1e15"}, 1,
         "option count needs a whole number"},
    };
    // The loop checks the same things as the one for bad input, with a single message per case.
    for (const Case& c : cases)
    {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const HostRun run = RunHost(c.args);
        EXPECT_EQ(run.exit, c.exit);
        EXPECT_EQ(run.err.rfind("qdkhost: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("frame "), std::string::npos) << run.out;
    }
}

TEST(HostCommandLine, ListsHeronsToolType)
{
    const HostRun run = RunHost({"--modules", QDK_MODULE_DIR_PATH, "--list"});
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    // The whole first line is compared, so heron has to be listed before the other modules of the
    // directory.
    EXPECT_EQ(lines[0], "module heron version 0.0.0.8 platform 6.1.32.12 assembly XoAsm_QdkSurfaceDimension");
    // The leading newline ties the match to the start of a line. This works because a module line
    // always precedes the tool line here.
    EXPECT_NE(run.out.find("\ntool SurfaceDimensionAdvanced class QdkSurfaceDimension module heron\n"), std::string::npos) << run.out;
}

TEST(HostCommandLine, DescribesAToolByTypeOrClassName)
{
    for (const char* name : {"SurfaceDimensionAdvanced", "QdkSurfaceDimension"})
    {
        SCOPED_TRACE(name);
        const HostRun run = RunHost({"--modules", QDK_MODULE_DIR_PATH, "--tool", name, "--describe"});
        ASSERT_EQ(run.exit, 0) << run.err;
        // There is no leading newline in this search, so the tool line may be the very first of
        // the output; the label and type name must start lines of their own after it.
        EXPECT_NE(run.out.find("tool SurfaceDimensionAdvanced class QdkSurfaceDimension module heron\n"), std::string::npos);
        EXPECT_NE(run.out.find("\nlabel Surface Dimension Advanced\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\ntypename SurfaceDimensionAdvanced\n"), std::string::npos) << run.out;
    }

    // The description shows the tool as configured by the other options, not its defaults: Method
    // given by name appears as value 1, and Gain appears with enabled 0 while Count keeps enabled
    // 1.
    const HostRun probeRun = RunHost(Probe({"--describe", "--set", "Method=Median", "--disable", "Gain"}));
    ASSERT_EQ(probeRun.exit, 0) << probeRun.err;
    EXPECT_NE(probeRun.out.find("\nparameter Method type int label \"Method\" value 1 used 1 options 0=\"Average\"|1=\"Median\"\n"),
              std::string::npos) << probeRun.out;
    EXPECT_NE(probeRun.out.find("\nparameter Region type surface-region label \"Region\" value -5,-5,-2,10,10,4,0 used 1\n"),
              std::string::npos) << probeRun.out;
    EXPECT_NE(probeRun.out.find("\nparameter ReferenceSurface type input"), std::string::npos) << probeRun.out;
    EXPECT_NE(probeRun.out.find("\nmeasurement 1 Gain valuetype 0 enabled 0\n"), std::string::npos) << probeRun.out;
    EXPECT_NE(probeRun.out.find("\nmeasurement 0 Count valuetype 0 enabled 1\n"), std::string::npos) << probeRun.out;
    EXPECT_NE(probeRun.out.find("\nanchoring x y z zAngle\n"), std::string::npos) << probeRun.out;
    // The feature has two numbers: 0 is its place among the features, 12 its place among all
    // outputs. Frame output uses the second.
    EXPECT_NE(probeRun.out.find("\nfeature 0 Peak kind 513 enabled 1 output 12\n"), std::string::npos) << probeRun.out;
}

TEST(HostCommandLine, HeronRunsOnAStepScene)
{
    const HostRun run = RunHost({"--modules", QDK_MODULE_DIR_PATH, "--tool", "SurfaceDimensionAdvanced", "--scene",
                                 "step:width=200,length=100,height=1.5", "--frames", "2"});
    EXPECT_EQ(run.exit, 0) << run.err;
    // Only lines from the host itself count as errors here. Other text on standard error does not
    // fail the test.
    EXPECT_EQ(run.err.find("qdkhost:"), std::string::npos) << run.err;
}

/* Every kind of parameter reaches the tool, and every kind of output comes back, on each frame. */
TEST(HostCommandLine, SceneRunPrintsEveryOutputOfEveryFrame)
{
    // One value for each kind of parameter: integer, float, bool, text, 3D region, 2D region and
    // an option chosen by name. Apart from Count, which also has a drawing, they are echoed back
    // as plain measurements, so a value lost on the way shows up as a wrong number.
    const HostRun run = RunHost(Probe({"--scene", "step:width=20,length=10,height=1.5", "--set", "Count=7", "--set",
                                       "Gain=-2.25", "--set", "Flag=yes", "--set", "Label=hello", "--set",
                                       "Region=1.5,2,3,4,5,6,30", "--set", "Area=0,0,8,9.5", "--set", "Method=Median",
                                       "--frames", "2"}));
    ASSERT_EQ(run.exit, 0) << run.err;

    // The step scene: 200 x 100 cells of 0.1 mm centred on 0, the right half 1.5 mm higher.
    struct Expected
    {
        const char* name;
        double value;
        int decision;
    };
    // The order is the order of the output indexes, because the loop uses the array position as
    // the measurement number. InputMean is 0.75 since half the cells are at 0 and half at 1.5;
    // ValidCount is 200 x 100; LabelLength counts the letters of "hello". No second input is
    // attached, so ExtraInputMean is -DBL_MAX with decision 2, the pair that stands for no value.
    const Expected measurements[] = {
        {"Count", 7, 0},        {"Gain", -2.25, 0},       {"Flag", 1, 0},          {"RegionX", 1.5, 0},
        {"RegionZAngle", 30, 0}, {"AreaLength", 9.5, 0},  {"Method", 1, 0},        {"InputMean", 0.75, 0},
        {"ValidCount", 20000, 0}, {"ExtraInputMean", -DBL_MAX, 2}, {"AnchorX", 0, 0}, {"LabelLength", 5, 0},
    };
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const std::string f = "frame " + std::to_string(frame) + " ";
        for (std::size_t i = 0; i < std::size(measurements); ++i)
        {
            const std::vector<std::string> w = Find(run.out, f + "measurement " + std::to_string(i) + " ");
            ASSERT_EQ(w.size(), 7u) << measurements[i].name << "\n" << run.out;
            EXPECT_EQ(w[4], measurements[i].name);
            // The tolerance is 1e-9 for values up to 1 in size and grows with the value above
            // that, so that one formula serves 0.75, 20000 and -DBL_MAX.
            EXPECT_NEAR(Number(w[5]), measurements[i].value, 1e-9 * std::max(1.0, std::fabs(measurements[i].value)));
            EXPECT_EQ(w[6], std::to_string(measurements[i].decision));
        }
        EXPECT_NE(run.out.find(f + "graphic 0 pointsets 1 linesets 0 planes 0 labels 0\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(f + "graphic 1 none\n"), std::string::npos) << run.out;

        // The feature line names the output index: twelve measurements come first.
        const std::vector<std::string> peak = Find(run.out, f + "feature 12 Peak point ");
        // The nine words end with x, y and z at 6, 7 and 8. The highest cells form the whole right
        // half, and the first of them in row order is column 100 of row 0, at x = -10 + 100 * 0.1
        // = 0 and y = -5.
        ASSERT_EQ(peak.size(), 9u) << run.out;
        EXPECT_NEAR(Number(peak[6]), 0.0, 1e-9);
        EXPECT_NEAR(Number(peak[7]), -5.0, 1e-9);
        EXPECT_NEAR(Number(peak[8]), 1.5, 1e-9);

        const std::vector<std::string> copy = Find(run.out, f + "data 0 Copy surface ");
        // In a surface line, words 6 and 7 are the columns and rows, word 9 the number of valid
        // cells, words 11 to 13 the offset and word 15 the x scale.
        ASSERT_EQ(copy.size(), 18u) << run.out;
        EXPECT_EQ(copy[6], "200");
        EXPECT_EQ(copy[7], "100");
        EXPECT_EQ(copy[9], "20000");
        EXPECT_NEAR(Number(copy[11]), -10.0, 1e-12);
        EXPECT_NEAR(Number(copy[12]), -5.0, 1e-12);
        EXPECT_NEAR(Number(copy[15]), 0.1, 1e-12);
    }
    // Two frames are numbered 0 and 1, so a frame 2 would mean one run too many.
    EXPECT_TRUE(Find(run.out, "frame 2 ").empty());
    // %.17g keeps every digit of a value.
    EXPECT_NE(run.out.find("measurement 9 ExtraInputMean -1.7976931348623157e+308 2\n"), std::string::npos) << run.out;
}

TEST(HostCommandLine, PngSamplesBecomeHeightsWithScaleAndOffset)
{
    const fs::path png = WorkDir() / "map.png";
    // 4 x 3 samples: 0 is no data, v is raw height v - 32768.
    const std::vector<unsigned> samples = {0,     33768, 33768, 33768,   //
                                           33768, 33768, 34768, 0,       //
                                           33768, 33768, 33768, 33768};
    // Sample 0 becomes raw -32768, which is the null height. 33768 becomes raw 1000 and 34768 raw
    // 2000, the single highest cell, in column 2 of row 1.
    WritePng16(png, 4, 3, samples);
    const HostRun run = RunHost(Probe({"--png", png.string(), "--scale", "0.5,0.25,0.01", "--offset", "1,2,3"}));
    ASSERT_EQ(run.exit, 0) << run.err;

    // Raw 1000 is z = 3 + 1000 * 0.01 = 13, raw 2000 is 23; ten cells have data.
    const std::vector<std::string> mean = Find(run.out, "frame 0 measurement 7 InputMean ");
    ASSERT_EQ(mean.size(), 7u) << run.out;
    // The two null cells must stay out of the mean: (9 * 13 + 23) / 10 = 14. Counting them would
    // change both the sum and the divisor.
    EXPECT_NEAR(Number(mean[5]), (9 * 13.0 + 23.0) / 10, 1e-9);
    EXPECT_EQ(Find(run.out, "frame 0 measurement 8 ValidCount 10 0").size(), 7u) << run.out;
    const std::vector<std::string> peak = Find(run.out, "frame 0 feature 12 Peak point ");
    ASSERT_EQ(peak.size(), 9u) << run.out;
    // The peak in column 2 of row 1 lies at x = 1 + 2 * 0.5 = 2 and y = 2 + 1 * 0.25 = 2.25, so a
    // swap of rows and columns would show.
    EXPECT_NEAR(Number(peak[6]), 1 + 2 * 0.5, 1e-9);
    EXPECT_NEAR(Number(peak[7]), 2 + 1 * 0.25, 1e-9);
    EXPECT_NEAR(Number(peak[8]), 23.0, 1e-9);
    // No --frames was given, and one image gives one frame.
    EXPECT_TRUE(Find(run.out, "frame 1 ").empty());

    // Without --offset the map is centred on x = y = 0: its 4 x 0.5 by 3 x 0.25 mm start at
    // (-1, -0.375), and raw 0 is z = 0.
    const HostRun centred = RunHost(Probe({"--png", png.string(), "--scale", "0.5,0.25,0.01"}));
    ASSERT_EQ(centred.exit, 0) << centred.err;
    const std::vector<std::string> top = Find(centred.out, "frame 0 feature 12 Peak point ");
    ASSERT_EQ(top.size(), 9u) << centred.out;
    EXPECT_NEAR(Number(top[6]), -1 + 2 * 0.5, 1e-12);
    EXPECT_NEAR(Number(top[7]), -0.375 + 1 * 0.25, 1e-12);
    // With no z offset, raw 2000 is 2000 * 0.01 = 20 instead of 23.
    EXPECT_NEAR(Number(top[8]), 20.0, 1e-12);
    const std::vector<std::string> copy = Find(centred.out, "frame 0 data 0 Copy surface ");
    ASSERT_EQ(copy.size(), 18u) << centred.out;
    // The offsets are compared exactly: -1 and -0.375 have exact binary forms, so printing and
    // reading them loses nothing.
    EXPECT_EQ(Number(copy[11]), -1.0);
    EXPECT_EQ(Number(copy[12]), -0.375);
    EXPECT_EQ(Number(copy[13]), 0.0);
}

TEST(HostCommandLine, AnchorsAndExtraInputsReachTheTool)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* line;
    };
    // An axis set to "none" is not the same as an axis left out. x=none gives -DBL_MAX with
    // decision 2, while naming only y leaves AnchorX at 0 with decision 0. The last case feeds
    // input 1 a plane at z = 2, and the mean of that input comes back as 2 although the main scene
    // is flat at 0.
    const std::vector<Case> cases = {
        {{"--anchor", "x=1.5"}, "frame 0 measurement 10 AnchorX 1.5 0"},
        {{"--anchor", "x=none,y=2"}, "frame 0 measurement 10 AnchorX -1.7976931348623157e+308 2"},
        {{"--anchor", "y=2"}, "frame 0 measurement 10 AnchorX 0 0"},
        {{"--input", "1=scene:plane:width=10,length=10,z=2"}, "frame 0 measurement 9 ExtraInputMean 2 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = c.args;
        args.push_back("--scene");
        args.push_back("plane:width=10,length=10");
        const HostRun run = RunHost(Probe(args));
        ASSERT_EQ(run.exit, 0) << run.err;
        // The added newline makes the match run to the end of the line, so a longer number or
        // decision cannot pass.
        EXPECT_NE(run.out.find(std::string(c.line) + "\n"), std::string::npos) << run.out;
    }
}

TEST(HostCommandLine, EnabledOutputsFollowTheOptions)
{
    // Outputs are on unless turned off. A name may stand alone or carry its kind in front, as in
    // feature:Peak.
    const HostRun some = RunHost(Probe({"--scene", "plane:width=10,length=10", "--disable", "Gain", "--disable", "feature:Peak"}));
    ASSERT_EQ(some.exit, 0) << some.err;
    // Turning outputs off does not renumber the rest: Count is still measurement 0 and Copy still
    // data 0.
    EXPECT_TRUE(Find(some.out, "frame 0 measurement 1 ").empty()) << some.out;
    EXPECT_FALSE(Find(some.out, "frame 0 measurement 0 Count ").empty()) << some.out;
    EXPECT_TRUE(Find(some.out, "frame 0 feature ").empty()) << some.out;
    EXPECT_FALSE(Find(some.out, "frame 0 data 0 Copy ").empty()) << some.out;

    // Everything is turned off and one measurement turned back on, so the complete output can be
    // compared line by line.
    const HostRun only = RunHost(Probe({"--scene", "plane:width=10,length=10", "--outputs", "none", "--enable", "measurement:Count"}));
    ASSERT_EQ(only.exit, 0) << only.err;
    const std::vector<std::string> lines = Lines(only.out);
    // An enabled measurement brings its graphic line with it, which makes two lines. The value 3
    // is what Count holds when no --set is given.
    ASSERT_EQ(lines.size(), 2u) << only.out;
    EXPECT_EQ(lines[0], "frame 0 measurement 0 Count 3 0");
    EXPECT_EQ(lines[1], "frame 0 graphic 0 pointsets 1 linesets 0 planes 0 labels 0");
}

TEST(HostCommandLine, PlatformLogGoesToStandardError)
{
    // The label "fail" makes the probe tool fail while processing. The platform logs the
    // exception, and the host still ends with exit 0: a tool that fails on a frame does not fail
    // the run.
    const HostRun run = RunHost(Probe({"--scene", "plane:width=10,length=10", "--set", "Label=fail", "--outputs", "none",
                                       "--enable", "Count"}));
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.err.find("QdkLog: exception caught: status -998 in tests/host/HostProbeModule line "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" function QdkHostProbe_VProcess\n"), std::string::npos) << run.err;
    // What was sent before the failure is kept.
    EXPECT_NE(run.out.find("frame 0 measurement 0 Count 3 0\n"), std::string::npos) << run.out;
    // The feature is sent after the point of failure or is switched off, and in either case must
    // not appear.
    EXPECT_EQ(run.out.find("frame 0 feature"), std::string::npos) << run.out;
}

/* ---- the library in process ------------------------------------------------------------------ */

TEST(HostScenes, GeometryFollowsTheOptions)
{
    QdkHost::GridOptions grid;
    // With the default cells of 0.1 mm, 10 x 4 mm gives 100 columns and 40 rows, centred on 0.
    // With the default z scale of 0.001, z = 1 is raw 1000 and the raised part, 1 + 2 = 3 mm, is
    // raw 3000.
    const QdkHost::HeightMap step = QdkHost::MakeScene("step:width=10,length=4,z=1,height=2,at=0.25", grid);
    ASSERT_EQ(step.columns, 100u);
    ASSERT_EQ(step.rows, 40u);
    EXPECT_DOUBLE_EQ(step.offset.x, -5.0);
    EXPECT_DOUBLE_EQ(step.offset.y, -2.0);
    // The raised part starts at x = -5 + 0.25 * 10 = -2.5, column 25.
    EXPECT_EQ(step.At(24, 0), 1000);
    // Column 26 is just past the edge and row 39 is the last row, so this also shows that the step
    // runs the full length.
    EXPECT_EQ(step.At(26, 39), 3000);

    const QdkHost::HeightMap plane = QdkHost::MakeScene("plane:tiltx=45", grid);
    // At 45 degrees the height rises as fast as x: ten columns are 1 mm, so z must grow by 1 mm.
    // The tolerance of 2e-3 leaves room for each of the two heights being rounded to a whole raw
    // step of 0.001.
    EXPECT_NEAR((plane.At(510, 5) - plane.At(500, 5)) * plane.scale.z, 10 * plane.scale.x, 2e-3);

    const QdkHost::HeightMap hole = QdkHost::MakeScene("hole:radius=5,null=1", grid);
    // The default map has 1000 x 1000 cells, so cell (500, 500) lies at the centre of the hole and
    // cell (0, 0) far outside it.
    EXPECT_EQ(hole.At(500, 500), k16S_NULL);
    EXPECT_EQ(hole.At(0, 0), 0);
    const QdkHost::HeightMap pit = QdkHost::MakeScene("hole:radius=5,depth=3", grid);
    // The depth is taken downwards from the surface: 3 mm at 0.001 mm per step gives raw -3000.
    EXPECT_EQ(pit.At(500, 500), -3000);

    // Returns only the heights, so that whole maps can be compared. The same seed must give the
    // same map and another seed a different one.
    auto spikes = [&](const char* sceneText) { return QdkHost::MakeScene(sceneText, grid).heights; };
    const std::vector<k16s> a = spikes("spikes:count=50,height=4,seed=3");
    EXPECT_EQ(a, spikes("spikes:count=50,height=4,seed=3"));
    EXPECT_NE(a, spikes("spikes:count=50,height=4,seed=4"));
    const auto raised = std::count(a.begin(), a.end(), static_cast<k16s>(4000));
    // Two spikes may fall on the same cell, so 50 spikes raise at most 50 cells and possibly a few
    // fewer. Each raised cell holds 4 / 0.001 = 4000.
    EXPECT_GT(raised, 40);
    EXPECT_LE(raised, 50);
    // Every cell that is not raised is exactly 0, so spikes do not add up or spill onto their
    // neighbours.
    EXPECT_EQ(std::count(a.begin(), a.end(), static_cast<k16s>(0)), static_cast<long>(a.size()) - raised);
}

TEST(HostScenes, SavedMapsStaySixteenBitsWhateverTheirSamples)
{
    /* Maps whose samples would fit fewer bits (one sample, all equal, only null and one value):
     * the file must still be the 16-bit grey PNG that the loader takes. */
    const std::vector<std::vector<k16s>> cases = {{k16S_NULL}, {0, 0, 0, 0}, {k16S_NULL, k16S_NULL}, {-32768 + 255, k16S_NULL}};
    // A sample is the height plus 32768, so null is stored as 0 and -32768 + 255 as 255. Such
    // files would fit 8 bits or fewer, and an encoder that picks the smallest format would write
    // one that the loader refuses.
    for (const std::vector<k16s>& heights : cases)
    {
        QdkHost::HeightMap map;
        map.columns = heights.size();
        map.rows = 1;
        map.heights = heights;
        const fs::path png = WorkDir() / "narrow.png";
        QdkHost::SavePngHeightMap(png.string(), map);
        std::vector<unsigned char> file;
        ASSERT_EQ(lodepng::load_file(file, png.string()), 0u);
        unsigned w = 0, h = 0;
        lodepng::State state;
        // Inspecting reads the format from the header as it stands in the file. Decoding would
        // convert the pixels and hide the depth they were stored with.
        ASSERT_EQ(lodepng_inspect(&w, &h, &state, file.data(), file.size()), 0u);
        EXPECT_EQ(state.info_png.color.colortype, LCT_GREY);
        EXPECT_EQ(state.info_png.color.bitdepth, 16u);
        EXPECT_EQ(QdkHost::LoadPngHeightMap(png.string(), QdkHost::GridOptions{}).heights, heights);
    }
}

TEST(HostScenes, PngRoundTripKeepsEveryHeight)
{
    QdkHost::HeightMap map;
    map.columns = 3;
    map.rows = 2;
    // The values cover both ends of the range: null is -32768, so -32767 is the lowest real height
    // and 32767 the highest. The values around 0 would show a wrong shift or sign.
    map.heights = {k16S_NULL, -32767, -1, 0, 1, 32767};
    const fs::path png = WorkDir() / "round.png";
    QdkHost::SavePngHeightMap(png.string(), map);
    QdkHost::GridOptions grid;
    // The scale counts only together with its flag. The offset flag stays false, so the loader
    // centres the map.
    grid.hasScale = true;
    grid.scale = {2, 3, 4};
    const QdkHost::HeightMap loaded = QdkHost::LoadPngHeightMap(png.string(), grid);
    EXPECT_EQ(loaded.columns, 3u);
    EXPECT_EQ(loaded.rows, 2u);
    EXPECT_EQ(loaded.heights, map.heights);
    EXPECT_DOUBLE_EQ(loaded.scale.z, 4.0);
    // Centred: 3 columns of 2 mm and 2 rows of 3 mm.
    EXPECT_DOUBLE_EQ(loaded.offset.x, -3.0);
    EXPECT_DOUBLE_EQ(loaded.offset.y, -3.0);
    EXPECT_DOUBLE_EQ(loaded.offset.z, 0.0);
}

TEST(HostLibrary, LoadsHeronFirstAndRunsATool)
{
    QdkHost::ModuleSet modules;
    // The probe is passed first on purpose of the order check: the set must still hold heron at
    // position 0 and the probe at 1.
    modules.LoadFiles({QDK_PROBE_MODULE, QDK_HERON_MODULE});
    ASSERT_EQ(modules.Modules().size(), 2u);
    EXPECT_EQ(modules.Modules()[0].name, "heron");
    EXPECT_EQ(modules.Modules()[1].assemblyVersion, "1.2.3.4");
    // A tool type can be looked up by its class name as well as by its type name, and both lead to
    // the same entry.
    EXPECT_EQ(modules.FindToolType("QdkHostProbe").name, "HostProbe");
    EXPECT_THROW(modules.FindToolType("Missing"), QdkHost::Error);

    QdkHost::GridOptions grid;
    const QdkHost::HeightMap map = QdkHost::MakeScene("plane:width=4,length=2,z=0.5", grid);
    // The session is declared after the module set and is therefore destroyed before it, which
    // keeps the modules in place for as long as the tool exists. Parameters, enabled outputs and
    // inputs are set before Start.
    QdkHost::ToolSession session(modules.FindToolType("HostProbe"), map);
    session.SetParameter("Gain", "0.125");
    session.SetParameter("Flag", "on");
    // 0.125 has an exact binary form, so the value read back can be compared for equality.
    EXPECT_EQ(QdkParam_AsFloat(QdkParams_Find(QdkToolCfg_Parameters(session.Config()), "Gain")), 0.125);
    EXPECT_THROW(session.SetParameter("Gain", "fast"), QdkHost::Error);
    EXPECT_THROW(session.SetParameter("Speed", "1"), QdkHost::Error);
    // Gain exists, but "sensor" is not a kind of output, so the qualified name is refused.
    EXPECT_THROW(session.SetEnabled("sensor:Gain", true), QdkHost::Error);
    // The order matters: everything is turned on first and Flag off afterwards. The other way
    // round, "all" would turn Flag back on.
    session.SetEnabled("all", true);
    session.SetEnabled("Flag", false);
    session.AttachInput(0, QdkHost::InputFrames{"plane", {map}});
    EXPECT_THROW(session.AttachInput(5, QdkHost::InputFrames{"plane", {map}}), QdkHost::Error);

    session.Start();
    std::ostringstream out;
    // The frame number is chosen by the caller and appears in the output; without a plan it need
    // not start at 0.
    session.ProcessFrame(3, out);
    session.Stop();
    EXPECT_NE(out.str().find("frame 3 measurement 1 Gain 0.125 0\n"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("measurement 2 Flag"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("frame 3 measurement 7 InputMean 0.5"), std::string::npos) << out.str();
    // 4 x 2 mm in cells of 0.1 mm is 40 x 20, so 800 valid cells.
    EXPECT_NE(out.str().find("frame 3 data 0 Copy surface 40 20 valid 800 "), std::string::npos) << out.str();
}
}

/* A frame whose scale or offset cannot be set would run on the defaults and send wrong values
 * as valid: the run stops instead. */
TEST(HostLibrary, AFailedScaleOrOffsetStopsTheRun)
{
    // The fault is armed inside this process, so the command line has to run in process too. A
    // child started by RunHost would not be affected by it.
    const fs::path dir = WorkDir();
    for (const char* call : {"QvSurfaceMsg_SetScale", "QvSurfaceMsg_SetOffset"})
    {
        SCOPED_TRACE(call);
        // Clears anything armed earlier, so that each round starts with only its own fault.
        kFault_Reset();
        kFault_Arm(call, 1, kERROR_MEMORY);
        std::ostringstream out;
        std::ostringstream err;
        const int exit = QdkHost::RunCommandLine({"--user", (dir / "user").string(), "--module", QDK_HERON_MODULE, "--module",
                                                  QDK_PROBE_MODULE, "--tool", "HostProbe", "--scene", "plane:width=4,length=2"},
                                                 out, err);
        // The fault is cleared before the checks, so that it cannot reach a later test whatever
        // the checks find.
        kFault_Reset();
        EXPECT_EQ(exit, 1);
        EXPECT_NE(err.str().find("qdkhost: setting the surface message's scale and offset failed with status -995"), std::string::npos)
            << err.str();
        // The run has to stop before the tool sends anything for the frame, not merely report the
        // error afterwards.
        EXPECT_EQ(out.str().find("frame 0 measurement"), std::string::npos) << out.str();
    }
}

/* The readers accept the edges of their ranges. */
TEST(HostValues, EdgesOfTheRangesAreAccepted)
{
    EXPECT_EQ(QdkHost::ParseScale("1e-9,1e6,0.001").y, 1e6);
    EXPECT_EQ(QdkHost::ParseOffset("-1e9,0,1e9").x, -1e9);
    const auto anchors = QdkHost::ParseAnchors("x=1e9,zangle=none");
    // An axis given as "none" still takes an entry, marked as having no value. That is how it
    // stays different from an axis that was not named.
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_TRUE(anchors[0].second.hasValue);
    EXPECT_FALSE(anchors[1].second.hasValue);
    const QdkHost::SceneSpec scene = QdkHost::ParseScene("spikes:count=67108864,seed=18446744073709549568,height=-1e9");
    EXPECT_EQ(scene.values.at("count"), 67108864.0);
    // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64. The next double is 2^64
    // itself, which no longer fits a 64-bit seed and is refused a few lines down.
    EXPECT_EQ(scene.values.at("seed"), 18446744073709549568.0);
    EXPECT_EQ(QdkHost::ParseScene("plane:tiltx=89.999").values.at("tiltx"), 89.999);
    EXPECT_EQ(QdkHost::ParseScene("hole:null=1").values.at("null"), 1.0);
    EXPECT_THROW(QdkHost::ParseScene("spikes:seed=18446744073709551616"), QdkHost::Error);
    // Option names match without regard to case: "median" finds "Median" and yields its value 4.
    EXPECT_EQ(QdkHost::ParseParamValue("N", QDK_PARAM_TYPE_INT, "median", {{"Median", 4}}).integer, 4);
    EXPECT_EQ(QdkHost::ParseParamValue("N", QDK_PARAM_TYPE_INT, "-2147483648").integer, INT32_MIN);
    // 2147483648 is one above the largest 32-bit integer. It must be refused, since wrapping would
    // turn it into the accepted minimum.
    EXPECT_THROW(QdkHost::ParseParamValue("N", QDK_PARAM_TYPE_INT, "2147483648"), QdkHost::Error);
    // Points are separated by semicolons and coordinates by commas, so this text holds two points.
    EXPECT_EQ(QdkHost::ParseParamValue("P", QDK_PARAM_TYPE_POINT_SET_REGION, "1,2,3;4,5,6").points.size(), 2u);
}

/* The scene builder works out row and column terms once; every cell stays what the formulas
 * give cell by cell. */
TEST(HostScenes, FastBuilderMatchesThePlainOne)
{
    struct Case
    {
        std::string text;
        QdkHost::GridOptions grid;
    };
    // Builds grid options with an explicit scale. An offset takes effect only when asked for;
    // otherwise the map is centred.
    auto grid = [](kPoint3d64f scale, bool withOffset = false, kPoint3d64f offset = {}) {
        QdkHost::GridOptions g;
        g.hasScale = true;
        g.scale = scale;
        g.hasOffset = withOffset;
        g.offset = offset;
        return g;
    };
    const QdkHost::GridOptions plain;
    // The checks after the loop pick cases 0, 7 and 8 by position, so new entries belong at the
    // end of the list.
    std::vector<Case> cases = {
        // Cells exactly on the circle (3-4-5 triangles of 0.1 mm cells), inside and out.
        {"hole:width=20,length=20,radius=5,depth=3", plain},
        {"hole:width=20,length=20,radius=5,null=1", plain},
        {"hole:width=20.1,length=19.9,radius=0.5", plain},
        {"hole:width=10,length=10,radius=0", plain},
        {"hole:width=10,length=10,radius=-3", plain},
        {"hole:width=10,length=10,radius=1e-120", plain},
        {"hole:width=10,length=10,radius=1e9", plain},
        // Raw heights at exact halves round away from zero; heights beyond the range clamp.
        {"plane:width=3,length=2,z=0.25", grid({0.1, 0.1, 0.5})},
        {"plane:width=3,length=2,z=-0.75", grid({0.1, 0.1, 0.5})},
        {"step:width=3,length=2,z=0.25,height=-0.5,at=0.5", grid({0.1, 0.1, 0.5})},
        {"plane:width=20,length=10,tiltx=89.9,tilty=-89.9", plain},
        {"plane:width=20,length=10,z=1e6", plain},
        {"spikes:width=7,length=3,z=-1e6,height=3e6,count=500,seed=18446744073709549568", plain},
        {"step:width=10,length=5,at=0.5", grid({0.1, 0.1, 0.001}, true, {-5, 0, 0.3})},
        {"step:width=10,length=5,at=-1", plain},
        {"plane:width=0.1,length=0.1,tiltx=10", plain},
    };
    // The fixed seed makes the same build generate the same cases on each run, so a failure can be
    // repeated.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const char* kinds[] = {"plane", "step", "hole", "spikes"};
    for (int i = 0; i < 120; ++i)
    {
        auto pick = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
        const char* kind = kinds[i % 4];
        // Two cases in three get a random grid of their own; the others use the default cells.
        const bool own = i % 3 != 0;
        const kPoint3d64f scale = own ? kPoint3d64f{pick(0.01, 0.3), pick(0.01, 0.3), pick(1e-4, 0.05)} : kPoint3d64f{0.1, 0.1, 0.001};
        // Adding one cell to the random part keeps the map from being empty. The largest width is
        // 41 cells, which keeps 120 comparisons of whole maps quick.
        const double width = pick(0.01, 40 * scale.x) + scale.x;
        const double length = pick(0.01, 40 * scale.y) + scale.y;
        char text[512];
        // The digits of %.17g are enough for a double to survive being written and read, so the
        // parser gets exactly the numbers drawn here.
        switch (i % 4)
        {
        case 0: std::snprintf(text, sizeof text, "%s:width=%.17g,length=%.17g,z=%.17g,tiltx=%.17g,tilty=%.17g", kind, width, length,
                              pick(-5, 5), pick(-80, 80), pick(-80, 80)); break;
        // The edge position runs from -0.2 to 1.2, so some steps lie outside the map and leave it
        // entirely raised or entirely flat.
        case 1: std::snprintf(text, sizeof text, "%s:width=%.17g,length=%.17g,z=%.17g,height=%.17g,at=%.17g", kind, width, length,
                              pick(-5, 5), pick(-5, 5), pick(-0.2, 1.2)); break;
        // Holes come at i = 2, 6, 10, 14 and so on. Those with i % 8 == 2 are filled with nulls,
        // the others have a depth.
        case 2: std::snprintf(text, sizeof text, "%s:width=%.17g,length=%.17g,z=%.17g,radius=%.17g,depth=%.17g,null=%d", kind, width,
                              length, pick(-5, 5), pick(0, width), pick(-5, 5), i % 8 == 2); break;
        default: std::snprintf(text, sizeof text, "%s:width=%.17g,length=%.17g,z=%.17g,count=%d,height=%.17g,seed=%d", kind, width,
                               length, pick(-5, 5), static_cast<int>(pick(0, 100)), pick(-5, 5), i); break;
        }
        // An explicit offset goes with even i, so among these random cases only planes and holes
        // have one; steps and spikes are centred.
        cases.push_back({text, own ? grid(scale, i % 2 == 0, {pick(-50, 50), pick(-50, 50), pick(-1, 1)}) : plain});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The text is parsed once and both builders get the same result, so a difference can come
        // only from the building itself.
        const QdkHost::SceneSpec scene = QdkHost::ParseScene(c.text);
        const QdkHost::HeightMap fast = QdkHost::MakeScene(scene, c.grid);
        const QdkHost::HeightMap reference = QdkHost::Plain::MakeScene(scene, c.grid);
        ASSERT_EQ(fast.columns, reference.columns);
        ASSERT_EQ(fast.rows, reference.rows);
        EXPECT_EQ(fast.heights, reference.heights);
        // The offsets are compared byte by byte, which also tells 0 from -0; an ordinary
        // comparison would treat them as equal.
        EXPECT_EQ(std::memcmp(&fast.offset, &reference.offset, sizeof fast.offset), 0);
    }
    // The halves, from the text: raw 0.5 rounds to 1 and -1.5 to -2.
    EXPECT_EQ(QdkHost::MakeScene(QdkHost::ParseScene(cases[7].text), cases[7].grid).At(0, 0), 1);
    EXPECT_EQ(QdkHost::MakeScene(QdkHost::ParseScene(cases[8].text), cases[8].grid).At(0, 0), -2);
    const QdkHost::HeightMap hole = QdkHost::MakeScene(QdkHost::ParseScene(cases[0].text), cases[0].grid);
    // Cell (130, 140) lies at (3, 4), 5 mm from the centre: not inside; (130, 139) is.
    EXPECT_EQ(hole.At(130, 140), 0);
    // Cell (130, 139) lies at (3, 3.9), about 4.92 mm from the centre and so inside the radius of
    // 5. The depth of 3 mm is raw -3000.
    EXPECT_EQ(hole.At(130, 139), -3000);
}

/* A map is released after its last planned frame: the frames of a run still get their own maps,
 * in turn, and a frame past the plan is refused rather than run on nothing. */
TEST(HostLibrary, MapsLastUntilTheirLastPlannedFrame)
{
    const HostRun run = RunHost(Probe({"--scene", "plane:width=4,length=2,z=1", "--scene", "plane:width=4,length=2,z=2",
                                       "--frames", "5", "--outputs", "none", "--enable", "InputMean"}));
    ASSERT_EQ(run.exit, 0) << run.err;
    // With two maps, frame n uses map n % 2. Map 1 is needed for the last time in frame 3 and map
    // 0 in frame 4, so releasing a map after its first use would break frames 2 to 4.
    const double means[] = {1, 2, 1, 2, 1};
    for (int n = 0; n < 5; ++n)
    {
        const std::vector<std::string> w = Find(run.out, "frame " + std::to_string(n) + " measurement 7 InputMean ");
        ASSERT_EQ(w.size(), 7u) << run.out;
        EXPECT_NEAR(Number(w[5]), means[n], 1e-12);
    }

    QdkHost::ModuleSet modules;
    modules.LoadFiles({QDK_HERON_MODULE, QDK_PROBE_MODULE});
    const QdkHost::HeightMap map = QdkHost::MakeScene("plane:width=4,length=2", QdkHost::GridOptions());
    QdkHost::ToolSession session(modules.FindToolType("HostProbe"), map);
    session.SetEnabled("all", true);
    session.AttachInput(0, QdkHost::InputFrames{"plane", {map}});
    // The plan tells the session how many frames will come, and with it when each map can be let
    // go. With one frame planned, the single map is gone after frame 0.
    session.PlanFrames(1);
    session.Start();
    std::ostringstream out;
    session.ProcessFrame(0, out);
    EXPECT_NE(out.str().find("frame 0 data 0 Copy surface 40 20 valid 800 "), std::string::npos) << out.str();
    EXPECT_THROW(session.ProcessFrame(1, out), QdkHost::Error);
    // Stop is still called after the refused frame: the refusal leaves the session running.
    session.Stop();
}

/* ---- pictures and saved outputs ------------------------------------------------------------------ */

struct Picture
{
    // A decoded picture with three bytes per pixel, row after row from the top.
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgb;

    // Gives the colour as 0xRRGGBB, the form the expectations are written in. There is no bounds
    // check: x and y must lie inside the picture.
    unsigned At(unsigned x, unsigned y) const
    {
        // The row is widened before it is multiplied, so the index is worked out in the full size
        // type rather than in 32 bits.
        const unsigned char* c = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
        return (c[0] << 16) | (c[1] << 8) | c[2];
    }
};

Picture ReadPicture(const fs::path& path)
{
    Picture p;
    // The function returns a value, so the fatal kind of assertion is not possible here. A failed
    // decode is recorded and the caller goes on with what there is.
    EXPECT_EQ(lodepng::decode(p.rgb, p.width, p.height, path.string(), LCT_RGB, 8), 0u) << path;
    return p;
}

/* The step scene of these tests: 200 x 100 cells of 0.1 mm from (-10, -5), raised by 1 mm from
 * x = 5 on. World (x, y) is picture pixel ((x + 10) / 0.1, 99 - (y + 5) / 0.1). */
const char* const kDrawScene = "step:width=20,length=10,at=0.75,height=1";

TEST(HostPictures, EveryRenderingIsDrawnWhereItsWorldCoordinatesMap)
{
    const fs::path dir = WorkDir() / "pictures";
    // The work directory outlives a run. An old picture could satisfy the file checks below or
    // break the one that expects no file.
    fs::remove_all(dir);
    // Both options write to one directory. Their names do not collide: the whole frame is
    // frame-N.png, and a single rendering adds the output index and name, as in
    // frame-0-2-Flag.png.
    const HostRun run = RunHost(Probe({"--scene", kDrawScene, "--set", "Draw=true", "--draw", dir.string(), "--draw-each",
                                       dir.string(), "--frames", "2"}));
    ASSERT_EQ(run.exit, 0) << run.err;
    for (const char* name : {"frame-0.png", "frame-1.png", "frame-0-0-Count.png", "frame-0-2-Flag.png", "frame-1-2-Flag.png"})
    {
        EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
    }
    // Gain goes out without a drawing: no picture of it.
    EXPECT_FALSE(fs::exists(dir / "frame-0-1-Gain.png"));

    const unsigned black = 0x000000, white = 0xFFFFFF, yellow = 0xFFFF00, red = 0xFF0000, green = 0x00FF00, cyan = 0x00FFFF;
    const Picture all = ReadPicture(dir / "frame-0.png");
    // The size is settled with fatal checks before pixels are read, because reading outside the
    // picture is not guarded.
    ASSERT_EQ(all.width, 200u);
    ASSERT_EQ(all.height, 100u);
    struct Expected
    {
        unsigned x, y, colour;
        const char* what;
    };
    // Picture row 0 is the largest y, so y is turned over: world (-5, 2) is column (-5 + 10) / 0.1
    // = 50 and row 99 - (2 + 5) / 0.1 = 29. A marker of 5 px then covers columns 48 to 52 and rows
    // 27 to 31. Each shape is checked both on its pixels and just beside them, which pins its size
    // as well as its place.
    const Expected expected[] = {
        // The spectrum: the lowest valid height black, the highest white; the step at column 150.
        {10, 10, black, "low plane"}, {149, 60, black, "last low column"}, {150, 60, white, "first high column"},
        {190, 90, white, "high plane"},
        // The yellow round marker of 3 px at (0, 0), pixel (100, 49).
        {100, 49, yellow, "round marker centre"}, {101, 49, yellow, "round marker"}, {100, 48, yellow, "round marker"},
        {103, 49, black, "beside the round marker"},
        // The red square of 5 px at (-5, 2), pixel (50, 29).
        {48, 27, red, "square corner"}, {52, 31, red, "square corner"}, {54, 29, black, "beside the square"},
        // The green polyline along y = -4, row 89, broken between x = 0 and 2 (columns 100 to 120).
        {21, 89, green, "line start"}, {60, 89, green, "line"}, {99, 89, green, "line before the break"},
        {110, 89, black, "the break"}, {121, 89, green, "line after the break"}, {179, 89, green, "line end"},
        {60, 88, black, "above the line"},
        // The horizontal plane's outline: the frame's border.
        {0, 0, cyan, "outline"}, {199, 99, cyan, "outline"}, {0, 50, cyan, "outline"}, {120, 0, cyan, "outline"},
        // Flag's half-transparent red square of 9 px at (-5, -2), pixel (50, 69), over black:
        // 128 / 255 of red.
        {50, 69, 0x800000, "translucent square"}, {46, 65, 0x800000, "translucent square corner"},
    };
    for (const Expected& e : expected)
    {
        EXPECT_EQ(all.At(e.x, e.y), e.colour) << e.what << " at " << e.x << ", " << e.y;
    }
    // The label "probe" at (-2, 3), pixel (80, 19): white text starting there, above the line.
    int labelPixels = 0;
    // The window ends at column 120, well left of the step at column 150. The ground there is
    // black, so a white pixel can only come from the label. The exact glyphs are left open and
    // only a minimum number of pixels is asked for.
    for (unsigned y = 5; y <= 21; ++y)
    {
        for (unsigned x = 78; x <= 120; ++x) labelPixels += all.At(x, y) == white;
    }
    EXPECT_GT(labelPixels, 20);
    EXPECT_EQ(all.At(75, 15), black);

    // One picture per rendering: Flag's holds only its square, and its flat plane draws nothing.
    const Picture flag = ReadPicture(dir / "frame-0-2-Flag.png");
    EXPECT_EQ(flag.At(50, 69), 0x800000u);
    // Count's marker and line are missing here, so each single picture starts from the bare map
    // and not from the previous drawing.
    EXPECT_EQ(flag.At(100, 49), black);
    EXPECT_EQ(flag.At(60, 89), black);
    EXPECT_EQ(flag.At(0, 50), black);
    const Picture count = ReadPicture(dir / "frame-0-0-Count.png");
    EXPECT_EQ(count.At(100, 49), yellow);
    EXPECT_EQ(count.At(50, 69), black);
    EXPECT_EQ(count.At(0, 50), cyan);
}

TEST(HostPictures, NullsAreDarkGreyAndAFrameWithoutDataIsAllNull)
{
    const fs::path dir = WorkDir() / "pictures";
    fs::remove_all(dir);
    // Only one height is valid in this scene, and the null cells must be told apart from it by
    // colour. World (1.5, 0) is column 115, row 49.
    const HostRun hole = RunHost(Probe({"--scene", "hole:width=20,length=10,radius=2,null=1", "--draw", dir.string()}));
    ASSERT_EQ(hole.exit, 0) << hole.err;
    const Picture p = ReadPicture(dir / "frame-0.png");
    // (1.5, 0) lies in the hole; the rest has one valid height, the spectrum's start.
    EXPECT_EQ(p.At(115, 49), 0x404040u);
    EXPECT_EQ(p.At(10, 10), 0x000000u);

    const fs::path empty = WorkDir() / "empty";
    // No scene or image is given, so the tool runs one frame with no data on its input.
    const HostRun none = RunHost(Probe({"--frames", "1", "--draw", empty.string()}));
    ASSERT_EQ(none.exit, 0) << none.err;
    // The sensor's grid when there is no data: the default plane, 1000 x 1000 cells.
    const Picture q = ReadPicture(empty / "frame-0.png");
    ASSERT_EQ(q.width, 1000u);
    EXPECT_EQ(q.At(10, 10), 0x404040u);
}

TEST(HostOutputs, ASavedSurfaceReadsBackAsSent)
{
    const fs::path dir = WorkDir() / "saved";
    fs::remove_all(dir);
    const std::string scene = "hole:width=9.1,length=4.5,radius=1.3,depth=0.7,null=1";
    // The scales are values that binary cannot hold exactly, so any rounding in the saved files
    // would show in the exact comparisons below.
    const HostRun run = RunHost(Probe({"--scene", scene, "--scale", "0.07,0.13,0.0011", "--offset", "1.1,-2.3,0.7",
                                       "--save-outputs", dir.string(), "--frames", "2"}));
    ASSERT_EQ(run.exit, 0) << run.err;
    ASSERT_TRUE(fs::is_regular_file(dir / "frame-1-0-Copy.png"));
    const fs::path png = dir / "frame-0-0-Copy.png";
    ASSERT_TRUE(fs::is_regular_file(png));
    // The numbers are written with 17 significant digits. 0.07 looks odd as 0.070000000000000007,
    // but that text reads back as exactly the same double; fewer digits might not.
    EXPECT_EQ(ReadFile(dir / "frame-0-0-Copy.txt"), "scale 0.070000000000000007 0.13 0.0011000000000000001\n"
                                                     "offset 1.1000000000000001 -2.2999999999999998 0.69999999999999996\n");

    QdkHost::GridOptions grid;
    grid.hasScale = true;
    grid.scale = {0.07, 0.13, 0.0011};
    grid.hasOffset = true;
    grid.offset = {1.1, -2.3, 0.7};
    // The expected map is built in process from the same scene, scale and offset as the run, so
    // the file is checked against the source and not against itself.
    const QdkHost::HeightMap sent = QdkHost::MakeScene(scene, grid);
    // The .txt beside the PNG gives its scale and offset.
    const QdkHost::HeightMap saved = QdkHost::LoadPngHeightMap(png.string(), QdkHost::GridOptions());
    ASSERT_EQ(saved.columns, sent.columns);
    ASSERT_EQ(saved.rows, sent.rows);
    EXPECT_EQ(saved.heights, sent.heights);
    EXPECT_EQ(saved.scale.x, 0.07);
    EXPECT_EQ(saved.scale.y, 0.13);
    EXPECT_EQ(saved.scale.z, 0.0011);
    EXPECT_EQ(saved.offset.x, 1.1);
    EXPECT_EQ(saved.offset.y, -2.3);
    EXPECT_EQ(saved.offset.z, 0.7);
    // Makes sure that the scene has nulls at all; without them the comparison of heights would say
    // nothing about how nulls are saved.
    EXPECT_TRUE(std::count(saved.heights.begin(), saved.heights.end(), k16S_NULL) > 0);

    // So one run's output feeds the next; an explicit --offset still wins over the .txt.
    const HostRun again = RunHost(Probe({"--png", png.string(), "--outputs", "none", "--enable", "feature:Peak"}));
    ASSERT_EQ(again.exit, 0) << again.err;
    const HostRun first = RunHost(Probe({"--scene", scene, "--scale", "0.07,0.13,0.0011", "--offset", "1.1,-2.3,0.7", "--outputs",
                                         "none", "--enable", "feature:Peak"}));
    // The whole output text must be the same whether the map comes from the scene or from the
    // saved files.
    EXPECT_EQ(again.out, first.out);
    const HostRun moved = RunHost(Probe({"--png", png.string(), "--offset", "0,0,0", "--outputs", "none", "--enable", "feature:Peak"}));
    const std::vector<std::string> peak = Find(moved.out, "frame 0 feature 12 Peak point ");
    ASSERT_EQ(peak.size(), 9u) << moved.out;
    // The first highest cell is cell 0, outside the hole: raw round(-0.7 / 0.0011) = -636.
    EXPECT_EQ(Number(peak[6]), 0.0);
    EXPECT_EQ(Number(peak[7]), 0.0);
    // Only the offset was overridden, so the z scale of 0.0011 still comes from the text file. The
    // default plane at z = 0 was stored below the offset of 0.7, which is why the raw height is
    // negative.
    EXPECT_NEAR(Number(peak[8]), -636 * 0.0011, 1e-12);
}

TEST(HostOutputs, NamesAreMadeSafe)
{
    struct Case
    {
        const char* name;
        const char* safe;
    };
    // Letters, digits, underscores and hyphens are kept and other bytes dropped, including both
    // bytes of a UTF-8 letter. A name with nothing left becomes "unnamed", so a file name is never
    // empty or made of dots.
    for (const Case& c : {Case{"Width", "Width"}, Case{"../../etc/passwd", "etcpasswd"}, Case{"a b\\c:d*e", "abcde"},
                          Case{"Max_Z-2", "Max_Z-2"}, Case{"..", "unnamed"}, Case{"", "unnamed"}, Case{"h\xC3\xB6he", "hhe"}})
    {
        EXPECT_EQ(QdkHost::SafeName(c.name), c.safe) << c.name;
    }
    EXPECT_EQ(QdkHost::FileName(3), "frame-3");
    // The output index stands before the name, so two outputs whose names shrink to the same text
    // still get different files.
    EXPECT_EQ(QdkHost::FileName(3, 12, "/x/y"), "frame-3-12-xy");
}

TEST(HostOutputs, BadDirectoriesAndSidecarsAreRefused)
{
    const fs::path dir = WorkDir();
    const fs::path file = dir / "a-file";
    std::ofstream(file) << "x";
    // A link where a picture goes must not lead the write outside the directory.
    const fs::path linked = dir / "linked";
    fs::create_directories(linked);
    const fs::path outside = dir / "outside.png";
    std::ofstream(outside) << "keep";
    // Creating a link fails if the name is taken, and an earlier run may have left one. Removing
    // it deletes the link itself, not the file it points to.
    fs::remove(linked / "frame-0.png");
    fs::create_symlink(outside, linked / "frame-0.png");

    const fs::path png = dir / "map.png";
    WritePng16(png, 2, 2, {33768, 33768, 33768, 33768});
    struct Case
    {
        std::vector<std::string> args;
        const char* sidecar;   /* written as map.txt first; null for none */
        int exit;
        const char* message;
    };
    const std::vector<Case> cases = {
        {Probe({"--scene", "plane", "--draw", file.string()}), nullptr, 1, "cannot create directory"},
        {Probe({"--scene", "plane", "--save-outputs", (file / "sub").string()}), nullptr, 1, "cannot create directory"},
        {Probe({"--scene", "plane", "--draw-each", "/proc/qdkhost-pictures"}), nullptr, 1, "cannot create directory \"/proc/qdkhost-pictures\""},
        {Probe({"--scene", "plane:width=2,length=2", "--draw", linked.string()}), nullptr, 1, "frame-0.png\": "},
        {Probe({"--scene", "plane", "--draw", ""}), nullptr, 2, "--draw needs a directory"},
        {{"--list", "--save-outputs", dir.string()}, nullptr, 2, "need --tool NAME"},
        {Probe({"--png", png.string()}), "scale 0.1 0.1", 1, "map.txt\" line 1 needs \"scale SX SY SZ\" or \"offset OX OY OZ\""},
        {Probe({"--png", png.string()}), "offset 0 0 0\nscale 0.1 0.1 0.001 9", 1, "map.txt\" line 2 needs"},
        {Probe({"--png", png.string()}), "hello", 1, "map.txt\" line 1 needs"},
        {Probe({"--png", png.string()}), "Scale 1 1 1", 1, "line 1 needs"},
        {Probe({"--png", png.string()}), "scale 0.1 x 0.001", 1, "map.txt\" line 1: \"x\" is not a number"},
        {Probe({"--png", png.string()}), "scale 0.1 0.1 0.001\n\nscale 0.1 0.1 0.001", 1, "line 3 gives the scale a second time"},
        {Probe({"--png", png.string()}), "offset 0 0 0\noffset 0 0 0", 1, "line 2 gives the offset a second time"},
        {Probe({"--png", png.string()}), "scale 0 0.1 0.001", 1, "line 1 needs three scales between 1e-9 and 1e6 mm, not 0,"},
        {Probe({"--png", png.string()}), "scale nan 0.1 0.001", 1, "line 1 needs three scales"},
        {Probe({"--png", png.string()}), "offset 1e10 0 0", 1, "line 1 needs three offsets"},
        // The command line's values win, but a malformed file is still refused.
        {Probe({"--png", png.string(), "--scale", "1,1,1"}), "scale -1 1 1", 1, "needs three scales"},
    };
    for (const Case& c : cases)
    {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown + (c.sidecar ? c.sidecar : ""));
        // Each case starts without a text file, or the one from the case before would be read
        // along with the same PNG.
        fs::remove(dir / "map.txt");
        if (c.sidecar) std::ofstream(dir / "map.txt") << c.sidecar;
        const HostRun run = RunHost(c.args);
        EXPECT_EQ(run.exit, c.exit);
        EXPECT_EQ(run.err.rfind("qdkhost: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The linked file keeps its content and the link is still a link, so the refused write neither
    // followed it nor replaced it.
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_TRUE(fs::is_symlink(linked / "frame-0.png"));

    // A directory in place of the .txt cannot be read.
    fs::remove(dir / "map.txt");
    fs::create_directories(dir / "map.txt");
    const HostRun run = RunHost(Probe({"--png", png.string()}));
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
    // The directory is empty, so a plain remove is enough to clear the name.
    fs::remove(dir / "map.txt");

    // A map named .txt is not its own text file.
    const fs::path odd = dir / "odd.txt";
    fs::copy_file(png, odd, fs::copy_options::overwrite_existing);
    // For a map called odd.txt, swapping the extension gives the map's own name. If its bytes were
    // parsed as scale and offset text, the run would be refused; instead all 4 cells count as
    // valid.
    const HostRun oddRun = RunHost(Probe({"--png", odd.string(), "--outputs", "none", "--enable", "ValidCount"}));
    EXPECT_EQ(oddRun.exit, 0) << oddRun.err;
    EXPECT_NE(oddRun.out.find("frame 0 measurement 8 ValidCount 4 0\n"), std::string::npos) << oddRun.out;

    // Blank lines and either order are fine; values as given.
    const QdkHost::Sidecar s = QdkHost::ParseSidecar("\n  offset 1 -2\t3.5 \r\n\nscale  0.5 0.25 0.125\n");
    // Leading spaces, tabs, repeated spaces and a carriage return at the end of the line are all
    // accepted between and around the values.
    EXPECT_TRUE(s.hasScale && s.hasOffset);
    EXPECT_EQ(s.offset.y, -2.0);
    EXPECT_EQ(s.scale.z, 0.125);
    // An empty text is no error and simply sets nothing.
    EXPECT_FALSE(QdkHost::ParseSidecar("").hasScale);
}

/* Renderings that cannot be drawn (points far away or not finite, wild sizes, odd text) leave the
 * picture as it is or draw what can be drawn, on frames down to one cell. */
TEST(HostPictures, WildRenderingsAreDrawnSafely)
{
    const float inf = INFINITY;
    const float nan = NAN;
    // Converting a float to an integer type that cannot hold it is undefined in C++, so 1e30,
    // infinity and NaN have to be dealt with before they become pixel numbers. 3e7 mm is finite
    // but 3e8 cells away at 0.1 mm, so a loop that walks a line pixel by pixel without clipping
    // would take very long.
    const std::vector<kPoint3d32f> wild = {{1e30f, 0, 0}, {-inf, 0, 0}, {nan, 1, 0}, {0, -1e30f, 0}, {3e7f, 3e7f, 0}};
    // The grids include a single cell, a single column and a single row, where a size less one is
    // 0 and must not be divided by.
    for (const auto& [columns, rows] : {std::pair<kSize, kSize>{1, 1}, {1, 7}, {7, 1}, {31, 17}})
    {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        std::vector<k16s> cells(columns * rows, 0);
        // The view holds a pointer into the cells, so the vector has to live as long as the view
        // does.
        QdkHost::SurfaceView view{cells.data(), QdkHost::SurfaceGrid{columns, rows, {0.1, 0.1, 0.001}, {0, 0, 0}}};
        QdkHost::FramePicture picture(view, QdkHost::SystemToColor());
        // A copy of the picture before drawing serves as the reference. The copy must have pixels
        // of its own, or the comparison below would compare the picture with itself.
        const QdkHost::FramePicture before(picture);

        QdkGraphic graphic = kNULL;
        ASSERT_EQ(QdkGraphic_Construct(&graphic, kNULL), kOK);
        // NaN, negative, zero and enormous sizes are each combined with all the wild points, both
        // as markers and as lines.
        for (float size : {nan, -5.0f, 0.0f, 1e9f})
        {
            QdkGraphicPointSet set = kNULL;
            ASSERT_EQ(QdkGraphicPointSet_Construct(&set, size, 2, 0xFFFFFFFFu, wild.data(), wild.size(), kNULL), kOK);
            ASSERT_EQ(QdkGraphic_AddPointSet(graphic, set), kOK);
            QdkGraphicLineSet lines = kNULL;
            ASSERT_EQ(QdkGraphicLineSet_Construct(&lines, size, 0xFFFFFFFFu, wild.data(), wild.size(), kNULL), kOK);
            ASSERT_EQ(QdkGraphic_AddLineSet(graphic, lines), kOK);
        }
        QdkGraphicPointSet empty = kNULL;
        // A set with no points has a null pointer as well, so drawing must go by the count and not
        // look at the first point.
        ASSERT_EQ(QdkGraphicPointSet_Construct(&empty, 3, 2, 0xFFFFFFFFu, nullptr, 0, kNULL), kOK);
        ASSERT_EQ(QdkGraphic_AddPointSet(graphic, empty), kOK);
        QdkGraphicPlane plane = kNULL;
        ASSERT_EQ(QdkGraphicPlane_Construct(&plane, kNULL), kOK);
        ASSERT_EQ(QdkGraphicPlane_SetNormal(plane, nan, 0, 1), kOK);
        ASSERT_EQ(QdkGraphic_AddPlane(graphic, plane), kOK);
        // An empty text, one far wider than the frame, and one of bytes that are not printable
        // characters.
        for (const std::string& text : {std::string(""), std::string(5000, 'x'), std::string("\x01\xff\n")})
        {
            QdkGraphicLabel label = kNULL;
            ASSERT_EQ(QdkGraphicLabel_Construct(&label, kNULL), kOK);
            // The position lies far beyond the range of a 32-bit float, so narrowing it first
            // would not give a usable number either.
            const kPoint3d64f far{-1e300, 1e300, 0};
            ASSERT_EQ(QdkGraphicLabel_SetText(label, text.c_str()), kOK);
            ASSERT_EQ(QdkGraphicLabel_SetPosition(label, &far), kOK);
            ASSERT_EQ(QdkGraphic_AddLabel(graphic, label), kOK);
        }
        picture.Draw(graphic);
        // Only the graphic is destroyed here; the sets, the plane and the labels were added to it
        // and are not released one by one.
        kObject_Destroy(graphic);
        // Nothing of it lies near the frame.
        for (kSize y = 0; y < rows; ++y)
        {
            for (kSize x = 0; x < columns; ++x) EXPECT_EQ(picture.Pixel(x, y), before.Pixel(x, y));
        }
        // The picture must still encode after all this, down to a size of one cell.
        EXPECT_FALSE(picture.EncodePng().empty());
    }
}
