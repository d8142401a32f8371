/* File lists of the helper library over a user directory holding files named by the input: the
 * listing, its natural order, the file-list parameter's options and selection, the selected
 * path and deleting it. Names come from the input with '/' removed; the sort is also run over
 * the raw names. */
#include "fuzz/FuzzSupport.h"

#include <QdkHelperLib/QhlFileUtils.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kApi.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>
#include <kApi/kString.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
// Only the sign of a comparison has meaning: results of 5 and -3 for the two argument orders still
// agree once reduced to 1 and -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// The texts are copied out in list order, so the result stays usable after the list is released.
std::vector<std::string> Texts(kArrayList list)
{
    std::vector<std::string> texts;
    for (kSize i = 0; i < kArrayList_Count(list); ++i)
        texts.emplace_back(kString_Chars(*static_cast<kString*>(kArrayList_At(list, i))));
    return texts;
}

// The list holds string objects, so its elements are purged before the list itself is destroyed. A
// null list is accepted, which covers updates that gave none.
void Release(kArrayList list)
{
    if (!list) return;
    kArrayList_Purge(list);
    kObject_Destroy(list);
}

/* Natural order over any texts: a total order, which the sort keeps. */
void CheckOrder(const std::vector<std::string>& raw)
{
    for (const std::string& a : raw)
    {
        fuzz::Check(alphanum_comp(a, a) == 0, "a text not equal to itself");
        for (const std::string& b : raw)
            fuzz::Check(Sign(alphanum_comp(a, b)) == -Sign(alphanum_comp(b, a)), "natural order not antisymmetric");
    }
    kArrayList list = kNULL;
    if (kArrayList_Construct(&list, kTypeOf(kString), raw.size(), kNULL) != kOK) return;
    for (const std::string& text : raw)
    {
        kString s = kNULL;
        // The string is destroyed here only when it was not added; once in the list, it is freed
        // by Release.
        if (kString_Construct(&s, text.c_str(), kNULL) != kOK || kArrayList_Add(list, &s) != kOK) kObject_Destroy(s);
    }
    fuzz::Check(QhlSortFilesByAlphanum(list) == kOK, "sort failed");
    const std::vector<std::string> sorted = Texts(list);
    std::vector<std::string> expected;
    // Going through c_str() cuts each text at its first zero byte, just as the strings in the list
    // were cut when built. Without this, a text with a zero byte inside would look changed by the
    // sort.
    for (const std::string& text : raw) expected.emplace_back(text.c_str());
    // Both copies are put in byte order to compare them as multisets, so a lost duplicate is
    // noticed too. The natural order in sorted stays untouched for the check that follows.
    std::vector<std::string> a = sorted, b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    fuzz::Check(a == b, "the sort lost or changed an entry");
    // Every pair is compared, not just neighbours: with a <= b and b <= c but a > c, neighbours
    // alone would pass. At the caller's limit of 24 texts this is 276 pairs.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = i + 1; j < sorted.size(); ++j)
            fuzz::Check(alphanum_comp(sorted[i], sorted[j]) <= 0, "sorted entries out of order");
    Release(list);
}
}

