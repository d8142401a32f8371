/* Each platform call that a tool makes while it is described, given a new configuration,
 * updated, started, run on one frame, stopped and released fails in turn (every pass of every
 * fault point, one at a time, until the phase completes without reaching it). Whatever fails, the
 * run must end without a crash, give back every block of its allocator (the sanitizer builds see
 * the rest) and send no measurement with decision 0 whose value differs from the same frame run
 * without a failure. */
#include "rig/ToolRig.h"

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kApi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
using QdkTestRig::Anchor;
using QdkTestRig::Frame;

// Load order counts: heron stays first. The rig loads modules once per program and the first list
// of paths wins, so every module that a case below needs has to be in this array.
const char* const kModules[] = {"heron", "wren", "finch", "plover", "egret", "petrel", "kestrel", "osprey"};

std::vector<std::string> ModulePaths()
{
    std::vector<std::string> paths;
    for (const char* m : kModules) paths.push_back(std::string(QDK_MODULE_PATH) + "/" + m + ".so");
    return paths;
}

/* A tool with the settings that take its frame down its main path. */
struct ToolCase
{
    const char* type;
    // Key and value as text. Apply converts the value to the parameter's own type, in this order,
    // and the first one that fails ends the update phase, so each key has to exist in the tool.
    std::vector<std::pair<const char*, const char*>> settings;
    std::vector<Anchor> anchors;
};

// The type doubles as the suffix of the test name, so entries need distinct types made of letters,
// digits and underscores only.
const ToolCase kTools[] = {
    {"SurfaceDimensionAdvanced", {{"UseRefRegion", "true"}, {"UseMeasureRegion", "true"}}, {}},
    {"SurfaceHoleAdvanced", {{"NominalRadius", "0.5"}, {"UseRegion", "false"}}, {}},
    {"finch", {}, {}},
    {"SurfacePlaneAdvanced", {{"PercentileFilter", "true"}}, {}},
    {"SpikeNoiseRemoval", {}, {}},
    {"SurfacePlanarTransform", {}, {}},
    {"SensorAlignmentRxyz", {{"GlobalConfig51", "true"}, {"GlobalConfig53", "2"}}, {}},
    {"SurfaceImportTrans", {}, {{QDK_ANCHOR_X, true, 0.1}}},
};

// The order is the order in which Life::Run goes through the phases, and the values index
// kPhaseNames, so both change together. kPhases is the count, 7.
enum Phase { kDescribe, kConstruct, kUpdate, kStart, kFrame, kStop, kRelease, kPhases };
const char* const kPhaseNames[] = {"describe", "new configuration", "update", "start", "frame", "stop", "release"};

/* 24 x 20 cells of 0.1 mm: a plane with a step, a round hole and a few nulls. */
QdkTestRig::Surface Scene()
{
    // The null test comes first, so it also cuts into the hole: cell (10, 12) gives 70 + 36 = 106
    // = 2 * 53 and is null although it lies within 3 cells of (8, 10). At 0.01 mm per unit the
    // hole is 1.5 mm deep and the step from column 16 on is 2 mm high.
    return QdkTestRig::MakeSurface(24, 20, {0.1, 0.1, 0.01}, {-1.2, -1.0, 0.0}, [](kSize c, kSize r) -> k16s {
        if ((c * 7 + r * 3) % 53 == 0) return k16s(-32768);
        const double x = c - 8.0, y = r - 10.0;
        if (x * x + y * y < 9.0) return k16s(-150);
        return k16s(c >= 16 ? 200 : 0);
    });
}

kStatus Apply(QdkToolCfg config, const char* key, const std::string& value)
{
    QdkParam p = QdkParams_Find(QdkToolCfg_Parameters(config), key);
    if (!p) return kERROR_NOT_FOUND;
    // The declared type picks the conversion: "2" is stored as 2 in an int parameter and as 2.0 in
    // a float one. For a bool, any text other than "true" means false.
    switch (QdkParam_Type(p))
    {
    case QDK_PARAM_TYPE_INT: return QdkParam_SetInt(p, std::stoi(value));
    case QDK_PARAM_TYPE_FLOAT: return QdkParam_SetFloat(p, std::stod(value));
    case QDK_PARAM_TYPE_BOOL: return QdkParam_SetBool(p, value == "true" ? kTRUE : kFALSE);
    case QDK_PARAM_TYPE_STRING: return QdkParam_SetString(p, value.c_str());
    default: return kERROR_PARAMETER;
    }
}

struct Outcome
{
    std::vector<QdkTestRig::Result> results;
    bool phaseReached = true;   /* the armed pass was reached (when armed) */
    kStatus failedAt = kOK;     /* status of the first phase that failed */
};

/* One life of the tool; `armedPhase` runs with the nth pass of any fault point failing. */
class Life
{
public:
    Life(const QdkHost::ToolType& type, const ToolCase& tool, const QdkTestRig::Surface& scene)
        : _type(type), _tool(tool), _scene(scene)
    {
    }

