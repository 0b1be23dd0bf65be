#include "tools/rar/Console.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/rar/Archive.h"
#include "tools/rar/CommandLine.h"
#include "tools/rar/match/Match.h"
#include "tools/rar/Update.h"

namespace rar {

namespace {
const char kTempPrefix[] = ".rar-";
const char kTempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTempRandom = 8;
}  // namespace

std::string TempName(uint64_t Random)
{
    std::string Name = kTempPrefix;
    for (size_t I = 0; I < kTempRandom; ++I, Random /= sizeof kTempLetters - 1)
        Name += kTempLetters[Random % (sizeof kTempLetters - 1)];
    return Name;
}

bool IsTempName(const std::string& Name)
{
    const size_t Prefix = sizeof kTempPrefix - 1;
    if (Name.size() != Prefix + kTempRandom || Name.compare(0, Prefix, kTempPrefix) != 0) return false;
    return Name.find_first_not_of(kTempLetters, Prefix) == std::string::npos;
}

namespace {

int ExitFor(ReadStatus S)
{
    switch (S) {
    case ReadStatus::Ok: return kSuccess;
    case ReadStatus::NotRar: return kBadArchive;
    case ReadStatus::OldFormat:
    case ReadStatus::FutureFormat: return kFatal;
    case ReadStatus::Truncated:
    case ReadStatus::Corrupt:
    case ReadStatus::CrcMismatch: return kCrcError;
    case ReadStatus::EncryptedHeaders: return kBadPassword;
    case ReadStatus::ReadError: return kReadError;
    case ReadStatus::TooLarge: return kNoMemory;
    }
    return kFatal;
}

// A name as the console shows it: a control character becomes '?', so that a line feed, CR,
// NUL or 0x1A in a name can neither split a listing line nor end the listing, and the '?' still
// matches it when the line is passed back to `d`. Bytes of multi-byte UTF-8 are never below 0x80.
std::string Shown(std::string Name)
{
    for (char& C : Name)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) C = '?';
    return Name;
}

int ExitFor(WriteStatus S)
{
    switch (S) {
    case WriteStatus::Ok: return kSuccess;
    case WriteStatus::ReadError: return kReadError;
    case WriteStatus::WriteError: return kWriteError;
    case WriteStatus::NameTooLong: return kFatal;
    case WriteStatus::OpenError: return kOpenError;
    }
    return kFatal;
}

class Session {
public:
    Session(IPlatform& P, const CommandLine& Cmd) : P_(P), Cmd_(Cmd) {}

    int Run()
    {
        if (Cmd_.Command == "vb" || Cmd_.Command == "lb") return List();
        if (Cmd_.Command == "d") return Delete();
        return Add();
    }

private:
    void Say(const std::string& Line)
    {
        if (!Cmd_.Quiet) P_.Out(Line + "\r\n");
    }
    int Error(int Code, const std::string& Line)
    {
        P_.Err(Line + "\r\n");
        return Code;
    }

    // Nonzero: the exit code, with its message given.
    int Open(std::unique_ptr<IArchiveFile>& Archive, ReadResult& Read, bool ToChange)
    {
        OpenStatus Status = OpenStatus::Failed;
        Archive = P_.OpenArchive(Cmd_.ArchivePath, ToChange, Status);
        if (Status == OpenStatus::Busy) return Error(kBusy, "Another program is still changing " + Cmd_.ArchivePath);
        if (Status == OpenStatus::Changed)
            return Error(kChanged, "Not changing " + Cmd_.ArchivePath + ": it kept changing while it was opened");
        if (!Archive) return Error(kOpenError, "Cannot open " + Cmd_.ArchivePath);
        Read = ReadArchive(*Archive, [this](const std::string& B) { return P_.DecodeLegacy(B); });
        return kSuccess;
    }

    // A replacement or removal that did not happen; the archive is as it was.
    int NotPlaced(const PlaceResult& R, int FailedCode, const std::string& Failed, const std::string& Refused)
    {
        if (R.Status == PlaceStatus::NotSameFile) return Error(kNotSameFile, Refused + Cmd_.ArchivePath + ": " + R.Why);
        if (R.Status == PlaceStatus::Changed) return Error(kChanged, Refused + Cmd_.ArchivePath + ": " + R.Why);
        return Error(FailedCode, Failed + Cmd_.ArchivePath);
    }

