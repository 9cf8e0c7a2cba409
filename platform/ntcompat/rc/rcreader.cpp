// The resource-script reader of ntrc. The script goes through the part of the C preprocessor
// that resource scripts use (#define of values, #include of a local header, #ifdef guards),
// then through the statements of the dialog and data resources. Faults end the reading with
// the file and line where they stand: a script is either read whole or refused.
#include "rcreader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace ntrc {
namespace {

// Thrown wherever a fault is found and caught in one place, ReadScript, which turns it into the
// caller's Error. Nothing between the two catches it, so the code after a check may take the check
// as passed.
struct Fault {
  Location where;
  std::string reason;
};

// Copies the location into the Fault, since callers pass references into the lexer or into local
// tokens, which are gone once the stack unwinds. As it does not return, functions can end on a
// call to it without a return value.
[[noreturn]] void Fail(const Location &where, std::string reason) {
  throw Fault{where, std::move(reason)};
}

// The cast to unsigned char matters: std::toupper is undefined for a negative value, which a byte
// above 0x7F becomes where char is signed. The same holds for the std::is... calls below.
std::string Upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// ---------------------------------------------------------------------------------------
// Tokens

enum class Kind { End, Ident, Number, String, Punct };

// The macros whose expansion produced a token, innermost first.
struct Expansion {
  std::string name;
  // Shared by the tokens of one expansion and by the expansions inside it, so a link lives as long
  // as a token still refers to it. FailTooDeep walks these links outwards to name the chain.
  std::shared_ptr<const Expansion> outer;
  int depth;  // how many expansions, this one included
};

// A token as first built is an End, so a function that finds nothing more can return it with just
// its place filled in.
struct Token {
  Kind kind = Kind::End;
  std::string text;  // the name, the string's content, the punctuation or the number as written
  int64_t number = 0;
  Location where;
  bool lineStart = false;  // first token of its line, where a directive may stand
  size_t end = 0;          // offset just past the token in its file
  std::shared_ptr<const Expansion> from;  // null for a token of the text itself
};

// Puts a token into words for "found ..." in messages. A string's content is left out, a number
// appears as it was written.
std::string Describe(const Token &token) {
  switch (token.kind) {
    case Kind::End: return "the end of the file";
    case Kind::Ident: return token.text;
    case Kind::Number: return token.text;
    case Kind::String: return "a string";
    case Kind::Punct: return "'" + token.text + "'";
  }
  return {};
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One file's text cut into tokens. Strings are read with rc's escapes.
class Lexer {
 public:
  Lexer(std::string file, std::string text) : text_(std::move(text)) { where_.file = file; }

  const Location &where() const { return where_; }

  // The next token; with `sameLine`, End at the end of the current line (for directives).
  Token Next(bool sameLine) {
    // Must come before the place is noted: skipping may pass over lines and comments, and where_
    // then names the line the token itself stands on.
    bool lineStart = SkipSpace(sameLine);
    Token token;
    token.where = where_;
    token.lineStart = lineStart;
    // With sameLine the newline is left unread, so repeated calls give End again, and the next
    // call without sameLine passes it and marks its token as first of a line.
    if (pos_ >= text_.size() || (sameLine && text_[pos_] == '\n')) {
      token.end = pos_;
      return token;
    }
    char c = text_[pos_];
    if (IsIdentStart(c)) {
      size_t start = pos_;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
      token.kind = Kind::Ident;
      token.text = text_.substr(start, pos_ - start);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      ReadNumber(token);
    } else if (c == '"') {
      ReadString(token);
    } else if (std::string_view(",|+-&~(){}=#").find(c) != std::string_view::npos) {
      // The marks that the grammar and the directives use. Others, such as * or <, are refused
      // below, and that goes for the body of a #define too, even if its name is never used.
      token.kind = Kind::Punct;
      token.text = std::string(1, c);
      ++pos_;
    } else {
      char shown[32];
      if (std::isprint(static_cast<unsigned char>(c))) {
        snprintf(shown, sizeof shown, "'%c'", c);
      } else {
        snprintf(shown, sizeof shown, "byte 0x%02X", static_cast<unsigned char>(c));
      }
      Fail(where_, std::string("unexpected character ") + shown);
    }
    token.end = pos_;
    return token;
  }

  // The rest of the current line as it stands, for #include's file name.
  std::string RestOfLine() {
    // Stops before the newline, as Next does with sameLine, so the line count is raised in one
    // place when the newline itself is passed.
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Skips a line of a group that #ifdef leaves out; true if it holds a directive, which is
  // then read by Next.
  bool SkipToDirective() {
    while (pos_ < text_.size()) {
      // Looks ahead with p and moves pos_ only past a line without a directive. On success pos_
      // still stands at the line's beginning, so the following Next reads the '#' itself.
      size_t p = pos_;
      while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\r')) ++p;
      if (p < text_.size() && text_[p] == '#') return true;
      while (p < text_.size() && text_[p] != '\n') ++p;
      if (p < text_.size()) {
        ++p;
        ++where_.line;
        // Needed because this newline is passed without SkipSpace: without the flag the '#' found
        // next would be refused as standing in the middle of a line.
        atLineStart_ = true;
      }
      pos_ = p;
    }
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

 private:
  // Whitespace and comments; true if a line began since the last token.
  bool SkipSpace(bool sameLine) {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        if (sameLine) break;
        ++pos_;
        ++where_.line;
        atLineStart_ = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        // Kept so that an unclosed comment is reported where it opens and not at the end of the
        // file, which may be far below.
        Location opened = where_;
        pos_ += 2;
        for (;;) {
          if (pos_ >= text_.size()) Fail(opened, "comment /* not closed");
          if (text_[pos_] == '*' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
            pos_ += 2;
            break;
          }
          // Counts the line but does not set atLineStart_: a comment is like one space, as in C. A
          // '#' after a comment that began behind other tokens is therefore still in the middle of
          // a line, and a directive goes on past such a comment.
          if (text_[pos_] == '\n') ++where_.line;
          ++pos_;
        }
      } else {
        break;
      }
    }
    // Reading the flag also clears it, so it goes to one token per line. A comment in front of
    // that token does not use it up.
    bool lineStart = atLineStart_;
    atLineStart_ = false;
    return lineStart;
  }

  // Reads the digits without a sign; a minus is an operator that Unary handles. The limit is
  // tested after each digit, so the 64-bit value cannot overflow: 4294967295 passes, 4294967296 is
  // refused.
  void ReadNumber(Token &token) {
    size_t start = pos_;
    uint64_t value = 0;
    bool hex = text_[pos_] == '0' && pos_ + 1 < text_.size() &&
               (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X');
    int digits = 0;
    if (hex) {
      pos_ += 2;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
        char c = text_[pos_++];
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) Fail(where_, "number " + Spelled(start) + " does not fit 32 bits");
        ++digits;
      }
    } else {
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
        value = value * 10 + static_cast<uint64_t>(text_[pos_++] - '0');
        if (value > 0xFFFFFFFFu) Fail(where_, "number " + Spelled(start) + " does not fit 32 bits");
        ++digits;
      }
    }
    // C's suffixes, as a shared header may write them: 1L, 0x10UL.
    while (pos_ < text_.size() && std::string_view("lLuU").find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    // Catches 0x with no digits after it and a number that runs on into letters, such as 12ab,
    // which would otherwise fall apart into the number 12 and the name ab.
    if (digits == 0 || (pos_ < text_.size() && IsIdentChar(text_[pos_]))) {
      Fail(where_, "malformed number " + Spelled(start));
    }
    token.kind = Kind::Number;
    token.number = static_cast<int64_t>(value);
    token.text = text_.substr(start, pos_ - start);
  }

  // The whole word from the number's first character, for messages, not just the part read so far.
  // It is cut at 40 characters so that a long run of digits does not flood the message.
  std::string Spelled(size_t start) const {
    size_t end = start;
    while (end < text_.size() && IsIdentChar(text_[end]) && end - start < 40) ++end;
    return text_.substr(start, end - start);
  }

  // Begins at the opening quote and ends past the closing one. A string may not cross a line, so
  // where_ stays the place of its beginning throughout. Other bytes are copied as they stand,
  // without conversion between character sets.
  void ReadString(Token &token) {
    ++pos_;
    std::string value;
    for (;;) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(where_, "string not closed on its line");
      char c = text_[pos_++];
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {  // "" stands for one quote
          value += '"';
          ++pos_;
          continue;
        }
        break;
      }
      if (c == '\\') {
        // A backslash as the file's last character gives '\0' here, which no case matches, so it
        // ends as an unknown escape and pos_ does not run past the text.
        char e = pos_ < text_.size() ? text_[pos_] : '\0';
        switch (e) {
          case 'n': value += '\n'; break;
          case 't': value += '\t'; break;
          case '\\': value += '\\'; break;
          case '"': value += '"'; break;
          default:
            Fail(where_, std::string("unknown escape in string: \\") +
                             (std::isprint(static_cast<unsigned char>(e)) ? std::string(1, e) : "?") +
                             " (known: \\n \\t \\\\ \\\")");
        }
        ++pos_;
        continue;
      }
      value += c;
    }
    token.kind = Kind::String;
    token.text = std::move(value);
  }

  std::string text_;
  size_t pos_ = 0;
  Location where_{"", 1};
  bool atLineStart_ = true;
};