// The input is consumed in a fixed order: flags, filter, selection text, index, then names until
// it runs out. One parameter set then serves the listing, lookup, deletion and selection in turn,
// so each step starts from the options and value the one before left behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::UserDirectory& dir = fuzz::UserDirectory::Get();
    fuzz::Bytes in(data, size);
    const uint8_t flags = in.U8();
    const std::string filter = in.Text(12);
    const std::string select = in.Text(64);
    // The range is -2 to 253, so with at most 24 names the index can fall below, inside or beyond
    // the listing.
    const k32s index = static_cast<k32s>(in.U8()) - 2;
    std::vector<std::string> raw;
    std::set<std::string> made;
    while (!in.Empty() && raw.size() < 24)
    {
        const std::string text = in.Text(48);
        raw.push_back(text);
        std::string name;
        // Without its slashes a name stays a single entry directly in the directory: "../a"
        // becomes "..a".
        for (char c : text)
            if (c != '/') name.push_back(c);
        if (name.empty() || name == "." || name == "..") continue;
        std::error_code ignored;
        // Different texts can reduce to one name, as "a/b" and "ab" both do. The set lets each
        // name be written once, so made.size() can later stand for the number of files.
        if (made.insert(name).second) dir.Write(name, "", 0);
    }
    CheckOrder(raw);

    QdkToolInfo info = kNULL;
    QdkToolCfg config = kNULL;
    k32s value = 0;
    QdkParamInfo paramInfo = kNULL;
    if (QdkToolInfo_Construct(&info, kNULL) != kOK ||
        QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, "MasterFile", "Master File", &value, &paramInfo) != kOK ||
        QdkToolCfg_Construct(&config, info, kNULL) != kOK)
    {
        kObject_Destroy(config);
        kObject_Destroy(info);
        dir.Clear();
        return 0;
    }
    const QdkParams params = QdkToolCfg_Parameters(config);
    // A null filter and an empty one are both expected to match every name, since find on an empty
    // text succeeds at position 0.
    const char* filterText = (flags & 1) ? nullptr : filter.c_str();

    // Names come out of the set in byte order, so expected is already sorted. A listing in natural
    // order has to be sorted the same way before it is compared.
    std::vector<std::string> expected;
    for (const std::string& name : made)
        if (!filterText || name.find(filter) != std::string::npos) expected.push_back(name);
    /* With a platform call failing: a failure, or the whole listing in the parameter. */
    fuzz::WithOneCallFailing(data, size, [&](bool failing) {
        kArrayList got = kNULL;
        const kStatus status = QhlUpdateFileList(params, "MasterFile", "/user", filterText, &got);
        // The fault state is reset before the checks, because they call the library again to read
        // the list and the options.
        kFault_Reset();
        if (failing && status == kOK)
        {
            std::vector<std::string> texts = Texts(got);
            std::sort(texts.begin(), texts.end());
            fuzz::Check(texts == expected, "a failing call gave a listing that is not the directory's");
            // An empty listing must still leave one option, so zero files give a count of 1, while
            // three files give 3.
            fuzz::Check(QdkParamInfo_OptionCount(QdkParam_Info(QdkParams_Find(params, "MasterFile"))) ==
                            std::max<kSize>(texts.size(), 1),
                        "a failing call left options that do not match the listing");
        }
        Release(got);
    });

    kArrayList list = kNULL;
    // This listing is kept as the reference: the lookup and deletion below are judged by the entry
    // at the same index in listed.
    fuzz::Check(QhlUpdateFileList(params, "MasterFile", "/user", filterText, &list) == kOK, "update failed");
    const std::vector<std::string> listed = Texts(list);
    std::vector<std::string> sortedListed = listed;
    std::sort(sortedListed.begin(), sortedListed.end());
    fuzz::Check(sortedListed == expected, "the listing is not the directory's matching files");
    for (std::size_t i = 1; i < listed.size(); ++i)
        fuzz::Check(alphanum_comp(listed[i - 1], listed[i]) <= 0, "the listing is not in natural order");

    QdkParam param = QdkParams_Find(params, "MasterFile");
    QdkParamInfo options = QdkParam_Info(param);
    fuzz::Check(QdkParamInfo_OptionCount(options) == std::max<kSize>(listed.size(), 1), "options do not match the listing");

    QdkParam_SetInt(param, index);
    // The known text shows whether a failed lookup wrote to the buffer.
    kChar path[300] = "unchanged";
    const kStatus got = QhlGetFilenameInFileList(params, "MasterFile", "/user", filterText, path, sizeof(path));
    // The value is read back after the lookup instead of reusing index, so the check follows what
    // the parameter really holds.
    const k32s at = QdkParam_AsInt(param);
    if (got == kOK)
        fuzz::Check(at >= 0 && static_cast<std::size_t>(at) < listed.size() && std::string(path) == "/user/" + listed[at],
                    "the selected path is not the listed entry");
    else
        fuzz::Check(std::string(path) == "unchanged", "a failed lookup changed its output");

    if (flags & 2)
    {
        // The index is set again so the deletion does not depend on what the lookup left. It is
        // read back before the call, as the listing changes with the deletion.
        QdkParam_SetInt(param, index);
        const k32s chosen = QdkParam_AsInt(param);
        const kStatus deleted = QhlDeleteFileInFileList(params, "MasterFile", "/user", filterText);
        if (deleted == kOK)
        {
            fuzz::Check(chosen >= 0 && static_cast<std::size_t>(chosen) < listed.size(), "deleted outside the listing");
            fuzz::Check(!std::filesystem::exists(dir.Path() + "/" + listed[chosen]), "the selected file is still there");
        }
        std::error_code ignored;
        // Counting what is left catches a deletion of the wrong or of several files: from five
        // files, a success must leave four and a failure all five.
        std::size_t left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path(), ignored))
        {
            (void)entry;
            ++left;
        }
        fuzz::Check(left + (deleted == kOK ? 1 : 0) == made.size(), "delete removed another file");
    }

    // The listing is taken anew because the deletion may have removed a file, which shifts the
    // later indexes.
    kArrayList fresh = kNULL;
    QhlUpdateFileList(params, "MasterFile", "/user", filterText, &fresh);
    const std::vector<std::string> now = Texts(fresh);
    Release(fresh);
    fuzz::Check(QhlSelectFileInFileList(params, "MasterFile", "/user", filterText, select.c_str()) == kOK, "select failed");
    // Only the part after the last slash is matched: "a/b" looks for "b", a text without a slash
    // is used whole, and "a/" gives an empty name that no file has.
    const std::string last = select.substr(select.rfind('/') == std::string::npos ? 0 : select.rfind('/') + 1);
    const auto hit = std::find(now.begin(), now.end(), last);
    const k32s chosen = QdkParam_AsInt(param);
    // A name not in the listing is no error: the selection must then be index 0, which also holds
    // when the listing is empty.
    if (hit != now.end()) fuzz::Check(now[chosen] == last, "select chose another name");
    else fuzz::Check(chosen == 0, "select chose a name not given");

    // The strings go with their list, and config is destroyed before the info it was built from.
    Release(list);
    kObject_Destroy(config);
    kObject_Destroy(info);
    dir.Clear();
    return 0;
}
