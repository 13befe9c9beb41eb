// Small text helpers shared by the batch run, the settings file and both front ends.
// Text is 8-bit bytes (UTF-8 here); only ASCII letters are ever case-folded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The integer Text holds, else Default. Leading spaces are skipped, then an
// optional sign, then decimal digits or a "$", "x", "X", "0x", "0X" prefix and hex
// digits. Anything else, an empty text or a value outside int32 gives Default.
int32_t IntOrDefault(const std::string& Text, int32_t Default);

// Text without leading and trailing characters of code 32 or less.
std::string TrimText(const std::string& Text);

// Text with A..Z lowered; every other byte unchanged.
std::string LowerAscii(const std::string& Text);

// Text with control characters written out ("\n", "\r", "\t", "\x1b"), so
// that a name always shows on one line; every other byte unchanged.
std::string EscapeControls(const std::string& Text);

// Empties List, then appends the pieces of Text between Delimiters, empty pieces
// included ("1,2," gives "1", "2", "").
void SplitText(char Delimiter, const std::string& Text, std::vector<std::string>& List);

// Text without every copy of Ch at its end.
std::string TrimTrailingChar(const std::string& Text, char Ch);

// The folder part of a path: "/tools/prog" gives "/tools", "/prog" gives "/",
// a bare file name gives "".
std::string FolderOfPath(const std::string& Path);
