/* Shared pieces of the flexible-region tests: a canonical text of every declared parameter, a
 * tool class whose object embeds both run records, sensor information, configurations and
 * surface messages. */
#ifndef FLEX_TEST_UTILS_H
#define FLEX_TEST_UTILS_H

#include <QdkHelperLib/QhlFlexibleRegionProfile.h>
#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <Qdk/QdkDriver.h>
#include <Qo/QoException.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace flextest
{
/* Two extra parameters per region: a float "Gain%d" and an int "Steps%d". */
inline void AddGainAndSteps(QhlFlexibleRegionCustomizedParams* p)
{
    QhlFlexibleRegionCustomParam gain;
    gain.nameFormat = "Gain%d";
    gain.labelFormat = "Gain %d";
    gain.kind = 0;
    p->customParams.push_back(gain);
    QhlFlexibleRegionCustomParam steps;
    steps.nameFormat = "Steps%d";
    steps.labelFormat = "Steps %d";
    steps.kind = 2;
    p->customParams.push_back(steps);
}

/* One line per declared parameter or input:
 * key|label|kind|default|options|limits|units|c<config-optional>|o<optional>|z<z angle>
 * kind: int, float, bool, preg, sreg, pset, input<data type>; a float as %.17g, a region as its
 * fields in record order. */
std::string DumpParam(QdkParamInfo info);
std::vector<std::string> DumpParams(QdkToolInfo info);
/* Keys of the declared extra inputs, in order. */
std::vector<std::string> InputKeys(QdkToolInfo info);

/* Replaces every "{r}" by r and "{n}" by n. */
std::string Expand(const std::string& pattern, int r, int n);

/* Fails at the first differing line, naming its position. */
void ExpectLines(const std::vector<std::string>& expected, const std::vector<std::string>& actual);

/* The tool object of the test class: zero-filled by the framework and freed without destructors. */
struct FlexTool
{
    QdkToolClass base;
    QhlFlexibleRegionUniformSurfaceInOut surface;
    QhlFlexibleRegionProfileInOut profile;
};

/* The test tool class (registered once); its VRelease releases both run records. */
kType FlexToolClass();

/* Sensor information with one surface data source: id 0, the given scale and measurement range. */
QdkSensorInfo MakeSensor(const QdkRegion3d64f& range, kPoint3d64f scale = {0.1, 0.1, 0.01});

typedef void (*SurfaceCallback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*);
typedef void (*ProfileCallback)(QhlFlexibleRegionCustomizedParams*);

/* A described tool type, a tool of it and its configuration. The surface Describe runs with each
 * callback in turn (heron describes twice); the configuration holds the declared defaults. */
struct Rig
{
    kAlloc alloc = kNULL;
    QdkToolInfo info = kNULL;
    QdkSensorInfo sensor = kNULL;
    QdkTool tool = kNULL;
    QdkToolCfg config = kNULL;

    Rig(const std::vector<SurfaceCallback>& callbacks, const QdkRegion3d64f& range, kAlloc allocator = kNULL);
    /* The profile twin. */
    struct ProfileTwin
    {
    };
    Rig(ProfileTwin, ProfileCallback callback, const QdkRegion3d64f& range, kAlloc allocator = kNULL);
    ~Rig();

    FlexTool* Object() const { return static_cast<FlexTool*>(tool); }
    QdkParams Params() const { return QdkToolCfg_Parameters(config); }
    QdkParam Param(const std::string& key) const { return QdkParams_Find(Params(), key.c_str()); }

private:
    void Finish(kAlloc allocator);
};

/* A k16s surface message of width x length cells with raw heights from `height(c, r)`. */
kObject MakeSurfaceMessage(kSize width, kSize length, kPoint3d64f scale, kPoint3d64f offset,
                           const std::function<k16s(kSize, kSize)>& height, kAlloc alloc = kNULL,
                           const std::function<k8u(kSize, kSize)>& intensity = nullptr);

/* Runs `body` and returns the Qo::Exception it throws; fails when it throws none. */
Qo::Exception Thrown(const std::function<void()>& body);
}

#endif
