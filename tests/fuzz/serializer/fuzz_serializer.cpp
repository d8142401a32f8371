/* The platform serializer over a memory stream or a file, reading any mix of values from any
 * bytes.
 *
 * Input: two bytes give the length P of a program, the next P bytes are the program, the rest is
 * the stream's data. Each program step names one read (every kind the serializer has), a
 * measured block begin or end, a byte-order switch, a seek, or a direct stream read. After every
 * step the stream's position stays inside its data, and a value read outside a measured block,
 * in the stream's order, equals the bytes where it lay. */
#include "fuzz/FuzzSupport.h"

#include <QdkHelperLib/QhlFileUtils.h>
#include <kApi/kApi.h>
#include <kApi/kFile.h>
#include <kApi/kMemory.h>
#include <kApi/kObject.h>
#include <kApi/kSerializer.h>
#include <kApi/kStream.h>

#include <algorithm>
#include <vector>

namespace
{
kType SizeType(uint8_t pick)
{
    switch (pick % 6)
    {
    case 0: return kTypeOf(k8u);
    case 1: return kTypeOf(k16u);
    case 2: return kTypeOf(k32u);
    case 3: return kTypeOf(k64u);
    case 4: return kTypeOf(kSize);
    default: return kTypeOf(k32s);   /* not a size type: refused */
    }
}

struct Run
{
    kStream memory = kNULL;   /* a kMemory, or a kFile over the same bytes */
    bool file = false;
    kSerializer serializer = kNULL;
    std::vector<uint8_t>* data = nullptr;   /* what the stream holds */
    bool swap = false;
    int depth = 0;

    /* A value of `width` bytes read at `before`: the bytes it came from, in the stream's order. */
    std::size_t Position() const { return static_cast<std::size_t>(kStream_Position(memory)); }
    /* A file may be sought past its end (stdio allows it); a memory stream may not. */
    void CheckPosition() const
    {
        if (!file) fuzz::Check(Position() <= kMemory_Length(memory), "position past the data");
    }

    void CheckValue(const void* value, std::size_t width, std::size_t count, std::size_t before, kStatus status) const
    {
        const std::size_t after = Position();
        CheckPosition();
        if (status != kOK || depth != 0 || width * count == 0) return;
        fuzz::Check(after == before + width * count, "a read moved the position by other than its size");
        fuzz::Check(after <= data->size(), "a value read past the data");
        const uint8_t* at = data->data() + before;
        const uint8_t* got = static_cast<const uint8_t*>(value);
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t b = 0; b < width; ++b)
            {
                const std::size_t from = swap ? width - 1 - b : b;
                fuzz::Check(got[i * width + b] == at[i * width + from], "a value differs from its bytes");
            }
    }
};

template <typename T>
void ReadOne(Run& run, kStatus (*read)(kSerializer, T*))
{
    T value{};
    const std::size_t before = run.Position();
    const kStatus status = read(run.serializer, &value);
    run.CheckValue(&value, sizeof(T), 1, before, status);
}