// ---------------------------------------------------------------------------------------
// The preprocessor: what resource scripts and their headers use of it.

constexpr int kMaxIncludeDepth = 16;
// Real scripts chain a few dozen names (IDC_FIRST, IDC_NEXT = IDC_FIRST + 1, ...).
constexpr int kMaxExpansionDepth = 256;
// Bounds the tokens of macro bodies over the whole script, which the depth limit alone does not
// do. If each of 20 names stood for the next one twice, the depth would be 20 but the tokens 2 + 4
// + ... + 1048576 = 2097150, above the limit of 1048576.
constexpr size_t kMaxExpandedTokens = 1u << 20;

struct Macro {
  // The tokens as written, with the names among them not yet replaced. They are looked up when the
  // macro is used, so a value may refer to a name that is defined further down.
  std::vector<Token> body;
  Location where;
};

// Compares kinds and spelling, not values: 16 and 0x10 count as different, and so do 1 and 1L. The
// kind is needed as well, since the string "A" and the name A have the same text.
bool SameBody(const std::vector<Token> &a, const std::vector<Token> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
  }
  return true;
}

// Keeps the slash, so that a name can be appended directly. A path without a folder gives an empty
// string, and the result is then relative to the current directory.
std::string FolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A file name as a script writes it, made into a path beside the file that names it.
std::string PathBeside(const std::string &from, std::string name) {
  // Scripts write Windows paths: from src/app.rc, the name res\app.ico becomes src/res/app.ico.
  // The slashes are turned first so that a leading backslash is seen as an absolute path too.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!name.empty() && name[0] == '/') return name;
  return FolderOf(from) + name;
}

// Gives the parser one stream of tokens out of nested files. Next takes from three places in turn:
// the token that Peek set aside, what is left of macro bodies, then the files through Raw, which
// carries out directives on the way and hands none on. A directive therefore acts after the
// expansion before it is used up.
class TokenSource {
 public:
  TokenSource(FileSource &files) : files_(files) {}

  void Open(const std::string &path, const Location &from) {
    // The script itself counts as one of the 16. This is also what stops a header that includes
    // itself without a guard.
    if (frames_.size() >= kMaxIncludeDepth) Fail(from, "#include nested deeper than 16 files");
    std::optional<std::string> text = files_.Read(path);
    if (!text) Fail(from, "cannot read " + path);
    frames_.push_back(Frame{Lexer(path, std::move(*text)), {}});
  }

  FileSource &files() { return files_; }

  Token Next() {
    if (lookahead_) {
      Token token = std::move(*lookahead_);
      // The token has been moved out, but the optional would still count as filled, and the next
      // call would return an emptied token.
      lookahead_.reset();
      return token;
    }
    for (;;) {
      Token token;
      if (!pending_.empty()) {
        token = std::move(pending_.front());
        pending_.pop_front();
      } else {
        token = Raw();
      }
      if (token.kind != Kind::Ident) return token;
      auto macro = macros_.find(token.text);
      if (macro == macros_.end()) return token;
      // The depth is stored in the expansion, so this needs no walk along the chain. A name in the
      // script's own text has depth 0, one that came from its body depth 1, and so on.
      int depth = token.from ? token.from->depth : 0;
      // A name met again inside its own expansion would expand for ever. Looking for it only
      // at the limit keeps each expansion's cost constant; a cycle always reaches the limit.
      if (depth >= kMaxExpansionDepth) FailTooDeep(token);
      // The sum runs over the whole script and is not reset between statements. It is checked
      // before the body is copied, so the tokens over the limit are not made.
      expanded_ += macro->second.body.size();
      if (expanded_ > kMaxExpandedTokens) Fail(token.where, "macros expand to too many tokens");
      // The expansion stands where the name was used: errors and #line name that line.
      auto from = std::make_shared<const Expansion>(Expansion{token.text, token.from, depth + 1});
      // Backwards, because push_front reverses the order. With A defined as B | 1 and B as 5, A
      // leaves B | 1 pending; B is then taken and 5 put in front of the rest, which gives 5 | 1.
      // No parentheses are added, as in C.
      for (auto it = macro->second.body.rbegin(); it != macro->second.body.rend(); ++it) {
        Token copy = *it;
        copy.where = token.where;
        copy.from = from;
        copy.lineStart = false;
        pending_.push_front(std::move(copy));
      }
    }
  }

