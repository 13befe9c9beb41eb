// Which pictures a run takes, by name: the JPEG files of the source folder as
// listed, or the names a list file gives (relative to the source folder), and of
// those only the run's shard when the work is split between several runs.
//
// A picture's shard is decided by its name alone, never by its place in a
// listing, so runs on hosts whose listings differ still split the pictures
// without overlap or gap: xxHash's XXH32 (seed 0) of the bytes of its relative
// path ("2026/05/IMG_1.JPG", '/' between folders) with A..Z lowered, modulo the
// number of shards. Lowered, because the saved name is lowered: two pictures
// saved under one name always fall into one shard, where the run settles which
// of them keeps it, as a single run does. In a shell, with Debian's xxhash:
//   h=$(printf '%s' "2026/05/IMG_1.JPG" | tr A-Z a-z | xxhsum -H0 | cut -c1-8)
//   echo $(( 16#$h % N ))
// (A CRC such as cksum's will not do: it is linear, and numbered names bunch up
// in some shards.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/NameList.h"
#include "io/FolderTree.h"

// Whether a run takes a file of this name: ".jpg" or ".jpeg", in any case.
bool IsJpegName(std::string_view Name);

// A name from a list file as the run takes it: "." parts and doubled separators
// dropped, so that "./a//b.jpg" is "a/b.jpg", as find prints names and the
// listing would give them. A name that starts with '/' keeps it.
std::string ListedName(const std::string& Name);
// True for a name that reaches outside the source folder: an absolute path, or
// one with a ".." part. Such a picture is refused, never read.
bool LeavesSourceFolder(const std::string& Name);

// XXH32 of RelativePath with A..Z lowered: what xxhsum -H0 prints, in hex.
uint32_t ShardHash(std::string_view RelativePath);
// The shard of the picture at RelativePath, 0..Count-1: ShardHash mod Count.
uint32_t ShardOf(std::string_view RelativePath, uint32_t Count);

// "K/N": whole numbers with 0 <= K < N; false for anything else.
bool ParseShard(const std::string& Text, uint32_t& Index, uint32_t& Count);

// The names of Names in shard Index of Count, in their order.
TNameList InShard(const TNameList& Names, uint32_t Index, uint32_t Count);

// Where a run takes its pictures from.
struct TPictureSource {
    std::string SourceDir;
    std::string DestDir;     // a destination inside a walked tree is not walked
    bool Recursive = false;  // the whole tree under SourceDir (io/FolderTree.h)
    std::string ListFile;    // not empty: the names of this file instead ("-": standard input)
    bool NulSeparated = false;
};

// The pictures of a run in their order: with no list file, the ".jpg"/".jpeg"
// files of SourceDir as the file system lists them, or of its whole tree; else
// the JPEG names of the list file (ListedName), one a line or NUL-separated, in
// its order, with or without Recursive. Raises EFileError when the list file
// cannot be read.
TFolderTree PictureNames(const TPictureSource& From);
