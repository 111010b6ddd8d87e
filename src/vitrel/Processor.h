#pragma once

#include <optional>
#include <span>
#include <string>

#include "Ast.h"
#include "Export.h"
#include "TemplateNode.h"
#include "Value.h"

namespace vitrel {

// Bounds of one generate, far above what the shipped templates and a sweep of
// every combiner setting need: loop passes in all, and bytes of output
// (and of template text with its includes inserted).
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Long loops are valid templates; under the fuzzer they only cost time.
inline constexpr size_t kMaxLoopPasses = 20000;
#else
inline constexpr size_t kMaxLoopPasses = 1'000'000;
#endif
inline constexpr size_t kMaxOutputBytes = size_t{16} << 20;
// Copying this many bytes of text costs about one step.
inline constexpr size_t kStringBytesPerStep = 64;
// Bound of the work of one generate in steps: every template node run and
// every expression node evaluated is one, and a text value made counts one
// more per kStringBytesPerStep bytes. Loop passes and output alone leave room
// for hours: a million passes of long expressions write nothing. See
// count_step for the number.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr size_t kMaxEvaluationSteps = 2'000'000;
#else
inline constexpr size_t kMaxEvaluationSteps = 50'000'000;
#endif
// The parsed tree of one generate, in template nodes and expression tokens
// (an expression makes at most a node per token). The text bound alone lets
// 16 MiB of "@{a}" parse into 12 million nodes, some 800 MB, which run in a
// fraction of the step bound. A node costs 50 to 100 bytes, so the tree stays
// under 100 MB; the shipped templates parse into about a thousand.
inline constexpr size_t kMaxTreeNodes = 1'000'000;

// Finds the text of an included template by its path; empty when there is
// nothing at that path.
using IncludeLoader = std::optional<std::string> (*)(const std::string& path);

// Turns a template and the host's variables and functions into output text.
// A renderer makes one per shader: construct, set_variables, load_template,
// set include_loader, generate, destroy. Every failure is an exception
// (SyntaxError, RuntimeError, and a few standard ones named where they occur)
// and leaves the processor as far as it got: output and assignments stay.
class VITREL_API Processor {
public:
    Processor();
    ~Processor();

    // Replaces the whole table with a copy of `map`. Throws SyntaxError
    // "Reserved keyword if" (else, elseif, for, end, vitrel) when the map holds
    // the key "@if" ("@else", ...), and then changes nothing.
    void set_variables(const VariableMap& map);

    // Checks and removes the template's header line and keeps the body,
    // replacing an earlier one. Throws as strip_header.
    void load_template(const std::string& text);

    // Parses the body (includes are inserted while parsing), runs it into the
    // output buffer, and returns the whole buffer with every line trimmed and
    // empty lines dropped (made in one pass over the buffer, holding nothing
    // per line: a generate holds its output and a copy no larger). The buffer
    // is never cleared: a second call returns the first output followed by
    // the second. Past kMaxLoopPasses passes throws RuntimeError "Too many
    // loop passes", past max_evaluation_steps steps "Too many evaluation
    // steps", past max_output_bytes of output "Output too large", past
    // kMaxOutputBytes of template text with its includes SyntaxError
    // "Template text too large", and past max_tree_nodes parsed nodes
    // (expression tokens counted) SyntaxError "Template too large: more than
    // 1000000 nodes" (the bound's number); on a failure while parsing,
    // error_line names the line.
    std::string generate();

    // Evaluates an expression tree against the table; a null tree gives the
    // int 0. Assignments change the table; host functions are called. Its
    // steps count towards max_evaluation_steps as well; generate starts the
    // count anew.
    Value evaluate(const ast::NodePtr& node);

    // The steps the last generate took (or is taking), with those of
    // evaluate calls since.
    size_t evaluation_steps() const { return steps; }

    // Calls `function` with the table and the argument pointers, null for the
    // arguments not given. More than kMaxHostArguments arguments: returns null
    // without calling.
    static Value* call_host_function(HostFunction function, VariableMap* table, std::span<Value* const> arguments);

    // The body of a template: the header line "@vitrel(type=..., ...)" checked
    // and removed, with the empty line after it. Throws RuntimeError "No data
    // to process" for an empty text, SyntaxError "Invalid vitrel file" without
    // the header, SyntaxError "Type not specified" without the key "type".
    static std::string strip_header(const std::string& text);

    VariableMap variables;
    std::string output;
    std::string template_text;
    IncludeLoader include_loader = nullptr;
    // The line of the template (its header counted, from 1) where parsing
    // failed: an included template's failure counts at the line of its include
    // directive. 0 when the last generate did not fail while parsing.
    size_t error_line = 0;
    // The steps a generate may take; a host with a tighter schedule (or a
    // test) may lower it.
    size_t max_evaluation_steps = kMaxEvaluationSteps;
    // The bytes of output a generate may write; a host whose consumer takes
    // less (a shader compiler) lowers it. Template text stays bounded by
    // kMaxOutputBytes.
    size_t max_output_bytes = kMaxOutputBytes;
    // The nodes a parsed template may hold; a test may lower it to reach the
    // bound with small texts.
    size_t max_tree_nodes = kMaxTreeNodes;

private:
    void count_loop_pass();
    void count_step(size_t count = 1);
    void check_output_size() const;

    std::shared_ptr<Node> parse_template(const std::string& body);
    void execute_nodes(const NodeList& nodes);
    void execute_for(const ForBlock& block);
    Value evaluate_array_access(const ast::ArrayAccessNode& node);
    Value evaluate_call(const ast::CallNode& node);
    Value read_variable(const std::string& name);

    size_t header_lines = 1;
    size_t loop_passes = 0;
    size_t steps = 0;
    size_t output_start = 0;
};

} // namespace vitrel
