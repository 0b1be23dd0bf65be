// Reader and deleter over arbitrary bytes: whatever the archive says, reading must stay in
// bounds, and a delete that succeeds must produce an archive the reader accepts again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/rar/Archive.h"
#include "tools/rar/match/Match.h"
#include "tools/rar/Update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    rar::MemorySource Source(Data, Size);
    const rar::ReadResult Read = rar::ReadArchive(Source);
    // RAR 1.4 archives are only ever listed.
    if (Read.Status != rar::ReadStatus::Ok || Read.Arc.Kind == rar::Format::Rar14) return 0;
    const rar::Archive& Arc = Read.Arc;
    std::vector<bool> Drop = rar::BlocksToDropOnUpdate(Arc);
    size_t Dropped = 0;
    for (size_t I = 0; I < Arc.Entries.size(); ++I) {
        if (rar::MatchesMask("*lpk.dll", Arc.Entries[I].Name) || I % 2 == 0) {
            rar::DropEntry(Arc, I, Drop);
            ++Dropped;
        }
    }
    rar::VectorSink Out;
    if (rar::WriteUpdated(Source, Arc, Drop, {}, Out) != rar::WriteStatus::Ok) std::abort();
    rar::MemorySource Again(Out.Bytes);
    const rar::ReadResult Reread = rar::ReadArchive(Again);
    if (Reread.Status != rar::ReadStatus::Ok) std::abort();
    if (Reread.Arc.Entries.size() + Dropped != Arc.Entries.size()) std::abort();
    return 0;
}
