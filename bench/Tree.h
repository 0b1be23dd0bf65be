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

// Calls Visit(relative folder, file name) for every file, folder by folder; Separator joins.
inline void ForEachFile(const TreeShape& Shape, char Separator,
                        const std::function<void(const std::string&, const std::string&)>& Visit)
{
    unsigned file = 0;
    for (unsigned top = 0; top < Shape.Top && file < Shape.Files; ++top)
        for (unsigned sub = 0; sub < Shape.PerTop && file < Shape.Files; ++sub) {
            const std::string folder = FolderName(top) + Separator + FolderName(sub);
            for (unsigned i = 0; i < TreeShape::FilesPerFolder && file < Shape.Files; ++i)
                Visit(folder, FileName(file++));
        }
}

} // namespace quenrel::bench
