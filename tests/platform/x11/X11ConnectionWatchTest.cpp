// A connection whose server ends, as the program's X calls meet it.
#include <gtest/gtest.h>

#include <string>

#include "platform/x11/X11ConnectionWatch.h"
#include "support/PrivateXvfb.h"

// Last: Xlib defines macros with common names.
#include <X11/Xlib.h>

// A geometry request that fails once the server has ended tells of an empty
// window, whatever the caller's variables held; the connection counts as
// lost, and the process lives on.
TEST(X11ConnectionWatch, AFailedGeometryRequestAnswersAnEmptyWindow) {
    Platform::WatchDisplayConnections();
    std::string name;
    const pid_t server = StartPrivateXvfb(name, "640x480x24");
    ASSERT_GT(server, 0) << "cannot start Xvfb";
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr);
    const Window screenRoot = DefaultRootWindow(display);
    Window root = 0;
    int x = -1, y = -1;
    unsigned int width = 0, height = 0, border = 7, depth = 0;
    ASSERT_NE(XGetGeometry(display, screenRoot, &root, &x, &y, &width, &height, &border, &depth), 0);
    EXPECT_EQ(root, screenRoot);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(depth, 24u);

    StopPrivateXvfb(server);
    root = 0xABCDEF;
    x = y = 77;
    width = height = border = depth = 0xDEADBEEF;
    EXPECT_EQ(XGetGeometry(display, screenRoot, &root, &x, &y, &width, &height, &border, &depth), 0);
    EXPECT_TRUE(Platform::DisplayConnectionLost());
    EXPECT_EQ(root, 0u);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(border, 0u);
    EXPECT_EQ(depth, 0u);
}
