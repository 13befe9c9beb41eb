// The walk of a folder tree on real folders: what it takes and passes over, the
// order (a folder's files, then its sub-folders depth first, each in listing
// order), links that would loop, and a destination inside the tree.
#include "io/FolderTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "io/FileSystem.h"

namespace {

bool AnyName(std::string_view)
{
    return true;
}

bool JpgOnly(std::string_view name)
{
    return name.size() > 4 && name.substr(name.size() - 4) == ".jpg";
}

std::vector<std::string> Files(const TFolderTree& tree)
{
    std::vector<std::string> files;
    for (size_t k = 0; k < tree.Files.size(); ++k) files.push_back(tree.Files[k]);
    return files;
}

// The entries of a folder in the order the file system lists them, as a reader
// of our own sees them.
std::vector<std::string> Listed(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// The order the walk must give, worked out from the listings alone: a folder's
// files first, then each sub-folder in turn, everything in listing order.
void ExpectedOrder(const std::string& top, const std::string& relative,
                   const std::set<std::string>& folders, std::vector<std::string>& out)
{
    const std::string here = relative.empty() ? top : top + "/" + relative;
    std::vector<std::string> subfolders;
    for (const std::string& name : Listed(here)) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        if (folders.count(rel))
            subfolders.push_back(rel);
        else if (!std::filesystem::is_directory(here + "/" + name) && name[0] != '.')
            out.push_back(rel);
    }
    for (const std::string& sub : subfolders) ExpectedOrder(top, sub, folders, out);
}

}  // namespace

// Three levels with pictures at each, hidden files and folders, a link to a file
// (taken), links to folders (passed over, one of them a loop back to the top), a
// broken link, and the destination inside the tree (left out with everything
// under it).
TEST(FolderTree, TakesTheTreeInWalkOrderAndPassesOverWhatWouldLoop)
{
    TTempDir tmp;
    const std::string top = tmp / "src";
    const std::vector<std::string> folders = {"2025",        "2026",    "2026/05",
                                              "2026/05/raw", "2026/06", ".hidden",
                                              "2026/.cache", "out",     "out/sub"};
    CreateFolderPath(top);
    for (const std::string& f : folders) CreateFolderPath(top + "/" + f);
    const std::vector<std::string> files = {"a.jpg",
                                            "b.jpg",
                                            "2025/x.jpg",
                                            "2026/y.jpg",
                                            "2026/05/c.jpg",
                                            "2026/05/d.jpg",
                                            "2026/05/raw/e.jpg",
                                            "2026/06/f.jpg",
                                            ".hidden/g.jpg",
                                            "2026/.cache/h.jpg",
                                            ".i.jpg",
                                            "out/o.jpg",
                                            "out/sub/p.jpg",
                                            "2026/notes.txt"};
    for (const std::string& f : files) WriteText(top + "/" + f, "x");
    ASSERT_EQ(symlink("../a.jpg", (top + "/2026/linked.jpg").c_str()), 0);
    ASSERT_EQ(symlink("..", (top + "/2026/05/up").c_str()), 0);  // a loop
    ASSERT_EQ(symlink(top.c_str(), (top + "/2025/top").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.jpg", (top + "/2025/broken.jpg").c_str()), 0);

    const TFolderTree tree = ListFolderTree(top, top + "/out", AnyName);
    EXPECT_TRUE(tree.Unread.empty());

    std::vector<std::string> want;
    ExpectedOrder(top, "", {"2025", "2026", "2026/05", "2026/05/raw", "2026/06"}, want);
    want.erase(std::find(want.begin(), want.end(), "2025/broken.jpg"));
    EXPECT_EQ(Files(tree), want);

    // What is in it, whatever the listing order: no hidden entry, nothing of the
    // destination, the link to a file, and nothing twice.
    std::vector<std::string> got = Files(tree);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{"2025/x.jpg", "2026/05/c.jpg", "2026/05/d.jpg",
                                        "2026/05/raw/e.jpg", "2026/06/f.jpg", "2026/linked.jpg",
                                        "2026/notes.txt", "2026/y.jpg", "a.jpg", "b.jpg"}));

    // The names taken; a destination that is the top folder itself leaves nothing
    // out (a run in place); a destination outside the tree changes nothing.
    got = Files(ListFolderTree(top, top, JpgOnly));
    EXPECT_EQ(got.size(), 11u);  // out/o.jpg and out/sub/p.jpg now, notes.txt not
    EXPECT_EQ(std::count(got.begin(), got.end(), "out/sub/p.jpg"), 1);
    EXPECT_EQ(Files(ListFolderTree(top, tmp / "elsewhere", AnyName)).size(), 12u);
    EXPECT_EQ(Files(ListFolderTree(top, "", AnyName)).size(), 12u);
}

// The walk writes nothing of its own and a tree reached through a relative path
// gives the same paths; a missing top folder gives an empty tree.
TEST(FolderTree, RelativeTopAndMissingTop)
{
    TTempDir tmp;
    CreateFolderPath(tmp / "t/a/b");
    WriteText(tmp / "t/a/b/deep.jpg", "x");
    WriteText(tmp / "t/top.jpg", "x");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
    const std::vector<std::string> got = Files(ListFolderTree("t", "", AnyName));
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"top.jpg", "a/b/deep.jpg"}));
    EXPECT_TRUE(ListFolderTree(tmp / "none", "", AnyName).Files.empty());
}

// A sub-folder that cannot be read is named, and the walk goes on past it.
TEST(FolderTree, UnreadableSubfolderIsNamed)
{
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TTempDir tmp;
    CreateFolderPath(tmp / "t/locked");
    CreateFolderPath(tmp / "t/open");
    WriteText(tmp / "t/locked/a.jpg", "x");
    WriteText(tmp / "t/open/b.jpg", "x");
    chmod((tmp / "t/locked").c_str(), 0);
    const TFolderTree tree = ListFolderTree(tmp / "t", "", AnyName);
    EXPECT_EQ(Files(tree), std::vector<std::string>{"open/b.jpg"});
    EXPECT_EQ(tree.Unread, std::vector<std::string>{"locked"});
}