template <typename T>
void ReadMany(Run& run, kStatus (*read)(kSerializer, T*, kSize), std::size_t count)
{
    std::vector<T> items(count + 1);
    const std::size_t before = run.Position();
    const kStatus status = read(run.serializer, items.data(), count);
    run.CheckValue(items.data(), sizeof(T), count, before, status);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    fuzz::Bytes head(input, size);
    std::size_t programLength = head.U8();
    programLength |= static_cast<std::size_t>(head.U8()) << 8;
    programLength = std::min(programLength, head.Left());
    fuzz::Bytes program(head.Here(), programLength);
    head.Skip(programLength);
    /* The stream reads from a block of its own, so that a write through it shows. */
    std::vector<uint8_t> data(head.Here(), head.Here() + head.Left());
    std::vector<uint8_t> block = data;

    Run run;
    run.data = &data;
    const uint8_t mode = program.U8();
    kStatus status = kOK;
    if (mode & 4)
    {
        /* The same bytes read through a file of the user directory. */
        run.file = true;
        const std::string path = fuzz::UserDirectory::Get().Write("stream.bin", data.data(), data.size());
        status = kFile_Construct(&run.memory, path.c_str(), kFILE_MODE_READ, kNULL);
    }
    else
    {
        status = kMemory_Construct(&run.memory, kNULL);
        if (status == kOK)
            status = (mode & 1) ? kMemory_Attach(run.memory, block.data(), 0, block.size(), block.size())
                                : kMemory_Write(run.memory, data.data(), data.size());
        if (status == kOK && !(mode & 1)) status = kMemory_Seek(run.memory, 0, kSEEK_ORIGIN_BEGIN);
    }
    if (status == kOK)
        status = (mode & 2) ? kDat6Serializer_Construct(&run.serializer, run.memory, kNULL)
                            : kSerializer_Construct(&run.serializer, run.memory, kNULL, kNULL);
    if (status != kOK)
    {
        kObject_Destroy(run.memory);
        return 0;
    }

    const kSerializer s = run.serializer;
    for (int step = 0; step < 256 && !program.Empty(); ++step)
    {
        const uint8_t op = program.U8();
        const uint8_t arg = program.U8();
        switch (op % 32)
        {
        case 0: ReadOne<k8u>(run, kSerializer_Read8u); break;
        case 1: ReadOne<k8s>(run, kSerializer_Read8s); break;
        case 2: ReadOne<k16u>(run, kSerializer_Read16u); break;
        case 3: ReadOne<k16s>(run, kSerializer_Read16s); break;
        case 4: ReadOne<k32u>(run, kSerializer_Read32u); break;
        case 5: ReadOne<k32s>(run, kSerializer_Read32s); break;
        case 6: ReadOne<k64u>(run, kSerializer_Read64u); break;
        case 7: ReadOne<k64s>(run, kSerializer_Read64s); break;
        case 8: ReadOne<k32f>(run, kSerializer_Read32f); break;
        case 9: ReadOne<k64f>(run, kSerializer_Read64f); break;
        case 10:
        {
            kSize value = 0;
            kSerializer_ReadSize(s, &value);
            break;
        }
        case 11:
        {
            /* Text into a buffer of arg + 1 bytes: always ended within it. */
            const std::size_t capacity = static_cast<std::size_t>(arg) + 1;
            std::vector<kChar> text(capacity + 16, 'x');
            if (kSerializer_ReadText(s, text.data(), capacity) == kOK)
                fuzz::Check(std::find(text.begin(), text.begin() + capacity, 0) != text.begin() + capacity,
                            "text not ended within its buffer");
            fuzz::Check(std::all_of(text.begin() + capacity, text.end(), [](kChar c) { return c == 'x'; }),
                        "text written past its buffer");
            break;
        }
        case 12: ReadMany<k8u>(run, kSerializer_Read8uArray, arg); break;
        case 13: ReadMany<k16u>(run, kSerializer_Read16uArray, arg); break;
        case 14: ReadMany<k16s>(run, kSerializer_Read16sArray, arg); break;
        case 15: ReadMany<k32u>(run, kSerializer_Read32uArray, arg); break;
        case 16: ReadMany<k32s>(run, kSerializer_Read32sArray, arg); break;
        case 17: ReadMany<k64u>(run, kSerializer_Read64uArray, arg); break;
        case 18: ReadMany<k64s>(run, kSerializer_Read64sArray, arg); break;
        case 19: ReadMany<k32f>(run, kSerializer_Read32fArray, arg); break;
        case 20: ReadMany<k64f>(run, kSerializer_Read64fArray, arg); break;
        case 21:
        {
            std::vector<uint8_t> bytes(arg + 1u);
            const std::size_t before = run.Position();
            const kStatus read = kSerializer_ReadByteArray(s, bytes.data(), arg);
            const bool swapped = run.swap;
            run.swap = false;   /* bytes are never swapped */
            run.CheckValue(bytes.data(), 1, arg, before, read);
            run.swap = swapped;
            break;
        }
        case 22:
        case 23:
            if (kSerializer_BeginRead(s, SizeType(arg), (arg & 8) ? kTRUE : kFALSE) == kOK) run.depth++;
            break;
        case 24:
            if (kSerializer_EndRead(s) == kOK) run.depth--;
            fuzz::Check(run.depth >= 0, "more blocks ended than begun");
            break;
        case 25:
            kSerializer_SetSwap(s, (arg & 1) ? kTRUE : kFALSE);
            run.swap = kSerializer_Swap(s) != kFALSE;
            break;
        case 26:
        {
            /* Any 64-bit offset from any origin: refused or inside the data. */
            k64u offset = 0;
            for (int i = 0; i < 8; ++i) offset |= static_cast<k64u>(program.U8()) << (8 * i);
            kStream_Seek(run.memory, static_cast<k64s>(offset), arg % 4);
            run.CheckPosition();
            break;
        }
        case 27:
        {
            std::vector<uint8_t> bytes(arg + 1u);
            kSize count = 0;
            const kSize least = arg % 7;
            if (kStream_ReadSome(run.memory, bytes.data(), least, arg, &count) == kOK)
                fuzz::Check(count >= least && count <= arg, "ReadSome count outside its bounds");
            break;
        }
        case 28:
        {
            std::vector<kChar> line(arg + 8u, 'x');
            const kSize capacity = arg;
            if (QhlStreamReadLine(run.memory, line.data(), capacity) == kOK)
                fuzz::Check(std::find(line.begin(), line.begin() + capacity, 0) != line.begin() + capacity,
                            "line not ended within its buffer");
            fuzz::Check(std::all_of(line.begin() + capacity, line.end(),
                                    [](kChar c) { return c == 'x'; }),
                        "line written past its buffer");
            break;
        }
        case 29:
        {
            /* A write: an attached block is never grown or freed behind its owner's back. */
            std::vector<uint8_t> bytes(arg, 0x5a);
            const std::size_t before = run.Position();
            if (run.file)
            {
                fuzz::Check(kStream_Write(run.memory, bytes.data(), bytes.size()) != kOK || bytes.empty(),
                            "a file opened for reading took a write");
            }
            else if (kMemory_Write(run.memory, bytes.data(), bytes.size()) == kOK)
            {
                if (data.size() < before + bytes.size()) data.resize(before + bytes.size());
                std::fill(data.begin() + before, data.begin() + before + bytes.size(), 0x5a);
                fuzz::Check(kMemory_Length(run.memory) == data.size(), "length after a write");
            }
            if (!run.file && (mode & 1) && !block.empty()) fuzz::Check(kMemory_Capacity(run.memory) == block.size(), "attached block grown");
            break;
        }
        case 30:
            kStream_Seek(run.memory, static_cast<k64s>(static_cast<int8_t>(arg)), (arg >> 4) % 3);
            break;
        default:
        {
            kSize value = 0;
            if (kSerializer_ReadSize(s, &value) == kOK && value < 4096)
            {
                /* A count read from the data sizes the next read, as readers do. */
                std::vector<uint8_t> bytes(value + 1);
                kSerializer_ReadByteArray(s, bytes.data(), value);
            }
            break;
        }
        }
        run.CheckPosition();
    }
    kObject_Destroy(run.serializer);
    kObject_Destroy(run.memory);
    if (run.file) fuzz::UserDirectory::Get().Clear();
    return 0;
}
