/* Modules the host must refuse: built for another platform, or failing to construct. */
#include <QdkFrame.h>

namespace
{
kStatus Construct(kAssembly*)
{
    return BAD_MODULE_CONSTRUCT_STATUS;
}
}

QDK_FRAME_ENTRY_POINTS(Construct, "1.0.0.0", BAD_MODULE_PLATFORM_VERSION)
