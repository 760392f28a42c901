// The form description reader on any text. It either refuses the text with
// EFormError naming a line of it, or reads a tree that, written out again,
// reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "forms/FormText.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

std::string Write(const TValue& v)
{
    switch (v.kind) {
    case TValue::Int:
        return std::to_string(v.i);
    case TValue::Str:
        return Quote(v.s);
    case TValue::Ident:
        return v.s;
    case TValue::List:
        break;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < v.items.size(); ++i)
        out += (i ? ", " : "") + Write(v.items[i]);
    return out + "]";
}

std::string Write(const TFormNode& n)
{
    std::string out = n.className + " " + n.name + " {\n";
    for (const auto& p : n.props)
        out += p.first + " = " + Write(p.second) + "\n";
    for (const TFormNode& c : n.children)
        out += Write(c);
    return out + "}\n";
}

bool Same(const TValue& a, const TValue& b)
{
    if (a.kind != b.kind || a.i != b.i || a.s != b.s || a.items.size() != b.items.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!Same(a.items[i], b.items[i]))
            return false;
    return true;
}

bool Same(const TFormNode& a, const TFormNode& b)
{
    if (a.className != b.className || a.name != b.name || a.props.size() != b.props.size() ||
        a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.props.size(); ++i)
        if (a.props[i].first != b.props[i].first || !Same(a.props[i].second, b.props[i].second))
            return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!Same(a.children[i], b.children[i]))
            return false;
    return true;
}

// Refusals read "form description, line N: why", N a line of the text.
void RequireReason(const std::string& text, const EFormError& e)
{
    const std::string what = e.what();
    const std::string head = "form description, line ";
    Require(what.compare(0, head.size(), head) == 0);
    std::size_t digits = 0;
    long line = 0;
    while (head.size() + digits < what.size() && what[head.size() + digits] >= '0' &&
           what[head.size() + digits] <= '9' && digits < 9)
        line = line * 10 + (what[head.size() + digits++] - '0');
    Require(digits > 0 && what.compare(head.size() + digits, 2, ": ") == 0);
    long lines = 1;
    for (char c : text)
        lines += c == '\n';
    Require(line >= 1 && line <= lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TFormNode tree;
    try {
        tree = VclParseFormText(text);
    } catch (const EFormError& e) {
        RequireReason(text, e);
        return 0;
    }
    const std::string again = Write(tree);
    try {
        Require(Same(VclParseFormText(again), tree));
    } catch (const EFormError&) {
        Require(false);
    }
    return 0;
}
