// The pictures a run takes by name; see PictureNames.h.
#include "job/PictureNames.h"

#include <algorithm>

// xxHash compiled in here, from its header alone (its documented inline mode).
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/TextTools.h"
#include "io/FileSystem.h"
#include "io/ListFile.h"

// The extension runs from the last dot and is compared lower-cased, so "A.JPEG" counts, while
// "photo" and "a.jpg/b" (extension ".jpg/b") do not.
bool IsJpegName(std::string_view Name)
{
    const size_t dot = Name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = LowerAscii(std::string(Name.substr(dot)));
    return ext == ".jpg" || ext == ".jpeg";
}

// Skips empty and "." parts and keeps a leading slash; "./a//b/." gives "a/b" and "/x/./y" gives
// "/x/y", while ".." parts are kept as they stand.
std::string ListedName(const std::string& Name)
{
    std::vector<std::string> parts;
    SplitText('/', Name, parts);
    std::string kept = !Name.empty() && Name[0] == '/' ? "/" : "";
    bool first = true;
    for (const std::string& part : parts) {
        if (part.empty() || part == ".") continue;
        kept += (first ? "" : "/") + part;
        first = false;
    }
    return kept;
}

// Any ".." part counts, even in "a/../b", which ends up inside the folder again.
bool LeavesSourceFolder(const std::string& Name)
{
    if (!Name.empty() && Name[0] == '/') return true;
    std::vector<std::string> parts;
    SplitText('/', Name, parts);
    for (const std::string& part : parts)
        if (part == "..") return true;
    return false;
}

uint32_t ShardHash(std::string_view RelativePath)
{
    // Lowered on the stack: a listing of a whole archive is hashed name after
    // name, and a copy of each on the heap would cost more than the hash. A
    // path longer than the buffer is hashed a piece at a time.
    char lowered[512];
    // Lowers ASCII letters only; other bytes, UTF-8 ones included, are hashed unchanged, so names
    // differing only in non-ASCII case fall in different shards.
    const auto lower = [&](size_t at, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const char c = RelativePath[at + i];
            lowered[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
    };
    if (RelativePath.size() <= sizeof lowered) {
        lower(0, RelativePath.size());
        return XXH32(lowered, RelativePath.size(), 0);
    }
    // XXH32's streaming form with the same seed gives the same digest as the one-shot call over
    // the whole text, so a path's shard does not change with its length.
    XXH32_state_t state;
    XXH32_reset(&state, 0);
    for (size_t at = 0; at < RelativePath.size(); at += sizeof lowered) {
        const size_t n = std::min(sizeof lowered, RelativePath.size() - at);
        lower(at, n);
        XXH32_update(&state, lowered, n);
    }
    return XXH32_digest(&state);
}

uint32_t ShardOf(std::string_view RelativePath, uint32_t Count)
{
    // A count of 0 or 1 puts every name in shard 0 and keeps the modulo from dividing by zero.
    return Count <= 1 ? 0 : ShardHash(RelativePath) % Count;
}

bool ParseShard(const std::string& Text, uint32_t& Index, uint32_t& Count)
{
    const size_t slash = Text.find('/');
    if (slash == std::string::npos) return false;
    const std::string k = Text.substr(0, slash), n = Text.substr(slash + 1);
    auto whole = [](const std::string& digits, uint32_t& value) {
        // Nine digits at most keeps the value below 2^32, so stoul's result fits a uint32_t.
        if (digits.empty() || digits.size() > 9) return false;
        for (const char c : digits)
            if (c < '0' || c > '9') return false;
        value = uint32_t(std::stoul(digits));
        return true;
    };
    uint32_t index = 0, count = 0;
    // "2/3" is taken; "3/3", "0/0" and "1/x" are refused, leaving Index and Count untouched.
    if (!whole(k, index) || !whole(n, count) || count == 0 || index >= count) return false;
    Index = index;
    Count = count;
    return true;
}

TNameList InShard(const TNameList& Names, uint32_t Index, uint32_t Count)
{
    // With one shard or none, Index is not looked at and the whole listing comes back.
    if (Count <= 1) return Names;
    TNameList mine;
    for (size_t k = 0; k < Names.size(); ++k)
        if (ShardOf(Names.View(k), Count) == Index) mine.push_back(Names.View(k));
    mine.ShrinkToFit();
    return mine;
}

TFolderTree PictureNames(const TPictureSource& From)
{
    TFolderTree names;
    // A list file wins over Recursive, and only its names are tidied by ListedName before the
    // extension check.
    if (!From.ListFile.empty()) {
        for (const std::string& given :
             ReadListFile(From.ListFile, From.NulSeparated ? '\0' : '\n')) {
            const std::string name = ListedName(given);
            if (IsJpegName(name)) names.Files.push_back(name);
        }
    } else if (From.Recursive) {
        names = ListFolderTree(From.SourceDir, From.DestDir, IsJpegName);
    } else {
        for (const std::string& name : ListFolder(From.SourceDir))
            if (IsJpegName(name)) names.Files.push_back(name);
    }
    return names;
}
