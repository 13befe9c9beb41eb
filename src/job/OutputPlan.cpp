// The outputs of a run and their clashes; see OutputPlan.h.
//
// A run may list a whole archive, so the plan keeps each file's key in a row of
// a table that is sorted once, instead of a node of a map: files read and places
// saved to cost about thirty bytes a picture while the plan is made.
#include "job/OutputPlan.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_set>

#include "base/TextTools.h"
#include "io/FileSystem.h"

namespace {

// A file as the plan compares it: the file itself where it exists; else the
// folder it would be made in and its name; else (no such folder) the path.
struct TFileKey {
    TFileId Id;
    std::string Name;
};

std::string FolderPart(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

// Keys of files and places; every folder is looked at once.
class TKeys {
public:
    // The place Path names, by folder and name: what a save replaces.
    TFileKey Place(const std::string& Path)
    {
        const size_t slash = Path.rfind('/');
        const std::string folder = FolderPart(Path);
        auto known = folders_.find(folder);
        if (known == folders_.end()) {
            std::pair<bool, TFileId> id;
            id.first = FileIdAt(folder, id.second);
            known = folders_.emplace(folder, id).first;
        }
        if (!known->second.first) return TFileKey{TFileId{}, Path};
        return TFileKey{known->second.second,
                        slash == std::string::npos ? Path : Path.substr(slash + 1)};
    }
    // The file Path names, links followed, where there is one; Status tells
    // what is there (all zero: nothing).
    TFileKey File(const std::string& Path, TFileStatus& Status)
    {
        Status = TFileStatus();
        if (FileStatusAt(Path, Status)) return TFileKey{Status.Id, std::string()};
        return Place(Path);
    }

private:
    std::map<std::string, std::pair<bool, TFileId>> folders_;
};

// Keys with the picture each belongs to, sorted by key, then picture.
class TKeyTable {
public:
    void Add(const TFileKey& Key, size_t Picture)
    {
        rows_.push_back(TRow{Key.Id, uint32_t(names_.size()), uint32_t(Picture)});
        names_.push_back(Key.Name);
    }
    void Sort()
    {
        std::sort(rows_.begin(), rows_.end(), [&](const TRow& a, const TRow& b) {
            return Order(a.Id, names_.View(a.Name), a.Picture) <
                   Order(b.Id, names_.View(b.Name), b.Picture);
        });
    }
    // The pictures of Key, in their order.
    std::vector<uint32_t> PicturesOf(const TFileKey& Key) const
    {
        const auto first = std::lower_bound(
            rows_.begin(), rows_.end(), Key, [&](const TRow& row, const TFileKey& key) {
                return Order(row.Id, names_.View(row.Name), 0) < Order(key.Id, key.Name, 0);
            });
        std::vector<uint32_t> pictures;
        for (auto row = first; row != rows_.end() && SameKey(*row, Key); ++row)
            pictures.push_back(row->Picture);
        return pictures;
    }
    // Each picture after the first of its key, with that first one.
    template <typename Fn>
    void ForEachLater(Fn&& Later) const
    {
        for (size_t first = 0, k = 1; k < rows_.size(); ++k) {
            if (SameRow(rows_[first], rows_[k]))
                Later(rows_[k].Picture, rows_[first].Picture);
            else
                first = k;
        }
    }

private:
    struct TRow {
        TFileId Id;
        uint32_t Name;  // in names_
        uint32_t Picture;
    };
    static std::tuple<uint64_t, uint64_t, std::string_view, uint32_t> Order(const TFileId& Id,
                                                                            std::string_view Name,
                                                                            uint32_t Picture)
    {
        return {Id.Device, Id.Inode, Name, Picture};
    }
    bool SameKey(const TRow& Row, const TFileKey& Key) const
    {
        return Row.Id == Key.Id && names_.View(Row.Name) == Key.Name;
    }
    bool SameRow(const TRow& a, const TRow& b) const
    {
        return a.Id == b.Id && names_.View(a.Name) == names_.View(b.Name);
    }
    std::vector<TRow> rows_;
    TNameList names_;
};

}  // namespace

size_t TOutputPlan::FirstSourceClash() const
{
    for (size_t k = 0; k < Outputs.size(); ++k) {
        const TClash clash = Outputs[k].Clash;
        if (clash == TClash::OwnSource || clash == TClash::OtherSource) return k;
    }
    return Outputs.size();
}

std::string OutputNameFor(const TJobSettings& Settings, std::string_view ListedName)
{
    const size_t slash = ListedName.rfind('/');
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string folder(ListedName.substr(0, start));
    std::string name(ListedName.substr(start));
    if (!Settings.NameSuffix.empty()) {
        const size_t dot = name.rfind('.');
        name.insert(dot == std::string::npos ? name.size() : dot, Settings.NameSuffix);
    }
    return folder + LowerAscii(name);
}

std::string OutputPathFor(const TJobSettings& Settings, std::string_view ListedName)
{
    return JoinPath(Settings.DestDir, OutputNameFor(Settings, ListedName));
}

TOutputPlan PlanOutputs(const TJobSettings& Settings, const TNameList& Names)
{
    TOutputPlan plan;
    TKeys keys;
    const size_t n = Names.size();
    plan.Outputs.resize(n);
    plan.SourceBytes.resize(n);
    // When each source last changed; one that is not there is never up to date.
    std::vector<int64_t> changed(n, std::numeric_limits<int64_t>::max());
    TKeyTable sources;  // the file each picture is read from
    std::unordered_set<std::string> folders;
    for (size_t k = 0; k < n; ++k) {
        TFileStatus status;
        sources.Add(keys.File(JoinPath(Settings.SourceDir, std::string(Names.View(k))), status), k);
        plan.SourceBytes[k] = status.Size;
        if (status.Regular) changed[k] = status.Modified;
        std::string folder = FolderPart(OutputPathFor(Settings, Names.View(k)));
        if (folders.insert(folder).second) plan.Folders.push_back(std::move(folder));
    }
    sources.Sort();

    TKeyTable places;  // where each picture is saved, unless it may not be
    for (size_t k = 0; k < n; ++k) {
        TPlannedOutput& out = plan.Outputs[k];
        const std::string path = OutputPathFor(Settings, Names.View(k));
        TFileStatus saved;
        const std::vector<uint32_t> readers = sources.PicturesOf(keys.File(path, saved));
        out.UpToDate = saved.Regular && saved.Modified >= changed[k];
        if (!readers.empty()) {
            // A file that another picture reads too (a link, a second name)
            // stays, even for this picture's own save.
            out.Clash = TClash::OwnSource;
            out.With = uint32_t(k);
            for (const uint32_t j : readers) {
                if (j == k) continue;
                out.Clash = TClash::OtherSource;
                out.With = j;
                break;
            }
            if (out.Clash == TClash::OtherSource) continue;
        }
        places.Add(keys.Place(path), k);
    }
    places.Sort();
    // The first picture saved at each place keeps it.
    places.ForEachLater([&](uint32_t later, uint32_t first) {
        plan.Outputs[later].Clash = TClash::EarlierOutput;
        plan.Outputs[later].With = first;
    });
    return plan;
}

bool SaveAllowed(const TPlannedOutput& Output, bool InPlace)
{
    return Output.Clash == TClash::None || (Output.Clash == TClash::OwnSource && InPlace);
}
