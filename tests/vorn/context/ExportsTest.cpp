/*
 * Opens the runtime's shared library with dlopen, looks up its functions with dlsym and drives one
 * context through its life by way of the resulting pointers. The context functions are found by
 * their mangled C++ names, the console-variable calls by plain names. Lookups come first and are
 * asserted, so that no null pointer is called. Then the order matters: a read with no context,
 * creation, the configuration step, the variables step, reads and writes, the save, and last the
 * destruction.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "support/ScratchFolder.h"

// The engines reach the runtime's plain exports by their undecorated names.
// This loads the shared library the way a plug-in's loader does and calls
// them by name; it has its own copy of the runtime, apart from the one this
// program links.
namespace {

// Crosses the library boundary by value, so its size and field order must match what the library
// passes; the compiler cannot check this, as the functions are found by name alone.
struct ExportedColor {
    unsigned char r, g, b, a;
};

// A missing name fails the test but still returns null, so the caller has to assert before
// calling. The cast is unchecked: T must be the function's real signature.
template <typename T> T Symbol(void* library, const char* name) {
    void* address = dlsym(library, name);
    EXPECT_NE(address, nullptr) << name << ": " << dlerror();
    return reinterpret_cast<T>(address);
}

} // namespace

TEST(RuntimeExports, PlainNamesWorkThroughDlopen) {
    ScratchFolder folder;
    // RTLD_NOW binds undefined functions while loading, so an unresolved one fails here and not at
    // its first call.
    void* library = dlopen(QNZ_TEST_BIN_DIR "/libquenzel.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();

    using CreateFn = void* (*)(const std::string&, const std::string&, const std::string&);
    using StepFn = bool (*)(void*);
    // The mangled name spells out the parameter types, including the __cxx11 string, so a changed
    // signature breaks the lookup.
    const auto create = Symbol<CreateFn>(
        library,
        "_ZN4Vorn7Context27CreateUninitializedInstanceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_S8_");
    // A member function called through a plain pointer takes the object as its first argument,
    // which is why StepFn has one void* parameter.
    const auto initConfig = Symbol<StepFn>(library, "_ZN4Vorn7Context17InitConfigurationEv");
    const auto initCVars = Symbol<StepFn>(library, "_ZN4Vorn7Context20InitConsoleVariablesEv");
    const auto destroy = Symbol<void (*)()>(library, "_ZN4Vorn7Context15DestroyInstanceEv");
    ASSERT_TRUE(create && initConfig && initCVars && destroy);

    const auto getInteger = Symbol<int (*)(const char*, int)>(library, "CVarGetInteger");
    const auto setInteger = Symbol<void (*)(const char*, int)>(library, "CVarSetInteger");
    const auto setString = Symbol<void (*)(const char*, const char*)>(library, "CVarSetString");
    const auto getString = Symbol<const char* (*)(const char*, const char*)>(library, "CVarGetString");
    const auto setFloat = Symbol<void (*)(const char*, float)>(library, "CVarSetFloat");
    const auto getColor = Symbol<ExportedColor (*)(const char*, ExportedColor)>(library, "CVarGetColor");
    const auto setColor = Symbol<void (*)(const char*, ExportedColor)>(library, "CVarSetColor");
    const auto save = Symbol<void (*)()>(library, "CVarSave");
    const auto globMatch = Symbol<bool (*)(const char*, const char*)>(library, "glob_match");
    ASSERT_TRUE(getInteger && setInteger && setString && getString && setFloat && getColor && setColor && save &&
                globMatch);
    // These names are looked up but not called, so a changed signature would go unnoticed here.
    for (const char* name : {"CVarGetFloat", "CVarGetColor24", "CVarSetColor24", "CVarRegisterInteger",
                             "CVarRegisterFloat", "CVarRegisterString", "CVarRegisterColor", "CVarRegisterColor24",
                             "CVarClear", "CVarClearBlock", "CVarCopy", "CVarLoad", "qnzlog", "qnzprintf"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }

    EXPECT_EQ(getInteger("gX", 3), 3) << "no context yet";
    void* context = create("exported", "e", "exported.json");
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(initConfig(context));
    ASSERT_TRUE(initCVars(context));
    setString("gX", "abc");
    EXPECT_STREQ(getString("gX", ""), "abc");
    setFloat("gX", 1.5f);
    // The variable now holds 1.5 as a float; an integer read gives the caller's default 7, not a
    // converted 1. Setting an integer next changes the type, so 42 is read back.
    EXPECT_EQ(getInteger("gX", 7), 7);
    setInteger("gX", 42);
    EXPECT_EQ(getInteger("gX", 7), 42);
    setColor("gC", {1, 2, 3, 4});
    const ExportedColor color = getColor("gC", {});
    // Each channel has its own decimal place: 1 + 20 + 300 + 4000 = 4321, so swapped channels
    // would change the sum.
    EXPECT_EQ(color.r + color.g * 10 + color.b * 100 + color.a * 1000, 4321);
    save();
    EXPECT_NE(ReadFileBytes("exported.json").find("\"gX\": 42"), std::string::npos);
    EXPECT_TRUE(globMatch("*.bin", "dir/a.bin"));
    destroy();
    // The library stays loaded: a plug-in's runtime is never unloaded either.
}
