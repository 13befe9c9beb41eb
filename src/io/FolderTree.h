// The files of a whole folder tree, as paths relative to its top folder, in the
// order a walk takes them: a folder's own files in listing order, then each of
// its sub-folders in listing order, depth first. Hidden entries (a leading ".")
// and links to folders are passed over, so the walk never loops; a folder met
// again on its own way down (a bind mount of an ancestor) is passed over too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/NameList.h"

struct TFolderTree {
    TNameList Files;                  // "2026/05/IMG_001.JPG"
    std::vector<std::string> Unread;  // sub-folders that could not be read, relative
};

// The regular files under Folder, and links to regular files, whose names Take
// accepts. Leave names a folder whose whole subtree is not walked (a destination
// inside Folder), or "" for none; when it is Folder itself, everything is walked.
// A top folder that cannot be read gives an empty tree.
TFolderTree ListFolderTree(const std::string& Folder, const std::string& Leave,
                           bool (*Take)(std::string_view Name));
