/*
 * Turns a listing file into decoded lines: ReadLine takes bytes through Peek, which has Fill
 * reload the buffer once it is used up.
 */
#include "scan/ListingReader.h"

namespace quenrel {

bool ListingReader::Fill()
{
    if (Pos_ < Len_) return true;
    if (Eof_) return false;
    Len_ = File_.Read(Buffer_.data(), Buffer_.size());
    Pos_ = 0;
    if (Len_ == 0) Eof_ = true;
    return Len_ > 0;
}

int ListingReader::Peek() { return Fill() ? Buffer_[Pos_] : -1; }

bool ListingReader::AtEnd() { return Peek() == -1; }

std::string ListingReader::ReadLine()
{
    std::string line;
    for (;;) {
        int c = Peek();
        if (c == -1) return line;
        ++Pos_;
        if (c == '\n') return line;
        if (c == '\r') {
            // Peek may refill here, so a CR LF split between two reads still ends one line.
            if (Peek() == '\n') {
                ++Pos_;
                return line;
            }
            continue;  // a lone CR is dropped
        }
        line += static_cast<char>(c);
    }
}

std::vector<std::string> ReadListing(IListingFile& File)
{
    ListingReader reader(File);
    std::vector<std::string> names;
    // Testing after reading makes an empty file give one entry, from an empty line.
    do names.push_back(File.DecodeLine(reader.ReadLine()));
    while (!reader.AtEnd());
    File.Close();
    return names;
}

}  // namespace quenrel
