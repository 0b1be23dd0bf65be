#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scan/Ports.h"

namespace quenrel {

// Reads the listing file line by line as a text file: LF or CR LF ends a line, a lone CR is
// dropped, no length limit. 0x1A is a byte like any other: read as an end of text, one name
// starting with it would hide every entry listed after it. Lines come back as raw bytes.
class ListingReader {
public:
    explicit ListingReader(IListingFile& File) : File_(File) {}
    // The next line; at the end of the text an empty line.
    std::string ReadLine();
    // True once nothing follows.
    bool AtEnd();

private:
    bool Fill();  // false at the end of the file
    int Peek();   // -1 at the end
    IListingFile& File_;
    std::vector<uint8_t> Buffer_ = std::vector<uint8_t>(64 * 1024);
    size_t Pos_ = 0, Len_ = 0;
    bool Eof_ = false;
};

// Every line of File, each decoded, and File closed: the whole listing is read before anything
// acts on it, and a file that ends without a line break still gives its last line.
std::vector<std::string> ReadListing(IListingFile& File);

}  // namespace quenrel
