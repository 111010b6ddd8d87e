// Processor::parse_template: a template body into a tree of blocks.

#include <algorithm>
#include <string>
#include <vector>

#include "CharClass.h"
#include "Errors.h"
#include "Lexer.h"
#include "Parser.h"
#include "Processor.h"

namespace vitrel {

namespace {

// Includes may include others; a template that includes itself stops here.
// The bound is on each chain of includes: includes one after another do not add up.
constexpr size_t kMaxIncludeDepth = 32;
// Blocks run and are freed recursively; far beyond what any template nests.
constexpr size_t kMaxBlockDepth = 256;
class TreeSize {
public:
    explicit TreeSize(size_t limit) : limit(limit) {}
    size_t remaining() const { return limit - nodes; }
    void add(size_t count) {
        nodes += count;
        if (nodes > limit) {
            throw SyntaxError("Template too large: more than " + std::to_string(limit) + " nodes");
        }
    }

private:
    size_t limit;
    size_t nodes = 0;
};

// The body as the parser reads it: the text still ahead is kept reversed, so
// an include is inserted at the read position by appending it, and the text
// passed over since the text start is collected for the next text node.
class BodyCursor {
public:
    explicit BodyCursor(const std::string& body) : ahead(body.rbegin(), body.rend()) {}

    bool at_end() const { return ahead.empty(); }
    size_t remaining() const { return ahead.size(); }
    // The character `offset` places after the read position; '\0' past the end.
    char peek(size_t offset = 0) const { return offset < ahead.size() ? ahead[ahead.size() - 1 - offset] : '\0'; }
    // How many characters lie before the next `stop`, or before the next line
    // feed too when `lineFeeds` is set (all that remain when none does).
    size_t distance_to_stop(char stop, bool lineFeeds) const {
        for (size_t i = ahead.size(); i-- > 0;) {
            if (ahead[i] == stop || (lineFeeds && ahead[i] == '\n')) {
                return ahead.size() - 1 - i;
            }
        }
        return ahead.size();
    }
    // True when one of the next `count` characters is not white space.
    bool any_non_space(size_t count) const {
        for (size_t i = 0; i < count; i++) {
            if (!chars::is_space(peek(i))) {
                return true;
            }
        }
        return false;
    }
    // The next `count` characters, without moving.
    std::string look(size_t count) const {
        count = std::min(count, ahead.size());
        return std::string(ahead.rbegin(), ahead.rbegin() + static_cast<std::ptrdiff_t>(count));
    }
    // Moves on, adding what it passes to the text since the text start.
    void advance(size_t count = 1) {
        count = std::min(count, ahead.size());
        passed.append(ahead.rbegin(), ahead.rbegin() + static_cast<std::ptrdiff_t>(count));
        ahead.resize(ahead.size() - count);
    }
    // The text start moves to the read position.
    void mark() { passed.clear(); }
    // The text from the text start up to the read position.
    const std::string& text() const { return passed; }
    std::string rest() const { return std::string(ahead.rbegin(), ahead.rend()); }
    void insert(const std::string& text) { ahead.append(text.rbegin(), text.rend()); }

private:
    std::string ahead;
    std::string passed;
};

// The length of a bracketed run starting at the read position (which holds
// `open`), up to and including the matching `close`; 0 when it is not closed.
size_t bracketed_length(const BodyCursor& cursor, char open, char close) {
    size_t depth = 0;
    for (size_t i = 0; i < cursor.remaining(); i++) {
        const char c = cursor.peek(i);
        if (c == open) {
            depth++;
        } else if (c == close && --depth == 0) {
            return i + 1;
        }
    }
    return 0;
}

ast::NodePtr parse_expression_text(TreeSize& size, const std::string& text) {
    // Past the bound the lexer stops without an end token: add() throws.
    std::vector<Token> tokens = Lexer(text).tokenize(size.remaining());
    size.add(tokens.size() - (tokens.back().type == TokenType::End ? 1 : 0));
    return Parser(std::move(tokens)).parse_expression();
}

// A directive's argument: "(...)" with nested parentheses, or, when no "("
// follows the word, the single character after it. Leaves the read position
// after the argument.
ast::NodePtr read_argument(TreeSize& size, BodyCursor& cursor) {
    size_t length = 1;
    if (cursor.peek() == '(') {
        length = bracketed_length(cursor, '(', ')');
        if (length == 0) {
            throw SyntaxError("Unterminated parenthesis");
        }
    }
    const std::string argument = cursor.look(length);
    cursor.advance(length);
    return parse_expression_text(size, argument);
}

void append(TreeSize& size, Node* block, std::shared_ptr<Node> node) {
    size.add(1);
    block->children()->push_back(std::move(node));
}

bool is_if_or_else_if(const Node* node) {
    return std::holds_alternative<IfBlock>(node->kind) || std::holds_alternative<ElseIfBlock>(node->kind);
}

} // namespace

std::shared_ptr<Node> Processor::parse_template(const std::string& body) {
    std::vector<size_t> includeEnds; // remaining() when each open include ends
    BodyCursor cursor(body);
    TreeSize size(max_tree_nodes);
    try {
        auto root = std::make_shared<Node>(Node{RootBlock{}, nullptr});
        Node* current = root.get();
        // line_open: a block directive was read on this line. one_line: since then
        // something other than white space followed it, so the block ends with the
        // line. one_line is not cleared at the line's end: that is how an else on
        // the next line still finds a one-line if.
        bool lineOpen = false;
        bool oneLine = false;
        // Includes are inserted unconditionally, so a file that includes another
        // twice doubles at every level: the whole text read is bounded as the output is.
        size_t textBytes = body.size();
        if (textBytes > kMaxOutputBytes) {
            throw SyntaxError("Template text too large");
        }

        auto openBlock = [&](std::shared_ptr<Node> block) {
            size_t depth = 0;
            for (const Node* outer = current; outer != nullptr; outer = outer->container) {
                depth++;
            }
            if (depth > kMaxBlockDepth) {
                throw SyntaxError("Blocks nested too deeply");
            }
            Node* raw = block.get();
            append(size, current, std::move(block));
            current = raw;
            lineOpen = true;
            oneLine = false;
        };

        while (!cursor.at_end()) {
            // Plain text runs up to the next tag, or while a block directive's
            // line is open, up to the line's end.
            const size_t run = cursor.distance_to_stop('@', lineOpen);
            if (lineOpen && !oneLine && cursor.any_non_space(run)) {
                oneLine = true;
            }
            cursor.advance(run);
            if (cursor.at_end()) {
                break;
            }
            if (cursor.peek() == '\n') {
                lineOpen = false;
                if (oneLine && current->container != nullptr) {
                    append(size, current, std::make_shared<Node>(Node{TextNode{cursor.text() + '\n'}, current}));
                    current = current->container;
                    // The line feed also begins the text that follows.
                    cursor.mark();
                }
                cursor.advance();
                continue;
            }
            if (lineOpen) {
                oneLine = true; // the "@" is not white space
            }

            append(size, current, std::make_shared<Node>(Node{TextNode{cursor.text()}, current}));
            cursor.mark();
            cursor.advance(); // the "@"

            if (cursor.peek() == '{') {
                const size_t length = bracketed_length(cursor, '{', '}');
                if (length == 0) {
                    throw SyntaxError("Unterminated accolade");
                }
                const std::string expression = cursor.look(length).substr(1, length - 2);
                append(size, current,
                       std::make_shared<Node>(Node{OutputNode{parse_expression_text(size, expression)}, current}));
                cursor.advance(length);
                cursor.mark();
                // The character after the tag joins the following text unexamined:
                // it neither starts a tag nor ends a one-line block.
                cursor.advance();
                continue;
            }

            size_t wordLength = 0;
            while (chars::is_alpha(cursor.peek(wordLength)) || cursor.peek(wordLength) == '_') {
                wordLength++;
            }
            const std::string word = cursor.look(wordLength);
            cursor.advance(wordLength);

            if (word == "if") {
                ast::NodePtr condition = read_argument(size, cursor);
                openBlock(std::make_shared<Node>(Node{IfBlock{std::move(condition), {}, nullptr, {}}, current}));
                cursor.mark();
            } else if (word == "else" || word == "elseif") {
                Node* owner = nullptr;
                if (is_if_or_else_if(current)) {
                    owner = current;
                } else {
                    // A one-line if closed at the end of the previous line: the
                    // last node is the text just appended, the if stands before it.
                    const NodeList& children = *current->children();
                    if (oneLine && children.size() >= 2 && is_if_or_else_if(children[children.size() - 2].get())) {
                        owner = children[children.size() - 2].get();
                    }
                }
                if (owner == nullptr) {
                    throw SyntaxError("Else without if");
                }
                if (auto* elseIf = std::get_if<ElseIfBlock>(&owner->kind)) {
                    owner = elseIf->if_block;
                }
                IfBlock& ifBlock = std::get<IfBlock>(owner->kind);
                Node* const holder = owner->container;
                std::shared_ptr<Node> block;
                if (word == "else") {
                    block = std::make_shared<Node>(Node{ElseBlock{}, holder});
                    ifBlock.else_block = block;
                } else {
                    ast::NodePtr condition = read_argument(size, cursor);
                    block = std::make_shared<Node>(Node{ElseIfBlock{std::move(condition), {}, owner}, holder});
                    ifBlock.else_ifs.push_back(block);
                }
                current = holder;
                openBlock(std::move(block));
                cursor.mark();
            } else if (word == "for") {
                ast::NodePtr loop = read_argument(size, cursor);
                openBlock(std::make_shared<Node>(Node{ForBlock{std::move(loop), {}}, current}));
                cursor.mark();
            } else if (word == "end") {
                if (current->container == nullptr) {
                    throw SyntaxError("Unmatched end at " + cursor.rest());
                }
                current = current->container;
                lineOpen = false;
                cursor.mark();
                cursor.advance(); // copied into the following text unexamined
            } else if (word == "include") {
                if (include_loader == nullptr) {
                    throw RuntimeError("Include loader not set");
                }
                // The path is evaluated now, before any of the template has run.
                const std::string path = std::get<std::string>(evaluate(read_argument(size, cursor)));
                const std::optional<std::string> loaded = include_loader(path);
                if (!loaded) {
                    throw SyntaxError("Failed to load include from" + path);
                }
                const std::string included = strip_header(*loaded);
                while (!includeEnds.empty() && cursor.remaining() <= includeEnds.back()) {
                    includeEnds.pop_back();
                }
                if (includeEnds.size() >= kMaxIncludeDepth) {
                    throw SyntaxError("Include nested too deeply: " + path);
                }
                textBytes += included.size();
                if (textBytes > kMaxOutputBytes) {
                    throw SyntaxError("Included text too large: " + path);
                }
                includeEnds.push_back(cursor.remaining());
                cursor.insert(included);
                cursor.mark();
            } else {
                // An unknown word, or none: the "@" and the word are dropped.
                cursor.mark();
                cursor.advance();
            }
        }
        append(size, current, std::make_shared<Node>(Node{TextNode{cursor.text()}, current}));
        if (current != root.get()) {
            throw SyntaxError("Unterminated block");
        }
        return root;
    } catch (...) {
        // Where the template's own text stands: inside an include, at the
        // outermost open include's directive.
        while (!includeEnds.empty() && cursor.remaining() <= includeEnds.back()) {
            includeEnds.pop_back();
        }
        const size_t ahead = includeEnds.empty() ? cursor.remaining() : includeEnds.front();
        const size_t read = body.size() - std::min(ahead, body.size());
        error_line = header_lines + 1 + static_cast<size_t>(std::count(body.begin(), body.begin() + read, '\n'));
        // A failure at a line's end has read its line feed already.
        if (read > 0 && body[read - 1] == '\n') {
            error_line--;
        }
        throw;
    }
}

} // namespace vitrel
