/* Shared pieces of the tool benchmarks: one tool of a loaded module, configured and started,
 * with a 16-bit surface message to run frames on; and interleaved timing of ours against a peer,
 * reported as counters (each side's mean time and their ratio). */
#ifndef TOOL_BENCH_H
#define TOOL_BENCH_H

#include <QdkHost.h>

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkToolCfg.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kParallel.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ToolBench
{
inline void Check(kStatus status, const char* what)
{
    if (status != kOK) throw std::runtime_error(std::string(what) + " failed");
}

inline const QdkHost::ToolType& LoadType(const std::vector<std::string>& modules, const std::string& name)
{
    static QdkHost::ModuleSet* set = [&] {
        auto* s = new QdkHost::ModuleSet();
        s->LoadFiles(modules);
        return s;
    }();
    static std::vector<std::pair<std::string, QdkHost::ToolType>> types;
    for (auto& t : types)
        if (t.first == name) return t.second;
    types.emplace_back(name, set->FindToolType(name));
    return types.back().second;
}

/* A started tool over one surface source, and its frame's input message. */
struct Tool
{
    QdkToolInfo info = kNULL;
    QdkSensorInfo sensor = kNULL;
    QdkTool tool = kNULL;
    QdkToolCfg config = kNULL;
    kObject message = kNULL;

    Tool(const QdkHost::ToolType& type, kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset,
         const std::vector<k16s>& heights, const std::function<void(QdkParams)>& configure)
    {
        Check(QdkDriver_Describe(type.type, &info, kNULL), "describe");
        Check(QdkSensorInfo_Construct(&sensor, kNULL), "sensor");
        const QdkRegion3d64f range{offset.x, offset.y, -32.767, columns * scale.x, rows * scale.y, 65.534, 0.0};
        Check(QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &scale, &range, kNULL), "source");
        Check(QdkDriver_ConstructTool(&tool, type.type, info, sensor, kNULL), "tool");
        Check(QdkDriver_NewConfig(tool, &config, kNULL), "config");
        configure(QdkToolCfg_Parameters(config));
        Check(QdkDriver_UpdateConfig(tool, config), "update");
        for (kSize i = 0; i < QdkToolCfg_MeasurementCount(config); ++i)
            Check(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(config, i), kTRUE), "enable");
        for (kSize i = 0; i < QdkToolCfg_OutputCount(config); ++i)
            Check(QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(config, i), kTRUE), "enable");
        Check(QdkDriver_Start(tool), "start");

        Check(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), rows, columns, kNULL), "message");
        std::memcpy(kArray2_Data(QvSurfaceMsg_PointsArray(message)), heights.data(), heights.size() * sizeof(k16s));
        QvSurfaceMsg_SetScale(message, &scale);
        QvSurfaceMsg_SetOffset(message, &offset);
    }

    ~Tool()
    {
        QdkDriver_Stop(tool);
        QdkDriver_DestroyTool(tool);
        kObject_Destroy(message);
        kObject_Destroy(config);
        kObject_Destroy(sensor);
        kObject_Destroy(info);
    }

    /* One frame; the number of data messages it sent. */
    kSize Frame()
    {
        QdkToolInput input = kNULL;
        QdkToolOutput output = kNULL;
        Check(QdkToolInput_Construct(&input, config, kNULL), "input");
        Check(QdkToolInput_AddItem(input, 0, 0, message, kNULL, kNULL, kNULL), "item");
        Check(QdkToolOutput_Construct(&output, config, kNULL), "output");
        Check(QdkDriver_Process(tool, input, output), "process");
        const kSize sent = QdkToolOutput_DataCount(output);
        kObject_Destroy(output);
        kObject_Destroy(input);
        return sent;
    }
};

/* Runs ours and the peer alternately in every iteration; the iteration time is both together. */
template <typename Ours, typename Peer>
void Interleave(benchmark::State& state, Ours ours, Peer peer)
{
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        peer();
        const auto t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        peerSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double n = (double)state.iterations();
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["peer_ms"] = peerSeconds / n * 1e3;
    state.counters["ratio"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0.0;
}

/* Slice count for the run, and back to one per worker afterwards. */
struct Slices
{
    explicit Slices(kSize count) { Check(kParallel_SetSliceCount(count), "slices"); }
    ~Slices() { kParallel_SetSliceCount(0); }
};
}

#endif
