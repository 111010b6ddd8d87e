/*
 * Lets any thread ask for a file or folder path and answers through a modal dialog drawn on the
 * frame thread. Open and OpenBlocking push requests onto one queue shared by the whole process;
 * DrawElement takes one off when its window is idle, sets up the dialog state and draws it each
 * frame until Finish hands the result to the request's callback. A cancelled request is answered
 * with nullopt. Changing folder or filter only marks the listing stale, and the next DrawElement
 * reads it again before drawing. Callbacks run with the shared mutex released, because they may
 * call back into the queue.
 */
#include "vorn/window/gui/FileBrowserWindow.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include "vorn/window/gui/GuiKeys.h"
#include "vorn/window/gui/ImGuiCompat.h"

namespace Vorn {

namespace fs = std::filesystem;

namespace {

// Font Awesome 4 glyphs, UTF-8.
constexpr const char* kIconUp = "\xef\x85\x88";        // U+F148
constexpr const char* kIconFolder = "\xef\x81\xbb";    // U+F07B
constexpr const char* kIconFile = "\xef\x80\x96";      // U+F016
constexpr const char* kIconHome = "\xef\x80\x95";      // U+F015
constexpr const char* kIconDesktop = "\xef\x84\x88";   // U+F108
constexpr const char* kIconDocuments = "\xef\x83\xb6"; // U+F0F6
constexpr const char* kIconDownloads = "\xef\x80\x99"; // U+F019
constexpr const char* kIconPictures = "\xef\x80\xbe";  // U+F03E
constexpr const char* kIconMusic = "\xef\x80\x81";     // U+F001
constexpr const char* kIconVideos = "\xef\x80\x88";    // U+F008
constexpr const char* kIconDevice = "\xef\x82\xa0";    // U+F0A0

// What every file browser of the process shares. Queue, OpenFlag and
// LiveWindows only under Mutex; LastDirectory on the frame thread only.
struct FileBrowserShared {
    std::mutex Mutex;
    std::deque<FileBrowserRequest> Queue;
    // Set when a request is queued and left set when it is taken off, so it also covers a dialog
    // already on screen. Finish and the destructor work it out again from the queue.
    bool OpenFlag = false;
    // Windows constructed and not yet destroyed. At zero OpenBlocking refuses, as nobody would
    // answer.
    int LiveWindows = 0;
    fs::path LastDirectory;
    // The thread that last built or drew a file browser: the one thread that
    // serves the queue, and so the one that must never wait on it.
    std::atomic<std::thread::id> FrameThread;
};

FileBrowserShared& Shared() {
    // Never destroyed: a window that outlives the static destructors still
    // finds its queue.
    static auto* shared = new FileBrowserShared();
    return *shared;
}

// Cuts by bytes and always terminates: with size 4, "hello" becomes "hel" and a null. The size
// must be at least 1, or size - 1 wraps around.
void CopyCut(char* buffer, size_t size, const std::string& text) {
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

int FoldByte(char c) {
    // tolower is undefined for negative values other than EOF, and bytes of UTF-8 names are
    // negative where char is signed. The cast keeps them in 0 to 255.
    return std::tolower(static_cast<unsigned char>(c));
}

// Byte by byte without regard to case, a prefix first; names that differ
// only in case keep a fixed order by their bytes.
bool NameBefore(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; i++) {
        const int left = FoldByte(a[i]);
        const int right = FoldByte(b[i]);
        if (left != right) {
            return left < right;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    // Reached only when the names are equal apart from case: "README" comes before "readme", as
    // 'R' is 0x52 and 'r' is 0x72. Equal names give false both ways, which std::sort requires.
    return a < b;
}

// For "Photo.PNG" and ".png" the comparison starts at 9 - 4 = 5, the dot, and matches. An empty
// ending matches every name.
bool EndsWithFolded(const std::string& name, std::string_view ending) {
    if (name.size() < ending.size()) {
        return false;
    }
    const size_t start = name.size() - ending.size();
    for (size_t i = 0; i < ending.size(); i++) {
        if (FoldByte(name[start + i]) != FoldByte(ending[i])) {
            return false;
        }
    }
    return true;
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
// Links are followed, so a link to a folder counts as one.
bool IsDirectory(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

fs::path CurrentDirectory() {
    std::error_code error;
    fs::path current = fs::current_path(error);
    // The process's directory can have been removed under it.
    return error || current.empty() ? fs::path("/") : current;
}

// The label cut from the end until it fits `width` with "..." after it,
// never inside a UTF-8 sequence.
std::string ShortenToWidth(const std::string& label, float width) {
    if (ImGui::CalcTextSize(label.c_str()).x <= width) {
        return label;
    }
    std::string part = label;
    while (!part.empty()) {
        // One byte goes first, then any continuation bytes now at the end, then the lead byte they
        // belonged to. For "aé", bytes 61 C3 A9, dropping A9 leaves the lead byte C3 bare, so it
        // goes too and "a" remains.
        part.pop_back();
        while (!part.empty() && (static_cast<unsigned char>(part.back()) & 0xC0) == 0x80) {
            part.pop_back();
        }
        if (!part.empty() && static_cast<unsigned char>(part.back()) >= 0xC0) {
            part.pop_back();
        }
        const std::string candidate = part + "...";
        if (ImGui::CalcTextSize(candidate.c_str()).x <= width) {
            return candidate;
        }
    }
    // Not even the dots fit; they are returned all the same, so the row is never blank.
    return "...";
}

// A full-width selectable row showing `text` as it stands: a name holding
// "##" is not cut at it.
bool SelectableRow(const std::string& text) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Every row uses the same ID, so the caller must push one of its own around the call or the
    // rows would clash. The cursor is read beforehand because Selectable moves it on.
    const bool clicked = ImGui::Selectable("##row");
    ImGui::GetWindowDrawList()->AddText(start, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                        text.data() + text.size());
    return clicked;
}

} // namespace

// Each folder directly under one of these roots is offered as a device.
std::vector<fs::path> FileBrowserWindow::sMountRoots = {"/mnt", "/media", "/Volumes"};
// These get the USER variable appended before they are searched: for a user named "user",
// "/run/media" becomes "/run/media/user".
std::vector<fs::path> FileBrowserWindow::sUserMountRoots = {"/media", "/run/media"};

FileBrowserWindow::FileBrowserWindow(const std::string& visibilityConsoleVariable, bool isVisible,
                                     const std::string& name)
    : GuiWindow(visibilityConsoleVariable, isVisible, name), mTitle("Select a file") {
    FileBrowserShared& shared = Shared();
    // Recorded already here, so that OpenBlocking is refused on this thread even before the first
    // draw.
    shared.FrameThread.store(std::this_thread::get_id());
    const std::lock_guard lock(shared.Mutex);
    shared.LiveWindows++;
}

FileBrowserWindow::~FileBrowserWindow() {
    SPDLOG_TRACE("destruct file browser window");
    FileBrowserShared& shared = Shared();
    // Taken out now but called only after the lock is released: a callback may call Open or
    // IsOpen, which lock the same non-recursive mutex.
    auto inProgress = std::move(mCallback);
    std::deque<FileBrowserRequest> orphaned;
    {
        const std::lock_guard lock(shared.Mutex);
        shared.LiveWindows--;
        // Only the last window empties the queue; while another lives, it can still serve what is
        // waiting.
        if (shared.LiveWindows == 0) {
            orphaned.swap(shared.Queue);
        }
        // A window with no request in hand that orphans none leaves the flag alone, since it may
        // stand for another window's dialog.
        if (mActive || !orphaned.empty()) {
            shared.OpenFlag = !shared.Queue.empty();
        }
    }
    // Nobody is left to answer these; their requesters, some of them
    // waiting in OpenBlocking, get nothing rather than waiting forever.
    if (inProgress) {
        inProgress(std::nullopt);
    }
    for (FileBrowserRequest& request : orphaned) {
        if (request.Callback) {
            request.Callback(std::nullopt);
        }
    }
}

// Returns at once and may be called from any thread. The callback runs later, on the thread that
// draws or destroys the window, with the chosen path or nullopt.
void FileBrowserWindow::Open(FileBrowserRequest request) {
    FileBrowserShared& shared = Shared();
    const std::lock_guard lock(shared.Mutex);
    shared.Queue.push_back(std::move(request));
    shared.OpenFlag = true;
}

// Puts its own callback in place of the request's and waits for it to deliver the path. The result
// is nullopt on cancel, on the frame thread, and when no window exists or the last one goes away.
std::optional<fs::path> FileBrowserWindow::OpenBlocking(FileBrowserRequest request) {
    FileBrowserShared& shared = Shared();
    if (std::this_thread::get_id() == shared.FrameThread.load()) {
        SPDLOG_ERROR("FileBrowserWindow::OpenBlocking called on the frame thread, which serves the requests; "
                     "use FileBrowserWindow::Open there");
        return std::nullopt;
    }
    // A promise can only be moved, while a lambda kept in a copyable function object must itself
    // be copyable. Sharing the promise makes it so.
    auto answer = std::make_shared<std::promise<std::optional<fs::path>>>();
    std::future<std::optional<fs::path>> result = answer->get_future();
    request.Callback = [answer](std::optional<fs::path> path) { answer->set_value(std::move(path)); };
    {
        const std::lock_guard lock(shared.Mutex);
        // Checked under the same lock as the push. The destructor counts down and empties the
        // queue under it too, so a request is either refused here or seen by the last window,
        // never left behind between the two.
        if (shared.LiveWindows == 0) {
            SPDLOG_ERROR("FileBrowserWindow::OpenBlocking: there is no file browser window to answer");
            return std::nullopt;
        }
        shared.Queue.push_back(std::move(request));
        shared.OpenFlag = true;
    }
    try {
        // The lock has to be gone by now: the frame thread needs it to take the request off the
        // queue, and would otherwise wait for this thread while this one waits for it.
        return result.get();
    } catch (const std::future_error&) {
        // The request was dropped unanswered.
        return std::nullopt;
    }
}

bool FileBrowserWindow::IsOpen() {
    FileBrowserShared& shared = Shared();
    const std::lock_guard lock(shared.Mutex);
    return shared.OpenFlag;
}

// No ImGui::Begin surrounds DrawElement, as the modal popup is a window of its own. While the
// window is hidden nothing is taken from the queue, so requests wait until it is shown.
void FileBrowserWindow::Draw() {
    if (!mIsVisible) {
        return;
    }
    DrawElement();
    SyncVisibilityConsoleVariable();
}

void FileBrowserWindow::InitElement() {}

void FileBrowserWindow::UpdateElement() {}

void FileBrowserWindow::DrawElement() {
    FileBrowserShared& shared = Shared();
    shared.FrameThread.store(std::this_thread::get_id());
    // One request at a time: the next is taken only after Finish has cleared mActive.
    if (!mActive) {
        std::optional<FileBrowserRequest> request;
        {
            const std::lock_guard lock(shared.Mutex);
            if (shared.Queue.empty()) {
                return;
            }
            // Moved out under the lock, so that the setup below, which reads the file system, runs
            // without holding up other threads.
            request.emplace(std::move(shared.Queue.front()));
            shared.Queue.pop_front();
        }
        mTitle = std::move(request->Title);
        mStartDirectory = std::move(request->StartDirectory);
        mFilters = std::move(request->Filters);
        mSaveMode = request->Save;
        mDefaultFileName = std::move(request->DefaultFileName);
        mCallback = std::move(request->Callback);
        // Reads the start directory and default name stored just above, so it must come after
        // them.
        BeginRequest();
    }
    // Done before anything is drawn. DrawBody only sets the flag, so the entries never change
    // while the list is being walked, and a new folder shows one frame later.
    if (mNeedsRefresh) {
        Refresh();
        mNeedsRefresh = false;
    }

    // Dear ImGui takes the ID from "###" onwards alone, so the popup keeps its identity whatever
    // the title says.
    const std::string popupId = mTitle + "###VornFileBrowser";
    // A popup opened elsewhere at this level closes ours; the request in
    // progress must still be answered, so the dialog opens again.
    if (!mOpenPending && !ImGui::IsPopupOpen(popupId.c_str())) {
        mOpenPending = true;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Every frame, not only the opening one: a popup is measured hidden in
    // its first frame and appears in the second, where Dear ImGui would
    // otherwise place it by itself.
    const ImVec2 centre(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                        viewport->WorkPos.y + viewport->WorkSize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (mOpenPending) {
        ImGui::OpenPopup(popupId.c_str());
        mOpenPending = false;
    }
    // Four fifths of the work area: 1536 by 864 on a 1920 by 1080 one. Applied only on appearing,
    // so the user can resize the dialog afterwards.
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * 0.8f, viewport->WorkSize.y * 0.8f), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal(popupId.c_str(), nullptr,
                               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        // Fetched while the popup is current; after EndPopup the current window is the one beneath
        // it.
        ImGuiWindow* dialog = ImGui::GetCurrentWindow();
        DrawBody();
        ImGui::EndPopup();
        ImGuiCompat::ShieldAppearingModal(dialog);
    }
}

// Resets the state left by the previous request. The start is the request's directory, or the last
// one visited if it gave none; if that is not a directory, the process's working directory serves.
void FileBrowserWindow::BeginRequest() {
    mActive = true;
    mOpenPending = true;
    mNeedsRefresh = true;
    mFocusFirstEntry = true;
    mFilterIndex = 0;

    fs::path start = mStartDirectory;
    if (start.empty()) {
        // Read without the mutex, as only the frame thread touches it.
        start = Shared().LastDirectory;
    }
    if (start.empty() || !IsDirectory(start)) {
        start = CurrentDirectory();
    }
    // A relative start would leave the dialog unable to go above it.
    std::error_code error;
    fs::path absolute = fs::absolute(start, error);
    SetCwd(error ? CurrentDirectory() : absolute);
    // Built anew for each request, so devices mounted since the last one show up.
    BuildPlaces();
    mFileName = mDefaultFileName;
    CopyCut(mFileNameBuffer, sizeof(mFileNameBuffer), mFileName);
}

// Every change of folder passes through here, which keeps the address field, the shared last
// directory and the stale mark in step with mCwd. Normalising is purely textual: "/a/b/../c"
// becomes "/a/c" without looking at the disk.
void FileBrowserWindow::SetCwd(const fs::path& path) {
    mCwd = path.lexically_normal();
    // "/a/b/" keeps its separator in normal form, and its parent would be
    // "/a/b" itself.
    if (!mCwd.has_filename() && mCwd.has_relative_path()) {
        // The root is left out by the second test: "/" has no relative part and must keep its
        // separator.
        mCwd = mCwd.parent_path();
    }
    Shared().LastDirectory = mCwd;
    CopyCut(mAddressBuffer, sizeof(mAddressBuffer), mCwd.string());
    mNeedsRefresh = true;
}

// Lists "..", then folders, then the files that pass the filter, each group sorted by name.
void FileBrowserWindow::Refresh() {
    mEntries.clear();
    mFocusFirstEntry = true;
    // The parent of "/" is "/" itself, so the root gets no ".." row.
    const fs::path parent = mCwd.parent_path();
    if (!parent.empty() && parent != mCwd) {
        mEntries.push_back(Entry{"..", parent, true});
    }

    std::vector<Entry> directories;
    std::vector<Entry> files;
    std::error_code error;
    fs::directory_iterator it(mCwd, fs::directory_options::skip_permission_denied, error);
    // An error ends the loop without throwing and what was read so far is kept. If the folder
    // cannot be opened at all, only ".." is listed.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        // Names starting with a dot are left out, folders as well as files.
        if (name.empty() || name[0] == '.') {
            continue;
        }
        std::error_code statusError;
        const bool isDirectory = entry.is_directory(statusError);
        // Entries that may not be inspected are skipped. After any other error isDirectory is
        // false, so the entry is treated as a file.
        if (statusError == std::errc::permission_denied) {
            continue;
        }
        // Folders bypass the filter, or "*.png" would leave no way down into them.
        if (isDirectory) {
            directories.push_back(Entry{std::move(name), entry.path(), true});
        } else if (PassesFilter(name)) {
            files.push_back(Entry{std::move(name), entry.path(), false});
        }
    }
    const auto byName = [](const Entry& a, const Entry& b) { return NameBefore(a.Name, b.Name); };
    std::sort(directories.begin(), directories.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    mEntries.reserve(mEntries.size() + directories.size() + files.size());
    std::move(directories.begin(), directories.end(), std::back_inserter(mEntries));
    std::move(files.begin(), files.end(), std::back_inserter(mEntries));
}

// Spells out control characters so that a name stays on one line. For display only: the entry's
// path keeps the real name. Bytes from 0x80 up pass unchanged, as they belong to UTF-8 sequences.
std::string FileBrowserWindow::ShownName(const std::string& name) {
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            static const char kDigits[] = "0123456789ABCDEF";
            shown += "\\x";
            // The high half first, then the low: byte 0x1B gives digits 1 and 11, shown as "\x1B".
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 15];
        }
    }
    return shown;
}

bool FileBrowserWindow::PassesFilter(const std::string& name) {
    if (mFilters.empty()) {
        return true;
    }
    // Clamped into the list: with two filters, -1 becomes 0 and 5 becomes 1. The list is not empty
    // here, so size() - 1 cannot wrap.
    const size_t index = std::min(static_cast<size_t>(std::max(mFilterIndex, 0)), mFilters.size() - 1);
    for (const std::string& pattern : mFilters[index].Patterns) {
        if (pattern.empty() || pattern == "*") {
            return true;
        }
        // Only the star is dropped: "*.png" is compared as ".png", so the dot must be there. Any
        // other pattern is taken literally as an ending.
        const std::string_view ending = pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.'
                                            ? std::string_view(pattern).substr(1)
                                            : std::string_view(pattern);
        if (EndsWithFolded(name, ending)) {
            return true;
        }
    }
    // Also the result for a filter without patterns, which hides every file.
    return false;
}

void FileBrowserWindow::BuildPlaces() {
    mPlaceGroups.clear();

    PlaceGroup places{"Places", {}};
    // Without HOME the group stays empty and is left out of the rail.
    if (const char* home = std::getenv("HOME")) {
        const fs::path homePath(home);
        if (IsDirectory(homePath)) {
            places.Places.push_back(Place{kIconHome, "Home", homePath});
        }
        static constexpr std::pair<const char*, const char*> kHomeFolders[] = {
            {"Desktop", kIconDesktop},   {"Documents", kIconDocuments}, {"Downloads", kIconDownloads},
            {"Pictures", kIconPictures}, {"Music", kIconMusic},         {"Videos", kIconVideos},
        };
        for (const auto& [folder, icon] : kHomeFolders) {
            // With an empty HOME, homePath / folder would be relative and find a "Desktop" in the
            // working directory, hence the first test.
            if (!homePath.empty() && IsDirectory(homePath / folder)) {
                places.Places.push_back(Place{icon, folder, homePath / folder});
            }
        }
    }
    if (!places.Places.empty()) {
        mPlaceGroups.push_back(std::move(places));
    }

    // The root is put in first, so this group is never empty.
    PlaceGroup devices{"Devices", {Place{kIconDevice, "File System", "/"}}};
    std::vector<fs::path> roots = sMountRoots;
    if (const char* user = std::getenv("USER")) {
        for (const fs::path& root : sUserMountRoots) {
            roots.push_back(root / user);
        }
    }
    // Shared by all roots, so a folder reached through two of them is listed once, under the
    // first.
    std::set<std::string> added;
    for (const fs::path& root : roots) {
        if (!IsDirectory(root)) {
            continue;
        }
        std::vector<Place> found;
        std::error_code error;
        fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            std::error_code statusError;
            if (!it->is_directory(statusError)) {
                continue;
            }
            const fs::path& path = it->path();
            if (added.insert(path.string()).second) {
                found.push_back(Place{kIconDevice, path.filename().string(), path});
            }
        }
        // Directory order is the file system's; the rail shows each root's
        // folders by name.
        std::sort(found.begin(), found.end(),
                  [](const Place& a, const Place& b) { return NameBefore(a.Label, b.Label); });
        std::move(found.begin(), found.end(), std::back_inserter(devices.Places));
    }
    mPlaceGroups.push_back(std::move(devices));
}

// Draws the whole dialog, noting clicks and typed input in locals, and acts on them at the end, so
// that mCwd stays the same throughout the drawing. It must run between BeginPopupModal and
// EndPopup, because Finish closes the current popup.
void FileBrowserWindow::DrawBody() {
    // While a text field is active, Escape belongs to it and does not cancel the dialog.
    if (!ImGui::IsAnyItemActive() && IsGuiKeyPressed(GuiKey::Escape, true)) {
        Finish(std::nullopt);
        return;
    }
    std::optional<fs::path> newDirectory;
    std::optional<fs::path> chosenFile;
    std::string typedFileName;
    bool saveAsked = false;

    const fs::path parent = mCwd.parent_path();
    const bool hasParent = !parent.empty() && parent != mCwd;
    // The button comes first in the condition so that it is drawn at the root too, where a press
    // does nothing.
    if (ImGui::Button((std::string(kIconUp) + "###up").c_str()) && hasParent) {
        newDirectory = parent;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Up one level");
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::InputText("##address", mAddressBuffer, sizeof(mAddressBuffer), ImGuiInputTextFlags_EnterReturnsTrue)) {
        fs::path typed(mAddressBuffer);
        // A relative path is read from the directory shown, not from the
        // process's working directory.
        if (!typed.empty() && typed.is_relative()) {
            typed = mCwd / typed;
        }
        if (IsDirectory(typed)) {
            newDirectory = typed;
        } else if (!mSaveMode) {
            std::error_code error;
            // When opening, only an existing regular file is accepted; other input changes
            // nothing.
            if (!typed.empty() && fs::is_regular_file(typed, error)) {
                chosenFile = typed.lexically_normal();
            }
        } else if (!typed.empty()) {
            // When saving, the file need not exist but its folder must. "/a/new.txt" goes to "/a"
            // and puts "new.txt" in the name field; nothing is saved until asked.
            const fs::path typedParent = typed.parent_path();
            if (typedParent.empty() || IsDirectory(typedParent)) {
                if (!typedParent.empty()) {
                    newDirectory = typedParent;
                }
                typedFileName = typed.filename().string();
            }
        }
    }

    ImGui::Separator();
    // Height kept free below the two panes: one row for the buttons, one more for the filter and
    // one for the file name when shown. A negative child height means "all but this much".
    float reserved = ImGui::GetFrameHeightWithSpacing();
    if (!mFilters.empty()) {
        reserved += ImGui::GetFrameHeightWithSpacing();
    }
    if (mSaveMode) {
        reserved += ImGui::GetFrameHeightWithSpacing();
    }

    ImGui::BeginChild("##rail", ImVec2(200.0f, -reserved), true);
    for (const PlaceGroup& group : mPlaceGroups) {
        if (!ImGui::CollapsingHeader(group.Name.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
            continue;
        }
        for (const Place& place : group.Places) {
            const std::string label = ShortenToWidth(std::string(place.Icon) + "  " + ShownName(place.Label),
                                                     ImGui::GetContentRegionAvail().x);
            // The path serves as ID because labels can repeat, as with two volumes of the same
            // name under different roots.
            ImGui::PushID(place.Path.string().c_str());
            if (SelectableRow(label)) {
                newDirectory = place.Path;
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("##list", ImVec2(0.0f, -reserved), true);
    // Submits only the rows in view, which keeps large folders cheap. It relies on all rows having
    // the same height.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(mEntries.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
            const Entry& entry = mEntries[static_cast<size_t>(i)];
            ImGui::PushID(i);
            if (SelectableRow(std::string(entry.IsDirectory ? kIconFolder : kIconFile) + "  " +
                              ShownName(entry.Name))) {
                // A click enters a folder, or picks a file at once when opening; when saving it
                // only fills in the name.
                if (entry.IsDirectory) {
                    newDirectory = entry.Path;
                } else if (!mSaveMode) {
                    chosenFile = entry.Path;
                } else {
                    typedFileName = entry.Name;
                }
            }
            if (i == 0 && mFocusFirstEntry) {
                ImGui::SetItemDefaultFocus();
            }
            ImGui::PopID();
        }
    }
    mFocusFirstEntry = false;
    ImGui::EndChild();

    if (!mFilters.empty()) {
        ImGui::SetNextItemWidth(-1.0f);
        // The index is within the list: BeginRequest sets it to 0 and only the loop below changes
        // it.
        if (ImGui::BeginCombo("##filter", mFilters[static_cast<size_t>(mFilterIndex)].Name.c_str())) {
            for (size_t i = 0; i < mFilters.size(); i++) {
                const bool chosen = static_cast<int32_t>(i) == mFilterIndex;
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(mFilters[i].Name.c_str(), chosen)) {
                    mFilterIndex = static_cast<int32_t>(i);
                    mNeedsRefresh = true;
                }
                if (chosen) {
                    ImGui::SetItemDefaultFocus();
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    if (mSaveMode) {
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::InputText("##filename", mFileNameBuffer, sizeof(mFileNameBuffer),
                             ImGuiInputTextFlags_EnterReturnsTrue)) {
            saveAsked = true;
        }
        // Copied every frame, so the Save button sees text that was never confirmed with Enter.
        mFileName = mFileNameBuffer;
        if (ImGui::Button("Save")) {
            saveAsked = true;
        }
        ImGui::SameLine();
    }
    if (ImGui::Button("Cancel")) {
        Finish(std::nullopt);
        // Leaves at once, so that a choice noted earlier in this frame cannot act on a request
        // already answered.
        return;
    }

    if (!typedFileName.empty()) {
        // Applied before the folder change below, so an address typed with a file name sets both
        // in one frame.
        mFileName = typedFileName;
        CopyCut(mFileNameBuffer, sizeof(mFileNameBuffer), mFileName);
    }
    // At most one of these happens per frame: a folder change wins over a chosen file, and that
    // over saving.
    if (newDirectory) {
        SetCwd(*newDirectory);
    } else if (chosenFile) {
        Finish(std::move(chosenFile));
    } else if (saveAsked && mSaveMode && !mFileName.empty()) {
        // The name may hold a path: from "/a/b", "../x" gives "/a/x", and an absolute name
        // replaces mCwd altogether.
        const fs::path target = (mCwd / mFileName).lexically_normal();
        if (IsDirectory(target)) {
            // A name that leads to a folder opens it; it is no file to save under.
            SetCwd(target);
            mFileName.clear();
            mFileNameBuffer[0] = '\0';
        } else if (target.has_filename()) {
            Finish(target);
        }
    }
}

// Ends the request and answers it, with nullopt for a cancel. The next DrawElement can then take
// another from the queue.
void FileBrowserWindow::Finish(std::optional<fs::path> result) {
    auto callback = std::move(mCallback);
    // A moved-from function object is in an unspecified state. Clearing it keeps the destructor
    // from answering the same request again.
    mCallback = nullptr;
    mActive = false;
    {
        FileBrowserShared& shared = Shared();
        const std::lock_guard lock(shared.Mutex);
        // Settled before the callback runs, so IsOpen is already right inside it. The scope ends
        // the lock first, letting the callback queue another request.
        shared.OpenFlag = !shared.Queue.empty();
    }
    ImGui::CloseCurrentPopup();
    if (callback) {
        callback(std::move(result));
    }
}

} // namespace Vorn
