/*
 * Builds the surroundings for tests that work with files: a temporary directory set as the kPath
 * user root, a configuration with one integer parameter, a tool of a chosen type name, and lists
 * of strings. The fixtures acquire their objects in the constructor and release them in the
 * destructor, dependents first. The user root belongs to no object, so a second UserDir alive at
 * the same time would replace the first one's root.
 */
#include "FilesRig.h"

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kArrayList.h>
#include <kApi/kPath.h>
#include <kApi/kString.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace filestest
{
UserDir::UserDir()
{
    // mkdtemp overwrites the X's in place, so this must be a writable array. The result points
    // into it and is copied to `path` before the array goes.
    char pattern[] = "/tmp/qhl-files-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path = made ? made : "/tmp/qhl-files-failed";
    EXPECT_EQ(kPath_SetUserRoot(path.c_str()), kOK);
}

UserDir::~UserDir()
{
    kPath_SetUserRoot(kNULL);
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void UserDir::Touch(const std::string& name) const
{
    // Opening is enough to create an empty file; one that already exists is cut to zero length.
    std::ofstream file(fs::path(path) / name, std::ios::binary);
}

bool UserDir::Exists(const std::string& name) const
{
    return fs::is_regular_file(fs::path(path) / name);
}

std::vector<std::string> UserDir::Names() const
{
    // The directory is read in no fixed order, so a caller that compares names has to sort them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
}

Params::Params(k32s value)
{
    // The info comes first, as the configuration is built from it.
    EXPECT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    QdkParamInfo p = kNULL;
    EXPECT_EQ(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, "MasterFile", "Master File", &value, &p), kOK);
    EXPECT_EQ(QdkToolCfg_Construct(&config, info, kNULL), kOK);
}

Params::~Params()
{
    kObject_Destroy(config);
    kObject_Destroy(info);
}

QdkParams Params::Get() const { return QdkToolCfg_Parameters(config); }
k32s Params::Value() const { return QdkParam_AsInt(QdkParams_Find(Get(), "MasterFile")); }
void Params::SetValue(k32s value) const { EXPECT_EQ(QdkParam_SetInt(QdkParams_Find(Get(), "MasterFile"), value), kOK); }

std::vector<std::pair<k32s, std::string>> Params::Options() const
{
    QdkParamInfo p = QdkParam_Info(QdkParams_Find(Get(), "MasterFile"));
    std::vector<std::pair<k32s, std::string>> options;
    for (kSize i = 0; i < QdkParamInfo_OptionCount(p); ++i)
        options.emplace_back(QdkParamInfo_OptionValueAt(p, i), QdkParamInfo_OptionTextAt(p, i));
    return options;
}

Tool::Tool(const char* typeName)
{
    EXPECT_EQ(QdkLib_Construct(&framework), kOK);
    EXPECT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    EXPECT_EQ(QdkToolInfo_SetTypeName(info, typeName), kOK);
    EXPECT_EQ(QdkDriver_ConstructTool(&tool, xkQdkTool_Type(), info, kNULL, kNULL), kOK);
}

Tool::~Tool()
{
    // A failed construction leaves the handle null. The tool goes before the info and the
    // framework it was made with.
    if (tool) QdkDriver_DestroyTool(tool);
    kObject_Destroy(info);
    kObject_Destroy(framework);
}

std::vector<std::string> Texts(kArrayList list)
{
    std::vector<std::string> texts;
    for (kSize i = 0; i < kArrayList_Count(list); ++i)
        texts.push_back(kString_Chars(*static_cast<kString*>(kArrayList_At(list, i))));
    return texts;
}

kArrayList MakeList(const std::vector<std::string>& texts)
{
    kArrayList list = kNULL;
    EXPECT_EQ(kArrayList_Construct(&list, kTypeOf(kString), 4, kNULL), kOK);
    for (const auto& t : texts)
    {
        kString s = kNULL;
        EXPECT_EQ(kString_Construct(&s, t.c_str(), kNULL), kOK);
        // The list stores the handle, so the string must not be destroyed here; ReleaseList does
        // that.
        EXPECT_EQ(kArrayList_Add(list, &s), kOK);
    }
    return list;
}

void ReleaseList(kArrayList list)
{
    // Purge destroys the strings, after which only the list itself is left to destroy.
    kArrayList_Purge(list);
    kObject_Destroy(list);
}
}
