// The C++ that ntrc writes for a script: the module's resource directory as constant tables.
// Every value stands on a line that #line ties to the script, so that a style name the
// stand-in's headers do not know fails the build at the script's own line.
#include <cstdio>

#include "rcreader.h"

namespace ntrc {
namespace {

std::string Literal(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '?') {
      out += "\\?";  // never a trigraph
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char octal[8];
      snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    }
  }
  return out + "\"";
}

// Output lines with the script line each one stands for.
class Emitter {
 public:
  // Text that belongs to `where`: on the open line if that is the same script line,
  // otherwise on a new one, after a #line when the count does not already agree.
  void At(const Location &where, const std::string &text) {
    if (!open_ || where.file != file_ || where.line != line_) {
      NewLine();
      if (where.file != file_ || where.line != line_ + 1) {
        out_ += "#line " + std::to_string(where.line) + " " + Literal(where.file) + "\n";
      }
      file_ = where.file;
      line_ = where.line;
      open_ = true;
    } else {
      out_ += ' ';
    }
    out_ += text;
  }

  // Text of the generated file itself, on the open line.
  void Raw(const std::string &text) { out_ += text; }

  void NewLine() {
    if (open_) {
      out_ += '\n';
      open_ = false;
    }
  }

  // Ends the lines tied to the script: what follows is the generated file's own.
  void Detach(const std::string &generatedNote) {
    NewLine();
    out_ += generatedNote;
    if (!generatedNote.empty() && generatedNote.back() != '\n') out_ += '\n';
    file_.clear();
  }

  std::string Take() {
    NewLine();
    return std::move(out_);
  }

 private:
  std::string out_;
  std::string file_;
  int line_ = 0;
  bool open_ = false;
};

}  // namespace

std::string WriteDirectory(const Script &script, const std::string &scriptPath) {
  Emitter e;
  e.Raw("// Written by ntrc from " + scriptPath + ": edit the script, not this file.\n");
  e.Raw("#include <windows.h>\n#include <ntresource.h>\n\nnamespace {\n");

  for (size_t d = 0; d < script.dialogs.size(); ++d) {
    const Dialog &dialog = script.dialogs[d];
    if (dialog.controls.empty()) continue;
    e.Detach("\n");
    e.At(dialog.where, "const NtDialogItem kItems" + std::to_string(d) + "[] = {");
    for (const Control &c : dialog.controls) {
      e.At(c.where, "{" + Literal(c.className) + ", " + Literal(c.text) + ",");
      e.At(c.id.where, c.id.cxx + ",");
      e.At(c.style.where, c.style.cxx + ",");
      e.At(c.exStyle.where, c.exStyle.cxx + ",");
      e.At(c.x.where, c.x.cxx + ",");
      e.At(c.y.where, c.y.cxx + ",");
      e.At(c.cx.where, c.cx.cxx + ",");
      e.At(c.cy.where, c.cy.cxx + "},");
    }
    e.Raw("};");
  }

  for (size_t i = 0; i < script.data.size(); ++i) {
    const DataResource &data = script.data[i];
    e.Detach("\n");
    e.At(data.where, "const BYTE kBytes" + std::to_string(i) + "[] = {");
    e.Detach("");
    std::string line;
    for (size_t b = 0; b < data.bytes.size(); ++b) {
      char hex[8];
      snprintf(hex, sizeof hex, "0x%02x,", static_cast<unsigned char>(data.bytes[b]));
      line += hex;
      if (b % 16 == 15 || b + 1 == data.bytes.size()) {
        e.Raw("    " + line + "\n");
        line.clear();
      }
    }
    e.Raw("};\n");
  }

  if (!script.dialogs.empty()) {
    e.Detach("\nconst NtDialogTemplate kDialogs[] = {");
    for (size_t d = 0; d < script.dialogs.size(); ++d) {
      const Dialog &dialog = script.dialogs[d];
      e.At(dialog.where, "{" + std::to_string(dialog.number) + ", " + Literal(dialog.caption) + ", " +
                             (dialog.fontName ? Literal(*dialog.fontName) : "nullptr") + ",");
      e.At(dialog.pointSize.where, dialog.pointSize.cxx + ",");
      e.At(dialog.style.where, dialog.style.cxx + ",");
      e.At(dialog.exStyle.where, dialog.exStyle.cxx + ",");
      e.At(dialog.x.where, dialog.x.cxx + ",");
      e.At(dialog.y.where, dialog.y.cxx + ",");
      e.At(dialog.cx.where, dialog.cx.cxx + ",");
      e.At(dialog.cy.where, dialog.cy.cxx + ",");
      e.At(dialog.where, std::to_string(dialog.controls.size()) + ", " +
                             (dialog.controls.empty() ? "nullptr" : "kItems" + std::to_string(d)) +
                             "},");
    }
    e.Raw("};");
  }

  if (!script.data.empty()) {
    e.Detach("\nconst NtDataResource kData[] = {");
    for (size_t i = 0; i < script.data.size(); ++i) {
      const DataResource &data = script.data[i];
      e.At(data.where, "{" + std::to_string(data.type) + ", " + std::to_string(data.number) + ", " +
                           std::to_string(data.bytes.size()) + ", kBytes" + std::to_string(i) + "},");
    }
    e.Raw("};");
  }

  e.Detach("\n}  // namespace\n\n");
  e.Raw("extern \"C\" __attribute__((visibility(\"default\"))) const NtResourceDirectory\n");
  e.Raw("    NtcompatResourceDirectory = {" + std::to_string(script.dialogs.size()) + ", " +
        (script.dialogs.empty() ? "nullptr" : "kDialogs") + ", " + std::to_string(script.data.size()) +
        ", " + (script.data.empty() ? "nullptr" : "kData") + "};\n");
  return e.Take();
}

}  // namespace ntrc
