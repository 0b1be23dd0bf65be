#pragma once
// A listing file held in memory, handed out in pieces of at most Piece bytes (0: as much as
// asked), so lines cross the reader's buffer boundaries.
#include <algorithm>
#include <cstring>
#include <string>

#include "scan/Ports.h"

namespace quenrel::test {

class MemoryListingFile : public IListingFile {
public:
    MemoryListingFile(std::string Content, size_t Piece) : Content_(std::move(Content)), Piece_(Piece) {}
    size_t Read(uint8_t* Buffer, size_t Capacity) override
    {
        size_t n = std::min(Capacity, Content_.size() - Pos_);
        if (Piece_) n = std::min(n, Piece_);
        std::memcpy(Buffer, Content_.data() + Pos_, n);
        Pos_ += n;
        return n;
    }
    std::string DecodeLine(const std::string& Raw) override { return Raw; }
    void Close() override {}

private:
    std::string Content_;
    size_t Piece_;
    size_t Pos_ = 0;
};

}  // namespace quenrel::test
