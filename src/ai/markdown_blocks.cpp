/*
 * Splits a Markdown text into top-level blocks by running md4c over it and recording what its
 * callbacks report. markdown_blocks() passes a Parse as user data: enter_block and leave_block
 * keep the nesting depth there, and text() widens the span of the block entered last.
 * markdown_definitions() builds on this, parsing again, by themselves, lines that no block's text
 * covers. Offsets are bytes from the start of the view passed in, so blocks found in a part of a
 * text need shifted() before they fit the whole.
 */
#include "ai/markdown_blocks.h"

#include <md4c.h>

#include <algorithm>
#include <functional>

namespace zorvane {

namespace {
// The most lines a paragraph of link definitions is looked at as a whole.
constexpr int MAX_DEFINITION_LINES = 20;
}  // namespace

const unsigned MARKDOWN_PARSER_FLAGS = MD_DIALECT_GITHUB | MD_FLAG_UNDERLINE | MD_FLAG_NOHTML;

namespace {

struct Parse {
    const char* input = nullptr;
    MD_SIZE size = 0;
    QList<MarkdownBlock> blocks;
    int depth = 0;                   // 0 outside the document, 1 inside it, 2 inside a top-level block
    bool nested_since_text = false;  // a nested block was entered since the last text
};

MarkdownBlockKind kind_of(MD_BLOCKTYPE type)
{
    switch (type) {
    case MD_BLOCK_P:
        return MarkdownBlockKind::Paragraph;
    case MD_BLOCK_H:
        return MarkdownBlockKind::Heading;
    case MD_BLOCK_CODE:
        return MarkdownBlockKind::Code;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
        return MarkdownBlockKind::List;
    case MD_BLOCK_QUOTE:
        return MarkdownBlockKind::Quote;
    case MD_BLOCK_TABLE:
        return MarkdownBlockKind::Table;
    case MD_BLOCK_HR:
        return MarkdownBlockKind::Rule;
    default:
        return MarkdownBlockKind::Other;
    }
}

// Indexes the string by the enum's numeric value, so the letters must keep the order of
// MD_BLOCKTYPE. The - 1 leaves out the terminating null; a value beyond the letters gives '?'.
char letter_of(MD_BLOCKTYPE type)
{
    static constexpr char letters[] = "DQUOLRHCMPTABrhd";
    const int index = int(type);
    return index >= 0 && index < int(sizeof letters) - 1 ? letters[index] : '?';
}

// Whether `text` points into the input (and not at one of md4c's static strings).
bool in_input(const Parse& parse, const MD_CHAR* text, MD_SIZE size)
{
    // std::less_equal orders unrelated pointers too, where the built-in <= gives no specified
    // result.
    const std::less_equal<const MD_CHAR*> at_most;
    return size > 0 && at_most(parse.input, text) && at_most(text + size, parse.input + parse.size);
}

int enter_block(MD_BLOCKTYPE type, void* detail, void* userdata)
{
    auto& parse = *static_cast<Parse*>(userdata);
    // For "- a" the document comes at depth 0 and adds nothing, the list at depth 1 becomes a
    // block, and the item at depth 2 adds "L" to its shape.
    if (parse.depth == 1) {
        MarkdownBlock block;
        block.kind = kind_of(type);
        if (type == MD_BLOCK_CODE) {
            // detail has this type for code blocks only, hence the cast inside the test. An
            // indented code block has a zero fence_char.
            const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
            block.fenced = code->fence_char != 0;
        }
        parse.blocks.append(block);
        parse.nested_since_text = false;
    } else if (parse.depth > 1) {
        MarkdownBlock& block = parse.blocks.last();
        block.shape += letter_of(type);
        parse.nested_since_text = true;
    }
    ++parse.depth;
    return 0;
}

int leave_block(MD_BLOCKTYPE type, void*, void* userdata)
{
    auto& parse = *static_cast<Parse*>(userdata);
    // Counting down first gives the depth that the matching enter_block saw, so both take the same
    // branch.
    --parse.depth;
    if (parse.depth > 1) {
        MarkdownBlock& block = parse.blocks.last();
        block.shape += '.';
        // A nested block left before any text came was empty.
        if (!block.has_text())
            block.starts_without_text = true;
    } else if (parse.depth == 1) {
        MarkdownBlock& block = parse.blocks.last();
        const bool container = type == MD_BLOCK_UL || type == MD_BLOCK_OL || type == MD_BLOCK_QUOTE;
        // text() clears nested_since_text, so a flag still set here means a nested block was
        // entered after the last text, as with the empty second item of "- a\n-".
        if (block.has_text())
            block.ends_without_text = parse.nested_since_text;
        else if (container)
            block.starts_without_text = block.ends_without_text = true;
    }
    return 0;
}

// Spans leave the bounds alone, as their text arrives through text(). Returning zero lets md4c go
// on; any other value would stop the parse.
int span(MD_SPANTYPE, void*, void*)
{
    return 0;
}

int text(MD_TEXTTYPE, const MD_CHAR* text, MD_SIZE size, void* userdata)
{
    auto& parse = *static_cast<Parse*>(userdata);
    // The depth test also keeps blocks.last() from being called on an empty list.
    if (parse.depth < 2 || !in_input(parse, text, size))
        return 0;
    MarkdownBlock& block = parse.blocks.last();
    const qsizetype begin = text - parse.input;
    // The first text must set the start outright: the initial -1 would win any comparison for the
    // lowest offset.
    if (!block.has_text() || begin < block.text_begin)
        block.text_begin = begin;
    block.text_end = std::max(block.text_end, begin + qsizetype(size));
    parse.nested_since_text = false;
    return 0;
}

}  // namespace

QList<MarkdownBlock> markdown_blocks(QByteArrayView markdown)
{
    Parse parse;
    parse.input = markdown.data();
    parse.size = MD_SIZE(markdown.size());
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MARKDOWN_PARSER_FLAGS;
    parser.enter_block = enter_block;
    parser.leave_block = leave_block;
    parser.enter_span = span;
    parser.leave_span = span;
    parser.text = text;
    // An empty view may carry a null pointer, so md4c is given a valid one.
    static const char empty[] = "";
    md_parse(markdown.isEmpty() ? empty : markdown.data(), parse.size, &parser, &parse);
    return parse.blocks;
}

qsizetype line_start(QByteArrayView text, qsizetype at)
{
    while (at > 0 && text[at - 1] != '\n')
        --at;
    return at;
}

// A last line without a line break ends at text.size(), which ends the callers' loops: in
// "ab\ncd", 1 gives 3 and 3 gives 5.
qsizetype next_line(QByteArrayView text, qsizetype at)
{
    const qsizetype newline = text.indexOf('\n', at);
    return newline < 0 ? text.size() : newline + 1;
}

bool is_blank_line(QByteArrayView line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

QList<QPair<qsizetype, qsizetype>> markdown_definitions(QByteArrayView text)
{
    QList<QPair<qsizetype, qsizetype>> out;
    QList<QPair<qsizetype, qsizetype>> covered;  // from the first line with text to the last text
    for (const MarkdownBlock& block : markdown_blocks(text)) {
        if (block.has_text())
            covered.append({line_start(text, block.text_begin), block.text_end});
    }
    qsizetype next_covered = 0;
    // The cursor only moves forward and relies on spans in text order. Returning to an earlier
    // line after looking ahead loses nothing, as the lines passed over were free.
    const auto is_free = [&](qsizetype line, qsizetype end) {
        while (next_covered < covered.size() && covered[next_covered].second <= line)
            ++next_covered;
        return next_covered == covered.size() || covered[next_covered].first >= end;
    };
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype end = next_line(text, pos);
        const QByteArrayView line = text.sliced(pos, end - pos);
        qsizetype margin = 0;
        // A tab counts as 4, so a single one already exceeds the limit of 3.
        int indent = 0;
        for (; margin < line.size() && (line[margin] == ' ' || line[margin] == '\t'); ++margin)
            indent += line[margin] == '\t' ? 4 : 1;
        if (indent > 3 || !line.sliced(margin).startsWith('[') || !is_free(pos, end)) {
            pos = end;
            continue;
        }
        // A definition may go on over the next lines (the destination or title after a
        // line break): the longest run of free lines that parses into nothing.
        QList<qsizetype> ends{end};
        while (ends.size() < MAX_DEFINITION_LINES && ends.last() < text.size()) {
            const qsizetype following = ends.last();
            const qsizetype following_end = next_line(text, following);
            if (is_blank_line(text.sliced(following, following_end - following)) || !is_free(following, following_end))
                break;
            ends.append(following_end);
        }
        // Tries the longest run first and drops a line at a time. For "[a]: /x\n'title'" both
        // lines together parse into nothing, so one span covers both.
        qsizetype run = ends.size();
        while (run > 0 && !markdown_blocks(text.sliced(pos, ends[run - 1] - pos)).isEmpty())
            --run;
        if (run == 0) {
            pos = end;
            continue;
        }
        out.append({pos, ends[run - 1]});
        pos = ends[run - 1];
    }
    return out;
}

QList<MarkdownBlock> shifted(QList<MarkdownBlock> blocks, qsizetype by)
{
    // A block without text keeps its -1: moved by 10 it would become 9 and has_text() would turn
    // true.
    for (MarkdownBlock& block : blocks) {
        if (block.has_text()) {
            block.text_begin += by;
            block.text_end += by;
        }
    }
    return blocks;
}

}  // namespace zorvane
