#include "ListedNames.h"

#include <algorithm>

#include "Text.h"

namespace quenrel {

namespace {

// The archiver compares names without regard to case and takes '/' for '\'. Only ASCII is
// folded here; other letters in other cases are rare in a name that ends in lpk.dll.
std::string Key(const std::string& Name)
{
    std::string key(Name);
    for (char& c : key) c = c == '/' ? '\\' : LowerAscii(c);
    return key;
}

bool HasWildcard(const std::string& Name) { return Name.find_first_of("*?") != std::string::npos; }

// UTF-8 to UTF-16 units: the archiver's '?' stands for one unit, so a character outside the
// BMP takes two. Bytes that are not UTF-8 count one unit each.
std::u16string Units(const std::string& Utf8)
{
    std::u16string out;
    for (size_t i = 0; i < Utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(Utf8[i]);
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (len == 1 || i + len > Utf8.size()) {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        char32_t cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(Utf8[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

// '*' any run, '\' included; '?' one unit. Iterative backtracking: no recursion on input.
bool Wild(const std::u16string& Mask, const std::u16string& Name)
{
    size_t m = 0, n = 0, starM = std::u16string::npos, starN = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == u'*') {
            starM = ++m;
            starN = n;
        } else if (m < Mask.size() && (Mask[m] == u'?' || Mask[m] == Name[n])) {
            ++m;
            ++n;
        } else if (starM != std::u16string::npos) {
            m = starM;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == u'*') ++m;
    return m == Mask.size();
}

// Every way an archiver may read a mask against a name: the whole path, the name part in its
// folder or any folder below, and either of them against each folder on the name's path.
bool MaskReaches(const std::u16string& Mask, const std::u16string& Name)
{
    const size_t maskSep = Mask.rfind(u'\\');
    const std::u16string maskDir = maskSep == std::u16string::npos ? u"" : Mask.substr(0, maskSep);
    const std::u16string maskName = maskSep == std::u16string::npos ? Mask : Mask.substr(maskSep + 1);
    for (size_t end = 0; end <= Name.size(); ++end) {
        if (end < Name.size() && Name[end] != u'\\') continue;
        const std::u16string path = Name.substr(0, end);
        if (Wild(Mask, path)) return true;
        const size_t sep = path.rfind(u'\\');
        const std::u16string dir = sep == std::u16string::npos ? u"" : path.substr(0, sep);
        const std::u16string name = sep == std::u16string::npos ? path : path.substr(sep + 1);
        const bool atOrBelow = maskDir.empty() || dir == maskDir ||
                               (dir.size() > maskDir.size() && dir.compare(0, maskDir.size(), maskDir) == 0 &&
                                dir[maskDir.size()] == u'\\');
        if (atOrBelow && Wild(maskName, name)) return true;
    }
    return false;
}

} // namespace

ListedNames::ListedNames(std::vector<std::string> Names) : Names_(std::move(Names))
{
    Keys_.reserve(Names_.size());
    for (const std::string& name : Names_) Keys_.push_back(Key(name));
    SortedKeys_ = Keys_;
    std::sort(SortedKeys_.begin(), SortedKeys_.end());
}

bool ListedNames::CoversOthers(size_t Index) const
{
    const std::string& key = Keys_[Index];
    if (!HasWildcard(key)) {
        // The first key after key + '\' in sort order is the one that would continue it.
        const std::string folder = key + '\\';
        auto it = std::lower_bound(SortedKeys_.begin(), SortedKeys_.end(), folder);
        return it != SortedKeys_.end() && it->compare(0, folder.size(), folder) == 0;
    }
    const std::u16string mask = Units(key);
    for (const std::string& other : Keys_)
        if (other != key && MaskReaches(mask, Units(other))) return true;
    return false;
}

} // namespace quenrel
