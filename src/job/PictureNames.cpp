// The pictures a run takes by name; see PictureNames.h.
#include "job/PictureNames.h"

// xxHash compiled in here, from its header alone (its documented inline mode).
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/TextTools.h"
#include "io/FileSystem.h"
#include "io/ListFile.h"

bool IsJpegName(const std::string& Name)
{
    const size_t dot = Name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = LowerAscii(Name.substr(dot));
    return ext == ".jpg" || ext == ".jpeg";
}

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

bool LeavesSourceFolder(const std::string& Name)
{
    if (!Name.empty() && Name[0] == '/') return true;
    std::vector<std::string> parts;
    SplitText('/', Name, parts);
    for (const std::string& part : parts)
        if (part == "..") return true;
    return false;
}

uint32_t ShardHash(const std::string& RelativePath)
{
    const std::string lowered = LowerAscii(RelativePath);
    return XXH32(lowered.data(), lowered.size(), 0);
}

uint32_t ShardOf(const std::string& RelativePath, uint32_t Count)
{
    return Count <= 1 ? 0 : ShardHash(RelativePath) % Count;
}

bool ParseShard(const std::string& Text, uint32_t& Index, uint32_t& Count)
{
    const size_t slash = Text.find('/');
    if (slash == std::string::npos) return false;
    const std::string k = Text.substr(0, slash), n = Text.substr(slash + 1);
    auto whole = [](const std::string& digits, uint32_t& value) {
        if (digits.empty() || digits.size() > 9) return false;
        for (const char c : digits)
            if (c < '0' || c > '9') return false;
        value = uint32_t(std::stoul(digits));
        return true;
    };
    uint32_t index = 0, count = 0;
    if (!whole(k, index) || !whole(n, count) || count == 0 || index >= count) return false;
    Index = index;
    Count = count;
    return true;
}

std::vector<std::string> InShard(const std::vector<std::string>& Names, uint32_t Index,
                                 uint32_t Count)
{
    if (Count <= 1) return Names;
    std::vector<std::string> mine;
    for (const std::string& name : Names)
        if (ShardOf(name, Count) == Index) mine.push_back(name);
    return mine;
}

std::vector<std::string> PictureNames(const std::string& SourceDir, const std::string& ListFile,
                                      bool NulSeparated)
{
    std::vector<std::string> names;
    if (ListFile.empty()) {
        for (std::string& name : ListFolder(SourceDir))
            if (IsJpegName(name)) names.push_back(std::move(name));
        return names;
    }
    for (const std::string& given : ReadListFile(ListFile, NulSeparated ? '\0' : '\n')) {
        std::string name = ListedName(given);
        if (IsJpegName(name)) names.push_back(std::move(name));
    }
    return names;
}
