// D3DCompile on glslang's HLSL front end (see D3DCompiler.h).
#define ENABLE_HLSL 1

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11Books.h"
#include "platform/d3d11/D3DCompiler.h"
#include "platform/d3d11/ShaderCode.h"

namespace Platform {
namespace D3D11Books {
namespace {

class Blob final : public Object<ID3DBlob> {
public:
    // The blob owns its bytes, so a pointer from GetBufferPointer lasts no longer than the blob.
    explicit Blob(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    LPVOID GetBufferPointer() override { return mBytes.data(); }
    SIZE_T GetBufferSize() override { return mBytes.size(); }

private:
    std::vector<uint8_t> mBytes;
};

// Direct3D's error blob is NUL-terminated text.
ID3DBlob* TextBlob(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The terminator counts in GetBufferSize: "abc" gives a blob of 4 bytes.
    bytes.push_back(0);
    return new Blob(std::move(bytes));
}

// A caller that passes no error slot still gets E_FAIL; the text is then dropped.
HRESULT Fail(ID3DBlob** errors, const std::string& text) {
    if (errors != nullptr) {
        *errors = TextBlob(text);
    }
    return E_FAIL;
}

// SPIR-V opcodes, storage class and decoration this reads.
constexpr uint32_t kOpVariable = 59;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kOpDecorateString = 5632;
constexpr uint32_t kStorageClassInput = 1;
constexpr uint32_t kDecorationBuiltIn = 11;
constexpr uint32_t kDecorationUserSemantic = 5635;

// The semantics of the stage's input variables, from the UserSemantic
// decorations HLSL functionality 1 keeps; system values are not inputs of
// the signature an input layout must feed.
std::vector<std::pair<std::string, uint32_t>> InputSemantics(const std::vector<uint32_t>& spirv) {
    // SPIR-V puts decorations ahead of the variables they name, so one pass only gathers facts by
    // id and the second loop joins them. The vector keeps the variables in module order, which a
    // map or set would lose.
    std::map<uint32_t, std::string> semantics;
    std::set<uint32_t> inputs;
    std::set<uint32_t> builtIns;
    std::vector<uint32_t> order;
    // Instructions start after the five header words. The first word of each holds its length in
    // words in the high half and its opcode in the low half: 0x0004003B is a variable of 4 words,
    // opcode 59.
    for (size_t at = 5; at < spirv.size();) {
        const uint32_t count = spirv[at] >> 16;
        const uint32_t opcode = spirv[at] & 0xFFFF;
        // A zero length would loop forever and one past the end would read outside the vector, so
        // either ends the scan with what was gathered so far.
        if (count == 0 || at + count > spirv.size()) {
            break;
        }
        if (opcode == kOpDecorateString && count >= 4 && spirv[at + 2] == kDecorationUserSemantic) {
            // Words 1 and 2 are the target id and the decoration; the text fills the rest, padded
            // with zeros. With a count of 5 it has at most 8 bytes, and strnlen keeps the read
            // inside them if no zero is found.
            const char* text = reinterpret_cast<const char*>(&spirv[at + 3]);
            semantics[spirv[at + 1]] = std::string(text, strnlen(text, (count - 3) * 4));
        } else if (opcode == kOpDecorate && count >= 3 && spirv[at + 2] == kDecorationBuiltIn) {
            builtIns.insert(spirv[at + 1]);
        } else if (opcode == kOpVariable && count >= 4 && spirv[at + 3] == kStorageClassInput) {
            // Word 1 of a variable is its type, word 2 its own id, word 3 the storage class.
            inputs.insert(spirv[at + 2]);
            order.push_back(spirv[at + 2]);
        }
        at += count;
    }
    std::vector<std::pair<std::string, uint32_t>> result;
    for (uint32_t id : order) {
        const auto found = semantics.find(id);
        if (builtIns.count(id) != 0 || found == semantics.end()) {
            continue;
        }
        std::string name = found->second;
        for (char& c : name) {
            // Upper case gives one spelling for semantics that HLSL treats as equal. The cast to
            // unsigned char is needed because toupper is undefined for negative values.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (name.rfind("SV_", 0) == 0) {
            continue;
        }
        size_t digits = name.size();
        // Walks back over trailing digits to split the name from its index: "TEXCOORD12" stops at
        // 8 and gives "TEXCOORD" with 12, while "POSITION" has no digits and gets index 0.
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) {
            digits--;
        }
        // An index too long for Direct3D is part of the name.
        if (name.size() - digits > 9) {
            // Nine digits reach at most 999999999, which fits uint32_t; ten might not. Moving the
            // split to the end leaves the whole text as the name, with index 0.
            digits = name.size();
        }
        const uint32_t index = digits < name.size() ? static_cast<uint32_t>(std::stoul(name.substr(digits))) : 0;
        result.emplace_back(name.substr(0, digits), index);
    }
    return result;
}

// Only the prefix decides, so "vs_4_0" and "vs_5_0" give the same stage and the shader model is
// not checked. On false both outputs keep their old values.
bool StageOf(const std::string& target, EShLanguage& language, ShaderStage& stage) {
    if (target.rfind("vs_", 0) == 0) {
        language = EShLangVertex;
        stage = ShaderStage::Vertex;
    } else if (target.rfind("ps_", 0) == 0) {
        language = EShLangFragment;
        stage = ShaderStage::Pixel;
    } else if (target.rfind("cs_", 0) == 0) {
        language = EShLangCompute;
        stage = ShaderStage::Compute;
    } else {
        return false;
    }
    return true;
}

} // namespace
} // namespace D3D11Books

// Parses the HLSL, links it, turns it into SPIR-V and packs that with the stage, entry and target
// into the code blob. The two unnamed UINT flag arguments have no effect. Past the null check on
// code, each failure leaves *code null.
HRESULT D3DCompile(LPCVOID srcData, SIZE_T srcDataSize, LPCSTR sourceName, const D3D_SHADER_MACRO* defines,
                   ID3DInclude* include, LPCSTR entrypoint, LPCSTR target, UINT, UINT, ID3DBlob** code,
                   ID3DBlob** errorMsgs) {
    using namespace D3D11Books;
    if (errorMsgs != nullptr) {
        *errorMsgs = nullptr;
    }
    if (code == nullptr) {
        return E_INVALIDARG;
    }
    *code = nullptr;
    // Comes after the outputs are cleared, so a planned failure leaves no stale blob pointers with
    // the caller. A call with a null code slot has returned earlier and is not counted.
    if (const HRESULT failure = Call("D3DCompile"); FAILED(failure)) {
        return failure;
    }
    if (srcData == nullptr || entrypoint == nullptr || target == nullptr) {
        return E_INVALIDARG;
    }
    const std::string source = sourceName != nullptr ? sourceName : "Shader@0x0000000000000000";
    if (include != nullptr) {
        return Fail(errorMsgs, source + ": error: include handlers are not supported by this compiler");
    }
    EShLanguage language{};
    ShaderStage stage{};
    if (!StageOf(target, language, stage)) {
        return Fail(errorMsgs, source + ": error X3523: invalid target '" + std::string(target) + "'");
    }

    static std::once_flag initialized;
    // glslang needs its process-wide set-up before the first shader; call_once also holds back
    // other threads until it is done.
    std::call_once(initialized, [] { glslang::InitializeProcess(); });

    std::string preamble;
    // The array ends at an entry with a null Name. A Name of "COUNT" with Definition "4" becomes
    // "#define COUNT 4"; a null Definition defines the macro as empty.
    for (const D3D_SHADER_MACRO* define = defines; define != nullptr && define->Name != nullptr; define++) {
        preamble += "#define " + std::string(define->Name) + " " +
                    (define->Definition != nullptr ? define->Definition : "") + "\n";
    }
    // The size bounds the copy, so the source need not end in a NUL.
    const std::string text(static_cast<const char*>(srcData), srcDataSize);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {static_cast<int>(text.size())};
    const char* names[] = {source.c_str()};

    glslang::TShader shader(language);
    // glslang keeps these pointers without copying what they lead to, so text, source, the arrays
    // and the preamble must stay alive and unchanged until parse has run.
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(entrypoint);
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Makes glslang emit the UserSemantic decorations; without them InputSemantics would find no
    // names and return an empty list.
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    shader.setAutoMapBindings(true);
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        return Fail(errorMsgs, shader.getInfoLog());
    }
    // Declared after the shader so that it is destroyed first: glslang requires a program to go
    // before the shaders linked into it.
    glslang::TProgram program;
    program.addShader(&shader);
    const bool linked = program.link(messages);
    // The log is read before the link result is tested, since a missing entry point can show up
    // only here while link still returns true.
    const std::string linkLog = program.getInfoLog();
    // glslang only warns about a missing entry point; Direct3D's compiler fails.
    if (linkLog.find("Entry point not found") != std::string::npos) {
        return Fail(errorMsgs, source + ": error X3501: '" + std::string(entrypoint) + "': entrypoint not found");
    }
    if (!linked) {
        return Fail(errorMsgs, linkLog);
    }

    ShaderCode compiled;
    compiled.stage = stage;
    compiled.entry = entrypoint;
    compiled.target = target;
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    glslang::GlslangToSpv(*program.getIntermediate(language), compiled.spirv, &options);
    // An input layout feeds only the vertex stage, so the other stages skip the scan and keep the
    // default input list.
    if (stage == ShaderStage::Vertex) {
        compiled.inputs = InputSemantics(compiled.spirv);
    }
    *code = new Blob(EncodeShaderCode(compiled));
    return S_OK;
}

} // namespace Platform