  // The reference points into the lookahead, so it is good until the next call of Next. Callers
  // that need the token or its place after reading on copy it first.
  const Token &Peek() {
    if (!lookahead_) lookahead_ = Next();
    return *lookahead_;
  }

  const Location &LastWhere() const { return last_; }

 private:
  // Names the cycle when `token` is met inside its own expansion, else the chain's depth.
  [[noreturn]] static void FailTooDeep(const Token &token) {
    // Filled from the innermost name outwards and printed backwards. With A defined as B and B as
    // A, an A at the limit gives A, B, A and the message "A -> B -> A". It is called with at least
    // 256 expansions behind the token, so the chain below has the two entries that the last
    // message reads.
    std::vector<std::string> chain{token.text};
    for (const Expansion *e = token.from.get(); e != nullptr; e = e->outer.get()) {
      chain.push_back(e->name);
      if (e->name == token.text) {
        std::string path;
        for (auto name = chain.rbegin(); name != chain.rend(); ++name)
          path += (path.empty() ? "" : " -> ") + *name;
        Fail(token.where, "the value of " + token.text + " refers to itself (" + path + ")");
      }
    }
    Fail(token.where, "the value of " + chain.back() + " nests names deeper than " +
                          std::to_string(kMaxExpansionDepth) + " (" + chain.back() + " -> " +
                          chain[chain.size() - 2] + " -> ... -> " + token.text + ")");
  }

  struct Conditional {
    // For this group alone. A group nested in one that is left out may have true here and is still
    // not read, because Active asks for the whole stack.
    bool taking;  // this group is read
    bool seenElse;
    Location where;
  };
  // One file being read, with the conditionals opened in it. They belong to the file, so an #ifdef
  // must be closed in the file that opened it.
  struct Frame {
    Lexer lexer;
    std::vector<Conditional> conditionals;
  };

  // Looking at this one file is enough: an #include is carried out only in a group that is read,
  // so the groups around it in the outer files are being read.
  bool Active(const Frame &frame) const {
    for (const auto &c : frame.conditionals) {
      if (!c.taking) return false;
    }
    return true;
  }

  // The next token of the files, with directives carried out.
  Token Raw() {
    while (!frames_.empty()) {
      Frame &frame = frames_.back();
      // The lines of a group left out are passed over without being cut into tokens, so they may
      // hold characters that the lexer refuses. Directives are still read there, to find the
      // matching #else or #endif.
      if (!Active(frame) && !frame.lexer.SkipToDirective()) {
        Fail(frame.conditionals.back().where, "#ifdef without #endif");
      }
      Token token = frame.lexer.Next(false);
      if (token.kind == Kind::End) {
        if (!frame.conditionals.empty()) {
          Fail(frame.conditionals.back().where, "#ifdef without #endif");
        }
        // Faults at the end of the input name the last line that held something.
        if (last_.file.empty()) last_ = Location{frame.lexer.where().file, 1};
        // Reading goes on in the including file, right after its #include line. The parser sees no
        // break, so a statement may begin in one file and end in another.
        frames_.pop_back();
        continue;
      }
      if (token.kind == Kind::Punct && token.text == "#") {
        if (!token.lineStart) Fail(token.where, "'#' in the middle of a line");
        // An #include adds to frames_, which can move the frames and leave this reference
        // dangling. Nothing may use frame after this call; the loop fetches it again.
        Directive(frame, token.where);
        continue;
      }
      last_ = token.where;
      return token;
    }
    // Once the files are used up, further calls come here again and give End again, so the parser
    // may look at the end as often as it likes.
    Token end;
    end.where = last_;
    return end;
  }

  void ExpectLineEnd(Lexer &lexer, const std::string &directive) {
    Token extra = lexer.Next(true);
    if (extra.kind != Kind::End) {
      Fail(extra.where, "unexpected " + Describe(extra) + " after #" + directive);
    }
  }

  std::string DirectiveName(Lexer &lexer, const std::string &directive) {
    Token name = lexer.Next(true);
    if (name.kind != Kind::Ident) Fail(name.where, "#" + directive + " needs a name");
    return name.text;
  }

  // Carries out one directive; the '#' is already read. The ones that open and close groups come
  // first because they count in a group left out too, while the others below are carried out only
  // in one that is read. The names here come straight from the lexer and are not expanded: #ifdef
  // A asks for A itself, not for its value.
  void Directive(Frame &frame, const Location &where) {
    Lexer &lexer = frame.lexer;
    Token word = lexer.Next(true);
    if (word.kind == Kind::End) return;  // the null directive
    if (word.kind != Kind::Ident) Fail(where, "unknown directive #" + Describe(word));
    const std::string &d = word.text;
    bool active = Active(frame);
    if (d == "ifdef" || d == "ifndef") {
      std::string name = DirectiveName(lexer, d);
      ExpectLineEnd(lexer, d);
      bool defined = macros_.count(name) != 0;
      // No name is defined beforehand, so an #ifdef holds only for what the script and its headers
      // have defined up to this line.
      frame.conditionals.push_back({d == "ifdef" ? defined : !defined, false, where});
      return;
    }
    if (d == "else") {
      if (frame.conditionals.empty() || frame.conditionals.back().seenElse) {
        Fail(where, "#else without #ifdef");
      }
      ExpectLineEnd(lexer, d);
      // In an outer group that is left out this may turn to true without effect, since Active
      // still sees the outer false.
      frame.conditionals.back().taking = !frame.conditionals.back().taking;
      frame.conditionals.back().seenElse = true;
      return;
    }
    if (d == "endif") {
      if (frame.conditionals.empty()) Fail(where, "#endif without #ifdef");
      ExpectLineEnd(lexer, d);
      frame.conditionals.pop_back();
      return;
    }
    if (!active) {
      // A group left out may hold any directive; only the nesting above matters.
      if (d == "if") frame.conditionals.push_back({false, false, where});
      lexer.RestOfLine();
      return;
    }
    if (d == "define") {
      Token name = lexer.Next(true);
      if (name.kind != Kind::Ident) Fail(where, "#define needs a name");
      // Only a parenthesis that touches the name means arguments, as in C: #define A(x) is
      // refused, while #define A (1) gives A the body (1).
      if (lexer.Peek() == '(') Fail(where, "#define of a macro with arguments is not supported");
      Macro macro{{}, where};
      // The body ends with the line. A backslash at its end does not continue it: the lexer
      // refuses that character.
      for (Token t = lexer.Next(true); t.kind != Kind::End; t = lexer.Next(true)) {
        if (t.kind == Kind::Punct && t.text == "#") Fail(t.where, "'#' in the middle of a line");
        macro.body.push_back(std::move(t));
      }
      // Defining a name again with the same body is allowed, as in C, so a header without a guard
      // may be read twice. A different body needs an #undef first.
      auto known = macros_.find(name.text);
      if (known != macros_.end() && !SameBody(known->second.body, macro.body)) {
        Fail(where, name.text + " defined again with another value (first at " +
                        known->second.where.file + ":" + std::to_string(known->second.where.line) + ")");
      }
      macros_[name.text] = std::move(macro);
      return;
    }
    if (d == "undef") {
      macros_.erase(DirectiveName(lexer, d));
      ExpectLineEnd(lexer, d);
      return;
    }
    if (d == "include") {
      Include(frame, where);
      return;
    }
    if (d == "if" || d == "elif") {
      Fail(where, "#" + d + " is not supported (use #ifdef or #ifndef)");
    }
    Fail(where, "directive #" + d + " is not supported");
  }