    // Expands list files; with -@ a leading '@' is part of the name.
    bool Masks(std::vector<std::string>& Out)
    {
        for (const std::string& N : Cmd_.Names) {
            uint32_t Time = 0;
            const bool IsList = N.size() > 1 && N[0] == '@' && Cmd_.ListFiles != ListFileMode::Never &&
                                (Cmd_.ListFiles == ListFileMode::Always ||
                                 (!HasWildcards(N) && P_.Stat(N.substr(1), Time) == PathKind::File));
            if (!IsList) {
                Out.push_back(N);
                continue;
            }
            auto File = P_.OpenRead(N.substr(1));
            std::string Bytes;
            if (File) {
                Bytes.resize(static_cast<size_t>(std::min<uint64_t>(File->Size(), 16u << 20)));
                if (!File->Read(0, &Bytes[0], Bytes.size())) File.reset();
            }
            if (!File) {
                Error(kOpenError, "Cannot open " + N.substr(1));
                return false;
            }
            size_t Start = 0;
            while (Start <= Bytes.size()) {
                size_t End = Bytes.find('\n', Start);
                if (End == std::string::npos) End = Bytes.size();
                std::string Line = Bytes.substr(Start, End - Start);
                while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ' || Line.back() == '\t'))
                    Line.pop_back();
                if (!Line.empty() && Line.compare(0, 2, "//") != 0) Out.push_back(P_.DecodeLegacy(Line));
                Start = End + 1;
            }
        }
        return true;
    }

    int List()
    {
        std::unique_ptr<IArchiveFile> Archive;
        ReadResult Read;
        if (const int Code = Open(Archive, Read, false)) return Code;
        std::vector<std::string> Filter;
        if (!Masks(Filter)) return kOpenError;
        std::string Text;
        if (Read.Status != ReadStatus::EncryptedHeaders) {
            for (const Entry& E : Read.Arc.Entries) {
                if (!Filter.empty() && std::none_of(Filter.begin(), Filter.end(),
                                                    [&](const std::string& M) { return MatchesMask(M, E.Name); }))
                    continue;
                Text += Shown(E.Name) + "\r\n";
            }
        }
        if (!Text.empty()) P_.Out(Text);
        if (Read.Status != ReadStatus::Ok) return Error(ExitFor(Read.Status), Cmd_.ArchivePath + ": " + Read.Message);
        return kSuccess;
    }

    // What a changed archive cannot be written from, with the real archiver's codes.
    int Refusal(const ReadResult& Read)
    {
        const Archive& A = Read.Arc;
        if (Read.Status != ReadStatus::Ok) return Error(ExitFor(Read.Status), Cmd_.ArchivePath + ": " + Read.Message);
        // Every RAR 5 writer ends with an end block; without one the file was cut short.
        // The real archiver cannot change RAR 1.4 archives either; 2 is what the stand-in gives
        // every format it cannot change.
        if (A.Kind == Format::Rar14) return Error(kFatal, "RAR 1.4 archives cannot be modified: " + Cmd_.ArchivePath);
        if (A.Kind == Format::Rar5 && A.EndIndex == SIZE_MAX)
            return Error(kCrcError, Cmd_.ArchivePath + ": unexpected end of archive");
        if (A.Locked) return Error(kLocked, "Locked archive");
        const bool Split = std::any_of(A.Entries.begin(), A.Entries.end(), [](const Entry& E) { return E.Split; });
        if (A.Volume || Split) return Error(kFatal, "Cannot modify volume " + Cmd_.ArchivePath);
        const bool Solid = std::any_of(A.Entries.begin(), A.Entries.end(), [](const Entry& E) { return E.Solid; });
        // Later files of a solid archive depend on the ones before; only recompressing could help.
        if (A.Solid || Solid) return Error(kFatal, "Cannot modify solid archive " + Cmd_.ArchivePath);
        return kSuccess;
    }

    // A size window selects by a size the archive records: a folder has none, and neither has an
    // entry flagged "size unknown", whatever its size field says.
    bool InWindow(const Entry& E) const
    {
        if (!Cmd_.HasMoreThan && !Cmd_.HasLessThan) return true;
        if (E.Directory || !E.SizeKnown) return false;
        if (Cmd_.HasMoreThan && !(E.UnpackedSize > Cmd_.MoreThan)) return false;
        if (Cmd_.HasLessThan && !(E.UnpackedSize < Cmd_.LessThan)) return false;
        return true;
    }

