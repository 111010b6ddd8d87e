/*
 * Runs the window search, capture, BMP writing, retitling and hotkey check against a live X
 * server, with real windows as input. The test windows show four coloured quadrants, so a flipped
 * row order, swapped channels or a wrong offset turns up as a wrong colour at a known pixel.
 * Painting reaches the server with a delay, so tests that compare pixels first poll until the
 * colours are there. Requests sent on the test's own connection are followed by XSync, so that the
 * server has handled them before the result is looked at.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "CaptureFixture.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "WindowCapture.h"
#include "platform/x11/X11Capture.h"

using namespace capture_test;

namespace {

// The field order is the byte order of a captured pixel, which lets At fill it straight from three
// bytes.
struct Bgr {
    uint8_t b, g, r;
};

// Pixel (x, y), y counted from the top, of a bottom-up capture.
Bgr At(const std::vector<uint8_t>& pixels, int width, int height, int x, int y) {
    // Row y lies height - 1 - y strides into the buffer. For 101x51 the stride is 304, so (0, 0)
    // starts at 304 * 50 = 15200 and (100, 50) at 300. Nothing checks the range; the caller must
    // pass a point inside a filled capture.
    const uint8_t* p = pixels.data() + size_t(Platform::CaptureStride(width)) * (height - 1 - y) + 3 * x;
    return {p[0], p[1], p[2]};
}

void ExpectColour(Bgr got, Rgb want, const char* where) {
    EXPECT_EQ(got.r, want.r) << where;
    EXPECT_EQ(got.g, want.g) << where;
    EXPECT_EQ(got.b, want.b) << where;
}

// Captures until the window shows its top-left colour, so a paint still on
// its way to the server does not fail the test.
bool CapturePainted(GameWindow window, std::vector<uint8_t>& pixels, int& width, int& height) {
    // Gives up after 100 tries with 10 ms between them, about a second. A failed capture is
    // retried just like one that still shows the wrong corner.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (CaptureWindow(window, pixels, width, height)) {
            const Bgr corner = At(pixels, width, height, 0, 0);
            if (corner.r == kTopLeft.r && corner.g == kTopLeft.g && corner.b == kTopLeft.b)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reads little-endian by starting at the highest byte: 4E 00 00 00 gives 78. The cast to uint8_t
// keeps a char above 0x7F from being sign-extended over the other bytes. The caller must make sure
// that four bytes are there.
uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

uint16_t U16(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

std::string ReadUtf8Property(unsigned long window, const char* name) {
    Display* display = TestDisplay();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    // The length counts 32-bit units, so up to 4096 bytes are read. Any property type is accepted,
    // as WM_NAME and _NET_WM_NAME may differ in type. A missing property leaves the result empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        value.assign(reinterpret_cast<char*>(data), count);
    }
    // Xlib allocates the buffer, and it has to be released even when it holds no items.
    if (data)
        XFree(data);
    return value;
}

// The server keeps a faked key down until its release is faked too, so each press needs a matching
// call with down false, or the key stays held for the tests that follow.
void PressKey(KeySym symbol, bool down) {
    Display* display = TestDisplay();
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
    XSync(display, False);
}

void Focus(unsigned long window) {
    // X refuses the focus to a window that is not viewable, so the window must be mapped, with its
    // parents, before this call.
    XSetInputFocus(TestDisplay(), window, RevertToPointerRoot, CurrentTime);
    XSync(TestDisplay(), False);
}

} // namespace

TEST(FindGameWindow, IsNullWithoutAWindowOfThisProcess) {
    // With another process's window on the screen, the null result has to come from the check of
    // the owner and not from an empty screen.
    ForeignWindow other(0, 0, 300, 200);
    ASSERT_NE(other.XId(), 0u);
    EXPECT_EQ(FindGameWindow(), 0u);

    TempDir dir;
    std::vector<uint8_t> pixels;
    int w = -1, h = -1;
    EXPECT_FALSE(CaptureWindow(0, pixels, w, h));
    EXPECT_FALSE(WriteBmp(FindGameWindow(), dir.File("none.bmp")));
    EXPECT_FALSE(FileExists(dir.File("none.bmp"))) << "a failed capture must not leave a file";
    EXPECT_FALSE(SetGameWindowTitle("Tolvane2 - kelv"));
}

TEST(FindGameWindow, TakesTheLargestVisibleUnownedWindowOfThisProcess) {
    // Each window that must be passed over is larger than the 30000 pixels of this one: hidden has
    // 200000, dialog 120000 and the foreign one 280000. Leaving out any one of the checks would
    // therefore change the answer.
    TestWindow game(0, 0, 200, 150);
    TestWindow hidden(0, 300, 500, 400, false);
    TestWindow dialog(300, 0, 400, 300);
    XSetTransientForHint(TestDisplay(), dialog.XId(), game.XId());
    ForeignWindow other(700, 0, 560, 500);
    XSync(TestDisplay(), False);
    // Makes sure that the transient hint has arrived; without it the dialog would rightly win by
    // its size.
    ASSERT_EQ(Platform::WindowOwner(dialog.XId()), game.XId());

    // SDL marks its own windows transient for the root window; that is no owner.
    EXPECT_EQ(FindGameWindow(), game.XId()) << "not the hidden, the transient or the other process's window";

    // 250x150 is 37500 pixels against 30000, and this window is visible and has no owner.
    TestWindow wider(0, 500, 250, 150);
    EXPECT_EQ(FindGameWindow(), wider.XId()) << "a strictly larger client area wins";

    SDL_HideWindow(wider.Sdl());
    SDL_PumpEvents();
    EXPECT_EQ(FindGameWindow(), game.XId()) << "a window hidden again drops out";
}

TEST(FindGameWindow, LooksInsideTheFramesOfAWindowManager) {
    TestWindow game(0, 0, 200, 150);
    // What a reparenting window manager does: a frame of its own around the
    // application's window.
    Display* display = TestDisplay();
    // The frame is larger than the game window and becomes the child of the root in its place. The
    // search has to go down a level and still return the inner window, not the frame.
    const Window frame =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 220, 180, 0, 0, BlackPixel(display, 0));
    XReparentWindow(display, game.XId(), frame, 10, 20);
    XMapWindow(display, frame);
    XSync(display, False);
    // Reparenting a mapped window unmaps it and maps it again, which can lose its contents, so it
    // is painted anew.
    game.Paint();

    EXPECT_EQ(FindGameWindow(), game.XId());
    EXPECT_TRUE(WaitUntilPainted(game));
    Focus(frame);
    EXPECT_TRUE(Platform::ForegroundWindowIsOwn()) << "the focus on the frame around our window";

    // The game window itself stays mapped here but is no longer viewable, so a check of its own
    // mapped state alone would not be enough.
    XUnmapWindow(display, frame);
    XSync(display, False);
    EXPECT_EQ(FindGameWindow(), 0u) << "an unmapped frame hides the window inside";
    // Destroying a window destroys its children as well. The game window goes back to the root
    // first, because the TestWindow object still owns it.
    XReparentWindow(display, game.XId(), DefaultRootWindow(display), 0, 0);
    XDestroyWindow(display, frame);
    XSync(display, False);
}

TEST(FindGameWindow, FirstFoundWinsATie) {
    // 200x150 and 150x200 both make 30000 pixels, so the second is not strictly larger and must
    // not replace the first.
    TestWindow first(0, 0, 200, 150);
    TestWindow second(300, 0, 150, 200);
    EXPECT_EQ(FindGameWindow(), first.XId());
}

TEST(CaptureWindow, GivesBottomUpBgrRowsWithPaddedStride) {
    // Odd sizes bring out rounding and padding: a row has 101 * 3 = 303 bytes and is padded to
    // 304, and the quadrants meet at column 50 and row 25.
    TestWindow window(10, 20, 101, 51);
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(CapturePainted(window.XId(), pixels, w, h));
    ASSERT_EQ(w, 101);
    ASSERT_EQ(h, 51);
    ASSERT_EQ(Platform::CaptureStride(101), 304);
    // 304 * 51 is 15504 bytes, so the bottom row, too, carries its padding.
    ASSERT_EQ(pixels.size(), 304u * 51);

    // The first row in memory is the bottom of the picture.
    EXPECT_EQ(pixels[0], kBottomLeft.b);
    EXPECT_EQ(pixels[1], kBottomLeft.g);
    EXPECT_EQ(pixels[2], kBottomLeft.r);
    ExpectColour(At(pixels, w, h, 0, 0), kTopLeft, "top left");
    ExpectColour(At(pixels, w, h, 100, 0), kTopRight, "top right");
    ExpectColour(At(pixels, w, h, 0, 50), kBottomLeft, "bottom left");
    ExpectColour(At(pixels, w, h, 100, 50), kBottomRight, "bottom right");
    ExpectColour(At(pixels, w, h, 49, 24), kTopLeft, "last top-left pixel");
    ExpectColour(At(pixels, w, h, 50, 25), kBottomRight, "first bottom-right pixel");
    // Byte 303 is the single padding byte of a row. It must be zero and not left over from memory,
    // since the comparisons below cover whole buffers.
    for (int row = 0; row < h; ++row) {
        EXPECT_EQ(pixels[size_t(304) * row + 303], 0) << "padding, row " << row;
    }

    // Shared memory serves capture after capture of the same window.
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> again;
        ASSERT_TRUE(CaptureWindow(window.XId(), again, w, h));
        EXPECT_TRUE(Platform::LastCaptureUsedSharedMemory()) << "capture " << i;
        EXPECT_EQ(again, pixels);
    }

    // The plain image request and the shared-memory one agree byte for byte.
    Platform::UseSharedMemoryCapture(false);
    std::vector<uint8_t> plain;
    int pw = 0, ph = 0;
    const bool plainOk = CaptureWindow(window.XId(), plain, pw, ph);
    const bool plainWasShared = Platform::LastCaptureUsedSharedMemory();
    // The switch goes back on before the first ASSERT, which would leave the test at once and keep
    // shared memory off for later tests. That is why both results are stored first.
    Platform::UseSharedMemoryCapture(true);
    ASSERT_TRUE(plainOk);
    EXPECT_FALSE(plainWasShared);
    EXPECT_EQ(plain, pixels);
}

TEST(CaptureWindow, FailsForHiddenAndVanishedWindows) {
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    unsigned long gone = 0;
    {
        TestWindow hidden(0, 0, 64, 48, false);
        // The server gives no image of a window that is not viewable, and this has to come back as
        // a plain failure.
        EXPECT_FALSE(CaptureWindow(hidden.XId(), pixels, w, h));
        // The id is kept because the window is destroyed at the end of this block, while the calls
        // below need the dead id.
        gone = hidden.XId();
    }
    XSync(TestDisplay(), False);
    // Every call on a window that no longer exists raises an X error; none may end the process.
    EXPECT_FALSE(CaptureWindow(gone, pixels, w, h));
    EXPECT_FALSE(Platform::IsWindowVisible(gone));
    EXPECT_EQ(Platform::WindowProcessId(gone), 0u);
    EXPECT_EQ(Platform::WindowOwner(gone), 0u);
    EXPECT_FALSE(Platform::GetClientSize(gone, w, h));
    EXPECT_FALSE(Platform::SetWindowTitle(gone, "x"));
    EXPECT_FALSE(CaptureWindow(0x7ffffff0, pixels, w, h));
}

TEST(CaptureWindow, ShowsThePartOnTheScreenOfAWindowHalfOffIt) {
    // The window covers x from -50 to 149 and y from 984 to 1083. On a screen 1024 high, its
    // columns 50 to 199 and rows 0 to 39 are visible, which puts both lower quadrants out of
    // sight.
    TestWindow window(-50, 1024 - 40, 200, 100);
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    bool painted = false;
    for (int attempt = 0; attempt < 100 && !painted; ++attempt) {
        painted = CaptureWindow(window.XId(), pixels, w, h) && At(pixels, w, h, 60, 10).r == kTopLeft.r;
        if (!painted)
            SDL_Delay(10);
    }
    ASSERT_TRUE(painted) << "a window partly off the screen must still be captured";
    ASSERT_EQ(w, 200);
    ASSERT_EQ(h, 100);
    ExpectColour(At(pixels, w, h, 60, 10), kTopLeft, "visible top left");
    ExpectColour(At(pixels, w, h, 150, 10), kTopRight, "visible top right");
    // Parts off the screen come back black and the picture keeps its full 200x100 size, so window
    // coordinates stay valid.
    ExpectColour(At(pixels, w, h, 10, 10), {0, 0, 0}, "left of the screen");
    ExpectColour(At(pixels, w, h, 60, 60), {0, 0, 0}, "below the screen");
}

TEST(WriteBmp, WritesTheStandardLayoutWithPaddedRows) {
    // Three pixels take 9 bytes and are padded to 12, so two rows make 24 bytes and the file 54 +
    // 24 = 78. Column 0 is the left half, columns 1 and 2 the right.
    TestWindow window(0, 0, 3, 2);
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(CapturePainted(window.XId(), pixels, w, h));
    TempDir dir;
    const std::string path = dir.File("tiny.bmp");
    // WriteBmp makes a capture of its own, so the wait for the paint above has to come first.
    ASSERT_TRUE(WriteBmp(window.XId(), path));

    const std::string bmp = ReadFile(path);
    ASSERT_EQ(bmp.size(), 54u + 24u) << "two rows of 12 bytes";
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(U32(bmp, 2), 78u) << "file size";
    EXPECT_EQ(U32(bmp, 6), 0u) << "reserved";
    EXPECT_EQ(U32(bmp, 10), 54u) << "pixel data offset";
    EXPECT_EQ(U32(bmp, 14), 40u) << "info header size";
    EXPECT_EQ(U32(bmp, 18), 3u);
    EXPECT_EQ(U32(bmp, 22), 2u) << "positive height: bottom-up";
    EXPECT_EQ(U16(bmp, 26), 1u) << "planes";
    EXPECT_EQ(U16(bmp, 28), 24u) << "bits per pixel";
    EXPECT_EQ(U32(bmp, 30), 0u) << "BI_RGB";
    EXPECT_EQ(U32(bmp, 34), 24u) << "image size";
    // These 16 bytes are the resolution and palette counts of the info header, all left at zero.
    for (size_t at = 38; at < 54; ++at)
        EXPECT_EQ(bmp[at], 0) << "header byte " << at;
    // Bottom row: blue, then yellow; top row: red, then green; three zero bytes each.
    const uint8_t expected[24] = {kBottomLeft.b,
                                  kBottomLeft.g,
                                  kBottomLeft.r,
                                  kBottomRight.b,
                                  kBottomRight.g,
                                  kBottomRight.r,
                                  kBottomRight.b,
                                  kBottomRight.g,
                                  kBottomRight.r,
                                  0,
                                  0,
                                  0,
                                  kTopLeft.b,
                                  kTopLeft.g,
                                  kTopLeft.r,
                                  kTopRight.b,
                                  kTopRight.g,
                                  kTopRight.r,
                                  kTopRight.b,
                                  kTopRight.g,
                                  kTopRight.r,
                                  0,
                                  0,
                                  0};
    // The size check above is an ASSERT, so the 24 bytes from offset 54 are known to exist.
    EXPECT_EQ(std::memcmp(bmp.data() + 54, expected, 24), 0);
}

TEST(WriteBmp, IsReadUprightByAnIndependentReader) {
    TestWindow window(0, 0, 160, 90);
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(CapturePainted(window.XId(), pixels, w, h));
    // The folder name holds a space and a two-byte UTF-8 character, so the path must reach the
    // file system unchanged.
    TempDir dir("caf\xc3\xa9 shots");
    const std::string path = dir.File("01_first_title.bmp");
    ASSERT_TRUE(WriteBmp(FindGameWindow(), path));

    // The decoder gives RGB rows from the top down without padding, the opposite of the capture
    // layout. A file stored upside down would show the wrong quadrants.
    const std::vector<uint8_t> rgb = DecodeRgb(path);
    ASSERT_EQ(rgb.size(), 160u * 90 * 3) << "ffmpeg could not read the BMP";
    // Pixel (150, 85) starts at (85 * 160 + 150) * 3 = 41250 of 43200 bytes. The ASSERT on the
    // size keeps this index in range.
    auto pixel = [&](int x, int y) {
        return Rgb{rgb[(y * 160 + x) * 3], rgb[(y * 160 + x) * 3 + 1], rgb[(y * 160 + x) * 3 + 2]};
    };
    auto same = [](Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    EXPECT_TRUE(same(pixel(5, 5), kTopLeft));
    EXPECT_TRUE(same(pixel(150, 5), kTopRight));
    EXPECT_TRUE(same(pixel(5, 85), kBottomLeft));
    EXPECT_TRUE(same(pixel(150, 85), kBottomRight));
}

TEST(WriteBmp, FailsWhenTheFileCannotBeCreated) {
    TestWindow window(0, 0, 32, 32);
    TempDir dir;
    // The parent folder does not exist, and WriteBmp is expected to fail and not to create it.
    EXPECT_FALSE(WriteBmp(window.XId(), dir.File("missing folder/shot.bmp")));
}

TEST(WriteBmp, LeavesAFifoAtTheNameWithoutWaitingForAReader) {
    TempDir dir;
    TestWindow window(0, 0, 8, 8);
    ASSERT_TRUE(WaitUntilPainted(window));
    // Opening a FIFO for writing normally blocks until a reader comes, so a plain open would hang
    // the test. The FIFO counts as a taken name, and the shot goes to shot-2.bmp.
    ASSERT_EQ(mkfifo(dir.File("shot.bmp").c_str(), 0600), 0);
    std::string written;
    EXPECT_TRUE(WriteBmp(window.XId(), dir.File("shot.bmp"), &written));
    EXPECT_EQ(written, dir.File("shot-2.bmp"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.File("shot.bmp")));
}

// A disk that fills during the write: the process's file size limit stands
// in for it, so the write fails with EFBIG as on a full disk.
TEST(WriteBmp, AFailedWriteLeavesTheEarlierShotWhole) {
    TempDir dir;
    TestWindow window(0, 0, 64, 64);
    ASSERT_TRUE(WaitUntilPainted(window));
    const std::string path = dir.File("quit.bmp");
    const std::string earlier = "an earlier shot, kept when a new one fails";
    WriteExecutable(path, earlier);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG to its caller.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the old value can be put back without privileges. The
    // shot needs 54 + 192 * 64 = 12342 bytes and breaks off at 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    const bool written = WriteBmp(window.XId(), path, nullptr, &reason);
    // Limit and handler are restored before any expectation runs, since the limit holds for every
    // file the process writes, test reports included.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written) << "a 64x64 shot takes more than 4096 bytes";
    EXPECT_NE(reason.find("cannot write the file: "), std::string::npos) << reason;
    EXPECT_EQ(ReadFile(path), earlier);
    // The one entry is the earlier shot: neither a partial file nor a numbered one may remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), {}), 1)
        << "nothing is left beside the shot";
}

// A shot never replaces what stands at its name, a file or a link (an
// earlier run's shot, a user's document behind a link): it takes the first
// free numbered name, made exclusively, and names it.
TEST(WriteBmp, NeverReplacesAFileAndTakesTheFirstFreeNumberedName) {
    TempDir dir;
    TestWindow window(0, 0, 16, 16);
    ASSERT_TRUE(WaitUntilPainted(window));
    const std::string document = dir.File("letter.txt");
    WriteExecutable(document, "a user's own document");
    const std::string path = dir.File("quit.bmp");
    // The target is relative and resolves in the link's own folder, so writing through quit.bmp
    // would overwrite letter.txt.
    ASSERT_EQ(symlink("letter.txt", path.c_str()), 0);
    WriteExecutable(dir.File("quit-2.bmp"), "the first run's second shot");

    std::string written;
    ASSERT_TRUE(WriteBmp(window.XId(), path, &written));
    // quit.bmp is taken by the link and quit-2.bmp by a file, so 3 is the first free number.
    EXPECT_EQ(written, dir.File("quit-3.bmp"));
    EXPECT_EQ(ReadFile(written).substr(0, 2), "BM");
    EXPECT_EQ(ReadFile(document), "a user's own document");
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and report the document.
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link stays";
    EXPECT_EQ(ReadFile(dir.File("quit-2.bmp")), "the first run's second shot");

    // A name of no extension, and a free name, which is taken as it is.
    ASSERT_TRUE(WriteBmp(window.XId(), dir.File("quit-3"), &written));
    EXPECT_EQ(written, dir.File("quit-3"));
    ASSERT_TRUE(WriteBmp(window.XId(), dir.File("quit-3"), &written));
    // Without an extension the number goes at the end of the whole name. The 3 already there is
    // part of the name and is not counted up.
    EXPECT_EQ(written, dir.File("quit-3-2"));
    // The six are letter.txt, quit.bmp, quit-2.bmp, quit-3.bmp, quit-3 and quit-3-2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), {}), 6)
        << "nothing is left beside the shots";
}

TEST(SetGameWindowTitle, NamesTheGameWindowInUtf8) {
    TestWindow game(0, 0, 200, 150);
    TestWindow small(300, 0, 50, 50);
    // The last character takes two bytes in UTF-8, so a conversion to another encoding on the way
    // would break the byte comparisons below.
    const std::string title = "Tolvane2 - Dorrmoor \xc3\xa9";
    ASSERT_TRUE(SetGameWindowTitle(title));
    EXPECT_EQ(ReadUtf8Property(game.XId(), "_NET_WM_NAME"), title);
    EXPECT_EQ(ReadUtf8Property(game.XId(), "WM_NAME"), title);
    // The smaller window of the same process must keep its own title.
    EXPECT_NE(ReadUtf8Property(small.XId(), "_NET_WM_NAME"), title);
    // An independent reader sees it too.
    EXPECT_NE(CommandOutput("xprop -id " + std::to_string(game.XId()) + " WM_NAME").find("Tolvane2 - Dorrmoor"),
              std::string::npos);
}

TEST(SwitchHotkeyDown, NeedsCtrlAndF12WithTheFocusOnThisProcess) {
    TestWindow game(0, 0, 200, 150);
    ForeignWindow other(400, 0, 200, 150);
    Focus(game.XId());
    EXPECT_TRUE(Platform::ForegroundWindowIsOwn());
    EXPECT_FALSE(SwitchHotkeyDown()) << "no key held";

    PressKey(XK_Control_L, true);
    EXPECT_FALSE(SwitchHotkeyDown()) << "Ctrl alone";
    PressKey(XK_F12, true);
    EXPECT_TRUE(SwitchHotkeyDown()) << "Ctrl+F12 with our window focused";

    // Both keys stay down while the focus moves, so the changed answer can come from the focus
    // alone.
    Focus(other.XId());
    EXPECT_FALSE(Platform::ForegroundWindowIsOwn());
    EXPECT_FALSE(SwitchHotkeyDown()) << "another process's window has the focus";

    Focus(game.XId());
    PressKey(XK_Control_L, false);
    EXPECT_FALSE(SwitchHotkeyDown()) << "F12 alone";
    PressKey(XK_Control_R, true);
    EXPECT_TRUE(SwitchHotkeyDown()) << "the right Ctrl counts as well";
    // Besides the check that follows, these releases leave no key held for later tests.
    PressKey(XK_F12, false);
    PressKey(XK_Control_R, false);
    EXPECT_FALSE(SwitchHotkeyDown()) << "released";

    // PointerRoot is a special focus value and no window, so it must count as not ours.
    XSetInputFocus(TestDisplay(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(TestDisplay(), False);
    EXPECT_FALSE(Platform::ForegroundWindowIsOwn());
}

// Opens a window, ends the X server, and exits with 0 when every call then
// fails quietly.
[[noreturn]] void LoseTheServer() {
    TestWindow window(0, 0, 64, 48);
    // Proves that the search works before the server goes; otherwise a null result afterwards
    // would say nothing.
    if (FindGameWindow() != window.XId())
        std::_Exit(2);
    StopPrivateXServer();
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    // The chain stops at the first call that claims success, so the exit code 0 means that all
    // four ran and failed.
    const bool anything = FindGameWindow() != 0 || CaptureWindow(window.XId(), pixels, w, h) ||
                          SetGameWindowTitle("t") || SwitchHotkeyDown();
    // _Exit skips destructors and exit handlers, which could otherwise still talk to the server
    // that is gone.
    std::_Exit(anything ? 3 : 0);
}

TEST(HostDisplay, ALostServerEndsNeitherCallsNorTheProcess) {
    // The default style merely forks, and the child would share the parent's X connection and
    // server.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a fresh copy of this test program, with its own X server.
    EXPECT_EXIT(LoseTheServer(), ::testing::ExitedWithCode(0), "");
}