    // An armedPhase of -1 matches no phase, so nothing is armed and nth is ignored. *passes gets
    // the fault point passes counted during the armed phase, and stays 0 when that phase is not
    // entered.
    Outcome Run(int armedPhase, k64u nth, k64u* passes)
    {
        Outcome outcome;
        // A new counting allocator for each run, so that the block count at the end belongs to
        // this run alone.
        kAlloc alloc = kNULL;
        if (kCountingAlloc_Construct(&alloc, kNULL) != kOK) throw std::runtime_error("counting allocator");
        QdkToolInfo info = kNULL;
        QdkSensorInfo sensor = kNULL;
        QdkTool tool = kNULL;
        QdkToolCfg config = kNULL;
        bool started = false;
        *passes = 0;

        // Runs one step of the tool's life, unless an earlier one failed. Faults are armed only
        // around the body, which keeps the rig's own calls out of the sweep. The pass count and
        // the failed call are read before the reset. A tool that swallows an injected failure
        // returns kOK here, and the run goes on to the frame, where its results are compared.
        auto phase = [&](int which, auto&& body) -> bool {
            if (outcome.failedAt != kOK) return false;
            if (which == armedPhase) kFault_ArmAny(nth, kERROR_MEMORY);
            const kStatus status = body();
            if (which == armedPhase)
            {
                *passes = kFault_AnyPasses();
                _failedCall = FailedCall();
                kFault_Reset();
            }
            if (status != kOK) outcome.failedAt = status;
            return status == kOK;
        };

        phase(kDescribe, [&] { return QdkDriver_Describe(_type.type, &info, alloc); });
        phase(kConstruct, [&] {
            kStatus s = QdkSensorInfo_Construct(&sensor, alloc);
            const kPoint3d64f& scale = _scene.scale;
            // The height band spans every raw value except the null: with offset 0 and 0.01 mm per
            // unit it starts at -327.67 and is 655.34 high. In the plane the region is 2.4 x 2.0
            // mm, from (-1.2, -1.0).
            const QdkRegion3d64f region{_scene.offset.x, _scene.offset.y, _scene.offset.z - 32767 * scale.z,
                                        _scene.columns * scale.x, _scene.rows * scale.y, 65534 * scale.z, 0.0};
            if (s == kOK) s = QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &scale, &region, kNULL);
            if (s == kOK) s = QdkDriver_ConstructTool(&tool, _type.type, info, sensor, alloc);
            if (s == kOK) s = QdkDriver_NewConfig(tool, &config, alloc);
            return s;
        });
        phase(kUpdate, [&] {
            kStatus s = kOK;
            for (const auto& setting : _tool.settings)
                if (s == kOK) s = Apply(config, setting.first, setting.second);
            // Every measurement is enabled so that each one the tool can send takes part in the
            // comparison.
            for (kSize i = 0; s == kOK && i < QdkToolCfg_MeasurementCount(config); ++i)
                s = QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(config, i), kTRUE);
            return s == kOK ? QdkDriver_UpdateConfig(tool, config) : s;
        });
        phase(kStart, [&] {
            kStatus s = QdkDriver_Start(tool);
            // Remembered apart from the outcome, because only a tool whose start succeeded is
            // stopped; after a failed start the run goes straight to release.
            started = s == kOK;
            return s;
        });
        if (outcome.failedAt == kOK)
        {
            QdkToolInput input = kNULL;
            QdkToolOutput output = kNULL;
            // Built outside the phase, so no fault is armed here: a failing call would make Check
            // throw instead of testing the tool.
            BuildFrame(config, alloc, &input, &output);
            kStatus status = kOK;
            // The status is both kept for the frame and returned to the phase. Results are read
            // even when processing failed, since measurements sent before the failure must be
            // right too.
            phase(kFrame, [&] { return status = QdkDriver_Process(tool, input, output); });
            // The frame owns the input and the output and destroys them at the end of this block,
            // before the tool is stopped and the blocks are counted.
            Frame frame(input, output, status);
            outcome.results = frame.Results();
        }
        outcome.failedAt = kOK;   // stop and release run whatever happened before
        if (started) phase(kStop, [&] { return QdkDriver_Stop(tool); });
        outcome.failedAt = kOK;
        // The tool is null when describing or constructing failed, and the phase then succeeds
        // with no passes.
        phase(kRelease, [&] { return tool ? QdkDriver_DestroyTool(tool) : kOK; });
        kObject_Destroy(config);
        kObject_Destroy(sensor);
        kObject_Destroy(info);
        kFault_Reset();

        // Counted once everything else is destroyed and while the allocator still exists. As an
        // EXPECT it lets the run clean up and the sweep carry on, so one leak does not hide later
        // ones.
        EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0) << "blocks left after a failure in " << PhaseName(armedPhase) << " at pass "
                                                   << nth << " (" << _failedCall << ")";
        kObject_Destroy(alloc);
        return outcome;
    }

    const std::string& LastFailedCall() const { return _failedCall; }
    // The range check turns the -1 of an unarmed run into "none" instead of an index into the
    // names.
    static std::string PhaseName(int phase) { return phase >= 0 && phase < kPhases ? kPhaseNames[phase] : "none"; }
    static std::string FailedCall()
    {
        char call[128] = "";
        kFault_AnyFailed(call, sizeof(call));
        return call;
    }

