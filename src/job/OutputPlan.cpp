// The outputs of a run and their clashes; see OutputPlan.h.
#include "job/OutputPlan.h"

#include <map>
#include <tuple>

#include "base/TextTools.h"
#include "io/FileSystem.h"

namespace {

// A file as the plan compares it: the file itself where it exists; else the
// folder it would be made in and its name; else (no such folder) the path.
struct TFileKey {
    TFileId Id;
    std::string Name;
    bool operator<(const TFileKey& o) const
    {
        return std::tie(Id.Device, Id.Inode, Name) < std::tie(o.Id.Device, o.Id.Inode, o.Name);
    }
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
    // The file Path names, links followed, where there is one.
    TFileKey File(const std::string& Path)
    {
        TFileKey key;
        if (FileIdAt(Path, key.Id)) return key;
        return Place(Path);
    }

private:
    std::map<std::string, std::pair<bool, TFileId>> folders_;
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

std::string OutputNameFor(const TJobSettings&, const std::string& ListedName)
{
    return LowerAscii(ListedName);
}

TOutputPlan PlanOutputs(const TJobSettings& Settings, const std::vector<std::string>& Names)
{
    TOutputPlan plan;
    TKeys keys;
    const size_t n = Names.size();
    plan.Outputs.resize(n);
    std::map<TFileKey, std::vector<size_t>> sources;  // the pictures read from each file
    for (size_t k = 0; k < n; ++k) {
        TPlannedOutput& out = plan.Outputs[k];
        out.Name = OutputNameFor(Settings, Names[k]);
        out.Path = JoinPath(Settings.DestDir, out.Name);
        sources[keys.File(JoinPath(Settings.SourceDir, Names[k]))].push_back(k);
        const std::string folder = FolderPart(out.Path);
        bool known = false;
        for (const std::string& f : plan.Folders) known = known || f == folder;
        if (!known) plan.Folders.push_back(folder);
    }

    std::map<TFileKey, size_t> savedBy;  // the first picture saved at each place
    for (size_t k = 0; k < n; ++k) {
        TPlannedOutput& out = plan.Outputs[k];
        const auto read = sources.find(keys.File(out.Path));
        if (read != sources.end()) {
            // A file that another picture reads too (a link, a second name)
            // stays, even for this picture's own save.
            out.Clash = TClash::OwnSource;
            out.With = k;
            for (const size_t j : read->second) {
                if (j == k) continue;
                out.Clash = TClash::OtherSource;
                out.With = j;
                break;
            }
            if (out.Clash == TClash::OtherSource) continue;
        }
        const auto taken = savedBy.emplace(keys.Place(out.Path), k);
        if (!taken.second) {
            out.Clash = TClash::EarlierOutput;
            out.With = taken.first->second;
        }
    }
    return plan;
}

bool SaveAllowed(const TPlannedOutput& Output, bool InPlace)
{
    return Output.Clash == TClash::None || (Output.Clash == TClash::OwnSource && InPlace);
}
