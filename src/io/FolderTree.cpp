// The walk of a folder tree; see FolderTree.h.
//
// Each folder is read whole and closed before its sub-folders are opened, so the
// walk holds one open folder at any depth, and the folders still to visit are
// kept on a stack of its own instead of the call stack. The type the listing
// gives tells files and folders apart without a file-status call per file; only
// links, unknown types and folders are looked at further.
#include "io/FolderTree.h"

#include <dirent.h>
#include <sys/stat.h>

#include "io/FileSystem.h"

namespace {

enum class TEntry { Other, File, Folder };

TEntry KindOf(const std::string& Path, unsigned char Type)
{
    struct stat st;
    switch (Type) {
        case DT_REG:
            return TEntry::File;
        case DT_DIR:
            return TEntry::Folder;
        case DT_LNK:
            // A link to a file counts; a link to a folder, a broken link or a loop does not.
            return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? TEntry::File
                                                                       : TEntry::Other;
        case DT_UNKNOWN:
            if (lstat(Path.c_str(), &st) != 0) return TEntry::Other;
            if (S_ISDIR(st.st_mode)) return TEntry::Folder;
            if (S_ISLNK(st.st_mode)) return KindOf(Path, DT_LNK);
            return S_ISREG(st.st_mode) ? TEntry::File : TEntry::Other;
        default:
            return TEntry::Other;
    }
}

// A folder on the way down, with its sub-folders still to visit.
struct TOpenFolder {
    std::string Relative;  // "" for the top folder
    TFileId Id;
    std::vector<std::string> Subfolders;
    size_t Next = 0;
};

class TWalk {
public:
    // Leave: the id of the folder not to walk into; null for none.
    TWalk(const std::string& Top, const TFileId* Leave, bool (*Take)(std::string_view))
        : top_(Top), leave_(Leave), take_(Take)
    {
    }

    TFolderTree Tree;

    void Run(const TFileId& TopId)
    {
        stack_.push_back(TOpenFolder{"", TopId, {}, 0});
        if (!Read(stack_.back())) stack_.clear();
        while (!stack_.empty()) {
            TOpenFolder& at = stack_.back();
            if (at.Next == at.Subfolders.size()) {
                stack_.pop_back();
                continue;
            }
            Visit(JoinPath(at.Relative, at.Subfolders[at.Next++]));
        }
        Tree.Files.ShrinkToFit();
    }

private:
    void Visit(const std::string& Relative)
    {
        TFileId id;
        if (!FileIdAt(JoinPath(top_, Relative), id)) return;
        if (leave_ && id == *leave_) return;
        for (const TOpenFolder& f : stack_)
            if (f.Id == id) return;  // one of its own ancestors: a loop
        stack_.push_back(TOpenFolder{Relative, id, {}, 0});
        if (!Read(stack_.back())) {
            Tree.Unread.push_back(Relative);
            stack_.pop_back();
        }
    }

    // The folder's files into the tree, its sub-folders into its entry.
    bool Read(TOpenFolder& Folder)
    {
        const std::string path = JoinPath(top_, Folder.Relative);
        DIR* dir = opendir(path.empty() ? "." : path.c_str());
        if (!dir) return false;
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;  // hidden, and "." / ".."
            const TEntry kind = KindOf(JoinPath(path, e->d_name), e->d_type);
            if (kind == TEntry::File && take_(e->d_name))
                Tree.Files.push_back(JoinPath(Folder.Relative, e->d_name));
            else if (kind == TEntry::Folder)
                Folder.Subfolders.emplace_back(e->d_name);
        }
        closedir(dir);
        return true;
    }

    const std::string& top_;
    const TFileId* leave_;
    bool (*take_)(std::string_view);
    std::vector<TOpenFolder> stack_;
};

}  // namespace

TFolderTree ListFolderTree(const std::string& Folder, const std::string& Leave,
                           bool (*Take)(std::string_view Name))
{
    TFileId top, leave;
    if (!FileIdAt(Folder.empty() ? "." : Folder, top)) return TFolderTree();
    const bool leaving = !Leave.empty() && FileIdAt(Leave, leave) && !(leave == top);
    TWalk walk(Folder, leaving ? &leave : nullptr, Take);
    walk.Run(top);
    return std::move(walk.Tree);
}
