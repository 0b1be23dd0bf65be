#pragma once
// Names in a code page (RAR 4 headers without Unicode) where the system has no OEM code page:
// GBK, what the tool's users have.
#include <iconv.h>

#include <string>

#include "tools/rar/match/NameText.h"

namespace quenrel {

// Bytes as UTF-8: as they are when they are UTF-8 already, else read as GBK (CP936); what
// iconv cannot read has each byte above 0x7F a '?', as the archiver's own fallback.
inline std::string DecodeGbkName(const std::string& Bytes)
{
    if (rar::IsValidUtf8(Bytes)) return Bytes;
    std::string out;
    iconv_t convert = ::iconv_open("UTF-8", "CP936");
    if (convert != reinterpret_cast<iconv_t>(-1)) {
        std::string in = Bytes;
        out.resize(Bytes.size() * 4 + 4);
        char* from = &in[0];
        char* to = &out[0];
        size_t fromLeft = in.size(), toLeft = out.size();
        const bool ok = ::iconv(convert, &from, &fromLeft, &to, &toLeft) != static_cast<size_t>(-1) && fromLeft == 0;
        ::iconv_close(convert);
        if (ok) {
            out.resize(out.size() - toLeft);
            return out;
        }
    }
    out.clear();
    for (char c : Bytes) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return out;
}

}  // namespace quenrel
