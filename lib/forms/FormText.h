#pragma once
// The text of a form description, read into a tree of objects and values.
// Portable (no Win32): the reader in FormReader.cpp builds the components
// from the tree, and host tools can read descriptions too.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A form description that cannot be read or does not fit its form class.
class EFormError : public Exception {
public:
    using Exception::Exception;
};

// 0x00BBGGRR, or a system colour: 0x80000000 | COLOR_xxx index.
using TColor = std::int32_t;

// One property's value. The As... readers live with the components (Classes.cpp).
struct TValue {
    enum Kind { Int, Str, Ident, List } kind = Int;
    long long i = 0;
    std::string s;  // string text or identifier
    std::vector<TValue> items;
    int line = 0;

    int AsInt() const;
    const std::string& AsString() const;
    const std::string& AsIdent() const;
    bool AsBool() const;
    TColor AsColor() const;
    // A set such as [biSystemMenu, biMinimize], as its identifiers.
    std::vector<std::string> AsIdents() const;
};

// One object of the description: class, optional name, properties in order,
// the objects nested in it.
struct TFormNode {
    std::string className;
    std::string name;
    int line = 0;
    std::vector<std::pair<std::string, TValue>> props;
    std::vector<TFormNode> children;
};

// Reads a whole description: one object and nothing after it. Throws
// EFormError naming the line of the first fault.
TFormNode VclParseFormText(const std::string& text);
