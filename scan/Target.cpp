#include "scan/Target.h"

#include "scan/CoreText.h"

namespace quenrel {

const std::vector<ArchiveKind>& ArchiveKinds()
{
    // "-@" and "--" keep an archived name from being read as a switch or a list file: a crafted
    // entry "-x...\lpk.dll" would otherwise leave no name, and the archiver would take them all.
    static const std::vector<ArchiveKind> kinds = {
        {"rar",
         "rar",
         {"vb"},
         {"d", "-sm" + std::to_string(SizeAbove), "-sl" + std::to_string(SizeBelow), "-@", "--"},
         "发现RAR文件:",
         "分析",
         "发现LPK.DLL文件:",
         "已清理:",
         14,  // the stand-in's own codes; the real archiver's end at 11
         "未清理（压缩包不能原样重写）:",
         15,
         "未清理（压缩包正被别的程序改动）:",
         16,
         "未清理（压缩包正被别的程序占用）:",
         10,
         "Deleting ",
         "Deleting from "},
    };
    return kinds;
}

const ArchiveKind* ArchiveKindOf(const std::string& Path)
{
    for (const ArchiveKind& kind : ArchiveKinds())
        if (EndsWithLower(Path, kind.Ending)) return &kind;
    return nullptr;
}

}  // namespace quenrel
