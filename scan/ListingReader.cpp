#include "ListingReader.h"

namespace quenrel {

namespace {
constexpr int CtrlZ = 0x1A;
}

bool ListingReader::Fill()
{
    if (Pos_ < Len_) return true;
    if (Eof_) return false;
    Len_ = File_.Read(Buffer_.data(), Buffer_.size());
    Pos_ = 0;
    if (Len_ == 0) Eof_ = true;
    return Len_ > 0;
}

int ListingReader::Peek()
{
    return Fill() ? Buffer_[Pos_] : -1;
}

bool ListingReader::AtEnd()
{
    int c = Peek();
    return c == -1 || c == CtrlZ;
}

std::string ListingReader::ReadLine()
{
    std::string line;
    for (;;) {
        int c = Peek();
        if (c == -1) return line;
        if (c == CtrlZ) {
            // At a line's start it ends the text and stays put, so the end test sees it.
            if (line.empty()) return line;
            for (c = Peek(); c != -1 && c != '\n'; c = Peek()) ++Pos_;
            if (c == '\n') ++Pos_;
            return line;
        }
        ++Pos_;
        if (c == '\n') return line;
        if (c == '\r') {
            if (Peek() == '\n') {
                ++Pos_;
                return line;
            }
            continue; // a lone CR is dropped
        }
        line += static_cast<char>(c);
    }
}

} // namespace quenrel
