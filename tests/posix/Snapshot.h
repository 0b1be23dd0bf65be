#pragma once
// Everything a scan could change in a folder, read by descriptors without following a link,
// at any depth: what a test compares before and after a run.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quenrel::test {

struct Node {
    char Type = '?';  // f file, d folder, l link, p FIFO, s socket, c/b device
    uid_t Owner = 0;
    gid_t Group = 0;
    unsigned Mode = 0;  // permission bits with setuid, setgid and sticky
    nlink_t Links = 0;
    uint64_t Size = 0;
    uint64_t Hash = 0;                          // of a file's bytes
    std::string Target;                         // a link's
    std::map<std::string, std::string> Xattrs;  // every name this process can list, with its value
};

// Keyed by the path below the root ("" for the root itself).
using Snapshot = std::map<std::string, Node>;

Snapshot TakeSnapshot(const std::string& Root);

// For each path that differs, the names of what differs, space-separated and in this order:
// "removed", "added", "type", "owner", "group", "mode", "links", "size", "content", "target",
// "xattrs".
std::map<std::string, std::string> Differences(const Snapshot& Before, const Snapshot& After);
// The same, with the values, for a failure's message.
std::string Describe(const Snapshot& Before, const Snapshot& After);

// Folders nested Depth deep below Parent, each named Name, made relative to descriptors so
// that no path is ever longer than one name; each handed to Owner. Returns the path below
// Parent of the deepest one (longer than PATH_MAX when it must be).
std::string MakeDeepFolders(const std::string& Parent, const std::string& Name, size_t Depth, uid_t Owner, gid_t Group);
// A file of Size bytes at the end of a path from Root that may be longer than PATH_MAX.
void MakeFileAt(const std::string& Root, const std::string& Relative, uint64_t Size, uid_t Owner, gid_t Group,
                unsigned Mode = 0644);

}  // namespace quenrel::test
