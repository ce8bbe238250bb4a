#include "ai/markdown_blocks.h"

#include <md4c.h>

#include <functional>

namespace zorvane {

const unsigned MARKDOWN_PARSER_FLAGS = MD_DIALECT_GITHUB | MD_FLAG_UNDERLINE | MD_FLAG_NOHTML;

namespace {

struct Parse {
    const char* input = nullptr;
    MD_SIZE size = 0;
    QList<MarkdownBlock> blocks;
    int depth = 0;          // 0 outside the document, 1 inside it, 2 inside a top-level block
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

char letter_of(MD_BLOCKTYPE type)
{
    static constexpr char letters[] = "DQUOLRHCMPTABrhd";
    const int index = int(type);
    return index >= 0 && index < int(sizeof letters) - 1 ? letters[index] : '?';
}

// Whether `text` points into the input (and not at one of md4c's static strings).
bool in_input(const Parse& parse, const MD_CHAR* text, MD_SIZE size)
{
    const std::less_equal<const MD_CHAR*> at_most;
    return size > 0 && at_most(parse.input, text) && at_most(text + size, parse.input + parse.size);
}

int enter_block(MD_BLOCKTYPE type, void* detail, void* userdata)
{
    auto& parse = *static_cast<Parse*>(userdata);
    if (parse.depth == 1) {
        MarkdownBlock block;
        block.kind = kind_of(type);
        if (type == MD_BLOCK_CODE) {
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
        if (block.has_text())
            block.ends_without_text = parse.nested_since_text;
        else if (container)
            block.starts_without_text = block.ends_without_text = true;
    }
    return 0;
}

int span(MD_SPANTYPE, void*, void*)
{
    return 0;
}

int text(MD_TEXTTYPE, const MD_CHAR* text, MD_SIZE size, void* userdata)
{
    auto& parse = *static_cast<Parse*>(userdata);
    if (parse.depth < 2 || !in_input(parse, text, size))
        return 0;
    MarkdownBlock& block = parse.blocks.last();
    const qsizetype begin = text - parse.input;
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
    static const char empty[] = "";
    md_parse(markdown.isEmpty() ? empty : markdown.data(), parse.size, &parser, &parse);
    return parse.blocks;
}

QList<MarkdownBlock> shifted(QList<MarkdownBlock> blocks, qsizetype by)
{
    for (MarkdownBlock& block : blocks) {
        if (block.has_text()) {
            block.text_begin += by;
            block.text_end += by;
        }
    }
    return blocks;
}

}  // namespace zorvane
