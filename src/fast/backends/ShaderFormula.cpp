/*
 * Writes, as shader text, the expression for one combiner channel, and implements the two host
 * functions that templates call. AppendFormula unpacks the host arguments into operand codes and
 * Options, Build picks the form of (A - B) * C + D that the flags allow, and OperandNamer spells
 * out each operand with the right number of components. HLSL and GLSL share this path and differ
 * only in the Language table passed in. No state is kept here; UpdateFloats changes a counter its
 * caller owns.
 */
#include "fast/backends/ShaderFormula.h"

#include "fast/backends/ShaderTemplate.h"
#include "vitrel/Errors.h"

namespace Fast::ShaderFormula {

// Filled by position, in the field order of Language. The constructor and blend words end in an
// open bracket that Vector or Build closes. The noise text maps a random value r to (r + 1) / 2,
// so -1 gives 0 and 1 gives 1.
const Language kHlsl = {
    "float3(",
    "float4(",
    "lerp(",
    "input.input",
    "((random(float3(floor(screenSpace.xy * noise_scale), noise_frame)) + 1.0) / 2.0)",
};

const Language kGlsl = {
    "vec3(",
    "vec4(",
    "mix(",
    "vInput",
    "((random(vec3(floor(gl_FragCoord.xy * noise_scale), float(frame_count))) + 1.0) / 2.0)",
};

namespace {

// One operand's text in the formula of a channel.
class OperandNamer {
public:
    // The texel swap is settled once here, so colour and alpha names follow it alike: with
    // straightTexels false, Texel0 reads texVal1. Language and options are held by reference and
    // must outlive the namer.
    OperandNamer(const Language& language, const Options& options)
        : mLanguage(language), mOptions(options), mTexel0(options.straightTexels ? "texVal0" : "texVal1"),
          mTexel1(options.straightTexels ? "texVal1" : "texVal0") {}

    // `scalarHint`: the operand scales the others (operand C), so a texel's
    // alpha may stay one component instead of being spread over a vector.
    std::string Name(int32_t item, bool scalarHint) const {
        return mOptions.onlyAlpha ? AlphaName(item) : ColorName(item, scalarHint);
    }

private:
    // Repeats a scalar text to match the width of the other operands: "1.0" becomes "vec3(1.0,
    // 1.0, 1.0)" in GLSL, or the vec4 form under withAlpha.
    std::string Vector(const std::string& x) const {
        if (mOptions.withAlpha) {
            return mLanguage.vec4 + x + ", " + x + ", " + x + ", " + x + ")";
        }
        return mLanguage.vec3 + x + ", " + x + ", " + x + ")";
    }

    // The item code itself is the suffix, so code 2 gives "vInput2" in GLSL.
    std::string Input(int32_t item) const { return mLanguage.input + std::to_string(item); }

    std::string ColorName(int32_t item, bool scalarHint) const {
        switch (static_cast<ShaderItem>(item)) {
        case ShaderItem::Input1:
        case ShaderItem::Input2:
        case ShaderItem::Input3:
        case ShaderItem::Input4:
            // Only a four-component input in a three-component formula needs cutting to .rgb.
            return mOptions.withAlpha || !mOptions.alphaInputs ? Input(item) : Input(item) + ".rgb";
        case ShaderItem::Texel0:
            return mOptions.withAlpha ? mTexel0 : mTexel0 + ".rgb";
        case ShaderItem::Texel0Alpha:
            return scalarHint ? mTexel0 + ".a" : Vector(mTexel0 + ".a");
        case ShaderItem::Texel1:
            return mOptions.withAlpha ? mTexel1 : mTexel1 + ".rgb";
        case ShaderItem::Texel1Alpha:
            return scalarHint ? mTexel1 + ".a" : Vector(mTexel1 + ".a");
        case ShaderItem::One:
            return Vector("1.0");
        case ShaderItem::Combined:
            return mOptions.withAlpha ? "texel" : "texel.rgb";
        case ShaderItem::Noise:
            return Vector(mLanguage.noise);
        default:
            // Zero, and inputs 5 to 7, which have no interpolated value of
            // their own in either language: both renderers draw them as zero.
            return Vector("0.0");
        }
    }

