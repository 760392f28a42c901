// Reads the text of a form description.
//
// The format, one object per block:
//
//   # comment (also //)
//   TForm1 Form1 {                      class, then name
//     Caption = "Main window"            property = value
//     Font.Height = 13                   dotted names reach sub-properties
//     BorderIcons = [biSystemMenu, biMinimize]
//     OnCreate = FormCreate              events name a handler of the form class
//     TLabel Label2 { Left = 240 Top = 48 Color = clPurple }
//     TStatusBar StatusBar1 { TStatusPanel { Width = 100 Text = "Port" } }
//   }
//
// Values: integers (decimal, 0x hex, leading '-'), strings in double quotes
// (\" \\ \n \t \r escapes), identifiers (true, false, clTeal, taCenter ...),
// lists in [ ] separated by commas. The name of a nested object may be left
// out. Nesting is ownership in the tree: controls inside a control are its
// children; menu items inside menu items form submenus; panels inside a status
// bar are its panels.
#include "forms/FormText.h"

#include <cctype>
#include <limits>

namespace {

struct Token {
    enum Kind { End, Ident, Int, Str, Punct } kind = End;
    std::string text;
    long long value = 0;
    int line = 0;
};

class Lexer {
public:
    explicit Lexer(const std::string& s) : s_(s) {}

    Token Next()
    {
        SkipSpace();
        Token t;
        t.line = line_;
        if (pos_ >= s_.size())
            return t;
        char c = s_[pos_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = pos_;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
                ++pos_;
            t.kind = Token::Ident;
            t.text = s_.substr(start, pos_ - start);
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            bool neg = c == '-';
            if (neg)
                ++pos_;
            if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_])))
                Fail("number expected after '-'");
            int base = 10;
            if (s_[pos_] == '0' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
                base = 16;
                pos_ += 2;
            }
            long long v = 0;
            size_t digits = 0;
            while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
                char d = s_[pos_];
                int dv = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10);
                if (dv >= base)
                    Fail("bad digit in number");
                if (v > (std::numeric_limits<long long>::max() - dv) / base)
                    Fail("number too large");
                v = v * base + dv;
                ++pos_;
                ++digits;
            }
            if (digits == 0)
                Fail("number expected");
            t.kind = Token::Int;
            t.value = neg ? -v : v;
            return t;
        }
        if (c == '"') {
            ++pos_;
            std::string out;
            for (;;) {
                if (pos_ >= s_.size() || s_[pos_] == '\n')
                    Fail("string not closed");
                char d = s_[pos_++];
                if (d == '"')
                    break;
                if (d == '\\') {
                    if (pos_ >= s_.size())
                        Fail("string not closed");
                    char e = s_[pos_++];
                    switch (e) {
                    case 'n': out += '\n'; break;
                    case 't': out += '\t'; break;
                    case 'r': out += '\r'; break;
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    default: Fail(std::string("unknown escape \\") + e);
                    }
                } else {
                    out += d;
                }
            }
            t.kind = Token::Str;
            t.text = out;
            return t;
        }
        if (std::string("{}[]=,.").find(c) != std::string::npos) {
            ++pos_;
            t.kind = Token::Punct;
            t.text = std::string(1, c);
            return t;
        }
        Fail(std::string("unexpected character '") + c + "'");
        return t;
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EFormError("form description, line " + std::to_string(line_) + ": " + what);
    }

private:
    void SkipSpace()
    {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '#' || (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/')) {
                while (pos_ < s_.size() && s_[pos_] != '\n')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    const std::string& s_;
    size_t pos_ = 0;
    int line_ = 1;
};

class Parser {
public:
    explicit Parser(const std::string& text) : lex_(text) { Advance(); }

    TFormNode ParseFile()
    {
        if (tok_.kind != Token::Ident)
            Fail("a form object expected");
        TFormNode root = ParseObject();
        if (tok_.kind != Token::End)
            Fail("text after the form's closing brace");
        return root;
    }

private:
    void Advance()
    {
        if (haveAhead_) {
            tok_ = ahead_;
            haveAhead_ = false;
        } else {
            tok_ = lex_.Next();
        }
    }
    const Token& Peek()
    {
        if (!haveAhead_) {
            ahead_ = lex_.Next();
            haveAhead_ = true;
        }
        return ahead_;
    }
    bool IsPunct(const Token& t, char c) const { return t.kind == Token::Punct && t.text[0] == c; }
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EFormError("form description, line " + std::to_string(tok_.line) + ": " + what);
    }
    void Expect(char c)
    {
        if (!IsPunct(tok_, c))
            Fail(std::string("'") + c + "' expected");
        Advance();
    }

    // Class [Name] { ... }
    TFormNode ParseObject()
    {
        TFormNode n;
        n.line = tok_.line;
        n.className = tok_.text;
        Advance();
        if (tok_.kind == Token::Ident) {
            n.name = tok_.text;
            Advance();
        }
        Expect('{');
        for (;;) {
            if (IsPunct(tok_, '}')) {
                Advance();
                return n;
            }
            if (tok_.kind != Token::Ident)
                Fail("property or object expected");
            const Token& next = Peek();
            if (IsPunct(next, '=') || IsPunct(next, '.')) {
                std::string name = tok_.text;
                Advance();
                while (IsPunct(tok_, '.')) {
                    Advance();
                    if (tok_.kind != Token::Ident)
                        Fail("name expected after '.'");
                    name += "." + tok_.text;
                    Advance();
                }
                Expect('=');
                n.props.emplace_back(name, ParseValue());
            } else {
                n.children.push_back(ParseObject());
            }
        }
    }

    TValue ParseValue()
    {
        TValue v;
        v.line = tok_.line;
        switch (tok_.kind) {
        case Token::Int:
            v.kind = TValue::Int;
            v.i = tok_.value;
            Advance();
            return v;
        case Token::Str:
            v.kind = TValue::Str;
            v.s = tok_.text;
            Advance();
            return v;
        case Token::Ident:
            v.kind = TValue::Ident;
            v.s = tok_.text;
            Advance();
            return v;
        default:
            break;
        }
        if (IsPunct(tok_, '[')) {
            v.kind = TValue::List;
            Advance();
            if (IsPunct(tok_, ']')) {
                Advance();
                return v;
            }
            for (;;) {
                v.items.push_back(ParseValue());
                if (IsPunct(tok_, ']')) {
                    Advance();
                    return v;
                }
                Expect(',');
            }
        }
        Fail("value expected");
    }

    Lexer lex_;
    Token tok_;
    Token ahead_;
    bool haveAhead_ = false;
};

}  // namespace

TFormNode VclParseFormText(const std::string& text)
{
    Parser parser(text);
    return parser.ParseFile();
}
