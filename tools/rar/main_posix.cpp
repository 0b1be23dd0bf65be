// Native build of the stand-in console archiver (UTF-8 console), for sanitizers, fuzzing and
// comparison with bsdtar. Usage as in main_win.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "Console.h"
#include "Text.h"

namespace {

class Fd {
public:
    explicit Fd(int Value = -1) : Value_(Value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return Value_; }
    void Reset() {
        if (Value_ >= 0) ::close(Value_);
        Value_ = -1;
    }
    int Release() {
        const int V = Value_;
        Value_ = -1;
        return V;
    }

private:
    int Value_;
};

class FileSource : public rar::IByteSource {
public:
    FileSource(int Handle, uint64_t Size) : Fd_(Handle), Size_(Size) {}
    uint64_t Size() const override { return Size_; }
    int Handle() const { return Fd_.Get(); }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override {
        auto* P = static_cast<char*>(Buffer);
        while (Count > 0) {
            const ssize_t N = ::pread(Fd_.Get(), P, Count, static_cast<off_t>(Offset));
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) return false;
            P += N;
            Offset += static_cast<uint64_t>(N);
            Count -= static_cast<size_t>(N);
        }
        return true;
    }

private:
    Fd Fd_;
    uint64_t Size_;
};

class TempFile : public rar::ITempFile {
public:
    TempFile(int Handle, std::string Path, std::string Target)
        : Fd_(Handle), Path_(std::move(Path)), Target_(std::move(Target)) {}
    ~TempFile() override {
        if (!Committed_) {
            Fd_.Reset();
            ::unlink(Path_.c_str());
        }
    }
    bool Write(const void* Data, size_t Count) override {
        const auto* P = static_cast<const char*>(Data);
        while (Count > 0) {
            const ssize_t N = ::write(Fd_.Get(), P, Count);
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) return false;
            P += N;
            Count -= static_cast<size_t>(N);
            Wrote(static_cast<uint64_t>(N));
        }
        return true;
    }
    bool CopyFrom(rar::IByteSource& Source, uint64_t Offset, uint64_t Count) override {
#ifdef __linux__
        // File to file, the kernel copies without the bytes passing through this process.
        if (auto* File = dynamic_cast<FileSource*>(&Source)) {
            while (Count > 0) {
                loff_t From = static_cast<loff_t>(Offset);
                const size_t Step = static_cast<size_t>(Count < kKickEvery ? Count : kKickEvery);
                const ssize_t N = ::copy_file_range(File->Handle(), &From, Fd_.Get(), nullptr, Step, 0);
                if (N < 0 && errno == EINTR) continue;
                if (N < 0) break;  // not between these two files: copied by hand below
                if (N == 0) return false;
                Offset += static_cast<uint64_t>(N);
                Count -= static_cast<uint64_t>(N);
                Wrote(static_cast<uint64_t>(N));
            }
        }
#endif
        return Count == 0 || IByteSink::CopyFrom(Source, Offset, Count);
    }
    bool Commit() override {
        if (::fsync(Fd_.Get()) != 0) return false;
        if (::close(Fd_.Release()) != 0) return false;
        if (::rename(Path_.c_str(), Target_.c_str()) != 0) return false;
        Committed_ = true;
        // The rename itself is only durable once the folder is synced.
        const size_t Cut = Target_.rfind('/');
        Fd Folder(::open(Cut == std::string::npos ? "." : Target_.substr(0, Cut + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (Folder.Get() >= 0) ::fsync(Folder.Get());
        return true;
    }

private:
    static constexpr uint64_t kKickEvery = 32u << 20;

    // The archive is flushed before it replaces the old one; starting to write it out while
    // it is being made leaves that flush less to wait for.
    void Wrote(uint64_t Count) {
        Written_ += Count;
#ifdef __linux__
        if (Written_ - Kicked_ < kKickEvery) return;
        ::sync_file_range(Fd_.Get(), static_cast<off64_t>(Kicked_), static_cast<off64_t>(Written_ - Kicked_),
                          SYNC_FILE_RANGE_WRITE);
        Kicked_ = Written_;
#endif
    }

    Fd Fd_;
    std::string Path_, Target_;
    bool Committed_ = false;
    uint64_t Written_ = 0, Kicked_ = 0;
};

std::string Iconv(const char* To, const char* From, const std::string& In, bool& Ok) {
    Ok = false;
    iconv_t Cd = ::iconv_open(To, From);
    if (Cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string Out(In.size() * 4 + 4, '\0');
    char* InP = const_cast<char*>(In.data());
    size_t InLeft = In.size();
    char* OutP = &Out[0];
    size_t OutLeft = Out.size();
    Ok = ::iconv(Cd, &InP, &InLeft, &OutP, &OutLeft) != static_cast<size_t>(-1) && InLeft == 0;
    ::iconv_close(Cd);
    Out.resize(Out.size() - OutLeft);
    return Out;
}

class PosixPlatform : public rar::IPlatform {
public:
    std::unique_ptr<rar::IByteSource> OpenRead(const std::string& Path) override {
        Fd F(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat St;
        if (F.Get() < 0 || ::fstat(F.Get(), &St) != 0 || !S_ISREG(St.st_mode)) return nullptr;
        return std::unique_ptr<rar::IByteSource>(new FileSource(F.Release(), static_cast<uint64_t>(St.st_size)));
    }
    rar::PathKind Stat(const std::string& Path, uint32_t& UnixTime) override {
        struct stat St;
        if (::stat(Path.c_str(), &St) != 0) return rar::PathKind::Missing;
        UnixTime = static_cast<uint32_t>(St.st_mtime);
        if (S_ISDIR(St.st_mode)) return rar::PathKind::Directory;
        return S_ISREG(St.st_mode) ? rar::PathKind::File : rar::PathKind::Missing;
    }
    bool ListFolder(const std::string& Path, std::vector<std::string>& Names) override {
        DIR* D = ::opendir(Path.c_str());
        if (!D) return false;
        while (const dirent* E = ::readdir(D)) {
            const std::string N = E->d_name;
            if (N != "." && N != "..") Names.push_back(N);
        }
        ::closedir(D);
        return true;
    }
    std::unique_ptr<rar::ITempFile> CreateTempBeside(const std::string& Target) override {
        std::string Template = Target + ".XXXXXX";
        const int Handle = ::mkstemp(&Template[0]);
        if (Handle < 0) return nullptr;
        struct stat St;
        if (::stat(Target.c_str(), &St) == 0) {
            ::fchmod(Handle, St.st_mode & 07777);
        } else {
            const mode_t Mask = ::umask(0);
            ::umask(Mask);
            ::fchmod(Handle, 0666 & ~Mask);
        }
        return std::unique_ptr<rar::ITempFile>(new TempFile(Handle, Template, Target));
    }
    bool RemoveFile(const std::string& Path) override { return ::unlink(Path.c_str()) == 0; }
    void Out(const std::string& Text) override {
        std::fwrite(Text.data(), 1, Text.size(), stdout);
        std::fflush(stdout);
    }
    void Err(const std::string& Text) override {
        std::fwrite(Text.data(), 1, Text.size(), stderr);
    }
    std::string DecodeLegacy(const std::string& Bytes) override {
        // No OEM code page here; GBK is what the tool's users have.
        if (rar::IsValidUtf8(Bytes)) return Bytes;
        bool Ok = false;
        std::string Utf8 = Iconv("UTF-8", "CP936", Bytes, Ok);
        return Ok ? Utf8 : rar::DefaultLegacyDecode(Bytes);
    }
    std::string EncodeLegacy(const std::string& Utf8) override { return rar::DefaultLegacyEncode(Utf8); }
    bool SlashSwitches() const override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> Args(argv + 1, argv + argc);
    PosixPlatform Platform;
    return rar::RunConsole(Args, Platform);
}
