#pragma once
#include <string>
#include <vector>

namespace quenrel {

using MaskList = std::vector<std::string>;

// Splits a mask text at semicolons, CR and LF; CR/LF at an item's start are skipped, blanks
// kept, empty items dropped; a stretch quoted with ' or " keeps its separators and its quotes.
MaskList BuildMaskList(const std::string& MaskText);

// Whole-path match: '*' is any run (backslashes included), ASCII letters match without
// regard to case, every other character only itself.
bool MatchesMask(const std::string& Path, const std::string& Mask);

// True at the first mask of the list that matches; an empty list matches nothing.
bool MatchesAnyMask(const std::string& Path, const MaskList& Masks);

// Folders a scan does not enter, by whole-path patterns: '*' is any run (separators included),
// '?' any one character (a UTF-8 sequence, or a byte that begins none).
struct FolderPatterns {
    std::vector<std::string> Patterns;
    bool IgnoreCase = true;  // ASCII letters only: a platform whose names differ by case says so
};

// True when Folder, a full path, matches one of the patterns; separators ending either the
// path or a pattern are not compared, so "C:\x" and "C:\x\" name the same folder.
bool MatchesFolderPattern(const std::string& Folder, const FolderPatterns& Patterns, char Separator);

}  // namespace quenrel
