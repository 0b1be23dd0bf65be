#pragma once
#include "scan/Ports.h"

namespace quenrel::bench {

// Every listing "succeeds" and leaves the listing file as it is, empty and made once, so each
// archive still costs the listing file's open and read; every deletion fails.
class QuietRunner : public ICommandRunner {
public:
    int32_t Run(const Command&) override { return 1; }
    int32_t RunToFile(const Command&, const std::string&, uint32_t& OutputError) override
    {
        OutputError = 0;
        return 0;
    }
};

}  // namespace quenrel::bench