  void Include(Frame &frame, const Location &where) {
    // Taken as plain text, because the lexer would refuse the < and the dot of a file name and
    // would read a backslash between quotes as an escape.
    std::string line = frame.lexer.RestOfLine();
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos) Fail(where, "#include needs a file name");
    char open = line[p];
    char close = open == '"' ? '"' : open == '<' ? '>' : '\0';
    size_t q = close ? line.find(close, p + 1) : std::string::npos;
    if (q == std::string::npos) Fail(where, "#include needs a file name in \"\" or <>");
    std::string name = line.substr(p + 1, q - p - 1);
    // A comment may follow the name; other text is refused. \r counts as space here, for files
    // with Windows line ends.
    std::string rest = line.substr(q + 1);
    size_t r = rest.find_first_not_of(" \t\r");
    if (r != std::string::npos && rest.compare(r, 2, "//") != 0 && rest.compare(r, 2, "/*") != 0) {
      Fail(where, "unexpected text after #include");
    }
    if (name.empty()) Fail(where, "#include needs a file name");
    if (open == '<') {
      // The Win32 headers give the style names; the generated C++ includes the stand-in's.
      std::string upper = Upper(name);
      if (upper == "WINDOWS.H" || upper == "WINUSER.H") return;
      Fail(where, "#include <" + name + "> is not supported (only <windows.h> and <winuser.h>)");
    }
    // The path starts from the file that holds the #include, not from the script, so headers in a
    // folder can include each other by their bare names.
    Open(PathBeside(where.file, name), where);
  }

  FileSource &files_;
  std::vector<Frame> frames_;
  std::deque<Token> pending_;
  std::optional<Token> lookahead_;
  std::map<std::string, Macro> macros_;
  size_t expanded_ = 0;
  Location last_;
};

// ---------------------------------------------------------------------------------------
// Expressions

struct Node {
  enum Op { Num, Name, Neg, Compl, Not, Or, And, Add, Sub } op = Num;
  int64_t value = 0;
  std::string name;
  std::unique_ptr<Node> a, b;
  Location where;
};
using NodePtr = std::unique_ptr<Node>;

// 32-bit arithmetic, as a resource compiler does it.
int64_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// True if ntrc can compute the value itself. One unknown name anywhere in the tree is enough to
// leave the whole expression to the C++ compiler. Evaluate needs this to be true: it has no value
// for a name or a NOT.
bool Constant(const Node &n) {
  if (n.op == Node::Name || n.op == Node::Not) return false;
  return (!n.a || Constant(*n.a)) && (!n.b || Constant(*n.b));
}

int64_t Evaluate(const Node &n) {
  switch (n.op) {
    case Node::Num: return Wrap(n.value);
    case Node::Neg: return Wrap(-Evaluate(*n.a));
    case Node::Compl: return Wrap(~Evaluate(*n.a));
    case Node::Or: return Wrap(Evaluate(*n.a) | Evaluate(*n.b));
    case Node::And: return Wrap(Evaluate(*n.a) & Evaluate(*n.b));
    case Node::Add: return Wrap(Evaluate(*n.a) + Evaluate(*n.b));
    case Node::Sub: return Wrap(Evaluate(*n.a) - Evaluate(*n.b));
    default: return 0;
  }
}

// Finds the first NOT in reading order, so that the caller can report the place of the NOT and not
// that of the whole expression.
const Node *FindNot(const Node &n) {
  if (n.op == Node::Not) return &n;
  if (n.a) {
    if (const Node *found = FindNot(*n.a)) return found;
  }
  if (n.b) return FindNot(*n.b);
  return nullptr;
}

// Writes the expression as C++ with parentheses around each computed part, so the tree's own
// grouping holds whatever the surrounding text is. They also keep - -1 from turning into the
// operator --: it comes out as (-(-1)).
std::string Cxx(const Node &n) {
  switch (n.op) {
    case Node::Num: {
      char text[32];
      uint32_t v = static_cast<uint32_t>(n.value);
      snprintf(text, sizeof text, v < 10 ? "%u" : "0x%X", v);
      return text;
    }
    case Node::Name: return n.name;
    case Node::Neg: return "(-" + Cxx(*n.a) + ")";
    case Node::Compl: return "(~" + Cxx(*n.a) + ")";
    case Node::Or: return "(" + Cxx(*n.a) + " | " + Cxx(*n.b) + ")";
    case Node::And: return "(" + Cxx(*n.a) + " & " + Cxx(*n.b) + ")";
    case Node::Add: return "(" + Cxx(*n.a) + " + " + Cxx(*n.b) + ")";
    case Node::Sub: return "(" + Cxx(*n.a) + " - " + Cxx(*n.b) + ")";
    case Node::Not: return "~" + Cxx(*n.a);
  }
  return {};
}

// The top-level items of a style, A | NOT B | C, in their order.
void Items(const Node &n, std::vector<const Node *> &items) {
  // Parentheses leave no node of their own, so A | (NOT B | C) also gives the three items A, NOT B
  // and C. A NOT before a group, as in NOT (A | B), stays one item.
  if (n.op == Node::Or) {
    Items(*n.a, items);
    Items(*n.b, items);
  } else {
    items.push_back(&n);
  }
}

