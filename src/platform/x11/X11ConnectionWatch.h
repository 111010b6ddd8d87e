#pragma once

// A broken connection to the X server (the server ended, the client was
// killed) as a request to end the program: Xlib's own handlers would end the
// process at once (exit(1)), so nothing of the shutdown would run. Watched
// connections only mark themselves lost; whoever runs the program's loop
// reads the mark at its next safe point and ends the run, making no X call
// on the way. After the mark, Xlib's calls on that connection return at once
// without reaching the server.
//
// Every connection the process opens is watched from its start, those its
// toolkit keeps to itself included: this file's XOpenDisplay stands before
// Xlib's, gives each one the exit handler that marks the loss, and notes its
// socket (XCloseDisplay forgets it). Its XGetGeometry stands before Xlib's
// too: a request that fails on a broken connection answers an empty window,
// never what the caller's memory held, which some callers (Mesa's software
// rasteriser) would read as the window's size.
//
// Each deliverable that links this file keeps its own mark; Xlib's
// process-wide I/O error handler is shared, so both see every connection
// that breaks.

// Xlib's own declaration of its display type, without Xlib's macros.
typedef struct _XDisplay Display;

namespace Platform {

// Makes Xlib's process-wide I/O error handler mark the loss and return (it
// calls a handler set before it, unless that is Xlib's own, which would end
// the process). Call before any connection can break: first thing in main.
void WatchDisplayConnections();

// WatchDisplayConnections, and the connection's own exit handler
// (XSetIOErrorExitHandler) marks the loss and returns instead of ending the
// process. Main thread.
void WatchDisplayConnection(Display* display);

// Whether a connection of this process broke since the program started.
// Looks at the socket of every connection open (without taking from it), so
// that one the server closed counts before its next use.
bool DisplayConnectionLost();

// Whether a request on a watched connection failed because a window or
// drawable this process made no longer exists (another client destroyed it,
// or killed the client that held it): Xlib's own handler for protocol
// errors would end the process. WatchDisplayConnections sets a process-wide
// handler that marks this and returns; other errors go to the handler set
// before it, or to Xlib's own.
bool DisplayWindowGone();

} // namespace Platform
