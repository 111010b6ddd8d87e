// The file browser's listing, filters, start directory and side rail, read
// from real folders and checked against a Python lister.

#include "FileBrowserFixture.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Vorn::FileBrowserRequest;
using Vorn::FileFilter;

// The bytes are written first because writing stamps the file with the current time; setting the
// date earlier would lose it.
void WriteSized(const fs::path& path, size_t size, int hoursAgo) {
    WriteFileBytes(path, std::string(size, 'x'));
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
}

// Files, folders, hidden entries and links of every kind the listing meets,
// with sizes and dates that must not sway the order.
void MakeTree(const fs::path& root) {
    // Mixed case and a leading underscore tell the possible orders apart. '_' (0x5f) lies after
    // 'Z' (0x5a) and before 'a' (0x61), so "_folder" comes first only when names are folded to
    // lower case.
    const char* folders[] = {"dir_b", "Dir_A", "c_dir", ".hiddendir", "Zed", "_folder"};
    for (const char* folder : folders) {
        fs::create_directory(root / folder);
    }
    // "Same.txt" and "same.txt" fold to one name, so only a tie-break on their bytes orders them;
    // they also need a case-sensitive file system. The two accented names are UTF-8, whose
    // non-ASCII bytes ASCII folding leaves alone. In "a*txt" the star is an ordinary character of
    // the name.
    const char* files[] = {"b",
                           "C",
                           "a",
                           "ab",
                           "_under",
                           "[bracket",
                           "^caret",
                           "Zeta.TXT",
                           "readme.md",
                           "Readme.txt",
                           "notes.txt",
                           "atxt",
                           "txt",
                           "x.TxT",
                           "archive.tar.gz",
                           "noext",
                           "Same.txt",
                           "same.txt",
                           ".hidden",
                           ".hidden.txt",
                           "\xc3\xa9t\xc3\xa9.txt",
                           "\xc3\x89T\xc3\x89.md",
                           "a*txt"};
    int i = 0;
    for (const char* file : files) {
        // The remainders wrap so that neither value follows the order of the array: file 13 gets
        // 481 bytes and 43 hours, file 14 gets 18 bytes and 2 hours.
        WriteSized(root / file, static_cast<size_t>((i * 37) % 500), (i * 7) % 48);
        i++;
    }
    // Link targets are relative, so they resolve from the folder holding the link, wherever the
    // temporary root lies. The three links lead to a folder, to a file and to nothing.
    fs::create_directory_symlink("Dir_A", root / "link_to_dir");
    fs::create_symlink("notes.txt", root / "link_to_file.txt");
    fs::create_symlink("missing", root / "broken.txt");
}

// The listing the browser should show for each filter case (null: no
// filters), by an independent reading of the folder.
nlohmann::json PythonListing(const fs::path& root, const nlohmann::json& cases) {
    // The job file lives in a temporary folder of its own, since inside `root` it would turn up in
    // the listing under test.
    TempFolder io;
    WriteFileBytes(io / "job.json", nlohmann::json{{"root", root.string()}, {"cases", cases}}.dump());
    // The root is passed to scandir as bytes, so names are sorted and matched bytewise. A pattern
    // loses its star only when it starts with "*.": "*.tar.gz" becomes the ending ".tar.gz", while
    // "txt" and "*txt" are compared whole. Each case yields "..", then the folders, which no
    // filter touches, then the files that pass.
    const std::string script = "JOB = '" + (io / "job.json") + R"('
import json, os
with open(JOB) as f:
    job = json.load(f)
root = os.fsencode(job['root'])

def passes(name, patterns):
    if patterns is None:
        return True
    for p in patterns:
        p = p.encode()
        if p in (b'', b'*'):
            return True
        ending = p[1:] if p.startswith(b'*.') else p
        if name.lower().endswith(ending.lower()):
            return True
    return False

def show(names, is_dir):
    # ASCII case folding, bytes compared unsigned; same-folding names by their bytes
    return [[n.decode('utf-8', 'surrogateescape'), is_dir] for n in sorted(names, key=lambda n: (n.lower(), n))]

out = []
for case in job['cases']:
    dirs, files = [], []
    with os.scandir(root) as it:
        for e in it:
            if e.name.startswith(b'.'):
                continue
            if e.is_dir():
                dirs.append(e.name)
            elif passes(e.name, case):
                files.append(e.name)
    out.append([['..', True]] + show(dirs, True) + show(files, False))
print(json.dumps(out))
)";
    // Starts at a failing value, so an exit code that was never stored cannot pass for success.
    int exitCode = -1;
    const std::string output = RunPython(script, &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    // With exceptions turned off, unreadable output gives a discarded value, which the caller
    // recognises because it is not an array.
    return nlohmann::json::parse(output, nullptr, false);
}

