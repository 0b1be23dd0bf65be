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

} // namespace quenrel
