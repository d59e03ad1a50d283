#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::tmpl {

struct Token {
  enum class Type : uint8_t {
    Text,
    Open,
    Close,
    Identifier,  // function names and keywords
    Field,       // .Name (text holds Name)
    Dot,
    Variable,  // $name or $ (text holds "$name")
    String,    // text holds the decoded value
    Number,    // value holds the number
    LParen,
    RParen,
    Pipe,
    Declare,
    Assign,
    Comma,
    End,
  };
  Type type = Type::End;
  std::string text;
  Value value;
  int line = 1;
  bool spaceBefore = false;
};

// Splits a file into text and action tokens, applying {{- -}} trimming and dropping comments.
vt::Result<std::vector<Token>> lex(std::string_view file, std::string_view input);

}  // namespace vt::tmpl
