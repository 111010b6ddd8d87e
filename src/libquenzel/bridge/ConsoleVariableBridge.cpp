/*
 * Lets C code read, set, register, copy, clear, load and save the console variables of the active
 * store. Reads use a raw pointer for speed and return the caller's default when there is no store.
 * Calls that change something hold a shared reference while they run and do nothing without a
 * store. No state is kept here, so each call acts on the store that is active at that moment.
 */
#include "vorn/bridge/ConsoleVariableBridge.h"

#include "vorn/ActiveContext.h"
#include "platform/crash/ExceptionFilter.h"

namespace {

// The returned reference keeps the store alive until the calling function ends, even if the active
// store is replaced meanwhile.
std::shared_ptr<Vorn::ConsoleVariable> Store() {
    return Vorn::ActiveConsoleVariables();
}

// Reads are the engines' hottest calls and finish before returning, so they
// take no reference on the store.
Vorn::ConsoleVariable* ReadStore() {
    return Vorn::ActiveConsoleVariablesRaw();
}

} // namespace

// Stands outside the extern "C" block because it returns a C++ shared pointer. Null when there is
// no store, so callers have to check before using the result.
std::shared_ptr<Vorn::CVar> CVarGet(const char* name) {
    const auto store = Store();
    return store ? store->Get(name) : nullptr;
}

extern "C" {

// The default has two uses, here and in the other getters: it goes to the store with the lookup,
// and it is the answer when no store is active.
int32_t CVarGetInteger(const char* name, int32_t defaultValue) {
    Platform::PrepareThreadForCrashes();
    Vorn::ConsoleVariable* const store = ReadStore();
    return store ? store->GetInteger(name, defaultValue) : defaultValue;
}

float CVarGetFloat(const char* name, float defaultValue) {
    Platform::PrepareThreadForCrashes();
    Vorn::ConsoleVariable* const store = ReadStore();
    return store ? store->GetFloat(name, defaultValue) : defaultValue;
}

// The result is borrowed and not for the caller to free. Without a store it is defaultValue
// itself, so that string must live as long as the result is used.
const char* CVarGetString(const char* name, const char* defaultValue) {
    Platform::PrepareThreadForCrashes();
    Vorn::ConsoleVariable* const store = ReadStore();
    return store ? store->GetString(name, defaultValue) : defaultValue;
}

Color_RGBA8 CVarGetColor(const char* name, Color_RGBA8 defaultValue) {
    Platform::PrepareThreadForCrashes();
    Vorn::ConsoleVariable* const store = ReadStore();
    return store ? store->GetColor(name, defaultValue) : defaultValue;
}

Color_RGB8 CVarGetColor24(const char* name, Color_RGB8 defaultValue) {
    Platform::PrepareThreadForCrashes();
    Vorn::ConsoleVariable* const store = ReadStore();
    return store ? store->GetColor24(name, defaultValue) : defaultValue;
}

// Without a store the value is dropped with no sign to the caller, and a later read still gives
// its own default. The other setters do the same.
void CVarSetInteger(const char* name, int32_t value) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->SetInteger(name, value);
    }
}

void CVarSetFloat(const char* name, float value) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->SetFloat(name, value);
    }
}

void CVarSetString(const char* name, const char* value) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->SetString(name, value);
    }
}

void CVarSetColor(const char* name, Color_RGBA8 value) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->SetColor(name, value);
    }
}

void CVarSetColor24(const char* name, Color_RGB8 value) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->SetColor24(name, value);
    }
}

// A registration made while no store is active is not remembered, so it has to be made again once
// there is one. This holds for each of the register functions.
void CVarRegisterInteger(const char* name, int32_t defaultValue) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->RegisterInteger(name, defaultValue);
    }
}

void CVarRegisterFloat(const char* name, float defaultValue) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->RegisterFloat(name, defaultValue);
    }
}

void CVarRegisterString(const char* name, const char* defaultValue) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->RegisterString(name, defaultValue);
    }
}

void CVarRegisterColor(const char* name, Color_RGBA8 defaultValue) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->RegisterColor(name, defaultValue);
    }
}

void CVarRegisterColor24(const char* name, Color_RGB8 defaultValue) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->RegisterColor24(name, defaultValue);
    }
}

void CVarClear(const char* name) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->ClearVariable(name);
    }
}

void CVarClearBlock(const char* name) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->ClearBlock(name);
    }
}

// The source comes first and the destination second, the reverse of memcpy.
void CVarCopy(const char* from, const char* to) {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->CopyVariable(from, to);
    }
}

void CVarLoad() {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->Load();
    }
}

// The setters and clearing calls above do not call Save themselves, so a caller that wants a save
// at a certain point asks for it here.
void CVarSave() {
    Platform::PrepareThreadForCrashes();
    if (const auto store = Store()) {
        store->Save();
    }
}

} // extern "C"
