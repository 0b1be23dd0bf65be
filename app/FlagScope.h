#pragma once

namespace quenrel {

// A state flag raised for one scope: a scan, one view following the other, an insertion.
class FlagScope {
public:
    explicit FlagScope(bool& Flag) : Flag_(Flag) { Flag_ = true; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    ~FlagScope() { Flag_ = false; }

private:
    bool& Flag_;
};

}  // namespace quenrel