    // Writes the archive anew from Source: in place of Existing, or as a new one when it is null.
    int Replace(std::unique_ptr<IArchiveFile>& Existing, IByteSource& Source, const Archive& Arc,
                const std::vector<bool>& Drop, const std::vector<NewEntry>& Added)
    {
        PlaceResult Made;
        auto Temp = Existing ? Existing->CreateReplacement(Made) : P_.CreateTempBeside(Cmd_.ArchivePath);
        if (!Temp) return NotPlaced(Made, kCreateError, "Cannot create a temporary file beside ", "Not changing ");
        const WriteStatus S =
            WriteUpdated(Source, Arc, Drop, Added, *Temp, [this](const std::string& U) { return P_.EncodeLegacy(U); });
        if (S != WriteStatus::Ok) return Error(ExitFor(S), "Cannot write " + Cmd_.ArchivePath);
        // Existing stays open: the platform keeps other writers out with it until the new file is in place.
        const PlaceResult Placed = Temp->Commit();
        if (Placed.Status != PlaceStatus::Ok) return NotPlaced(Placed, kWriteError, "Cannot replace ", "Not changing ");
        return kSuccess;
    }

    int Delete()
    {
        P_.RemoveLeftovers(Cmd_.ArchivePath);
        std::unique_ptr<IArchiveFile> Source;
        ReadResult Read;
        if (const int Code = Open(Source, Read, true)) return Code;
        if (const int Code = Refusal(Read)) return Code;
        std::vector<std::string> Names;
        if (!Masks(Names)) return kOpenError;
        const Archive& Arc = Read.Arc;
        std::vector<bool> Drop = BlocksToDropOnUpdate(Arc);
        std::vector<size_t> Selected;
        for (size_t I = 0; I < Arc.Entries.size(); ++I) {
            const Entry& E = Arc.Entries[I];
            if (!InWindow(E)) continue;
            if (std::any_of(Names.begin(), Names.end(), [&](const std::string& M) { return MatchesMask(M, E.Name); })) {
                Selected.push_back(I);
                DropEntry(Arc, I, Drop);
            }
        }
        if (Selected.empty()) {
            Say("No files to delete");
            return kNoFiles;
        }
        // What goes is kept first: the quarantine archive is flushed and in place before the
        // archive is touched, and an archive it cannot be made for stays as it was.
        if (!Cmd_.QuarantineArchive.empty()) {
            auto Kept = P_.CreateQuarantine(Cmd_.QuarantineArchive);
            if (!Kept) return Error(kCreateError, "Cannot create the quarantine archive " + Cmd_.QuarantineArchive);
            const WriteStatus S = WriteExtracted(*Source, Arc, Selected, *Kept);
            if (S != WriteStatus::Ok) return Error(ExitFor(S), "Cannot write " + Cmd_.QuarantineArchive);
            const PlaceResult Placed = Kept->Commit();
            if (Placed.Status != PlaceStatus::Ok)
                return Error(kCreateError, "Cannot create the quarantine archive " + Cmd_.QuarantineArchive +
                                               (Placed.Why.empty() ? "" : ": " + Placed.Why));
        }
        int Code = kSuccess;
        if (Selected.size() == Arc.Entries.size()) {
            // As the real archiver does: nothing left, no archive. Directory entries count as
            // entries, so an archive that still holds a folder stays.
            const PlaceResult Removed = Source->Remove();
            if (Removed.Status != PlaceStatus::Ok)
                return NotPlaced(Removed, kWriteError, "Cannot delete ", "Not deleting ");
        } else {
            Code = Replace(Source, *Source, Arc, Drop, {});
        }
        // The scanner counts what was cleaned from these lines: one "Deleting NAME" line on
        // standard output for each entry removed, written only once the changed archive is in
        // place (or the emptied one is gone), so that an archive left as it was never shows one.
        // The first line names the archive, as the real archiver's does.
        if (Code != kSuccess) return Code;
        Say("Deleting from " + Cmd_.ArchivePath);
        for (size_t I : Selected) Say("Deleting " + Shown(Arc.Entries[I].Name));
        return kSuccess;
    }

    // Stored name: relative, no drive, no "." or ".." parts.
    static std::string StoredName(const std::string& Path)
    {
        std::string P = Path;
        if (P.size() >= 2 && P[1] == ':') P.erase(0, 2);
        std::string Out, Part;
        auto Flush = [&]() {
            if (!Part.empty() && Part != "." && Part != "..") Out += (Out.empty() ? "" : "/") + Part;
            Part.clear();
        };
        for (char C : P) {
            if (C == '/' || C == '\\') Flush();
            else Part += C;
        }
        Flush();
        return Out;
    }