using FileBrowserListingTest = FileBrowserFixture;

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of this thread's
// effective set for its lifetime, so that folder permissions apply to root
// too; a process without them has nothing to drop.
class WithoutFolderOverride {
public:
    // If either system call fails, `mDropped` stays false and the destructor leaves the
    // capabilities as they are.
    WithoutFolderOverride() {
        if (syscall(SYS_capget, &mHeader, mSaved) != 0) {
            return;
        }
        // Version 3 of the interface spreads each set over two 32-bit words, hence two elements.
        // Both capabilities have low numbers, 1 and 2, so they sit in the first word and the mask
        // clears bits with the value 6. The permitted set is left alone, which is what lets the
        // destructor raise them again.
        __user_cap_data_struct reduced[2] = {mSaved[0], mSaved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        mDropped = syscall(SYS_capset, &mHeader, reduced) == 0;
    }
    ~WithoutFolderOverride() {
        if (mDropped) {
            syscall(SYS_capset, &mHeader, mSaved);
        }
    }
    // Also true for a process that never had the two capabilities, because setting an unchanged
    // set succeeds.
    bool Dropped() const { return mDropped; }

private:
    // A pid of 0 means the calling thread, so other threads keep their capabilities.
    __user_cap_header_struct mHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct mSaved[2] = {};
    bool mDropped = false;
};

// Opens one dialog per filter case on the same tree and compares names, kinds and order with the
// Python result, then checks chosen facts in that result itself.
TEST_F(FileBrowserListingTest, FiltersAndOrderMatchAPythonListing) {
    TempFolder folder;
    MakeTree(folder.Path());
    // The checks at the end of the test address these cases by index, so a new case belongs at the
    // end.
    const nlohmann::json cases = nlohmann::json::array({
        nullptr,
        {"*.TXT"},
        {"txt"},
        {"*"},
        {""},
        {"*.md", "*.txt"},
        {"*.tar.gz"},
        {".md"},
        {"*txt"},
        nlohmann::json::array(),
    });
    const nlohmann::json expected = PythonListing(folder.Path(), cases);
    // Stops here on a failed or short result, since everything below indexes `expected` by case
    // number.
    ASSERT_TRUE(expected.is_array() && expected.size() == cases.size()) << expected.dump();

    for (size_t c = 0; c < cases.size(); c++) {
        SCOPED_TRACE("patterns " + cases[c].dump());
        FileBrowserRequest request;
        request.StartDirectory = folder.Path();
        // Null and an empty array are different cases: null sends no filter at all and every
        // visible file is listed, while the empty array sends one filter that no file passes.
        if (!cases[c].is_null()) {
            request.Filters.push_back(FileFilter{"case", cases[c].get<std::vector<std::string>>()});
        }
        Request(std::move(request));
        nlohmann::json shown = nlohmann::json::array();
        for (const auto& entry : Access::Entries(*mWindow)) {
            shown.push_back({entry.Name, entry.IsDirectory});
            // A link is expected under its own path in the listed folder, not under the path of
            // its target.
            const fs::path expectedPath =
                entry.Name == ".." ? fs::path(folder.Path()).parent_path() : fs::path(folder.Path()) / entry.Name;
            EXPECT_EQ(entry.Path, expectedPath);
        }
        EXPECT_EQ(shown, expected[c]);
        // Each case needs a dialog of its own, so the current one has to be gone before the next
        // request.
        Key(SDL_SCANCODE_ESCAPE);
        ASSERT_FALSE(Access::Active(*mWindow));
    }

    // The cases the oracle could share a fault with, spelled out.
    const auto shows = [&](size_t c, const std::string& name) {
        // Looks for the whole pair, so a folder of the same name would not count.
        return std::find(expected[c].begin(), expected[c].end(), nlohmann::json{name, false}) != expected[c].end();
    };
    EXPECT_TRUE(shows(1, "Readme.txt") && shows(1, "x.TxT") && !shows(1, "readme.md"));
    EXPECT_TRUE(shows(2, "notes.txt") && shows(2, "atxt") && shows(2, "txt") && !shows(2, "noext"));
    EXPECT_TRUE(shows(8, "a*txt") && !shows(8, "notes.txt"));
    // A link without a target is not a directory, so it is listed among the files.
    EXPECT_TRUE(shows(0, "broken.txt") && shows(0, "link_to_file.txt"));
    // Index 0 holds "..", so this is the first real folder.
    EXPECT_EQ(expected[0][1], (nlohmann::json{"_folder", true}));
    // The seven are "..", the five folders without a leading dot, and "link_to_dir", which counts
    // as a folder because its target is one.
    EXPECT_EQ(expected[9].size(), 7u) << "a filter without patterns lists folders only";
}

TEST_F(FileBrowserListingTest, ListingIsReadOnlyWhenTheDirectoryOrFilterChanges) {
    TempFolder folder;
    WriteFileBytes(folder / "one.txt", "1");
    FileBrowserRequest request;
    request.StartDirectory = folder.Path();
    request.Filters = {FileFilter{"Text", {"*.txt"}}, FileFilter{"Everything", {"*"}}};
    Request(std::move(request));
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "one.txt"}));

    // "three.txt" passes the active filter, so its absence afterwards shows that the folder was
    // not read again; "two.bin" would be hidden either way.
    WriteFileBytes(folder / "two.bin", "2");
    WriteFileBytes(folder / "three.txt", "3");
    Frames(5);
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "one.txt"})) << "read again without a change";

    // The second filter, chosen from the list below the panes.
    Click(BelowPanes(0));
    ImGuiWindow* combo = FindWindow("##Combo_", Dialog());
    ASSERT_NE(combo, nullptr) << "the filter list did not open";
    // One row pitch down from the first item, plus half a line, hits the middle of the second
    // filter. With a font size of 13 and a spacing of 4 that is 23.5 pixels below the start.
    Click(ImVec2(combo->DC.CursorStartPos.x + 10.0f,
                 combo->DC.CursorStartPos.y + RowPitch() + ImGui::GetFontSize() * 0.5f));
    Frame();
    // Changing the filter reads the folder again, so both files written meanwhile appear.
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "one.txt", "three.txt", "two.bin"}));
}