    // Every result is a scalar, so a texel and its alpha item share one name and no scalar hint is
    // needed.
    std::string AlphaName(int32_t item) const {
        switch (static_cast<ShaderItem>(item)) {
        case ShaderItem::Input1:
        case ShaderItem::Input2:
        case ShaderItem::Input3:
        case ShaderItem::Input4:
            return Input(item) + ".a";
        case ShaderItem::Texel0:
        case ShaderItem::Texel0Alpha:
            return mTexel0 + ".a";
        case ShaderItem::Texel1:
        case ShaderItem::Texel1Alpha:
            return mTexel1 + ".a";
        case ShaderItem::One:
            return "1.0";
        case ShaderItem::Combined:
            return "texel.a";
        case ShaderItem::Noise:
            return mLanguage.noise;
        default:
            return "0.0";
        }
    }

    const Language& mLanguage;
    const Options& mOptions;
    const std::string mTexel0;
    const std::string mTexel1;
};

// Must run before any argument is indexed; extra arguments are accepted and ignored.
void RequireArguments(const vitrel::HostArguments& arguments, size_t count) {
    if (vitrel::argument_count(arguments) < count) {
        throw vitrel::SyntaxError("Invalid argument count");
    }
}

} // namespace

std::string Build(const Language& language, const int32_t operands[4], const Options& options) {
    const OperandNamer namer(language, options);
    const int32_t a = operands[0];
    const int32_t b = operands[1];
    const int32_t c = operands[2];
    const int32_t d = operands[3];
    // The flags are tested in order, so single wins over multiply, and multiply over mix.
    if (options.single) {
        return namer.Name(d, false);
    }
    if (options.multiply) {
        return namer.Name(a, false) + " * " + namer.Name(c, true);
    }
    if (options.mix) {
        // B comes first because the blend is B + (A - B) * C, which equals the full formula when D
        // is B: A = 1, B = 0.2, C = 0.5 gives 0.6 both ways.
        return language.lerp + namer.Name(b, false) + ", " + namer.Name(a, false) + ", " + namer.Name(c, true) + ")";
    }
    std::string formula = "(";
    formula += namer.Name(a, false);
    formula += " - ";
    formula += namer.Name(b, false);
    formula += ") * ";
    formula += namer.Name(c, true);
    formula += " + ";
    formula += namer.Name(d, false);
    return formula;
}

vitrel::Value* AppendFormula(const Language& language, const vitrel::HostArguments& arguments) {
    RequireArguments(arguments, 8);
    const auto& view = std::get<vitrel::MTDArray<int32_t>>(*arguments[0]);
    // Filled by position from seven bools, so reordering the fields of Options would silently
    // change their meaning.
    const Options options{
        vitrel_get_bool(*arguments[1]), vitrel_get_bool(*arguments[2]), vitrel_get_bool(*arguments[3]),
        vitrel_get_bool(*arguments[4]), vitrel_get_bool(*arguments[5]), vitrel_get_bool(*arguments[6]),
        vitrel_get_bool(*arguments[7]),
    };
    // Row 0 of the view holds the colour operands, row 1 the alpha ones.
    const int32_t channel = options.onlyAlpha ? 1 : 0;
    const int32_t operands[4] = {view.at(channel, 0), view.at(channel, 1), view.at(channel, 2), view.at(channel, 3)};
    return new vitrel::Value(Build(language, operands, options));
}

vitrel::Value* UpdateFloats(uint64_t& counter, const vitrel::HostArguments& arguments) {
    RequireArguments(arguments, 1);
    // A negative n wraps modulo 2^64 and so subtracts: -1 takes a counter of 10 to 9.
    counter += static_cast<uint64_t>(static_cast<int64_t>(std::get<int32_t>(*arguments[0])));
    return nullptr;
}

} // namespace Fast::ShaderFormula
