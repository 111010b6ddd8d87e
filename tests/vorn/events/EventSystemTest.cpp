/*
 * Exercises Vorn::EventSystem by itself, with no context: numbering, run order, removal, caller
 * records and changes made while a call is running. The listeners append a name to gCalls, which
 * SetUp empties before each test, and the tests compare that list after CallEvent. A listener
 * receives only the event pointer, so those that change the system reach it through the globals
 * gReentrant, gReentrantId and gVictimId, which a test has to set before it raises the event.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/events/EventSystem.h"

namespace {

std::vector<std::string> gCalls;

struct NamedEvent : IEvent {
    int value;
};

void L1(IEvent*) {
    gCalls.push_back("L1");
}
void L2(IEvent*) {
    gCalls.push_back("L2");
}
void L3(IEvent*) {
    gCalls.push_back("L3");
}
void L4(IEvent*) {
    gCalls.push_back("L4");
}

// Each test gets a new fixture object and with it a new EventSystem, so ids start from 0 again.
class EventSystemTest : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    Vorn::EventSystem mEvents;
};

TEST_F(EventSystemTest, EventIdsCountFromZeroAndNullNameIsUnknown) {
    EXPECT_EQ(mEvents.RegisterEvent("Start"), 0);
    EXPECT_EQ(mEvents.RegisterEvent(nullptr), 1);
    const auto& regs = mEvents.GetRegistrations();
    EXPECT_STREQ(regs.at(0).name, "Start");
    EXPECT_STREQ(regs.at(1).name, "Unknown");
}

// The returned ids follow registration (0 to 3), not run order. L2 runs first as the Low one, then
// the Normal pair with the newer L3 before L1, then L4 as High.
TEST_F(EventSystemTest, ListenersRunLowToHighNewestFirstWithinPriority) {
    const int32_t id = mEvents.RegisterEvent("Tick");
    EXPECT_EQ(mEvents.RegisterListener(id, L1, EventPriority::Normal, __FILE__, __LINE__), 0);
    EXPECT_EQ(mEvents.RegisterListener(id, L2, EventPriority::Low, __FILE__, __LINE__), 1);
    EXPECT_EQ(mEvents.RegisterListener(id, L3, EventPriority::Normal, __FILE__, __LINE__), 2);
    EXPECT_EQ(mEvents.RegisterListener(id, L4, EventPriority::High, __FILE__, __LINE__), 3);

    mEvents.CallEvent(id, nullptr, __FILE__, __LINE__, __func__);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"L2", "L3", "L1", "L4"}));
}

TEST_F(EventSystemTest, EventObjectReachesListeners) {
    // Static, so that the lambda can write to it without a capture and still convert to a function
    // pointer.
    static int seen = 0;
    const int32_t id = mEvents.RegisterEvent("Value");
    mEvents.RegisterListener(
        id, [](IEvent* e) { seen = static_cast<NamedEvent*>(e)->value; }, EventPriority::Normal, __FILE__, __LINE__);
    // The inner braces initialise the IEvent base and 42 goes to value. The listener's static_cast
    // is unchecked, so whoever raises an event must pass the type its listeners expect.
    NamedEvent event{{}, 42};
    mEvents.CallEvent(id, &event, __FILE__, __LINE__, __func__);
    EXPECT_EQ(seen, 42);
}

TEST_F(EventSystemTest, ListenerOnUnregisteredIdThrowsAndChangesNothing) {
    mEvents.RegisterEvent("A");
    try {
        mEvents.RegisterListener(-1, L1, EventPriority::Normal, __FILE__, __LINE__);
        FAIL() << "RegisterListener(-1) must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Trying to register listener for unregistered event");
    }
    EXPECT_EQ(mEvents.GetRegistrations().size(), 1u);
    // Looking up -1 must not create an entry on the way to the exception, as operator[] on a map
    // would.
    EXPECT_EQ(mEvents.GetRegistrations().count(-1), 0u);
}

// Registering a listener on an unused id creates an entry whose name is null, not "Unknown", so
// code that prints names has to allow for null. Three entries exist by the time "C" is registered,
// yet it gets id 2: event ids come from a count of registered events, not from the number of
// entries.
TEST_F(EventSystemTest, ListenerOnNeverRegisteredIdWorksNameless) {
    mEvents.RegisterEvent("A");
    mEvents.RegisterEvent("B");
    EXPECT_EQ(mEvents.RegisterListener(7, L1, EventPriority::Low, __FILE__, __LINE__), 0);
    EXPECT_EQ(mEvents.GetRegistrations().at(7).name, nullptr);
    mEvents.CallEvent(7, nullptr, __FILE__, __LINE__, __func__);
    EXPECT_EQ(gCalls, std::vector<std::string>{"L1"});
    // Registering the id later keeps counting event ids from where they were.
    EXPECT_EQ(mEvents.RegisterEvent("C"), 2);
}

TEST_F(EventSystemTest, UnregisterKeepsOthersInOrderAndIgnoresRepeats) {
    const int32_t id = mEvents.RegisterEvent("E");
    mEvents.RegisterListener(id, L1, EventPriority::Normal, __FILE__, __LINE__);
    const int64_t second = mEvents.RegisterListener(id, L2, EventPriority::Normal, __FILE__, __LINE__);
    mEvents.RegisterListener(id, L3, EventPriority::Normal, __FILE__, __LINE__);

    // The first call removes L2. The rest (a repeat, listener -1, event -1 and the unused id 99)
    // must do nothing, which leaves L3 before L1.
    mEvents.UnregisterListener(id, second);
    mEvents.UnregisterListener(id, second);
    mEvents.UnregisterListener(id, -1);
    mEvents.UnregisterListener(-1, 0);
    mEvents.UnregisterListener(id, 99);
    mEvents.CallEvent(id, nullptr, __FILE__, __LINE__, __func__);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"L3", "L1"}));
}

TEST_F(EventSystemTest, CallingWithoutListenersOrOnMinusOneCallsNothing) {
    const int32_t id = mEvents.RegisterEvent("Empty");
    mEvents.CallEvent(id, nullptr, __FILE__, __LINE__, __func__);
    // Raising event -1 is silently ignored, unlike registering a listener on it, which throws.
    mEvents.CallEvent(-1, nullptr, __FILE__, __LINE__, __func__);
    EXPECT_TRUE(gCalls.empty());
}

// Calls are grouped by the function name passed in: two from "Raise" share one record with a count
// of 2, and "Other" gets its own.
TEST_F(EventSystemTest, CallsAreCountedPerCallingFunction) {
    const int32_t id = mEvents.RegisterEvent("Counted");
    mEvents.CallEvent(id, nullptr, "a.cpp", 10, "Raise");
    mEvents.CallEvent(id, nullptr, "a.cpp", 10, "Raise");
    mEvents.CallEvent(id, nullptr, "b.cpp", 20, "Other");
    const auto& callers = mEvents.GetRegistrations().at(id).callers;
    ASSERT_EQ(callers.size(), 2u);
    for (const auto& [key, meta] : callers) {
        // The keys are C strings; == would compare addresses instead of text.
        if (std::strcmp(key, "Raise") == 0) {
            EXPECT_STREQ(meta.file, "a.cpp");
            EXPECT_EQ(meta.line, 10);
            EXPECT_EQ(meta.calls, 2u);
        } else {
            EXPECT_STREQ(key, "Other");
            EXPECT_EQ(meta.calls, 1u);
        }
    }
}

// A listener that changes its own event's listeners while the event runs must not
// make the call read freed memory (ASan watches this test).
Vorn::EventSystem* gReentrant = nullptr;
int32_t gReentrantId = 0;

// 64 additions are enough to make a growing array move its elements while the call is still going
// through them, and the new event changes the set of registrations as well.
void AddsMany(IEvent*) {
    gCalls.push_back("adds");
    for (int i = 0; i < 64; i++) {
        gReentrant->RegisterListener(gReentrantId, L1, EventPriority::Low, __FILE__, __LINE__);
    }
    gReentrant->RegisterEvent("registered during a call");
}

void RemovesFirst(IEvent*) {
    gCalls.push_back("removes");
    // Id 0 is the first listener registered on the event, which is AddsMany in the test below.
    gReentrant->UnregisterListener(gReentrantId, 0);
}

// AddsMany (Normal) runs before RemovesFirst (High). The L1 listeners it adds are Low, but they
// wait for the next call. That call runs 64 of them plus RemovesFirst, whose second removal of id
// 0 has no effect.
TEST_F(EventSystemTest, ListenerMayChangeListenersDuringCall) {
    gReentrant = &mEvents;
    gReentrantId = mEvents.RegisterEvent("Reentrant");
    mEvents.RegisterListener(gReentrantId, AddsMany, EventPriority::Normal, __FILE__, __LINE__);
    mEvents.RegisterListener(gReentrantId, RemovesFirst, EventPriority::High, __FILE__, __LINE__);

    mEvents.CallEvent(gReentrantId, nullptr, __FILE__, __LINE__, __func__);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"adds", "removes"})) << "the call runs over the list it started with";

    gCalls.clear();
    mEvents.CallEvent(gReentrantId, nullptr, __FILE__, __LINE__, __func__);
    EXPECT_EQ(gCalls.size(), 64u + 1u) << "64 added L1 listeners, AddsMany removed, RemovesFirst kept";
    // mEvents is destroyed with the fixture, so the global must not keep pointing to it.
    gReentrant = nullptr;
}

// The usual shape: an object unregisters another's listener as it tears it down.
// Once UnregisterListener has returned, the removed listener is not called, not
// even by the call that is under way.
int64_t gVictimId = -1;

void RemovesVictim(IEvent*) {
    gCalls.push_back("removes victim");
    gReentrant->UnregisterListener(gReentrantId, gVictimId);
}

void Victim(IEvent*) {
    gCalls.push_back("victim");
}

// Removal acts at once, while an addition waits for the next call. RemovesVictim is Low and runs
// before Victim's turn at High; L2 between them must still run, so the removal may not skip a
// neighbour.
TEST_F(EventSystemTest, ListenerUnregisteredDuringCallIsNotCalled) {
    gReentrant = &mEvents;
    gReentrantId = mEvents.RegisterEvent("Teardown");
    gVictimId = mEvents.RegisterListener(gReentrantId, Victim, EventPriority::High, __FILE__, __LINE__);
    mEvents.RegisterListener(gReentrantId, RemovesVictim, EventPriority::Low, __FILE__, __LINE__);
    mEvents.RegisterListener(gReentrantId, L2, EventPriority::Normal, __FILE__, __LINE__);

    mEvents.CallEvent(gReentrantId, nullptr, __FILE__, __LINE__, __func__);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"removes victim", "L2"}));
    gReentrant = nullptr;
}

} // namespace