// Words of the language, which are never taken for a value's name.
const std::set<std::string> &Keywords() {
  static const std::set<std::string> words = {
      "BEGIN", "END", "DIALOG", "DIALOGEX", "STYLE", "EXSTYLE", "CAPTION", "FONT", "CONTROL",
      "LTEXT", "RTEXT", "CTEXT", "PUSHBUTTON", "DEFPUSHBUTTON", "CHECKBOX", "AUTOCHECKBOX",
      "RADIOBUTTON", "AUTORADIOBUTTON", "GROUPBOX", "EDITTEXT", "ICON", "BITMAP", "NOT",
      "MENU", "CLASS", "LANGUAGE", "CHARACTERISTICS", "VERSION", "STRINGTABLE"};
  return words;
}

// Loading and memory options of 16-bit Windows, accepted and meaningless on NT.
bool IsMemoryOption(const std::string &upper) {
  return upper == "PRELOAD" || upper == "LOADONCALL" || upper == "FIXED" || upper == "MOVEABLE" ||
         upper == "DISCARDABLE" || upper == "PURE" || upper == "IMPURE";
}

// ---------------------------------------------------------------------------------------
// Statements

struct ControlForm {
  const char *keyword;
  const char *className;
  // C++ text that goes into the generated expression as it is; ntrc does not know the values of
  // these names.
  const char *defaults;  // rc's style for the statement, before WS_CHILD | WS_VISIBLE
  enum { Text, Edit, Icon, Generic } shape;
};

const ControlForm kControls[] = {
    {"LTEXT", "STATIC", "SS_LEFT | WS_GROUP", ControlForm::Text},
    {"RTEXT", "STATIC", "SS_RIGHT | WS_GROUP", ControlForm::Text},
    {"CTEXT", "STATIC", "SS_CENTER | WS_GROUP", ControlForm::Text},
    {"PUSHBUTTON", "BUTTON", "BS_PUSHBUTTON | WS_TABSTOP", ControlForm::Text},
    {"DEFPUSHBUTTON", "BUTTON", "BS_DEFPUSHBUTTON | WS_TABSTOP", ControlForm::Text},
    {"CHECKBOX", "BUTTON", "BS_CHECKBOX | WS_TABSTOP", ControlForm::Text},
    {"AUTOCHECKBOX", "BUTTON", "BS_AUTOCHECKBOX | WS_TABSTOP", ControlForm::Text},
    {"RADIOBUTTON", "BUTTON", "BS_RADIOBUTTON | WS_TABSTOP", ControlForm::Text},
    {"AUTORADIOBUTTON", "BUTTON", "BS_AUTORADIOBUTTON | WS_TABSTOP", ControlForm::Text},
    {"GROUPBOX", "BUTTON", "BS_GROUPBOX", ControlForm::Text},
    {"EDITTEXT", "EDIT", "ES_LEFT | WS_BORDER | WS_TABSTOP", ControlForm::Edit},
    {"ICON", "STATIC", "SS_ICON", ControlForm::Icon},
    {"CONTROL", "", "", ControlForm::Generic},
};

// The classes that Win32's resource compiler stores by number; their names in any case are
// the same class.
const char *const kPredefinedClasses[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR",
                                          "COMBOBOX"};

// The order is tied to kTypes in Number, which is indexed by it: short, WORD, WORD, DWORD. A field
// added here needs its type at the same place there, and a case in the range check.
enum class Field { Coordinate, Id, Word, Dword };

// Reads the script by recursive descent with one token of lookahead. Run calls Resource for each
// statement, which goes on to DataFile or DialogResource; the latter reads the options, then a
// ControlStatement for each control. Numbers and styles go through Expression and come back as a
// Value holding C++ text.
class Parser {
 public:
  Parser(TokenSource &source) : in_(source) {}

  void Run(Script &script) {
    for (;;) {
      const Token &first = in_.Peek();
      // The end is accepted here, between two resources. Inside a statement it is a token that
      // does not fit and so a fault. An empty script is valid and gives no resources.
      if (first.kind == Kind::End) break;
      Resource(script);
    }
  }

 private:
  Token Take() { return in_.Next(); }

  bool IsPunct(const Token &t, const char *p) { return t.kind == Kind::Punct && t.text == p; }
  // The word w must be given in capitals, since only the token's text is converted. Keywords are
  // thus found in any case, while names defined by #define keep theirs.
  bool IsWord(const Token &t, const char *w) { return t.kind == Kind::Ident && Upper(t.text) == w; }

  void Expect(const char *punct, const std::string &before) {
    Token t = Take();
    if (!IsPunct(t, punct)) {
      Fail(t.where, std::string("expected '") + punct + "' before " + before + ", found " +
                        Describe(t));
    }
  }

  bool Optional(const char *punct) {
    if (IsPunct(in_.Peek(), punct)) {
      Take();
      return true;
    }
    return false;
  }

  std::string String(const std::string &what) {
    Token t = Take();
    if (t.kind != Kind::String) Fail(t.where, "expected " + what + " in quotes, found " + Describe(t));
    return t.text;
  }

  // ---- expressions: C's precedence, | below & below + -, then the unary operators.
  NodePtr Expression(const std::string &what) {
    // Both counters are per expression. Parentheses inside one therefore go to OrExpr and not back
    // here, which would reset the limits halfway.
    depth_ = 0;
    terms_ = 0;
    return OrExpr(what);
  }

  // The tree is walked by recursion, so its depth is bounded both ways: by nesting (Unary)
  // and by the length of a chain of operators, which makes a tree as deep.
  NodePtr Binary(Node::Op op, NodePtr a, NodePtr b, const Location &where) {
    if (++terms_ > 1000) Fail(where, "expression with more than 1000 operators");
    auto n = std::make_unique<Node>();
    n->op = op;
    n->a = std::move(a);
    n->b = std::move(b);
    n->where = where;
    return n;
  }

  NodePtr OrExpr(const std::string &what) {
    NodePtr left = AndExpr(what);
    while (IsPunct(in_.Peek(), "|")) {
      Location where = Take().where;
      left = Binary(Node::Or, std::move(left), AndExpr(what), where);
    }
    return left;
  }

  NodePtr AndExpr(const std::string &what) {
    NodePtr left = AddExpr(what);
    while (IsPunct(in_.Peek(), "&")) {
      Location where = Take().where;
      left = Binary(Node::And, std::move(left), AddExpr(what), where);
    }
    return left;
  }

  NodePtr AddExpr(const std::string &what) {
    // The loop hangs what it has read so far under the new node on the left, so 10 - 3 - 2 is (10
    // - 3) - 2 = 5 and not 9.
    NodePtr left = Unary(what);
    for (;;) {
      const Token &t = in_.Peek();
      Node::Op op;
      if (IsPunct(t, "+")) {
        op = Node::Add;
      } else if (IsPunct(t, "-")) {
        op = Node::Sub;
      } else {
        return left;
      }
      Location where = Take().where;
      left = Binary(op, std::move(left), Unary(what), where);
    }
  }

