#pragma once
// The benchmark tree: Files files, ten to a folder, in two levels of folders so that depth
// stays the same whatever the size; one file in a hundred is a .dll or a .rar (half each), none lpk.dll.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace quenrel::bench {

struct TreeShape {
    explicit TreeShape(unsigned Files) : Files(Files)
    {
        const unsigned folders = (Files + FilesPerFolder - 1) / FilesPerFolder;
        Top = static_cast<unsigned>(std::ceil(std::sqrt(static_cast<double>(folders))));
        PerTop = (folders + Top - 1) / Top;
    }
    static constexpr unsigned FilesPerFolder = 10;
    unsigned Files, Top = 0, PerTop = 0;
};

inline std::string FileName(unsigned Index)
{
    char name[32];
    const char* ending = Index % 200 == 37 ? ".dll" : Index % 200 == 137 ? ".rar" : ".txt";
    std::snprintf(name, sizeof name, "f%06u%s", Index, ending);
    return name;
}

inline std::string FolderName(unsigned Index)
{
    char name[16];
    std::snprintf(name, sizeof name, "d%03u", Index);
    return name;
}

// Calls Visit(relative folder, file index) for every file, folder by folder; Separator joins.
inline void ForEachPlace(const TreeShape& Shape, char Separator,
                         const std::function<void(const std::string&, unsigned)>& Visit)
{
    unsigned file = 0;
    for (unsigned top = 0; top < Shape.Top && file < Shape.Files; ++top)
        for (unsigned sub = 0; sub < Shape.PerTop && file < Shape.Files; ++sub) {
            const std::string folder = FolderName(top) + Separator + FolderName(sub);
            for (unsigned i = 0; i < TreeShape::FilesPerFolder && file < Shape.Files; ++i) Visit(folder, file++);
        }
}

// Calls Visit(relative folder, file name) for every file, folder by folder; Separator joins.
inline void ForEachFile(const TreeShape& Shape, char Separator,
                        const std::function<void(const std::string&, const std::string&)>& Visit)
{
    ForEachPlace(Shape, Separator, [&](const std::string& Folder, unsigned Index) { Visit(Folder, FileName(Index)); });
}

}  // namespace quenrel::bench

namespace quenrel::bench {

// The end-to-end tree: the benchmark shape with work in it for a scan. Of the .rar places one
// in five holds a real archive (clean and planted in turn); the others become .txt, so the scan
// starts exactly the children counted. Three .dll places in ten hold a loose planted lpk.dll.
enum class ScanKind {
    Plain,
    CleanArchive,
    PlantedArchive,
    LoosePlanted
};

inline ScanKind ScanKindOf(unsigned Index)
{
    const unsigned place = Index / 200;
    if (Index % 200 == 137 && place % 5 == 0)
        return (place / 5) % 2 ? ScanKind::PlantedArchive : ScanKind::CleanArchive;
    if (Index % 200 == 37 && place % 10 % 3 == 0 && place % 10 != 9) return ScanKind::LoosePlanted;
    return ScanKind::Plain;
}

inline std::string ScanFileName(unsigned Index)
{
    std::string name = FileName(Index);
    switch (ScanKindOf(Index)) {
    case ScanKind::LoosePlanted: return "lpk.dll";
    case ScanKind::Plain:
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rar") == 0) name.replace(name.size() - 4, 4, ".txt");
        return name;
    default: return name;
    }
}

// The size of a loose planted copy and of the one inside each planted archive: inside the
// size window, so each is deleted.
constexpr unsigned PlantedSize = 40000;

struct ScanCounts {
    unsigned Clean = 0, Planted = 0, Loose = 0;
    unsigned Archives() const { return Clean + Planted; }
    unsigned Cleaned() const { return Planted + Loose; }
};

inline ScanCounts CountsOf(unsigned Files)
{
    ScanCounts counts;
    for (unsigned i = 0; i < Files; ++i) switch (ScanKindOf(i)) {
        case ScanKind::CleanArchive: ++counts.Clean; break;
        case ScanKind::PlantedArchive: ++counts.Planted; break;
        case ScanKind::LoosePlanted: ++counts.Loose; break;
        default: break;
        }
    return counts;
}

}  // namespace quenrel::bench
