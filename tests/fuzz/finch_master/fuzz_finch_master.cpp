/* finch's master file read from any bytes placed in the user directory, also with one of its
 * platform calls failing: a profile of exactly the length its resolution gives and the samples as
 * written, or a failure with the profile empty.
 * A profile read writes back and reads back bit for bit. */
#include "fuzz/FuzzSupport.h"

#include <finch/finch.h>
#include <kApi/kApi.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::UserDirectory& dir = fuzz::UserDirectory::Get();
    const std::string path = dir.Write("fuzz-master.kdat", data, size);

    kArrayList profile = kNULL;
    if (kArrayList_Construct(&profile, kTypeOf(k32f), 0, kNULL) != kOK) return 0;
    kPoint3d64f scale{0, 0, 0};
    k64f resolution = 0;
    kStatus status = kERROR;
    fuzz::WithOneCallFailing(data, size, [&](bool failing) {
        if (!failing)
        {
            status = finch_DeserializeMaster(path.c_str(), profile, &scale, &resolution, kNULL);
            return;
        }
        /* With a platform call failing: a failure with no samples, or what the plain read gave. */
        kArrayList got = kNULL;
        if (kArrayList_Construct(&got, kTypeOf(k32f), 0, kNULL) != kOK) return;
        kPoint3d64f gotScale{0, 0, 0};
        k64f gotResolution = 0;
        if (finch_DeserializeMaster(path.c_str(), got, &gotScale, &gotResolution, kNULL) != kOK)
        {
            fuzz::Check(kArrayList_Count(got) == 0, "a failing call left samples");
        }
        else
        {
            const kSize n = kArrayList_Count(got);
            fuzz::Check(status == kOK && n == kArrayList_Count(profile) &&
                            (n == 0 || (std::memcmp(kArrayList_Data(got), kArrayList_Data(profile), n * 4) == 0 &&
                                        std::memcmp(&gotScale, &scale, sizeof(scale)) == 0 &&
                                        std::memcmp(&gotResolution, &resolution, sizeof(resolution)) == 0)),
                        "a failing call changed the master read");
        }
        kObject_Destroy(got);
    });
    const kSize count = kArrayList_Count(profile);
    if (status != kOK || count == 0)
    {
        fuzz::Check(count == 0, "a failed read left samples");
    }
    else
    {
        fuzz::Check(count == finch_ProfileLength(resolution), "a profile of another length than its resolution's");
        fuzz::Check(size >= 44 + count * 4, "samples read past the file");
        fuzz::Check(std::memcmp(kArrayList_Data(profile), data + 44, count * 4) == 0, "samples differ from the file");

        const std::string copy = "/user/fuzz-master-copy.kdat";
        fuzz::Check(finch_SerializeMaster(copy.c_str(), profile, &scale, resolution, kNULL) == kOK, "a read master does not write");
        kArrayList again = kNULL;
        kArrayList_Construct(&again, kTypeOf(k32f), 0, kNULL);
        kPoint3d64f scale2{0, 0, 0};
        k64f resolution2 = 0;
        fuzz::Check(finch_DeserializeMaster(copy.c_str(), again, &scale2, &resolution2, kNULL) == kOK &&
                        kArrayList_Count(again) == count &&
                        std::memcmp(kArrayList_Data(again), kArrayList_Data(profile), count * 4) == 0 &&
                        std::memcmp(&scale2, &scale, sizeof(scale)) == 0 &&
                        std::memcmp(&resolution2, &resolution, sizeof(resolution)) == 0,
                    "a master does not read back");
        kObject_Destroy(again);
    }
    kObject_Destroy(profile);
    dir.Clear();
    return 0;
}