  NodePtr Unary(const std::string &what) {
    // Counts open parentheses and unary operators, one level for each. It goes down again on
    // return, so a long chain of plain terms does not reach this limit; Binary counts those.
    if (++depth_ > 200) Fail(in_.Peek().where, what + " nested too deeply");
    Token t = Take();
    auto n = std::make_unique<Node>();
    n->where = t.where;
    if (IsPunct(t, "-") || IsPunct(t, "~") || IsWord(t, "NOT")) {
      n->op = IsPunct(t, "-") ? Node::Neg : IsPunct(t, "~") ? Node::Compl : Node::Not;
      n->a = Unary(what);
    } else if (t.kind == Kind::Number) {
      n->op = Node::Num;
      n->value = t.number;
    } else if (t.kind == Kind::Ident && !Keywords().count(Upper(t.text))) {
      n->op = Node::Name;
      n->name = t.text;
    } else if (IsPunct(t, "(")) {
      n = OrExpr(what);
      Token close = Take();
      if (!IsPunct(close, ")")) Fail(close.where, "expected ')' in " + what + ", found " + Describe(close));
    } else {
      Fail(t.where, "expected " + what + ", found " + Describe(t));
    }
    --depth_;
    return n;
  }

  // A number of the template: what ntrc knows is checked against the field's range; a name
  // it does not know is left to the C++ compiler with the field's type.
  Value Number(Field field, const std::string &what) {
    // Taken before the expression is read, because afterwards the lookahead is already the token
    // behind it.
    Location where = in_.Peek().where;
    NodePtr tree = Expression(what);
    if (const Node *n = FindNot(*tree)) Fail(n->where, "NOT belongs in a style, not in " + what);
    Value value;
    value.where = where;
    static const char *const kTypes[] = {"short", "WORD", "WORD", "DWORD"};
    const char *type = kTypes[static_cast<int>(field)];
    if (!Constant(*tree)) {
      // The cast to the field's type keeps a wider result from being refused as narrowing in a
      // braced table. FOO + 1 as a coordinate becomes static_cast<short>((FOO + 1)).
      value.cxx = std::string("static_cast<") + type + ">(" + Cxx(*tree) + ")";
      return value;
    }
    int64_t v = Evaluate(*tree);
    bool fits = true;
    switch (field) {
      // The bounds apply to the wrapped value. 65535 is refused for a coordinate but accepted for
      // an id, which may be written either as -1 or as 65535.
      case Field::Coordinate: fits = v >= -32768 && v <= 32767; break;
      case Field::Id: fits = v >= -32768 && v <= 65535; break;
      case Field::Word: fits = v >= 0 && v <= 65535; break;
      // Needs no range check, since the wrapped value has 32 bits, but the sign must go:
      // 0xFFFFFFFF comes out of Evaluate as -1 and is written as 4294967295.
      case Field::Dword: v = static_cast<uint32_t>(v); break;
    }
    if (!fits) {
      Fail(where, what + " " + std::to_string(v) + " is out of range (a " + type + ")");
    }
    if (field == Field::Id) v &= 0xFFFF;  // IDC_STATIC, -1, is 0xFFFF in the template
    value.constant = true;
    value.number = v;
    value.cxx = std::to_string(v);
    return value;
  }

  // A style: rc's defaults for the statement, then each item OR'd in or, after NOT, taken
  // out, in the order written.
  Value Style(const std::string &defaults, const Node *tree, const Location &where) {
    Value value;
    value.where = where;
    std::string cxx = defaults.empty() ? "0" : defaults;
    if (tree) {
      // In C++ & binds tighter than |, so without these parentheses A | B & ~(C) would take C out
      // of B alone and not out of the defaults as a whole.
      if (cxx.find('|') != std::string::npos) cxx = "(" + cxx + ")";
      std::vector<const Node *> items;
      Items(*tree, items);
      // Order counts: A | NOT A ends without A, NOT A | A ends with it. An LTEXT with NOT WS_GROUP
      // gives the defaults in parentheses followed by & ~(WS_GROUP), which removes a default the
      // script did not write.
      for (const Node *item : items) {
        const Node *inner = item->op == Node::Not ? item->a.get() : item;
        if (const Node *n = FindNot(*inner)) {
          Fail(n->where, "NOT stands only before an item of a style (A | NOT B)");
        }
        std::string term = Cxx(*inner);
        // A name or a number comes without parentheses and gets them here. A term that begins with
        // one is enclosed as a whole already, as Cxx encloses a full operation.
        if (term.front() != '(') term = "(" + term + ")";
        cxx = "(" + cxx + (item->op == Node::Not ? " & ~" : " | ") + term + ")";
      }
    }
    value.cxx = "static_cast<DWORD>(" + cxx + ")";
    return value;
  }

  // The resource's own number: ntrc must know it, to keep numbers unique.
  uint16_t ResourceNumber(const Token &first, NodePtr tree) {
    if (!Constant(*tree)) {
      if (tree->op == Node::Name) {
        Fail(first.where, "resource name " + tree->name +
                              " is not defined as a number (resources are found by number)");
      }
      Fail(first.where, "resource number is not a constant");
    }
    int64_t v = Evaluate(*tree);
    if (v < 1 || v > 65535) {
      Fail(first.where, "resource number " + std::to_string(v) + " is not within 1 to 65535");
    }
    return static_cast<uint16_t>(v);
  }

  void Resource(Script &script) {
    const Token &first = in_.Peek();
    // A copy, because the expression read below uses up the lookahead that first refers to.
    Token start = first;
    // Statements that begin with their keyword and not with a number. Without this check they
    // would be met as a wrong or undefined resource number, and the message would mislead.
    if (start.kind == Kind::Ident) {
      std::string upper = Upper(start.text);
      if (upper == "LANGUAGE" || upper == "STRINGTABLE" || upper == "VERSIONINFO" ||
          upper == "MENU" || upper == "ACCELERATORS") {
        Fail(start.where, "statement " + start.text + " is not supported");
      }
    }
    NodePtr name = Expression("a resource number");
    Token type = Take();
    if (type.kind != Kind::Ident) {
      Fail(type.where, "expected a resource type after the resource's number, found " + Describe(type));
    }
    std::string upper = Upper(type.text);
    if (upper != "DIALOG" && upper != "DIALOGEX" && upper != "BITMAP" && upper != "ICON") {
      Fail(type.where, "resource type " + type.text + " is not supported");
    }
    // Checked after the type, so that an unsupported statement is reported as such even when its
    // number is faulty too.
    uint16_t number = ResourceNumber(start, std::move(name));
    while (in_.Peek().kind == Kind::Ident && IsMemoryOption(Upper(in_.Peek().text))) Take();
    if (upper == "DIALOG" || upper == "DIALOGEX") {
      // Numbers are unique within a type: a dialog 1 and an icon 1 may stand together. DataFile
      // makes the same check for bitmaps and icons.
      for (const auto &d : script.dialogs) {
        if (d.number == number) {
          Fail(start.where, "dialog " + std::to_string(number) + " defined again (first at line " +
                                std::to_string(d.where.line) + ")");
        }
      }
      DialogResource(script, number, upper == "DIALOGEX", start.where);
    } else {
      DataFile(script, number, upper == "BITMAP" ? 2 : 3, start.where);
    }
  }