private:
    void BuildFrame(QdkToolCfg config, kAlloc alloc, QdkToolInput* input, QdkToolOutput* output)
    {
        QdkTestRig::Check(QdkToolInput_Construct(input, config, alloc), "the input");
        const QdkTestRig::SurfaceInput s = QdkTestRig::InputOf(_scene);
        QvSurfaceMsg message = kNULL;
        QdkTestRig::Check(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), s.columns, s.rows, alloc), "a message");
        std::copy(s.heights, s.heights + s.columns * s.rows, (k16s*)kArray2_Data(QvSurfaceMsg_PointsArray(message)));
        QdkTestRig::Check(QvSurfaceMsg_SetScale(message, &s.scale), "the scale");
        QdkTestRig::Check(QvSurfaceMsg_SetOffset(message, &s.offset), "the offset");
        QdkInputItem item = kNULL;
        const kStatus added = QdkToolInput_AddItem(*input, 0, QdkToolCfg_Source(config), message, kNULL, kNULL, &item);
        // This reference is given up before the status is checked, so a failed add does not leave
        // the message behind when Check throws.
        kObject_Destroy(message);
        QdkTestRig::Check(added, "the item");
        for (const Anchor& a : _tool.anchors)
            QdkTestRig::Check(QdkToolInput_SetAnchor(*input, a.kind, kTRUE, a.hasValue, a.value), "an anchor");
        QdkTestRig::Check(QdkToolOutput_Construct(output, config, alloc), "the output");
    }

    // References, not copies: the type, the case and the scene must outlive the Life.
    const QdkHost::ToolType& _type;
    const ToolCase& _tool;
    const QdkTestRig::Surface& _scene;
    std::string _failedCall;
};

// Exact, with no tolerance, because both values come from the same frame. NaN needs its own test,
// as it never equals itself.
bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

class FaultSweep : public ::testing::TestWithParam<int>
{
};

TEST_P(FaultSweep, EveryCallFailingInTurn)
{
    const ToolCase& tool = kTools[GetParam()];
    const QdkHost::ToolType& type = QdkTestRig::LoadType(ModulePaths(), tool.type);
    const QdkTestRig::Surface scene = Scene();
    Life life(type, tool, scene);
    kFault_Reset();

    // Twice unarmed: the first run makes what a process makes once (classes, statics).
    k64u passes = 0;
    life.Run(-1, 0, &passes);
    const Outcome reference = life.Run(-1, 0, &passes);
    // Holds the measurements of every decision, keyed by index; what is missing here was not sent
    // at all without a failure.
    std::map<k32s, double> expected;
    for (const auto& r : reference.results) expected[r.index] = r.value;

    const auto start = std::chrono::steady_clock::now();
    const double capSeconds = 120;
    k64u failed = 0;
    bool capped = false;
    for (int phase = 0; phase < kPhases && !capped; ++phase)
    {
        // Ends at the first nth that the phase does not reach. A phase with 12 passes fails at nth
        // 1 to 12; at 13 only 12 are counted, the loop breaks and `failed` has grown by 12.
        for (k64u nth = 1;; ++nth)
        {
            const Outcome o = life.Run(phase, nth, &passes);
            if (passes < nth) break;   // the phase completed before its nth pass
            ++failed;
            for (const auto& r : o.results)
            {
                // A non-zero decision already marks the measurement as not good, so its value is
                // free to differ.
                if (r.decision != 0) continue;
                auto it = expected.find(r.index);
                if (it == expected.end())
                {
                    ADD_FAILURE() << "measurement " << r.index << " sent with decision 0 only under a failure in "
                                  << Life::PhaseName(phase) << " at pass " << nth << " (" << life.LastFailedCall() << ")";
                    continue;
                }
                EXPECT_TRUE(SameValue(r.value, it->second))
                    << "measurement " << r.index << " = " << r.value << " (decision 0) instead of " << it->second
                    << " under a failure in " << Life::PhaseName(phase) << " at pass " << nth << " ("
                    << life.LastFailedCall() << ")";
            }
            // Checked between runs, so a run under way is finished first. Setting `capped` ends
            // the outer loop as well.
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > capSeconds)
            {
                capped = true;
                break;
            }
        }
    }
    std::printf("%s: %llu calls failed in turn%s\n", tool.type, (unsigned long long)failed, capped ? " (time cap reached)" : "");
    // An incomplete sweep counts as a failure, so a slow tool cannot pass with calls left untried.
    EXPECT_FALSE(capped) << "the sweep did not finish within " << capSeconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Tools, FaultSweep, ::testing::Range(0, (int)(sizeof(kTools) / sizeof(kTools[0]))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kTools[info.param].type); });
}