TEST_F(FileBrowserListingTest, ManyEntriesCostOnlyTheirVisibleRows) {
    TempFolder folder;
    for (int i = 0; i < 3000; i++) {
        // The unnamed stream creates an empty file and closes it at the end of the statement, so
        // no handles pile up.
        std::ofstream(folder / ("file" + std::to_string(i)));
    }
    FileBrowserRequest request;
    request.StartDirectory = folder.Path();
    Request(std::move(request));
    ASSERT_EQ(Access::Entries(*mWindow).size(), 3001u);
    ImGuiWindow* list = FindWindow("##list", Dialog());
    ASSERT_NE(list, nullptr);
    // The two extra rows allow for rows cut off at the top and bottom edges.
    const int visibleRows = static_cast<int>(list->Size.y / RowPitch()) + 2;
    // About 4 vertices a glyph, 12 glyphs a row, and the selectables' frames.
    EXPECT_LT(list->DrawList->VtxBuffer.Size, visibleRows * 80) << "rows outside the view were drawn";
    EXPECT_GT(list->ContentSize.y, RowPitch() * 2900.0f) << "the list is not scrollable to every row";
}

// The cases share one window and run in order, because the second one relies on where the first
// dialog ended.
TEST_F(FileBrowserListingTest, StartDirectoryFallsBackToTheProcessDirectory) {
    TempFolder folder;
    fs::create_directories(folder / "sub/deeper");
    WriteFileBytes(folder / "file.txt", "x");
    const fs::path current = fs::current_path();
    const fs::path folderPath = folder.Path();

    struct Case {
        const char* name;
        fs::path start;
        fs::path shown;
    };
    // "sub" must be shown by the case just before the empty start, which expects to find it again.
    // A file or a missing path leads to the process directory, not to the nearest existing folder.
    const Case cases[] = {
        {"a folder", folderPath / "sub", folderPath / "sub"},
        {"none: where the last dialog ended", "", folderPath / "sub"},
        {"a file", folderPath / "file.txt", current},
        {"a missing path", folderPath / "missing", current},
        {"a trailing separator", folderPath.string() + "/sub/deeper/", folderPath / "sub/deeper"},
        {"dots", folderPath / "sub/deeper/../..", folderPath},
        {"relative to the process directory", fs::relative(folderPath / "sub", current), folderPath / "sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileBrowserRequest request;
        request.StartDirectory = c.start;
        Request(std::move(request));
        EXPECT_EQ(Access::Cwd(*mWindow), c.shown);
        EXPECT_EQ(Access::Address(*mWindow), c.shown.string());
        ASSERT_FALSE(Access::Entries(*mWindow).empty());
        EXPECT_EQ(Access::Entries(*mWindow)[0].Name, "..");
        // This also catches a trailing separator left in place: the parent of "sub/deeper/" as a
        // path is "sub/deeper", not "sub".
        EXPECT_EQ(Access::Entries(*mWindow)[0].Path, c.shown.parent_path()) << "'..' is the folder above";
        Key(SDL_SCANCODE_ESCAPE);
    }
}

TEST_F(FileBrowserListingTest, RootShowsNoParentAndUnreadableFolderShowsOnlyParent) {
    FileBrowserRequest request;
    request.StartDirectory = "/";
    Request(std::move(request));
    ASSERT_FALSE(Access::Entries(*mWindow).empty());
    EXPECT_NE(Access::Entries(*mWindow)[0].Name, "..");
    Click(UpButton());
    EXPECT_EQ(Access::Cwd(*mWindow), fs::path("/")) << "up from the root";
    Key(SDL_SCANCODE_ESCAPE);

    // Root reads every folder through its capabilities; this thread gives
    // them up for the listing.
    WithoutFolderOverride asUser;
    // The checks on the root folder have already run by now; only the locked folder is skipped.
    if (!asUser.Dropped()) {
        GTEST_SKIP() << "cannot give up the folder-reading capabilities";
    }
    TempFolder folder;
    fs::create_directory(folder / "locked");
    // The file has to be written before the permissions go. It also makes the folder non-empty, so
    // a lone ".." below means it could not be read.
    WriteFileBytes(folder / "locked/inside.txt", "x");
    fs::permissions(folder / "locked", fs::perms::none);
    FileBrowserRequest locked;
    locked.StartDirectory = folder / "locked";
    Request(std::move(locked));
    EXPECT_EQ(Names(), (std::vector<std::string>{".."}));
    // `folder` is destroyed before `asUser`, so the cleanup still runs without the capabilities
    // and needs the permissions back to delete what is inside.
    fs::permissions(folder / "locked", fs::perms::owner_all);
}

TEST_F(FileBrowserListingTest, RailShowsHomeFoldersAndMountedDevices) {
    TempFolder folder;
    const fs::path root = folder.Path();
    for (const char* dir : {"home/Desktop", "home/Music", "home/Pictures", "mnt/usb", "mnt/Data", "mnt/.snap",
                            "media/someone/card", "media/someone/usb", "runmedia/someone/phone"}) {
        fs::create_directories(root / dir);
    }
    // Has the name of a home folder but is a plain file, so the rail must leave it out.
    WriteFileBytes(root / "home/Videos", "a file, not a folder");
    WriteFileBytes(root / "mnt/file.img", "x");
    fs::create_directory_symlink(root / "mnt/usb", root / "media/someone/linked");

    struct Case {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::string> user;
        std::vector<fs::path> roots;
        std::vector<fs::path> userRoots;
        std::vector<std::pair<std::string, std::vector<std::string>>> expected;
    };
    // Devices follow the order of the roots and are sorted within each. "mnt" is given twice but
    // listed once, while the two "usb" folders have different paths and both stay. "linked" stays
    // too, although it points at one of them, so paths count and not targets. User roots are
    // searched in the subfolder named after USER, so without USER "media" adds nothing.
    const std::vector<Case> cases = {
        {"home and user set",
         (root / "home").string(),
         "someone",
         {root / "mnt", root / "missing", root / "mnt"},
         {root / "media", root / "runmedia"},
         {{"Places", {"Home", "Desktop", "Pictures", "Music"}},
          {"Devices", {"File System", ".snap", "Data", "usb", "card", "linked", "usb", "phone"}}}},
        {"no home, user or roots",
         std::nullopt,
         std::nullopt,
         {root / "missing"},
         {root / "media"},
         {{"Devices", {"File System"}}}},
        {"home missing", (root / "nowhere").string(), std::nullopt, {}, {}, {{"Devices", {"File System"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment home("HOME", c.home);
        ScopedEnvironment user("USER", c.user);
        // The roots are static and outlive the window; the fixture puts the old ones back after
        // the test. They and the environment are set before the request so that its dialog sees
        // them.
        Access::MountRoots() = c.roots;
        Access::UserMountRoots() = c.userRoots;
        FileBrowserRequest request;
        request.StartDirectory = root;
        Request(std::move(request));
        std::vector<std::pair<std::string, std::vector<std::string>>> shown;
        for (const auto& group : Access::Places(*mWindow)) {
            shown.emplace_back(group.Name, std::vector<std::string>());
            for (const auto& place : group.Places) {
                shown.back().second.push_back(place.Label);
            }
        }
        EXPECT_EQ(shown, c.expected);
        Key(SDL_SCANCODE_ESCAPE);
    }

    // A click on a place shows it.
    ScopedEnvironment home("HOME", (root / "home").string());
    Access::MountRoots() = {root / "mnt"};
    FileBrowserRequest request;
    request.StartDirectory = root;
    Request(std::move(request));
    // RailPlace returns the first place with the given label, so the labels clicked here have to
    // be unique in the rail.
    Click(RailPlace("Music"));
    EXPECT_EQ(Access::Cwd(*mWindow), root / "home/Music");
    Click(RailPlace("Data"));
    EXPECT_EQ(Access::Cwd(*mWindow), root / "mnt/Data");
    Click(RailPlace("File System"));
    EXPECT_EQ(Access::Cwd(*mWindow), fs::path("/"));
}

TEST_F(FileBrowserListingTest, RailDevicesMatchThisMachinesMountRoots) {
    // Without HOME there is no "Places" group, which leaves the devices as the single group
    // expected below.
    ScopedEnvironment home("HOME", std::nullopt);
    // The same user name is written into the paths of the Python script, so the two have to change
    // together.
    ScopedEnvironment user("USER", "qnz-nobody");
    FileBrowserRequest request;
    request.StartDirectory = "/";
    Request(std::move(request));
    int exitCode = -1;
    // Reads the machine's real folders and applies the rail's rules: a path counts once, and names
    // are sorted within each root, not across all of them.
    const std::string listed = RunPython(R"(
import json, os
seen, labels = set(), ['File System']
for root in ['/mnt', '/media', '/Volumes', '/media/qnz-nobody', '/run/media/qnz-nobody']:
    if not os.path.isdir(root):
        continue
    found = []
    for e in os.scandir(root):
        if e.is_dir() and e.path not in seen:
            seen.add(e.path)
            found.append(e.name)
    labels += sorted(found, key=lambda n: (n.encode().lower(), n.encode()))
print(json.dumps(labels))
)",
                                         &exitCode);
    ASSERT_EQ(exitCode, 0) << listed;
    const auto& groups = Access::Places(*mWindow);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::string> labels;
    for (const auto& place : groups[0].Places) {
        labels.push_back(place.Label);
    }
    EXPECT_EQ(nlohmann::json(labels), nlohmann::json::parse(listed));
}

} // namespace
