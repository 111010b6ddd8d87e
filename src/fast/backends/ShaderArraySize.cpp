#include "fast/backends/ShaderArraySize.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <fmt/format.h>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace Fast::ShaderArraySize {

namespace {

constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint64_t Multiply(uint64_t a, uint64_t b) {
    if (a != 0 && b > kSaturated / a) {
        return kSaturated;
    }
    return a * b;
}

uint64_t Add(uint64_t a, uint64_t b) {
    return b > kSaturated - a ? kSaturated : a + b;
}

// Counts the components of types, each struct's members once however many
// times it is nested or named.
class ComponentCounter {
public:
    // Every scalar component of a value of the type.
    uint64_t All(const glslang::TType& type) {
        uint64_t element = 0;
        if (type.isStruct()) {
            element = Members(type.getStruct()).all;
        } else if (type.isMatrix()) {
            element =
                Multiply(static_cast<uint64_t>(type.getMatrixCols()), static_cast<uint64_t>(type.getMatrixRows()));
        } else {
            element = static_cast<uint64_t>(std::max(type.getVectorSize(), 1));
        }
        return Multiply(element, Elements(type));
    }

    // The components of the type that lie in arrays: all of them for an
    // array, those of its array members for a struct.
    uint64_t InArrays(const glslang::TType& type) {
        if (type.isArray()) {
            return All(type);
        }
        return type.isStruct() ? Members(type.getStruct()).inArrays : 0;
    }

private:
    struct Counts {
        uint64_t all = 0;
        uint64_t inArrays = 0;
    };

    // The elements of an array type, every dimension multiplied out; 1 for
    // a type that is no array. An unsized array has none yet.
    static uint64_t Elements(const glslang::TType& type) {
        if (!type.isArray()) {
            return 1;
        }
        const glslang::TArraySizes& sizes = *type.getArraySizes();
        uint64_t elements = 1;
        for (int d = 0; d < sizes.getNumDims(); d++) {
            elements = Multiply(elements, static_cast<uint64_t>(std::max(sizes.getDimSize(d), 0)));
        }
        return elements;
    }

    Counts Members(const glslang::TTypeList* members) {
        if (members == nullptr) {
            return {};
        }
        if (const auto known = mStructs.find(members); known != mStructs.end()) {
            return known->second;
        }
        Counts counts;
        for (const glslang::TTypeLoc& member : *members) {
            counts.all = Add(counts.all, All(*member.type));
            counts.inArrays = Add(counts.inArrays, InArrays(*member.type));
        }
        mStructs.emplace(members, counts);
        return counts;
    }

    std::unordered_map<const glslang::TTypeList*, Counts> mStructs;
};

// Visits every symbol of the tree: each use of a local (one declared
// without an initialiser has no node of its own, and one never used costs
// its compiler nothing), each initialised declaration, and the globals and
// uniforms the tree lists for its linker.
class ArraySymbols : public glslang::TIntermTraverser {
public:
    void visitSymbol(glslang::TIntermSymbol* symbol) override {
        if (!mSeen.insert(symbol->getId()).second) {
            return;
        }
        const uint64_t components = mCounter.InArrays(symbol->getType());
        if (components == 0) {
            return;
        }
        measure.components = Add(measure.components, components);
        if (components > mLargest) {
            mLargest = components;
            measure.largest = symbol->getName().c_str();
        }
    }

    Measure measure;

private:
    ComponentCounter mCounter;
    std::unordered_set<long long> mSeen;
    uint64_t mLargest = 0;
};

// glslang's first error line without its "ERROR: " mark.
std::string FirstError(const char* log) {
    std::string_view text = log != nullptr ? log : "";
    const size_t error = text.find("ERROR: ");
    if (error != std::string_view::npos) {
        text.remove_prefix(error + 7);
    }
    const size_t end = text.find('\n');
    return std::string(text.substr(0, end));
}

} // namespace

Measure Of(std::string_view text, Source source) {
    static std::once_flag initialized;
    std::call_once(initialized, [] { glslang::InitializeProcess(); });

    const EShLanguage stage = source == Source::GlslVertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char* strings[] = {text.data()};
    const int lengths[] = {static_cast<int>(text.size())};
    shader.setStringsWithLengths(strings, lengths, 1);
    EShMessages messages = EShMsgDefault;
    if (source == Source::Hlsl) {
        // As the Direct3D road's compiler reads it.
        shader.setEntryPoint("PSMain");
        shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
    }
    Measure measure;
    // A shader without #version is GLSL 1.10, as the driver reads it.
    if (!shader.parse(GetDefaultResources(), source == Source::Hlsl ? 100 : 110, false, messages)) {
        measure.error = FirstError(shader.getInfoLog());
        return measure;
    }
    ArraySymbols symbols;
    if (TIntermNode* root = shader.getIntermediate()->getTreeRoot(); root != nullptr) {
        root->traverse(&symbols);
    }
    measure = std::move(symbols.measure);
    measure.parsed = true;
    return measure;
}

std::string Check(std::string_view text, Source source, uint64_t limit) {
    const Measure measure = Of(text, source);
    const char* what = source == Source::GlslVertex     ? "vertex shader"
                       : source == Source::GlslFragment ? "fragment shader"
                                                        : "shader";
    // Its arrays are unknown: the driver may take the text and give each
    // element storage and code, however many.
    if (!measure.parsed) {
        return fmt::format("{} does not parse: {}", what, measure.error.empty() ? "no error line" : measure.error);
    }
    if (measure.components <= limit) {
        return {};
    }
    return fmt::format("{} declares arrays of {} components (the largest \"{}\"), past the {} a shader may", what,
                       measure.components, measure.largest, limit);
}

} // namespace Fast::ShaderArraySize
