/*
 * Records a folder tree as a map from relative path to Node, compares two such maps, and makes
 * very deep trees to record. TakeSnapshot walks with one folder open, down by name and up by "..",
 * and hands that descriptor to ReadFolder, which fills the map and returns the sub-folders still
 * to visit. Differences compares two maps through the table in Fields, and Describe turns its
 * result into text for a failure. The makers at the end also go down one name per open, so the
 * whole path is not passed to the system.
 */
#include "tests/posix/Snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace quenrel::test {

namespace {

char TypeOf(mode_t Mode)
{
    if (S_ISREG(Mode)) return 'f';
    if (S_ISDIR(Mode)) return 'd';
    if (S_ISLNK(Mode)) return 'l';
    if (S_ISFIFO(Mode)) return 'p';
    if (S_ISSOCK(Mode)) return 's';
    if (S_ISCHR(Mode)) return 'c';
    return S_ISBLK(Mode) ? 'b' : '?';
}

// Reads from the descriptor's current position to the end, so the caller passes a freshly opened
// file. An empty file returns the start value, which differs from the 0 a Node keeps when its file
// could not be opened.
uint64_t HashOf(int Fd)
{
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    char buffer[65536];
    for (ssize_t n; (n = ::read(Fd, buffer, sizeof buffer)) > 0;)
        for (ssize_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    return hash;
}

// Through the folder's descriptor, so a name at any depth is reached by a short path; the
// l-calls leave a last link as it is.
std::map<std::string, std::string> XattrsOf(const std::string& Path)
{
    std::map<std::string, std::string> xattrs;
    // The first call asks just for the length. Zero (no attributes) and a failure both return an
    // empty map here, so the two look alike in a snapshot.
    const ssize_t size = ::llistxattr(Path.c_str(), nullptr, 0);
    if (size <= 0) return xattrs;
    std::string names(static_cast<size_t>(size), '\0');
    const ssize_t got = ::llistxattr(Path.c_str(), &names[0], names.size());
    if (got < 0) return xattrs;
    names.resize(static_cast<size_t>(got));
    // Names come one after another, each ended by a NUL: for "user.a\0user.b\0" at goes 0, 7, 14,
    // and 14 is the size, so the loop ends.
    for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        if (name.empty()) break;
        const ssize_t length = ::lgetxattr(Path.c_str(), name.c_str(), nullptr, 0);
        // A negative length is a value that cannot be read, zero is a real empty value; the buffer
        // is empty for both, and the map tells them apart below.
        std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        if (length > 0)
            value.resize(static_cast<size_t>(
                std::max<ssize_t>(0, ::lgetxattr(Path.c_str(), name.c_str(), &value[0], value.size()))));
        xattrs[name] = length < 0 ? "<unreadable>" : value;
    }
    return xattrs;
}

Node NodeOf(const struct stat& St)
{
    Node node;
    node.Type = TypeOf(St.st_mode);
    node.Owner = St.st_uid;
    node.Group = St.st_gid;
    node.Mode = St.st_mode & 07777;
    node.Links = St.st_nlink;
    node.Size = static_cast<uint64_t>(St.st_size);
    return node;
}

// Records every entry of the folder open as Fd; returns its sub-folders' names.
std::vector<std::string> ReadFolder(int Fd, const std::string& Relative, Snapshot& Into)
{
    std::vector<std::string> folders;
    // closedir also closes the descriptor its stream was given, so the stream gets a duplicate and
    // Fd stays open for the caller, which needs it to open the sub-folders.
    DIR* dir = ::fdopendir(::dup(Fd));
    if (!dir) throw std::runtime_error("cannot list " + Relative);
    const std::string self = "/proc/self/fd/" + std::to_string(Fd) + "/";
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::fstatat(Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Node node = NodeOf(st);
        if (node.Type == 'l') {
            std::string target(4096, '\0');
            const ssize_t n = ::readlinkat(Fd, name.c_str(), &target[0], target.size());
            node.Target = target.substr(0, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (node.Type == 'f') {
            // The name may have become something else since fstatat: O_NOFOLLOW refuses a link,
            // and O_NONBLOCK keeps the open from waiting for a writer if it is now a FIFO. When
            // the open fails, Hash stays 0.
            const int file = ::openat(Fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (file >= 0) {
                node.Hash = HashOf(file);
                ::close(file);
            }
        } else if (node.Type == 'd') {
            folders.push_back(name);
        }
        node.Xattrs = XattrsOf(self + name);
        Into[Relative.empty() ? name : Relative + "/" + name] = std::move(node);
    }
    ::closedir(dir);
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::string Octal(unsigned Value)
{
    std::ostringstream text;
    text << std::oct << Value;
    return "0" + text.str();
}

std::string XattrText(const std::map<std::string, std::string>& Xattrs)
{
    std::string text = "{";
    for (const auto& x : Xattrs) text += " " + x.first + "(" + std::to_string(x.second.size()) + " bytes)";
    return text + " }";
}

struct Field {
    const char* Name;
    std::string (*Show)(const Node&);
};

// The order here is the order of the words in a Differences value. The lambdas capture nothing,
// which is what lets them convert to the plain function pointer in Field.
const std::vector<Field>& Fields()
{
    static const std::vector<Field> fields = {
        {"type", [](const Node& n) { return std::string(1, n.Type); }},
        {"owner", [](const Node& n) { return std::to_string(n.Owner); }},
        {"group", [](const Node& n) { return std::to_string(n.Group); }},
        {"mode", [](const Node& n) { return Octal(n.Mode); }},
        {"links", [](const Node& n) { return std::to_string(n.Links); }},
        {"size", [](const Node& n) { return std::to_string(n.Size); }},
        {"content", [](const Node& n) { return std::to_string(n.Hash); }},
        {"target", [](const Node& n) { return n.Target; }},
        {"xattrs",
         [](const Node& n) {
             // Name and value are both ended by a NUL, so "ab" with "c" and "a" with "bc" do not
             // give the same text.
             std::string all;
             for (const auto& x : n.Xattrs) all += x.first + '\0' + x.second + '\0';
             return all;
         }},
    };
    return fields;
}

}  // namespace

Snapshot TakeSnapshot(const std::string& Root)
{
    Snapshot snapshot;
    struct stat st;
    // lstat accepts a link as the root, but the open below refuses it, so a linked root throws
    // instead of being walked.
    if (::lstat(Root.c_str(), &st) != 0) throw std::runtime_error("no " + Root);
    snapshot[""] = NodeOf(st);
    snapshot[""].Xattrs = XattrsOf(Root);
    int current = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (current < 0) throw std::runtime_error("cannot open " + Root);

    // One descriptor at a time, whatever the depth: down by name, up by "..".
    struct Level {
        std::string Relative;
        std::vector<std::string> Folders;
        size_t Next = 0;
    };
    // The last level describes the folder that current refers to. For a root with a/b and c the
    // open folder goes root, a, b, a, root, c, root.
    std::vector<Level> levels;
    levels.push_back({"", ReadFolder(current, "", snapshot)});
    while (!levels.empty()) {
        // This reference dies when levels grows or shrinks, so the paths are copied out before
        // push_back or pop_back.
        Level& top = levels.back();
        if (top.Next < top.Folders.size()) {
            const std::string name = top.Folders[top.Next++];
            const int child = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Gone, replaced or not readable: the folder's own entry stays in the snapshot without
            // its contents, and current still matches the last level.
            if (child < 0) continue;
            ::close(current);
            current = child;
            const std::string relative = top.Relative.empty() ? name : top.Relative + "/" + name;
            std::vector<std::string> folders = ReadFolder(current, relative, snapshot);
            levels.push_back({relative, std::move(folders)});
            continue;
        }
        const std::string done = top.Relative;
        levels.pop_back();
        // The root is done. Leaving before the step up keeps the walk from opening the root's
        // parent.
        if (levels.empty()) break;
        const int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) throw std::runtime_error("cannot go back up from " + done);
        ::close(current);
        current = parent;
    }
    ::close(current);
    return snapshot;
}

std::map<std::string, std::string> Differences(const Snapshot& Before, const Snapshot& After)
{
    std::map<std::string, std::string> differences;
    for (const auto& before : Before) {
        const auto after = After.find(before.first);
        if (after == After.end()) {
            differences[before.first] = "removed";
            continue;
        }
        std::string changed;
        for (const Field& field : Fields())
            if (field.Show(before.second) != field.Show(after->second))
                changed += std::string(changed.empty() ? "" : " ") + field.Name;
        if (!changed.empty()) differences[before.first] = changed;
    }
    for (const auto& after : After)
        if (!Before.count(after.first)) differences[after.first] = "added";
    return differences;
}

// An empty string means no difference. Hashes are not printed, so a change of bytes alone shows
// the word "content" above two like lines.
std::string Describe(const Snapshot& Before, const Snapshot& After)
{
    std::string text;
    auto show = [](const Node& n) {
        return std::string(1, n.Type) + " " + std::to_string(n.Owner) + ":" + std::to_string(n.Group) + " " +
               Octal(n.Mode) + " links " + std::to_string(n.Links) + " size " + std::to_string(n.Size) +
               (n.Target.empty() ? "" : " -> " + n.Target) + " xattrs " + XattrText(n.Xattrs);
    };
    const std::map<std::string, std::string> differences = Differences(Before, After);
    size_t shown = 0;
    for (const auto& d : differences) {
        // 31 differences print 30 and then "and 1 more"; exactly 30 print no such line.
        if (++shown > 30) {
            text += "\n  and " + std::to_string(differences.size() - 30) + " more";
            break;
        }
        // Deep paths are shown by their ends.
        const std::string path = d.first.size() > 200 ? "..." + d.first.substr(d.first.size() - 200) : d.first;
        text += "\n  " + path + ": " + d.second;
        const auto before = Before.find(d.first), after = After.find(d.first);
        if (before != Before.end()) text += "\n    before " + show(before->second);
        if (after != After.end()) text += "\n    after  " + show(after->second);
    }
    return text;
}

// Depth 5000 with the name "d" returns 9999 characters, 5000 names and 4999 slashes; depth 0 makes
// nothing and returns an empty string.
std::string MakeDeepFolders(const std::string& Parent, const std::string& Name, size_t Depth, uid_t Owner, gid_t Group)
{
    int current = ::open(Parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (current < 0) throw std::runtime_error("cannot open " + Parent);
    std::string relative;
    for (size_t i = 0; i < Depth; ++i) {
        if (::mkdirat(current, Name.c_str(), 0755) != 0 ||
            ::fchownat(current, Name.c_str(), Owner, Group, AT_SYMLINK_NOFOLLOW) != 0)
            throw std::runtime_error("cannot make a folder at depth " + std::to_string(i));
        const int child = ::openat(current, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        if (child < 0) throw std::runtime_error("cannot open a folder at depth " + std::to_string(i));
        current = child;
        relative += (i ? "/" : "") + Name;
    }
    ::close(current);
    return relative;
}

// For "a/b/f" the loop opens a and then b, and start ends at 4, the place of "f". The folders must
// exist already; just the file is created.
void MakeFileAt(const std::string& Root, const std::string& Relative, uint64_t Size, uid_t Owner, gid_t Group,
                unsigned Mode)
{
    int current = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    size_t start = 0;
    for (size_t slash; current >= 0 && (slash = Relative.find('/', start)) != std::string::npos; start = slash + 1) {
        const int child = ::openat(current, Relative.substr(start, slash - start).c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = child;
    }
    if (current < 0) throw std::runtime_error("no folder for a deep file");
    const int fd =
        ::openat(current, Relative.substr(start).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(current);
    if (fd < 0) throw std::runtime_error("cannot make a deep file");
    const std::string content(static_cast<size_t>(Size), 'x');
    const bool wrote = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // Owner first, mode second: a change of owner can clear the setuid and setgid bits. fchmod,
    // unlike the mode given to openat, is not cut by the umask.
    const bool given = ::fchown(fd, Owner, Group) == 0 && ::fchmod(fd, Mode) == 0;
    ::close(fd);
    if (!wrote || !given) throw std::runtime_error("cannot write a deep file");
}

}  // namespace quenrel::test
