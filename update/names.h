#pragma once
// File names of the update list and the updater's parameter string. The list
// and the parameter string speak the maker's names (QUILLON.EXE …); the
// installed files carry this platform's names.
#include <string>
#include <string_view>

namespace quillon::update {

// The installed file for a name of the update list: the suite's own programs
// by a fixed table, every other name as written.
std::string InstalledName(std::string_view listName);

// True when the name is a plain file of the program folder: not empty, no
// path separator of either kind, no "..", no drive, no control character.
bool IsSafeFileName(std::string_view name);

// Program files must come signed: the names of the table and every name
// ending in ".EXE" or ".DLL" (any letter case).
bool IsProgramName(std::string_view listName);

// `text` contains `part`, letters compared without case.
bool ContainsNoCase(std::string_view text, std::string_view part);

std::string UpperAscii(std::string_view text);

}  // namespace quillon::update
