/*
 * Turns a list of arguments into one Options value and then carries it out, so bad usage is found
 * before a module, image or directory is touched. Parse fills Options from left to right and
 * checks the combinations at the end; Run then loads frames and modules, sets up one ToolSession
 * and feeds it frames in order. Failures travel as exceptions to RunCommandLine, which turns the
 * exception's type into the exit status. Nothing is kept between calls here, except that Run
 * changes process-wide settings: the thread pool's size and the path roots.
 */
#include "QdkHost.h"
#include "QdkHostText.h"

#include <kApi/kPath.h>
#include <kApi/kThreadPool.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>

namespace QdkHost
{
namespace
{
// Signed like the number ParseInt fills in, so the range is checked before the value becomes a
// kSize.
constexpr long long kMaxFrames = 1000000;

// Limits and defaults are written out here as plain text. A change to kMaxFrames, to the thread
// range in Parse or to a default in Options has to be repeated in it.
const char* const kUsage =
    "usage: qdkhost [options]\n"
    "  --modules DIR          load every module (*.so) of DIR, heron first (default: $QDK_MODULE_DIR,\n"
    "                         else the modules directory beside the host's bin directory)\n"
    "  --module FILE          load this module; may be repeated (in place of --modules)\n"
    "  --list                 list the modules and their tool types\n"
    "  --tool NAME            the tool type, by type name or class name\n"
    "  --describe             print the tool's description and configuration\n"
    "  --set KEY=VALUE        set a parameter; may be repeated, applied in order\n"
    "                         (surface region: x,y,z,width,length,height,zAngle; 2-D region: x,y,width,length)\n"
    "  --outputs all|none     measurements, features and data outputs enabled at first (default all)\n"
    "  --enable NAME          enable a measurement, feature or data output ([measurement:|feature:|output:]NAME)\n"
    "  --disable NAME         disable one\n"
    "  --png FILE             a frame for the data input from a 16-bit greyscale PNG height map; may be repeated;\n"
    "                         the .txt of the same name beside it (map.txt for map.png), when present, gives\n"
    "                         its scale and offset (lines \"scale SX SY SZ\" and \"offset OX OY OZ\"); --scale and --offset win\n"
    "  --scene SPEC           a generated frame for the data input: KIND[:key=value,...], KIND one of\n"
    "                         plane, step, hole, spikes; may be repeated; at most 67108864 cells\n"
    "  --input N=png:FILE     a frame for input N (0 the data input, 1.. the extra inputs)\n"
    "  --input N=scene:SPEC\n"
    "  --scale SX,SY,SZ       mm per column, row and raw height unit, each 1e-9 to 1e6 (default 0.1,0.1,0.001)\n"
    "  --offset OX,OY,OZ      mm of the first cell and of raw height 0, each at most 1e9 in size (default:\n"
    "                         scenes and PNG maps without a .txt offset are centred on x = y = 0, z offset 0)\n"
    "  --anchor K=V[,K=V]     anchor values, K one of x, y, z, zangle; V a number, or none for an\n"
    "                         enabled anchor without a value\n"
    "  --frames N             frames to run, at most 1000000 (default: the frames given for the data input)\n"
    "  --draw DIR             write DIR/frame-<n>.png for every frame: the data input as a colour height\n"
    "                         map (one pixel per cell, x right, y up; nulls dark grey) with every\n"
    "                         rendering of the frame drawn over it (planes as their outline over the\n"
    "                         frame, labels in white); DIR is created when missing\n"
    "  --draw-each DIR        write one such picture per rendering, DIR/frame-<n>-<output index>-<name>.png\n"
    "  --save-outputs DIR     write every surface data output as DIR/frame-<n>-<output index>-<name>.png,\n"
    "                         a height map as --png reads it, with its scale and offset in a .txt of the\n"
    "                         same name; intensity is not saved, an empty surface writes nothing\n"
    "  --user DIR             the user directory that holds \"/user\" (default ./user)\n"
    "  --platform-files DIR   the directory of the platform's own files (default ./platform-files)\n"
    "  --threads N            workers of the pool, the host's own thread included, 1 to 1024\n"
    "                         (default: $QDK_THREADS, else one per core)\n"
    "  --help                 this text\n"
    "Outputs, one a line: frame <n> measurement <i> <name> <value> <decision>,\n"
    "frame <n> feature <i> <name> ... (i the output index: the measurement count plus the feature's\n"
    "place among the features), frame <n> data <i> ..., frame <n> graphic <i> pointsets <k> linesets <k>\n"
    "planes <k> labels <k> (or frame <n> graphic <i> none, for a measurement sent without a drawing).\n";

// Its own type lets RunCommandLine return 2 for a bad command line and 1 for other failures. It is
// still an Error, so a handler for it must stand before one for Error.
class UsageError : public Error
{
public:
    using Error::Error;
};

// One frame still to be loaded; Run reads the PNG or builds the scene only after all options are
// known.
struct FrameSource
{
    kSize input;
    bool png;
    // The PNG's path when png is true, otherwise the scene's specification. In both cases Run also
    // adds it to the input's description.
    std::string sceneText;
};

// An optional member tells "not given" from a given value, which the checks in Parse and the
// defaults in Run depend on. The vectors keep command-line order, and Run applies them in that
// order.
struct Options
{
    bool help = false;
    bool list = false;
    bool describe = false;
    std::optional<std::string> modules;
    std::vector<std::string> moduleFiles;
    std::optional<std::string> tool;
    std::vector<std::pair<std::string, std::string>> parameters;
    bool outputsAll = true;
    // Enables and disables share one list, so for the same name the later option is applied last.
    std::vector<std::pair<std::string, bool>> enables;
    std::vector<FrameSource> sources;
    // One grid setting for all sources. Frames are loaded after parsing, so --scale counts even
    // when it follows the --png it is meant for.
    GridOptions grid;
    std::vector<std::pair<k32s, AnchorSetting>> anchors;
    // Unset means as many frames as the data input has; an explicit 0 runs none.
    std::optional<kSize> frames;
    std::string user = "user";
    std::optional<std::string> platformFiles;
    ToolSession::OutputFiles files;
    std::optional<kSize> threads;
};

/* A value whose reader refuses it is a usage error. */
template <typename Reader>
auto Usage(Reader reader) -> decltype(reader())
{
    try
    {
        return reader();
    }
    catch (const UsageError&)
    {
        // Passed on unchanged: the handler below would also match it, since UsageError derives
        // from Error.
        throw;
    }
    catch (const Error& e)
    {
        throw UsageError(e.what());
    }
}

FrameSource ParseInput(const std::string& value)
{
    // Splits at the first '=' only, so the key=value pairs of a scene stay whole:
    // "1=scene:step:k=v" gives input 1 and the text "step:k=v".
    const auto eq = value.find('=');
    long long index = -1;
    if (eq == std::string::npos || !ParseInt(value.substr(0, eq), index) || index < 0)
    {
        throw UsageError("--input needs N=png:FILE or N=scene:SPEC, not \"" + value + "\"");
    }
    const std::string source = value.substr(eq + 1);
    // rfind with position 0 can match only at the start, so this is a prefix test; substr(4) then
    // drops "png:".
    if (source.rfind("png:", 0) == 0) return FrameSource{static_cast<kSize>(index), true, source.substr(4)};
    if (source.rfind("scene:", 0) == 0) return FrameSource{static_cast<kSize>(index), false, source.substr(6)};
    throw UsageError("--input " + std::to_string(index) + " needs png:FILE or scene:SPEC, not \"" + source + "\"");
}

Options Parse(const std::vector<std::string>& args)
{
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        std::string option = args[i];
        std::optional<std::string> inlineValue;
        // Only arguments starting with "--" are split, again at the first '='. "--set=KEY=VALUE"
        // becomes the option "--set" with the value "KEY=VALUE".
        if (option.rfind("--", 0) == 0)
        {
            const auto eq = option.find('=');
            if (eq != std::string::npos)
            {
                inlineValue = option.substr(eq + 1);
                option = option.substr(0, eq);
            }
        }
        // Without an inline value this consumes the next argument by advancing i, so a branch must
        // call it at most once and keep the result if it needs it twice. The next argument is
        // taken as it stands, even when it begins with "--".
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
            return args[++i];
        };
        // Refuses input such as "--list=x" rather than dropping the value silently.
        auto flag = [&]() {
            if (inlineValue) throw UsageError(option + " takes no value");
        };

