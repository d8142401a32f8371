/* Internals of the tool framework shared by its source files. */
#ifndef QDK_IMPL_H
#define QDK_IMPL_H

#include <Qdk/QdkApi.h>
#include <Qdk/QdkDriver.h>
#include <kApi/kApi.h>
#include "../Qv/QvImpl.h"
#include "../Qv/QvObject.h"
#include <memory>
#include <string>
#include <vector>
#include <map>

namespace xqdk
{
/* Holds the records behind the framework's handles: what a tool class declares, how one tool is
   configured, and what goes into and comes out of a frame. Records derived from xobj::Impl are
   reached through the lookups near the end of the header, which pair a handle with its kType;
   several smaller ones carry a magic number instead. A configuration keeps a reference to its
   info, inputs and outputs can keep one to a configuration, and the destructors release them. */
struct PointSet
{
    k32s mode = 0;
    k32s projection = 0;
    k32s pointSize = 0;
    k64f constantZ = 0;
    std::vector<kPoint3d64f> points;
};

/* A value of any parameter type; only the field of the type is meaningful. */
struct Value
{
    k32s i = 0;
    k64f f = 0;
    kBool b = kFALSE;
    std::string s;
    QdkProfileRegion64f profile = {0, 0, 0, 0};
    QdkRegion3d64f surface = {0, 0, 0, 0, 0, 0, 0};
    QdkRegion2d64f surface2d = {0, 0, 0, 0};
    PointSet pointSet;
};

struct ParamInfo
{
    /* Differs from the magic of the other records in this header, and the destructor sets the
       field to 0, so it marks both the kind of record and whether it is alive. */
    static constexpr k32u kMagic = 0x51506946u;
    k32u magic = kMagic;
    QdkParamType type = QDK_PARAM_TYPE_INT;
    QdkDataType dataType = QDK_DATA_TYPE_NONE;     /* inputs */
    std::string key, label, units;
    bool optional = false;
    bool configOptional = false;
    /* A bound counts only when its flag is set, since 0 is a value a bound can really have. */
    bool hasMinInt = false, hasMaxInt = false, hasMinFloat = false, hasMaxFloat = false;
    k32s minInt = 0, maxInt = 0;
    k64f minFloat = 0, maxFloat = 0;
    std::vector<std::pair<k32s, std::string>> options;
    bool zAngle = false;
    std::vector<QdkFeatureDataType> dataTypes;
    Value defaultValue;
    ~ParamInfo() { magic = 0; }
};

struct OutputInfo
{
    static constexpr k32u kMagic = 0x514F6946u;
    k32u magic = kMagic;
    QdkDataType kind = QDK_DATA_TYPE_MEASUREMENT;
    std::string key, label;
    k32s valueType = QDK_VALUE_TYPE_OTHER;
    bool hasIntensity = false;
    k32s kindIndex = 0;
    ~OutputInfo() { magic = 0; }
};

struct ToolInfo;
/* A handle to the parameter list that lives inside its ToolInfo; owner leads back to it, so the
   handle is good only as long as that info. */
struct ParamsInfo
{
    static constexpr k32u kMagic = 0x51507349u;
    k32u magic = kMagic;
    ToolInfo* owner = nullptr;
};

enum class OutputGroup { Measurement, Feature, Data };
OutputGroup GroupOf(QdkDataType kind);

struct ToolInfo : xobj::Impl
{
    std::string label, typeName, version;
    QdkDataType sourceType = QDK_DATA_TYPE_NONE;
    std::vector<k32s> sourceOptions;
    bool anchoring[QDK_ANCHOR_COUNT] = {false, false, false, false};
    bool multiRefFrame = false;
    bool autoVersion = false;
    bool internal = false;
    std::vector<std::unique_ptr<ParamInfo>> params;    /* parameters and inputs, in call order */
    /* Plain pointers into params, which owns the entries. Each entry is a separate allocation, so
       growing params does not move it; removing one from params would leave a dangling pointer
       here. */
    std::vector<ParamInfo*> inputs;
    std::vector<std::unique_ptr<OutputInfo>> outputs;  /* in call order */
    std::vector<OutputInfo*> measurements, features, dataOutputs;
    ParamsInfo paramsInfo;
    /* Stores this object's address, so a ToolInfo has to stay where it was built. */
    ToolInfo() { paramsInfo.owner = this; }
    ~ToolInfo() override { paramsInfo.magic = 0; }
};

struct Param
{
    static constexpr k32u kMagic = 0x51506172u;
    k32u magic = kMagic;
    ParamInfo info;       /* the parameter's own copy of its declaration */
    bool used = true;
    Value value;
    ~Param() { magic = 0; }
};

struct ToolCfg;
struct Params
{
    static constexpr k32u kMagic = 0x51507273u;
    k32u magic = kMagic;
    ToolCfg* owner = nullptr;
};

/* One record serves measurements, features and data outputs; the constructor demands a magic so
   that each is made as one of the three kinds. */
struct OutputCfg
{
    static constexpr k32u kMeasurementMagic = 0x514D6366u;
    static constexpr k32u kFeatureMagic = 0x51466366u;
    static constexpr k32u kDataMagic = 0x51446366u;
    k32u magic;
    std::string key;          /* as declared; empty for an added measurement */
    std::string name;
    bool enabled = false;
    k32s id = 0;
    QdkDataType kind = QDK_DATA_TYPE_MEASUREMENT;
    k32s valueType = QDK_VALUE_TYPE_OTHER;
    bool hasIntensity = false;
    explicit OutputCfg(k32u m) : magic(m) {}
    ~OutputCfg() { magic = 0; }
};

struct ToolCfg : xobj::Impl
{
    kObject info = nullptr;         /* one reference */
    std::string name;
    k32s source = 0;
    std::vector<std::unique_ptr<Param>> params;
    Params paramsHandle;
    std::vector<std::unique_ptr<OutputCfg>> measurements, features, dataOutputs;
    k32s nextMeasurementId = 0;
    ToolCfg() { paramsHandle.owner = this; }
    ~ToolCfg() override
    {
        /* The embedded handle is marked dead before the info goes. The params are freed after this
           body, but each has its own copy of its declaration and does not need the info. */
        paramsHandle.magic = 0;
        if (info) kObject_Destroy(info);
    }
};

struct DataInfo
{
    static constexpr k32u kMagic = 0x51446946u;
    k32u magic = kMagic;
    QdkDataType type = QDK_DATA_TYPE_NONE;
    k32s source = 0;
    kPoint3d64f scale = {1, 1, 1};
    QdkRegion3d64f region = {0, 0, 0, 0, 0, 0, 0};
    ~DataInfo() { magic = 0; }
};

struct SensorInfo : xobj::Impl
{
    std::vector<std::unique_ptr<DataInfo>> sources;
};

struct InputItem
{
    static constexpr k32u kMagic = 0x51497469u;
    k32u magic = kMagic;
    kSize index = 0;
    k32s source = 0;
    kObject message = nullptr;      /* one reference */
    kPoint3d64f offset = {0, 0, 0};
    DataInfo info;
    /* Views of the message, taken when the item is made. */
    const void* ranges = nullptr;
    const k8u* intensity = nullptr;
    kSize columns = 0, rows = 0, itemSize = 0;
    ~InputItem()
    {
        magic = 0;
        if (message) kObject_Destroy(message);
    }
};

/* Enabled without a value is a state of its own: QdkTool_AnchorSurfaceRegion then fails with
   kERROR_ANCHOR instead of using 0. */
struct Anchor
{
    bool enabled = false;
    bool hasValue = false;
    k64f value = 0;
};

struct ToolInput : xobj::Impl
{
    kObject config = nullptr;       /* one reference, or null */
    std::vector<std::unique_ptr<InputItem>> items;   /* every index, in order of adding */
    std::map<kSize, kObject> features;               /* by input index; one reference each */
    Anchor anchors[QDK_ANCHOR_COUNT];
    bool hasSelected = false;
    k32s selected = 0;
    ~ToolInput() override
    {
        /* This map owns its features, unlike the map in ToolOutput. The items release their own
           messages when the vector is destroyed after this body. */
        for (auto& f : features) kObject_Destroy(f.second);
        if (config) kObject_Destroy(config);
    }
};

struct ToolOutput : xobj::Impl
{
    kObject config = nullptr;       /* one reference */
    kAlloc alloc = nullptr;
    std::vector<QdkOutputRecord> records;   /* objects: one reference each */
    std::map<k32s, kObject> features;       /* this frame's feature per index (held by its record) */
    /* Empties the frame's results. Both containers must go together: features only borrows objects
       owned by records, so its entries would dangle once the loop has released them. */
    void Clear()
    {
        for (auto& r : records)
        {
            if (r.object) kObject_Destroy(r.object);
        }
        records.clear();
        features.clear();
    }
    ~ToolOutput() override
    {
        Clear();
        if (config) kObject_Destroy(config);
    }
};

kType ToolInfoType();
kType ToolCfgType();
kType SensorInfoType();
kType ToolInputType();
kType ToolOutputType();
kType GraphicType();

/* The checked way from a public handle to its record; callers test for null before touching a
   field. */
inline ToolInfo* InfoOf(kObject info) { return xobj::Get<ToolInfo>(info, ToolInfoType()); }
inline ToolCfg* CfgOf(kObject config) { return xobj::Get<ToolCfg>(config, ToolCfgType()); }
inline SensorInfo* SensorOf(kObject sensor) { return xobj::Get<SensorInfo>(sensor, SensorInfoType()); }
inline ToolInput* InputOf(kObject input) { return xobj::Get<ToolInput>(input, ToolInputType()); }
inline ToolOutput* OutputOf(kObject output) { return xobj::Get<ToolOutput>(output, ToolOutputType()); }

/* The base of a live tool object, else null. */
QdkToolClass* ToolOf(kObject tool);
}

#endif