  void DataFile(Script &script, uint16_t number, uint16_t type, const Location &where) {
    const char *kind = type == 2 ? "bitmap" : "icon";
    for (const auto &d : script.data) {
      if (d.type == type && d.number == number) {
        Fail(where, std::string(kind) + " " + std::to_string(number) +
                        " defined again (first at line " + std::to_string(d.where.line) + ")");
      }
    }
    Token file = Take();
    if (file.kind != Kind::String) {
      Fail(file.where, std::string("expected the ") + kind + "'s file name in quotes, found " +
                           Describe(file));
    }
    DataResource data;
    data.type = type;
    data.number = number;
    data.where = where;
    // Starts from the file that the string token belongs to. If the name came from a macro, that
    // is the file using the macro, not the header defining it, because an expansion takes on the
    // place of its use.
    data.path = PathBeside(file.where.file, file.text);
    std::optional<std::string> bytes = in_.files().Read(data.path);
    if (!bytes) Fail(file.where, "cannot read " + data.path);
    if (bytes->size() > kMaxDataSize) {
      Fail(file.where, data.path + " is larger than the 16 MB a data resource may hold");
    }
    // Only the file's kind is checked: what is inside is the picture's own business.
    bool fits = type == 2 ? bytes->size() >= 2 && bytes->compare(0, 2, "BM") == 0
                          : bytes->size() >= 4 && bytes->compare(0, 4, std::string("\0\0\1\0", 4)) == 0;
    // A file shorter than its signature is refused here as well, an empty one included. The icon's
    // signature is built with an explicit length above because it begins with zero bytes, at which
    // a plain C string would end.
    if (!fits) {
      Fail(file.where, data.path + " is not " + (type == 2 ? "a bitmap (BM) file" : "an icon file"));
    }
    data.bytes = std::move(*bytes);
    script.data.push_back(std::move(data));
  }

  void DialogResource(Script &script, uint16_t number, bool extended, const Location &where) {
    Dialog dialog;
    dialog.number = number;
    dialog.where = where;
    dialog.x = Number(Field::Coordinate, "the dialog's x");
    Expect(",", "the dialog's y");
    dialog.y = Number(Field::Coordinate, "the dialog's y");
    Expect(",", "the dialog's width");
    dialog.cx = Number(Field::Coordinate, "the dialog's width");
    Expect(",", "the dialog's height");
    dialog.cy = Number(Field::Coordinate, "the dialog's height");
    // The help id is read and checked but not kept. In a plain DIALOG the comma is left standing
    // and refused as an unknown option.
    if (extended && Optional(",")) Number(Field::Dword, "the dialog's help id");

    NodePtr style, exStyle;
    Location styleWhere = where, exStyleWhere = where;
    bool hasCaption = false;
    std::set<std::string> seen;
    // The options may stand in any order, each at most once, up to BEGIN or {. A file that ends
    // here is refused too, since its End token is no word.
    for (;;) {
      Token t = Take();
      if (IsPunct(t, "{") || IsWord(t, "BEGIN")) break;
      if (t.kind != Kind::Ident) {
        Fail(t.where, "expected BEGIN or a dialog option, found " + Describe(t));
      }
      std::string option = Upper(t.text);
      if (option != "STYLE" && option != "EXSTYLE" && option != "CAPTION" && option != "FONT") {
        if (option == "MENU" || option == "CLASS" || option == "LANGUAGE" ||
            option == "CHARACTERISTICS" || option == "VERSION") {
          Fail(t.where, "dialog option " + t.text + " is not supported");
        }
        Fail(t.where, "expected BEGIN or a dialog option, found " + Describe(t));
      }
      if (!seen.insert(option).second) Fail(t.where, option + " given twice for dialog " + std::to_string(number));
      // The place is that of the first token after the keyword, so faults and the generated table
      // refer to the style itself.
      if (option == "STYLE") {
        styleWhere = in_.Peek().where;
        style = Expression("a style");
      } else if (option == "EXSTYLE") {
        Optional("=");
        exStyleWhere = in_.Peek().where;
        exStyle = Expression("an extended style");
      } else if (option == "CAPTION") {
        dialog.caption = String("the caption");
        hasCaption = true;
      } else {
        dialog.pointSize = Number(Field::Word, "the font's point size");
        Expect(",", "the font's name");
        dialog.fontName = String("the font's name");
        // DIALOGEX may add weight, italic and character set. They are checked as numbers and then
        // dropped; each can be given only after the one before it.
        if (extended && Optional(",")) {
          Number(Field::Dword, "the font's weight");
          if (Optional(",")) {
            Number(Field::Dword, "the font's italic flag");
            if (Optional(",")) Number(Field::Dword, "the font's character set");
          }
        }
      }
    }
    // Win32's resource compiler: a dialog without STYLE is a bordered pop-up with a system
    // menu; CAPTION adds the title bar and FONT the flag that says a font follows.
    std::string base = style ? "" : "WS_POPUP | WS_BORDER | WS_SYSMENU";
    // These flags go into the defaults, ahead of what the script writes. STYLE WS_POPUP with a
    // CAPTION gives (WS_CAPTION | (WS_POPUP)), and a NOT WS_CAPTION in the STYLE can still take
    // the flag away.
    if (hasCaption) base += base.empty() ? "WS_CAPTION" : " | WS_CAPTION";
    if (dialog.fontName) base += base.empty() ? "DS_SETFONT" : " | DS_SETFONT";
    dialog.style = Style(base, style.get(), styleWhere);
    dialog.exStyle = Style("", exStyle.get(), exStyleWhere);
    // Without FONT nothing has filled in the point size, whose text would be empty; the 0 gives it
    // a valid expression.
    if (!dialog.fontName) {
      dialog.pointSize.cxx = "0";
      dialog.pointSize.constant = true;
      dialog.pointSize.where = where;
    }

    for (;;) {
      Token t = Take();
      if (IsPunct(t, "}") || IsWord(t, "END")) break;
      if (t.kind == Kind::End) {
        Fail(t.where, "the file ends inside dialog " + std::to_string(number) + " (no END)");
      }
      const ControlForm *form = nullptr;
      if (t.kind == Kind::Ident) {
        std::string upper = Upper(t.text);
        for (const auto &f : kControls) {
          if (upper == f.keyword) form = &f;
        }
      }
      if (!form) Fail(t.where, "expected a control or END, found " + Describe(t));
      // Tested before adding, so a dialog can have 65535 controls, the most that a 16-bit count
      // can express.
      if (dialog.controls.size() >= 65535) Fail(t.where, "more than 65535 controls in a dialog");
      dialog.controls.push_back(ControlStatement(*form, t, extended));
    }
    // Added last, when the dialog is complete. Resource has checked the number already, so no
    // second dialog with it gets here.
    script.dialogs.push_back(std::move(dialog));
  }

