/* Platform files and the tool log. */
#include "QdkImpl.h"
#include <kApi/kFile.h>
#include <kApi/kCoreLib.h>
#include <cstdarg>

namespace
{
struct FileContent : xobj::Impl
{
    std::vector<k8u> bytes;
};

kType FileContentType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkFileContent"); });
}

FileContent* FC(QdkFileContent content) { return xobj::Get<FileContent>(content, FileContentType()); }
}

kFx(kStatus) QdkFile_Read(const kChar* name, QdkFileContent* content)
{
    kFAULT_POINT("QdkFile_Read");
    if (!name || !*name || !content) return kERROR_PARAMETER;
    void* data = nullptr;
    kSize size = 0;
    kStatus status = kFile_Load(name, &data, &size, kAlloc_App());
    if (status != kOK) return status;
    FileContent* fc = new (std::nothrow) FileContent();
    if (fc)
    {
        try
        {
            const k8u* bytes = static_cast<const k8u*>(data);
            fc->bytes.assign(bytes, bytes + size);
        }
        catch (...)
        {
            delete fc;
            fc = nullptr;
        }
    }
    kAlloc_Free(kAlloc_App(), data);
    return xobj::Make(content, FileContentType(), nullptr, fc);
}

kFx(const void*) QdkFileContent_Data(QdkFileContent content)
{
    FileContent* fc = FC(content);
    return fc && !fc->bytes.empty() ? fc->bytes.data() : nullptr;
}

kFx(kSize) QdkFileContent_Size(QdkFileContent content)
{
    FileContent* fc = FC(content);
    return fc ? fc->bytes.size() : 0;
}

namespace
{
/* Tool log lines carry the tag that the user log's platform filter lets through. */
kStatus TaggedLog(const kChar* format, va_list args)
{
    std::string tagged;
    try
    {
        tagged = std::string("QdkLog: ") + format;
    }
    catch (...)
    {
        return kERROR_MEMORY;
    }
    return kLogvf(tagged.c_str(), args);
}
}

kFx(kStatus) QdkLogvf(const kChar* format, va_list args)
{
    kFAULT_POINT("QdkLogvf");
    if (!format) return kERROR_PARAMETER;
    return TaggedLog(format, args);
}

kFx(kStatus) QdkLogf(const kChar* format, ...)
{
    kFAULT_POINT("QdkLogf");
    if (!format) return kERROR_PARAMETER;
    va_list args;
    va_start(args, format);
    kStatus status = TaggedLog(format, args);
    va_end(args);
    return status;
}
