/*
 * Checks the exported event functions in two ways: called directly while no event system is
 * available, and through libquenzel.so loaded with dlopen. The LoadedRuntime fixture finds the
 * exports by plain name and the context functions by mangled C++ name, and a test that needs
 * events then has it create a context through the library. Listeners note their runs in gOrder,
 * which has to be cleared before each call whose order is checked.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "support/LogCapture.h"
#include "support/ScratchFolder.h"
#include "vorn/Context.h"
#include "vorn/events/EventSystem.h"

namespace {

TEST(EventSystemExports, WithoutAnEventSystemTheyRefuseAndLog) {
    LogCapture log;
    ScratchFolder folder;
    // The refusals below mean something only if no earlier test has left a context behind.
    ASSERT_EQ(Vorn::Context::GetRawInstance(), nullptr);
    EXPECT_EQ(EventSystemRegisterEvent("Start"), -1);
    EXPECT_EQ(EventSystemRegisterListener(0, nullptr, EventPriority::Normal, __FILE__, __LINE__), -1);
    EventSystemUnregisterListener(0, 0);
    EventSystemCallEvent(0, nullptr, __FILE__, __LINE__, __func__);
    EXPECT_TRUE(log.Contains("[error] EventSystemRegisterEvent: no active context with an event system")) << log.Text();

    // A context that has not brought its event system up yet.
    Vorn::Context::CreateUninitializedInstance("events-export-test", "ev", "ev.json");
    // The context now exists but its event system is still empty, so the exports must check both
    // before using either.
    ASSERT_FALSE(Vorn::Context::GetRawInstance()->GetEventSystem());
    EXPECT_EQ(EventSystemRegisterEvent("Start"), -1);
    EventSystemCallEvent(0, nullptr, __FILE__, __LINE__, __func__);
    Vorn::Context::DestroyInstance();
}

// The exports as an engine calls them: the runtime loaded with dlopen, each
// function found by its plain name, acting on the active context's event system.
std::vector<int> gOrder;

class LoadedRuntime : public ::testing::Test {
protected:
    using CreateFn = Vorn::Context* (*)(const std::string&, const std::string&, const std::string&);
    using InitFn = bool (*)(Vorn::Context*);
    using DestroyFn = void (*)();

    void SetUp() override {
        // RTLD_NOW resolves undefined functions while loading, so a missing one fails here with
        // dlerror's text and not in the middle of a test. RTLD_LOCAL keeps the library's symbols
        // from being offered to libraries loaded later.
        mHandle = dlopen(QNZ_TEST_BIN_DIR "/libquenzel.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mHandle, nullptr) << dlerror();
        mRegisterEvent = Get<decltype(&EventSystemRegisterEvent)>("EventSystemRegisterEvent");
        mRegisterListener = Get<decltype(&EventSystemRegisterListener)>("EventSystemRegisterListener");
        mUnregisterListener = Get<decltype(&EventSystemUnregisterListener)>("EventSystemUnregisterListener");
        mCallEvent = Get<decltype(&EventSystemCallEvent)>("EventSystemCallEvent");
        ASSERT_TRUE(mRegisterEvent && mRegisterListener && mUnregisterListener && mCallEvent)
            << "the four exports have plain names";
    }
    void TearDown() override {
        if (mContext != nullptr) {
            // Has to run before dlclose, because the code that destroys the context lives in the
            // library.
            Get<DestroyFn>("_ZN4Vorn7Context15DestroyInstanceEv")();
        }
        if (mHandle != nullptr) {
            dlclose(mHandle);
        }
    }

    // dlsym knows names, not types: T must match the real signature, and a name that is not
    // exported gives null.
    template <typename T> T Get(const char* name) { return reinterpret_cast<T>(dlsym(mHandle, name)); }

    // A context of the loaded runtime with its event system up.
    bool MakeContextWithEvents() {
        // The mangled name spells out the parameter types, so a change to the parameter list makes
        // this lookup return null even if the function keeps its name.
        auto create = Get<CreateFn>("_ZN4Vorn7Context27CreateUninitializedInstanceERKNSt7__cxx1112basic_stringIcSt11"
                                    "char_traitsIcESaIcEEES8_S8_");
        auto initEvents = Get<InitFn>("_ZN4Vorn7Context15InitEventSystemEv");
        EXPECT_NE(create, nullptr);
        EXPECT_NE(initEvents, nullptr) << "InitEventSystem is exported";
        // The ASSERT macros return without a value and cannot be used in a function returning
        // bool, hence EXPECT followed by this check.
        if (create == nullptr || initEvents == nullptr) {
            return false;
        }
        // Stored before the event system is started, so TearDown destroys the context even when
        // that start fails.
        mContext = create("events-dlopen-test", "ev", "ev.json");
        return mContext != nullptr && initEvents(mContext);
    }

    ScratchFolder mFolder;
    void* mHandle = nullptr;
    Vorn::Context* mContext = nullptr;
    decltype(&EventSystemRegisterEvent) mRegisterEvent = nullptr;
    decltype(&EventSystemRegisterListener) mRegisterListener = nullptr;
    decltype(&EventSystemUnregisterListener) mUnregisterListener = nullptr;
    decltype(&EventSystemCallEvent) mCallEvent = nullptr;
};

TEST_F(LoadedRuntime, ExportsWithoutContextReturnMinusOne) {
    EXPECT_EQ(mRegisterEvent("Start"), -1);
    EXPECT_EQ(mRegisterListener(0, nullptr, EventPriority::Low, __FILE__, __LINE__), -1);
}

TEST_F(LoadedRuntime, ExportsActOnTheActiveContextsEventSystem) {
    ASSERT_TRUE(MakeContextWithEvents());
    gOrder.clear();
    EXPECT_EQ(mRegisterEvent("First"), 0);
    const int32_t id = mRegisterEvent(nullptr);
    EXPECT_EQ(id, 1);

    // Lambdas without captures convert to plain function pointers. That is why they record into a
    // global rather than a local vector.
    const EventCallback l1 = [](IEvent*) { gOrder.push_back(1); };
    const EventCallback l2 = [](IEvent*) { gOrder.push_back(2); };
    const EventCallback l3 = [](IEvent*) { gOrder.push_back(3); };
    EXPECT_EQ(mRegisterListener(id, l1, EventPriority::High, __FILE__, __LINE__), 0);
    EXPECT_EQ(mRegisterListener(id, l2, EventPriority::Low, __FILE__, __LINE__), 1);
    EXPECT_EQ(mRegisterListener(id, l3, EventPriority::Low, __FILE__, __LINE__), 2);
    mCallEvent(id, nullptr, __FILE__, __LINE__, __func__);
    // Both Low listeners run before the High one, and the newer of the two goes first: 3, 2, then
    // 1.
    EXPECT_EQ(gOrder, (std::vector<int>{3, 2, 1}));

    mUnregisterListener(id, 2);
    gOrder.clear();
    mCallEvent(id, nullptr, __FILE__, __LINE__, __func__);
    EXPECT_EQ(gOrder, (std::vector<int>{2, 1}));

    // With an event system present, id -1 throws instead of returning -1, and the exception must
    // cross the library boundary with its type intact to be caught here.
    try {
        mRegisterListener(-1, l1, EventPriority::Normal, __FILE__, __LINE__);
        FAIL() << "the export passes the exception on";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Trying to register listener for unregistered event");
    }
}

} // namespace