  // An icon's or a generic control's text: a string, or a resource by number or name.
  std::string ResourceText(const std::string &what) {
    const Token &t = in_.Peek();
    if (t.kind == Kind::String) return Take().text;
    Location where = t.where;
    NodePtr tree = Expression(what);
    // A bare name that no #define replaced is taken as the resource's name and becomes the text
    // itself. A defined one has turned into its number by now: with APP defined as 101 the result
    // is #101, Win32's spelling of a resource number as a string.
    if (tree->op == Node::Name) return tree->name;
    if (!Constant(*tree)) Fail(where, what + " is neither a string, a number nor a name");
    int64_t v = Evaluate(*tree);
    if (v < 0 || v > 65535) Fail(where, what + " " + std::to_string(v) + " is out of range");
    return "#" + std::to_string(v);
  }

  // Returns a predefined class in capitals whatever the script's case, so that "button" and Button
  // give the same text. Another class must be in quotes and keeps its spelling. A bare word is
  // more likely mistyped than meant, so it is refused.
  std::string ClassName() {
    Token t = Take();
    std::string name;
    if (t.kind == Kind::String) {
      name = t.text;
      if (name.empty()) Fail(t.where, "empty control class");
    } else if (t.kind == Kind::Ident) {
      name = t.text;
    } else {
      Fail(t.where, "expected the control's class, found " + Describe(t));
    }
    std::string upper = Upper(name);
    for (const char *known : kPredefinedClasses) {
      if (upper == known) return known;
    }
    if (t.kind == Kind::Ident) {
      Fail(t.where, "unknown control class " + name + " (a class of its own is given in quotes)");
    }
    return name;
  }

  // Reads what follows the keyword. Most controls have text, id, x, y, width, height and then
  // perhaps style, extended style and help id. EDITTEXT has no text, and CONTROL has its class and
  // style between id and x. The help id is read in a DIALOGEX only, and is checked but not kept.
  Control ControlStatement(const ControlForm &form, const Token &keyword, bool extended) {
    Control c;
    c.where = keyword.where;
    c.className = form.className;
    // The keyword as the script spells it, used for the messages only.
    std::string name = keyword.text;
    if (form.shape == ControlForm::Text) {
      c.text = String(name + "'s text");
      Expect(",", name + "'s id");
    } else if (form.shape == ControlForm::Icon || form.shape == ControlForm::Generic) {
      c.text = ResourceText(name + "'s text");
      Expect(",", name + "'s id");
    }
    c.id = Number(Field::Id, name + "'s id");
    NodePtr style;
    Location styleWhere = keyword.where;
    if (form.shape == ControlForm::Generic) {
      Expect(",", "the control's class");
      c.className = ClassName();
      Expect(",", "the control's style");
      styleWhere = in_.Peek().where;
      style = Expression("a style");
    }
    Expect(",", name + "'s x");
    c.x = Number(Field::Coordinate, name + "'s x");
    Expect(",", name + "'s y");
    c.y = Number(Field::Coordinate, name + "'s y");
    // Tells whether optional parts may still follow. It turns false for an ICON that ends after y:
    // its comma has been looked for already, and the next token belongs to the next statement.
    bool more = true;
    if (form.shape == ControlForm::Icon) {
      // An icon takes its picture's size; its width and height may be left out.
      more = Optional(",");
      if (more) {
        c.cx = Number(Field::Coordinate, name + "'s width");
        Expect(",", name + "'s height");
        c.cy = Number(Field::Coordinate, name + "'s height");
      } else {
        c.cx = c.cy = Value{"0", true, 0, keyword.where};
      }
    } else {
      Expect(",", name + "'s width");
      c.cx = Number(Field::Coordinate, name + "'s width");
      Expect(",", name + "'s height");
      c.cy = Number(Field::Coordinate, name + "'s height");
    }
    NodePtr exStyle;
    Location exStyleWhere = keyword.where;
    // CONTROL is left out because its style has been read before x; for it, a comma at this place
    // begins the extended style.
    if (more && form.shape != ControlForm::Generic && Optional(",")) {
      styleWhere = in_.Peek().where;
      style = Expression("a style");
    }
    // For the other controls the extended style can follow only a style that was given, as the
    // parts are told apart by position alone.
    if (more && (form.shape == ControlForm::Generic || style) && Optional(",")) {
      exStyleWhere = in_.Peek().where;
      exStyle = Expression("an extended style");
      if (extended && Optional(",")) Number(Field::Dword, name + "'s help id");
    }
    std::string defaults = "WS_CHILD | WS_VISIBLE";
    if (*form.defaults) defaults += std::string(" | ") + form.defaults;
    // With no style in the script, style is null and the defaults stand alone. Since the defaults
    // come first, the script's items add to them and do not replace them.
    c.style = Style(defaults, style.get(), styleWhere);
    c.exStyle = Style("", exStyle.get(), exStyleWhere);
    return c;
  }

  TokenSource &in_;
  int depth_ = 0;
  int terms_ = 0;
};

}  // namespace

// The caller's script is replaced only on success; on a fault it stays as it was and error is
// filled in. Exceptions other than Fault, such as a lack of memory, pass through to the caller.
bool ReadScript(const std::string &path, FileSource &files, Script &script, Error &error) {
  Script read;
  try {
    TokenSource source(files);
    source.Open(path, Location{path, 0});
    Parser parser(source);
    parser.Run(read);
  } catch (const Fault &fault) {
    error.where = fault.where;
    if (error.where.line < 1) error.where.line = 1;
    error.reason = fault.reason;
    return false;
  }
  script = std::move(read);
  return true;
}

}  // namespace ntrc