        if (option == "--help" || option == "-h") { flag(); options.help = true; }
        else if (option == "--list") { flag(); options.list = true; }
        else if (option == "--describe") { flag(); options.describe = true; }
        else if (option == "--modules") options.modules = value();
        else if (option == "--module") options.moduleFiles.push_back(value());
        else if (option == "--tool") options.tool = value();
        else if (option == "--set")
        {
            const std::string v = value();
            options.parameters.push_back(Usage([&] { return ParseSetting(v); }));
        }
        else if (option == "--outputs")
        {
            const std::string v = value();
            if (v != "all" && v != "none") throw UsageError("--outputs needs all or none, not \"" + v + "\"");
            options.outputsAll = v == "all";
        }
        else if (option == "--enable") options.enables.emplace_back(value(), true);
        else if (option == "--disable") options.enables.emplace_back(value(), false);
        else if (option == "--png") options.sources.push_back(FrameSource{0, true, value()});
        else if (option == "--scene") options.sources.push_back(FrameSource{0, false, value()});
        else if (option == "--input") options.sources.push_back(ParseInput(value()));
        else if (option == "--scale")
        {
            const std::string v = value();
            options.grid.scale = Usage([&] { return ParseScale(v); });
            options.grid.hasScale = true;
        }
        else if (option == "--offset")
        {
            const std::string v = value();
            options.grid.offset = Usage([&] { return ParseOffset(v); });
            options.grid.hasOffset = true;
        }
        else if (option == "--anchor")
        {
            const std::string v = value();
            // One --anchor may hold several settings, "x=1,y=2" for example, so its results are
            // appended to those of earlier --anchor options.
            for (const auto& anchor : Usage([&] { return ParseAnchors(v); })) options.anchors.push_back(anchor);
        }
        else if (option == "--frames")
        {
            const std::string v = value();
            long long n = 0;
            // Frames repeat the given ones: without a cap a count runs for days.
            if (!ParseInt(v, n) || n < 0 || n > kMaxFrames)
            {
                throw UsageError("--frames needs a count of at most " + std::to_string(kMaxFrames) + ", not \"" + v + "\"");
            }
            options.frames = static_cast<kSize>(n);
        }
        else if (option == "--draw" || option == "--draw-each" || option == "--save-outputs")
        {
            const std::string dir = value();
            // An empty path in OutputFiles means "write nothing", so "--draw=" would otherwise be
            // accepted and have no effect.
            if (dir.empty()) throw UsageError(option + " needs a directory");
            (option == "--draw" ? options.files.draw : option == "--draw-each" ? options.files.drawEach : options.files.saveOutputs) = dir;
        }
        else if (option == "--user") options.user = value();
        else if (option == "--platform-files") options.platformFiles = value();
        else if (option == "--threads")
        {
            const std::string v = value();
            long long n = 0;
            if (!ParseInt(v, n) || n < 1 || n > 1024) throw UsageError("--threads needs a count from 1 to 1024, not \"" + v + "\"");
            options.threads = static_cast<kSize>(n);
        }
        else throw UsageError("unknown option \"" + args[i] + "\"");
    }
    // Checked after the loop, because the two options may come in either order.
    if (options.modules && !options.moduleFiles.empty()) throw UsageError("give --modules or --module, not both");
    if (!options.help && !options.list && !options.tool) throw UsageError("nothing to do: give --list or --tool NAME");
    if (!options.tool && (options.describe || !options.parameters.empty() || !options.sources.empty() || options.frames ||
                          !options.files.draw.empty() || !options.files.drawEach.empty() || !options.files.saveOutputs.empty()))
    {
        throw UsageError("--describe, --set, frames, inputs and the files of frames need --tool NAME");
    }

