#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/Context.h"
#include "vorn/bridge/ConsoleVariableBridge.h"
#include "vorn/config/ConsoleVariable.h"

namespace {

// A context with 2000 console variables, in a scratch folder.
class CVarStore {
public:
    CVarStore() {
        mFolder = std::filesystem::temp_directory_path() / "qnz_bench_cvars";
        std::filesystem::create_directories(mFolder);
        std::filesystem::current_path(mFolder);
        Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("bench", "b", "None");
        context->InitConfiguration();
        context->InitConsoleVariables();
        for (int i = 0; i < 1000; i++) {
            CVarSetInteger(("gSettings.Menu.Integer" + std::to_string(i)).c_str(), i);
            CVarSetFloat(("gSettings.Menu.Float" + std::to_string(i)).c_str(), i * 0.5f);
        }
    }
    ~CVarStore() { Vorn::Context::DestroyInstance(); }

private:
    std::filesystem::path mFolder;
};

void BM_CVarGetInteger_2000(benchmark::State& state) {
    CVarStore store;
    const char* name = "gSettings.Menu.Integer517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(CVarGetInteger(name, 0));
    }
}
BENCHMARK(BM_CVarGetInteger_2000);

void BM_CVarGetFloat_2000(benchmark::State& state) {
    CVarStore store;
    const char* name = "gSettings.Menu.Float517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(CVarGetFloat(name, 0.0f));
    }
}
BENCHMARK(BM_CVarGetFloat_2000);

void BM_CVarGetInteger_Missing(benchmark::State& state) {
    CVarStore store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CVarGetInteger("gSettings.Menu.NotThere", 3));
    }
}
BENCHMARK(BM_CVarGetInteger_Missing);

} // namespace

namespace {

void BM_ConsoleVariableGetInteger_2000(benchmark::State& state) {
    CVarStore store;
    auto cvars = Vorn::Context::GetRawInstance()->GetConsoleVariables();
    const char* name = "gSettings.Menu.Integer517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(cvars->GetInteger(name, 0));
    }
}
BENCHMARK(BM_ConsoleVariableGetInteger_2000);

} // namespace

// The read beside the form it replaced and a plain map, all over the same 2000
// names in one run.
namespace {

std::vector<std::string> VariableNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; i++) {
        names.push_back("gSettings.Menu.Integer" + std::to_string(i));
        names.push_back("gSettings.Menu.Float" + std::to_string(i));
    }
    return names;
}

// The earlier store: a noexcept hash (so no hash codes kept in the nodes) and
// a shared pointer to the store copied for every read.
struct OldHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
struct OldEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
using OldStore = std::unordered_map<std::string, std::shared_ptr<Vorn::CVar>, OldHash, OldEqual>;

__attribute__((noinline)) int32_t OldGetInteger(const std::shared_ptr<OldStore>& active, const char* name,
                                                int32_t defaultValue) {
    const auto store = active; // the per-read reference of the old export
    const auto it = store->find(name);
    const Vorn::CVar* variable = it != store->end() ? it->second.get() : nullptr;
    return (variable != nullptr && variable->mType == CVarValueType::Integer) ? variable->mInteger : defaultValue;
}

void BM_CVarGetInteger_2000_OldForm(benchmark::State& state) {
    auto store = std::make_shared<OldStore>();
    int i = 0;
    for (const auto& name : VariableNames()) {
        auto variable = std::make_shared<Vorn::CVar>();
        variable->mInteger = i++;
        store->emplace(name, variable);
    }
    std::shared_ptr<OldStore> active = store;
    benchmark::DoNotOptimize(active);
    const char* name = "gSettings.Menu.Integer517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(OldGetInteger(active, name, 0));
    }
}
BENCHMARK(BM_CVarGetInteger_2000_OldForm);

void BM_Reference_UnorderedMapFind_2000(benchmark::State& state) {
    std::unordered_map<std::string, int> map;
    int i = 0;
    for (const auto& name : VariableNames()) {
        map.emplace(name, i++);
    }
    const std::string name = "gSettings.Menu.Integer517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(name));
    }
}
BENCHMARK(BM_Reference_UnorderedMapFind_2000);

// The store's read before its lookup took a view: the map searched with the
// C name itself, which measures the name for the hash and again for each
// comparison in the bucket, from a lookup that was a call of its own. Beside
// it the map's read by view, which the store used before reads went through
// its open-addressed index (BM_ConsoleVariableGetInteger_2000 is that read),
// on the same map: the context's own store may hold other variables, and so
// other buckets.
using Store = std::unordered_map<std::string, std::shared_ptr<Vorn::CVar>, Vorn::ConsoleVariable::TransparentStringHash,
                                 Vorn::ConsoleVariable::TransparentStringEqual>;

__attribute__((noinline)) Vorn::CVar* PointerKeyFind(Store& store, const char* name) {
    const auto it = store.find(name);
    return it != store.end() ? it->second.get() : nullptr;
}

__attribute__((noinline)) int32_t PointerKeyGetInteger(Store& store, const char* name, int32_t defaultValue) {
    const Vorn::CVar* variable = PointerKeyFind(store, name);
    return (variable != nullptr && variable->mType == CVarValueType::Integer) ? variable->mInteger : defaultValue;
}

__attribute__((noinline)) int32_t ViewKeyGetInteger(Store& store, const char* name, int32_t defaultValue) {
    const auto it = store.find(std::string_view(name));
    const Vorn::CVar* variable = it != store.end() ? it->second.get() : nullptr;
    return (variable != nullptr && variable->mType == CVarValueType::Integer) ? variable->mInteger : defaultValue;
}

// The variables of CVarStore, in the same order.
Store CopiedStore() {
    Store variables;
    for (const auto& name : VariableNames()) {
        variables.emplace(name, CVarGet(name.c_str()));
    }
    return variables;
}

void BM_StoreGetInteger_2000_PointerKeyOldForm(benchmark::State& state) {
    CVarStore store;
    Store variables = CopiedStore();
    const char* name = "gSettings.Menu.Integer517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(PointerKeyGetInteger(variables, name, 0));
    }
}
BENCHMARK(BM_StoreGetInteger_2000_PointerKeyOldForm);

void BM_StoreGetInteger_2000_ViewKey(benchmark::State& state) {
    CVarStore store;
    Store variables = CopiedStore();
    const char* name = "gSettings.Menu.Integer517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(ViewKeyGetInteger(variables, name, 0));
    }
}
BENCHMARK(BM_StoreGetInteger_2000_ViewKey);

} // namespace

// One name measures the bucket that name happens to land in: a collision in
// front of it costs a second bucket check (a division) that another name does
// not pay, and the two maps do not hold the same set. Reading every integer
// variable in turn gives what a read costs on average, in the store and in a
// plain map of the same 2000 names.
namespace {

std::vector<std::string> IntegerNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; i++) {
        names.push_back("gSettings.Menu.Integer" + std::to_string(i));
    }
    return names;
}

void BM_CVarGetInteger_EveryName(benchmark::State& state) {
    CVarStore store;
    const std::vector<std::string> names = IntegerNames();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CVarGetInteger(names[i].c_str(), 0));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_CVarGetInteger_EveryName);

void BM_Reference_UnorderedMapFind_EveryName(benchmark::State& state) {
    std::unordered_map<std::string, int> map;
    int value = 0;
    for (const auto& name : VariableNames()) {
        map.emplace(name, value++);
    }
    const std::vector<std::string> names = IntegerNames();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(names[i]));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_Reference_UnorderedMapFind_EveryName);

} // namespace
