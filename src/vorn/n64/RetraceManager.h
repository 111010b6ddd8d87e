#pragma once

namespace Vorn {

// Ends the retrace ticks that osCreateViManager started and forgets the
// queue osViSetEvent named: once this returns, no tick posts into a game's
// queue, which may then go away. A later osCreateViManager starts anew.
void StopRetraceManager();

} // namespace Vorn