    return options;
}

std::string DefaultModuleDirectory()
{
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("QDK_MODULE_DIR"); env && *env) return env;
    std::error_code error;
    // The error_code overload reports a failure without throwing; the fallback is then "modules"
    // in the current directory.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "modules";
    // Two parents up from the executable: /opt/q/bin/qdkhost gives /opt/q/modules.
    return (exe.parent_path().parent_path() / "modules").string();
}

// Shared by both path roots: `set` is the library's setter and `what` names the directory in the
// message.
void SetDirectory(kStatus (*set)(const kChar*), const std::string& directory, const char* what)
{
    std::error_code error;
    // Made absolute so that the root does not depend on a later change of the working directory.
    // The directory need not exist for this step.
    const std::filesystem::path absolute = std::filesystem::absolute(directory, error);
    if (error || set(absolute.string().c_str()) != kOK)
    {
        throw Error(std::string("cannot use \"") + directory + "\" as the " + what);
    }
}

int Run(const Options& options, std::ostream& out)
{
    // Comes before any other work in Run, since the count can no longer be set once the pool is
    // running.
    if (options.threads && kThreadPool_SetDefaultCount(*options.threads) != kOK)
    {
        throw Error("--threads " + std::to_string(*options.threads) + ": the worker pool already runs with " +
                    std::to_string(kThreadPool_Count(kThreadPool_Default())) + " workers");
    }
    SetDirectory(kPath_SetUserRoot, options.user, "user directory");
    if (options.platformFiles) SetDirectory(kPath_SetPlatformRoot, *options.platformFiles, "platform file directory");

    // Frames first: the sensor's measurement range comes from the data input's first frame.
    std::map<kSize, InputFrames> inputs;
    for (const FrameSource& source : options.sources)
    {
        // The first source for an input creates its entry, and later ones append to it, so an
        // entry that exists here ends up with at least one map.
        InputFrames& frames = inputs[source.input];
        frames.maps.push_back(source.png ? LoadPngHeightMap(source.sceneText, options.grid) : MakeScene(source.sceneText, options.grid));
        frames.description += (frames.description.empty() ? "" : " ") + source.sceneText;
    }

    // Declared before the session, so it is destroyed after it: the tool is released while its
    // module's code is still loaded.
    ModuleSet modules;
    if (!options.moduleFiles.empty()) modules.LoadFiles(options.moduleFiles);
    else modules.LoadDirectory(options.modules ? *options.modules : DefaultModuleDirectory());

    if (options.list) PrintModules(modules, out);
    if (!options.tool) return 0;

    const ToolType type = modules.FindToolType(*options.tool);
    // Uses count because operator[] would add an empty entry for input 0. The grid has to be read
    // now, as the maps are moved into the session further down. Without a data input, a plane
    // scene's grid under the same scale and offset stands in.
    const SurfaceGrid range = inputs.count(0) ? inputs[0].maps.front().Grid() : SceneGrid(ParseScene("plane"), options.grid);
    ToolSession session(type, range);

    // Parameters first, then "all", then the single names, so that --disable can take one output
    // out of the full set.
    for (const auto& [key, value] : options.parameters) session.SetParameter(key, value);
    if (options.outputsAll) session.SetEnabled("all", true);
    for (const auto& [name, enabled] : options.enables) session.SetEnabled(name, enabled);

    // Printed after the settings above, so it shows their effect, and before the frame count is
    // looked at, so it works without any frames.
    if (options.describe) session.Describe(out);

    for (auto& [index, frames] : inputs) session.AttachInput(index, std::move(frames));
    for (const auto& [kind, anchor] : options.anchors) session.SetAnchor(kind, anchor);

    // The count may exceed the maps given: with two maps and --frames 5, the data input uses maps
    // 0, 1, 0, 1, 0.
    const kSize frameCount = options.frames ? *options.frames : session.AttachedFrameCount();
    // Returns before the tool is started or an output directory is set.
    if (frameCount == 0) return 0;

    session.SetOutputFiles(options.files);
    // Has to precede the first frame, because the session uses the count to decide which maps it
    // can release early.
    session.PlanFrames(frameCount);
    session.Start();
    for (kSize n = 0; n < frameCount; ++n) session.ProcessFrame(n, out);
    session.Stop();
    return 0;
}
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try
    {
        const Options options = Parse(args);
        // Tested after Parse has succeeded, so --help beside an unknown option still ends as bad
        // usage.
        if (options.help)
        {
            out << kUsage;
            return 0;
        }
        const int status = Run(options, out);
        out.flush();
        return status;
    }
    catch (const UsageError& e)
    {
        // Flushed before the message is written, so that results already produced come first when
        // both streams go to the same place.
        out.flush();
        err << "qdkhost: " << e.what() << "\n" << "(qdkhost --help lists the options)\n";
        // This handler stands first because the std::exception handler below would otherwise turn
        // bad usage into status 1.
        return 2;
    }
    catch (const std::exception& e)
    {
        // Lines of frames that finished before the failure are still delivered.
        out.flush();
        err << "qdkhost: " << e.what() << "\n";
        return 1;
    }
}
}