    struct Input {
        std::string Path;
        NewEntry Entry;
    };

    bool Collect(const std::string& Path, std::vector<Input>& Out, int Depth = 0)
    {
        uint32_t Time = 0;
        const PathKind Kind = P_.Stat(Path, Time);
        const std::string Name = StoredName(Path);
        if (Kind == PathKind::Missing || (Name.empty() && Kind == PathKind::File) || Depth > 64) {
            Error(kOpenError, "Cannot open " + Path);
            return false;
        }
        // The archive never goes into itself.
        if (Kind == PathKind::File && SameName(Name, StoredName(Cmd_.ArchivePath))) return true;
        if (!Name.empty()) {  // "." adds what is inside, without an entry of its own
            Input In;
            In.Path = Path;
            In.Entry.Name = Name;
            In.Entry.Directory = Kind == PathKind::Directory;
            In.Entry.UnixTime = Time;
            Out.push_back(In);
        }
        if (Kind == PathKind::File) return true;
        std::vector<std::string> Children;
        if (!P_.ListFolder(Path, Children)) {
            Error(kOpenError, "Cannot read folder " + Path);
            return false;
        }
        std::sort(Children.begin(), Children.end());
        const char Last = Path.back();
        const std::string Prefix = (Last == '/' || Last == '\\') ? Path : Path + "/";
        for (const std::string& C : Children)
            if (!Collect(Prefix + C, Out, Depth + 1)) return false;
        return true;
    }

    int Add()
    {
        P_.RemoveLeftovers(Cmd_.ArchivePath);
        std::vector<std::string> Names;
        if (!Masks(Names)) return kOpenError;
        std::vector<Input> Inputs;
        for (const std::string& N : Names)
            if (!Collect(N, Inputs)) return kOpenError;

        std::unique_ptr<IArchiveFile> Existing;
        ReadResult Read;
        uint32_t Time = 0;
        const bool Exists = P_.Stat(Cmd_.ArchivePath, Time) != PathKind::Missing;
        const std::vector<uint8_t> Empty = EmptyArchive(Cmd_.FormatVersion == 4 ? Format::Rar4 : Format::Rar5);
        MemorySource EmptySource(Empty);
        if (Exists) {
            if (const int Code = Open(Existing, Read, true)) return Code;
            if (const int Code = Refusal(Read)) return Code;
        } else {
            Read = ReadArchive(EmptySource);
        }
        IByteSource& Source = Existing ? static_cast<IByteSource&>(*Existing) : EmptySource;
        const Archive& Arc = Read.Arc;
        std::vector<bool> Drop = BlocksToDropOnUpdate(Arc);
        const std::vector<NewEntry> Added = Adding(Inputs, Arc, Drop);
        return Replace(Existing, Source, Arc, Drop, Added);
    }

    // The entries to add, once each; the entries they replace are marked in Drop.
    std::vector<NewEntry> Adding(std::vector<Input>& Inputs, const Archive& Arc, std::vector<bool>& Drop)
    {
        std::map<std::u16string, std::vector<size_t>> Present;
        for (size_t I = 0; I < Arc.Entries.size(); ++I) Present[NameKey(Arc.Entries[I].Name)].push_back(I);
        std::set<std::u16string> Taken;
        std::vector<NewEntry> Added;
        for (Input& In : Inputs) {
            const std::u16string Key = NameKey(In.Entry.Name);
            if (!Taken.insert(Key).second) continue;  // named twice on the command line
            // Adding a name already there replaces it, as the real archiver does.
            const auto Old = Present.find(Key);
            if (Old != Present.end())
                for (size_t I : Old->second) DropEntry(Arc, I, Drop);
            if (!In.Entry.Directory) {
                const std::string Path = In.Path;
                In.Entry.Open = [this, Path]() { return P_.OpenRead(Path); };
            }
            Added.push_back(In.Entry);
            std::string Listed = In.Entry.Name;
            std::replace(Listed.begin(), Listed.end(), '/', '\\');
            Say("Adding " + Shown(Listed));
        }
        return Added;
    }

    IPlatform& P_;
    const CommandLine& Cmd_;
};

}  // namespace

int RunConsole(const std::vector<std::string>& Args, IPlatform& Platform)
{
    CommandLine Cmd;
    std::string Message;
    if (!ParseCommandLine(Args, Platform.SlashSwitches(), Cmd, Message)) {
        Platform.Err(Message + "\r\n");
        return kBadCommandLine;
    }
    return Session(Platform, Cmd).Run();
}

}  // namespace rar
