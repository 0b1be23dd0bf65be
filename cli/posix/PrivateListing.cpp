/*
 * Creates an empty, uniquely named file in TMPDIR, or in /tmp when that is unset or empty, and
 * keeps just its path for the destructor to unlink.
 */
#include "cli/posix/PrivateListing.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quenrel::cli {

PrivateListing::PrivateListing()
{
    const char* folder = std::getenv("TMPDIR");
    Folder_ = folder && *folder ? folder : "/tmp";
    Path_ = Folder_ + "/quenrel-scan.XXXXXX";
    const int fd = ::mkstemp(&Path_[0]);
    if (fd < 0) {
        Error_ = errno;
        // An empty path tells the destructor there is nothing to remove.
        Path_.clear();
        return;
    }
    ::close(fd);
}

PrivateListing::~PrivateListing()
{
    if (!Path_.empty()) ::unlink(Path_.c_str());
}

}  // namespace quenrel::cli
