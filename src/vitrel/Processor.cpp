#include "Processor.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "CharClass.h"
#include "Errors.h"

namespace vitrel {

namespace {

// Calls `line` with each line of `text`, split at line feeds: a last line
// without one counts, nothing after a final one does. A carriage return stays
// part of its line. Holds nothing per line: the output of a generate may be
// millions of lines, and a list of them would outweigh the output many times.
template <typename F> void for_each_line(std::string_view text, F line) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            line(text.substr(start));
            break;
        }
        line(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && chars::is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && chars::is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The header's first "(...)" group with at least one character inside.
std::string_view header_group(std::string_view rest) {
    for (size_t open = rest.find('('); open != std::string_view::npos; open = rest.find('(', open + 1)) {
        const size_t close = rest.find(')', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        if (close > open + 1) {
            return rest.substr(open + 1, close - open - 1);
        }
    }
    return {};
}

// The header's keys: pieces split at commas (with the white space around
// them), each "key=value"; a piece without "=" has an empty value.
std::vector<std::pair<std::string_view, std::string_view>> header_keys(std::string_view group) {
    std::vector<std::pair<std::string_view, std::string_view>> keys;
    size_t start = 0;
    while (start <= group.size()) {
        size_t comma = group.find(',', start);
        size_t end = comma == std::string_view::npos ? group.size() : comma;
        size_t pieceEnd = end;
        // The white space before the comma belongs to the separator, unless
        // this is the last piece, which has no separator after it.
        if (comma != std::string_view::npos) {
            while (pieceEnd > start && chars::is_space(group[pieceEnd - 1])) {
                pieceEnd--;
            }
        }
        const std::string_view piece = group.substr(start, pieceEnd - start);
        if (!piece.empty()) {
            const size_t equals = piece.find('=');
            const std::string_view key = piece.substr(0, equals);
            std::string_view value;
            if (equals != std::string_view::npos) {
                const size_t next = piece.find('=', equals + 1);
                value = piece.substr(equals + 1, next == std::string_view::npos ? next : next - equals - 1);
            }
            keys.emplace_back(key, value);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
        while (start < group.size() && chars::is_space(group[start])) {
            start++;
        }
    }
    return keys;
}

void append_number(std::string& out, int32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// As "%g" would print it, but without the process locale: a shader must never
// read "1,5".
void append_number(std::string& out, float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

} // namespace

void Processor::count_loop_pass() {
    if (++loop_passes > kMaxLoopPasses) {
        throw RuntimeError("Too many loop passes");
    }
}

// The one place the work of a generate is counted: the template nodes run and
// the expression nodes evaluated, at parse time (include paths) as at run
// time, with the length of the text values made. A step of a long expression
// costs 25 to 55 ns in a release build on an eight-core machine, loaded or
// not, so the default bound ends a template after 1.5 to 3 seconds; the
// shipped templates take a few thousand steps per shader.
void Processor::count_step(size_t count) {
    steps += count;
    if (steps > max_evaluation_steps) {
        throw RuntimeError("Too many evaluation steps");
    }
}

void Processor::check_output_size() const {
    if (output.size() - output_start > max_output_bytes) {
        throw RuntimeError("Output too large");
    }
}

Processor::Processor() = default;
Processor::~Processor() = default;

void Processor::set_variables(const VariableMap& map) {
    static constexpr std::pair<const char*, const char*> kReserved[] = {
        {"@if", "Reserved keyword if"},   {"@else", "Reserved keyword else"}, {"@elseif", "Reserved keyword elseif"},
        {"@for", "Reserved keyword for"}, {"@end", "Reserved keyword end"},   {"@vitrel", "Reserved keyword vitrel"},
    };
    for (const auto& [key, message] : kReserved) {
        if (map.contains(key)) {
            throw SyntaxError(message);
        }
    }
    variables = map;
}

void Processor::load_template(const std::string& text) {
    template_text = strip_header(text);
    // The header line, and the empty line after it that strip_header drops too.
    const size_t header = text.find('\n');
    header_lines = header != std::string::npos && text.compare(header + 1, 1, "\n") == 0 ? 2 : 1;
}

std::string Processor::strip_header(const std::string& text) {
    if (text.empty()) {
        throw RuntimeError("No data to process");
    }
    const size_t headerEnd = text.find('\n');
    const std::string_view header = std::string_view(text).substr(0, headerEnd);
    constexpr std::string_view kMagic = "@vitrel";
    if (!header.starts_with(kMagic)) {
        throw SyntaxError("Invalid vitrel file");
    }
    bool typed = false;
    for (const auto& [key, value] : header_keys(header_group(header.substr(kMagic.size())))) {
        // name, version, description and author may be given too; none of the
        // header's values are used.
        typed = typed || key == "type";
    }
    if (!typed) {
        throw SyntaxError("Type not specified");
    }
    if (headerEnd == std::string::npos) {
        return {};
    }
    // The lines after the header, without an empty line straight after it,
    // each ending with a line feed.
    std::string_view rest = std::string_view(text).substr(headerEnd + 1);
    if (rest.starts_with('\n')) {
        rest.remove_prefix(1);
    }
    std::string body(rest);
    if (!body.empty() && body.back() != '\n') {
        body.push_back('\n');
    }
    return body;
}

void Processor::execute_nodes(const NodeList& nodes) {
    for (const std::shared_ptr<Node>& node : nodes) {
        count_step();
        switch (node->kind.index()) {
        case Node::kText:
            output += std::get<TextNode>(node->kind).text;
            check_output_size();
            break;
        case Node::kOutput: {
            const Value value = evaluate(std::get<OutputNode>(node->kind).expression);
            switch (value.index()) {
            case kVoid:
                break;
            case kInt:
                append_number(output, std::get<int32_t>(value));
                break;
            case kFloat:
                append_number(output, std::get<float>(value));
                break;
            case kString:
                output += std::get<std::string>(value);
                break;
            default:
                throw SyntaxError("Unsupported type");
            }
            check_output_size();
            break;
        }
        case Node::kIf: {
            const IfBlock& block = std::get<IfBlock>(node->kind);
            if (is_true(evaluate(block.condition))) {
                execute_nodes(block.children);
                break;
            }
            bool done = false;
            for (const std::shared_ptr<Node>& elseIf : block.else_ifs) {
                const ElseIfBlock& branch = std::get<ElseIfBlock>(elseIf->kind);
                if (is_true(evaluate(branch.condition))) {
                    execute_nodes(branch.children);
                    done = true;
                    break;
                }
            }
            if (!done && block.else_block) {
                execute_nodes(std::get<ElseBlock>(block.else_block->kind).children);
            }
            break;
        }
        case Node::kFor:
            execute_for(std::get<ForBlock>(node->kind));
            break;
        default:
            // Else and elseif blocks run only through their if block.
            break;
        }
    }
}

void Processor::execute_for(const ForBlock& block) {
    const ForContext loop = std::get<ForContext>(evaluate(block.loop));
    std::visit(
        [&](const auto& source) {
            using S = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<S, GeneratedRange>) {
                // Bounds compare as unsigned: a negative start makes no pass
                // and two negative bounds behave as signed ones. A negative end
                // after a non-negative start would be near 2^64 passes: none.
                if (source.start >= 0 && source.end < 0) {
                    return;
                }
                for (uint64_t i = static_cast<uint64_t>(source.start); i < static_cast<uint64_t>(source.end); i++) {
                    count_loop_pass();
                    variables[loop.name] = static_cast<int32_t>(static_cast<uint32_t>(i));
                    execute_nodes(block.children);
                }
            } else {
                // The first dimension's size, taking the first elements in
                // storage order (not rows) for a view of several dimensions.
                const uint64_t count = source.dimensions.empty() ? 0 : source.dimensions[0];
                for (uint64_t i = 0; i < count; i++) {
                    count_loop_pass();
                    if constexpr (std::is_same_v<S, MTDArray<bool>>) {
                        variables[loop.name] = static_cast<int32_t>(source.data[i] ? 1 : 0);
                    } else {
                        variables[loop.name] = source.data[i];
                    }
                    execute_nodes(block.children);
                }
            }
        },
        loop.source);
    variables.erase(loop.name);
}

std::string Processor::generate() {
    loop_passes = 0;
    steps = 0;
    output_start = output.size();
    error_line = 0;
    {
        const std::shared_ptr<Node> root = parse_template(template_text);
        execute_nodes(std::get<RootBlock>(root->kind).children);
    }
    std::string result;
    result.reserve(output.size() + 1);
    // No larger than the output: with it, all that a generate holds.
    for_each_line(output, [&](std::string_view line) {
        const std::string_view trimmed = trim(line);
        if (!trimmed.empty()) {
            result.append(trimmed);
            result.push_back('\n');
        }
    });
    return result;
}

} // namespace vitrel
