// The names in a list file, for a run that takes the pictures it is given rather
// than a folder's listing: one name a line, or NUL-separated (what find -print0
// writes), from a file or from standard input.
#pragma once

#include <string>
#include <vector>

// The names of the file at Path ("-": standard input) between Separators, in
// their order, each byte kept; empty names (blank lines, the end after a last
// separator) are passed over. Raises EFileError "Cannot open file %s" when the
// file cannot be opened or read.
std::vector<std::string> ReadListFile(const std::string& Path, char Separator);
