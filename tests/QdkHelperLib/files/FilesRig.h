/* A scratch user directory, a parameter set with an integer file-list parameter, and a tool of a
 * given type name, for the user-file tests. */
#ifndef FILES_RIG_H
#define FILES_RIG_H

#include <Qdk/QdkDef.h>
#include <kApi/kApiDef.h>

#include <string>
#include <vector>

namespace filestest
{
/* A fresh directory that "/user" maps to while the object lives. */
struct UserDir
{
    std::string path;
    UserDir();
    ~UserDir();
    void Touch(const std::string& name) const;
    bool Exists(const std::string& name) const;
    std::vector<std::string> Names() const;   /* regular files, any order */
};

/* A configuration whose parameters hold the int parameter "MasterFile" (default `value`). */
struct Params
{
    QdkToolInfo info = kNULL;
    QdkToolCfg config = kNULL;
    explicit Params(k32s value = 0);
    ~Params();
    QdkParams Get() const;
    k32s Value() const;
    void SetValue(k32s value) const;
    std::vector<std::pair<k32s, std::string>> Options() const;
};

/* A tool whose information carries the type name. */
struct Tool
{
    kAssembly framework = kNULL;
    QdkToolInfo info = kNULL;
    QdkTool tool = kNULL;
    explicit Tool(const char* typeName);
    ~Tool();
};

std::vector<std::string> Texts(kArrayList list);
kArrayList MakeList(const std::vector<std::string>& texts);
void ReleaseList(kArrayList list);
}

#endif
