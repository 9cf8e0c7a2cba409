// The windowing floor end to end: a Win32 program of its own (tests/ui/demo) on the toolkit's
// frame, driven by the script front end, read back from its transcript and its output. On
// Win32 the same script drives the system's real dialogs, edits, radio buttons and message
// boxes through the toolkit's hooks; the rectangles are the system's there, and are checked
// on the stand-in only.
#include <gtest/gtest.h>
#include <ntui_view.h>

#include <fstream>
#include <regex>
#include <string>

#include "test_machine.h"
#include "tool_process.h"

namespace {

class UiDemoTest : public TestMachine {
 protected:
  // Runs the demonstration with `script` as its user; the transcript is kept in `transcript_`.
  ToolResult Run(const std::string &script, const char *transcript = "C:\\shown.txt") {
    std::ofstream(Host("C:\\answers.txt"), std::ios::binary) << script;
    ToolResult result = RunTool(UIDEMO_PATH,
                                {"/script", "C:\\answers.txt", "/transcript", transcript},
                                folder_, {}, {"NTCOMPAT_ROOT=" + root_});
    transcript_ = ReadWholeFile(Host("C:\\shown.txt"));
    // A text file on Win32 ends its lines with CR LF, as the run time writes it there.
    for (size_t at; (at = transcript_.find("\r\n")) != std::string::npos;) transcript_.erase(at, 1);
    return result;
  }

  bool Shown(const std::string &line) const {
    return transcript_.find(line) != std::string::npos;
  }

  std::string transcript_;
};

// The modal dialog with every control, a message box over it, a text as long as the edit's limit, a dialog wider
// than the frame, the modeless pop-up kept alive by the drain, and a question to the user.
constexpr const char *kWholeWalk =
    "expect dialog 100 UIDEMO.EXE\n"
    "type 1001 \"\"\n"
    "press 1\n"
    "expect message \"A name is needed.\"\n"
    "press OK\n"
    "type 1001 averyveryverylon\n"
    "check 1002\n"
    "pick 1004\n"
    "press 1\n"
    "expect dialog 101\n"
    "press 1\n"
    "expect dialog 102\n"
    "expect message \"Keep these settings?\"\n"
    "press Yes\n";

TEST_F(UiDemoTest, AWholeWalkMatchesItsScript) {
  ToolResult result = Run(kWholeWalk);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "name averyveryverylon verify on mode safe\nanswer yes\n"
            "dialog 999 cannot be shown: the program has no template of that number (error 1814)\n");

#ifndef _WIN32
  // 200 x 100 dialog units are 300 x 163 pixels, 306 x 188 with caption and frame; counted
  // inclusively the dialog is 307 x 189 and the frame 641 x 481, so it lands at 167, 146 + 10.
  EXPECT_TRUE(Shown("show dialog 100 UIDEMO.EXE \"Demo Options\" rect 167 156 474 345 modal"))
      << transcript_;
  // Wider than the frame: aligned with its left edge, still centred and lowered vertically.
  EXPECT_TRUE(Shown("show dialog 101 UIDEMO.EXE \"Wider Than The Frame\" rect 0 205 682 296 modal"))
      << transcript_;
#else
  EXPECT_TRUE(Shown("show dialog 100 UIDEMO.EXE \"Demo Options\" rect ")) << transcript_;
  EXPECT_TRUE(Shown("show dialog 101 UIDEMO.EXE \"Wider Than The Frame\" rect ")) << transcript_;
#endif
  // Typed into the edit, and picked in its group: the other radio button clears.
  EXPECT_TRUE(Shown("change dialog 100: edit 1001 \"\" limit 16")) << transcript_;
  EXPECT_TRUE(Shown("change dialog 100: radio 1003 \"&Fast\" off")) << transcript_;
  EXPECT_TRUE(Shown("message \"A name is needed.\" caption \"Error\" icon error buttons OK owner dialog 100"))
      << transcript_;
  EXPECT_TRUE(Shown("edit 1001 \"averyveryverylon\" limit 16")) << transcript_;
  EXPECT_TRUE(Shown("radio 1004 \"&Safe\" on")) << transcript_;
  EXPECT_TRUE(Shown("show dialog 102 UIDEMO.EXE \"Working\"")) << transcript_;
  EXPECT_TRUE(Shown("close dialog 102")) << transcript_;
  // A pop-up without a tab stop has the focus on none of its controls (Win32's dialog manager
  // parks it on the first static), and the system's icon reads by its name, on both platforms.
  EXPECT_TRUE(std::regex_search(transcript_, std::regex("show dialog 102 [^\n]* modeless focus none owner")))
      << transcript_;
  EXPECT_TRUE(Shown("\n  icon \"information\"\n")) << transcript_;
  EXPECT_TRUE(Shown("message \"Keep these settings?\" caption \"UI Demo\" icon question buttons Yes,No owner \"UI Demo\""))
      << transcript_;
  EXPECT_EQ(transcript_.substr(transcript_.rfind('\n', transcript_.size() - 2) + 1), "exit 0\n");
}

// A quit posted while the pop-up is drained reaches the program's queue as WM_QUIT.
TEST_F(UiDemoTest, AQuitDuringTheDrainReachesTheQueue) {
  ToolResult result = Run(
      "press 1\n"
      "press 1\n"
      "quit\n"
      "press No\n");
  EXPECT_EQ(result.status, 1) << result.err;  // the program ends with the quits it met
  EXPECT_EQ(result.out,
            "name guest verify off mode fast\nanswer no\n"
            "dialog 999 cannot be shown: the program has no template of that number (error 1814)\n");
  EXPECT_TRUE(Shown("action quit")) << transcript_;
  EXPECT_EQ(transcript_.substr(transcript_.rfind('\n', transcript_.size() - 2) + 1), "exit 1\n");
}

// A script that does not match the screens stops the program, naming its line.
TEST_F(UiDemoTest, AScriptThatDoesNotMatchStopsTheProgram) {
  ToolResult result = Run("# the wrong dialog\nexpect dialog 101\npress 1\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.err.find("answers.txt:2: expected dialog 101, but dialog 100 \"Demo Options\""),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(Shown("exit 3")) << transcript_;
}

// What the dialogs cannot take stops the program with the reason, and what is typed never
// goes past an edit's limit: a text longer than the limit is refused rather than cut.
TEST_F(UiDemoTest, WhatTheWindowsCannotTakeStopsTheProgram) {
  const struct {
    const char *script;
    const char *reason;
  } cases[] = {
      {"type 1001 averyveryverylong\n",
       "answers.txt:1: type 1001 \"averyveryverylong\", but edit 1001 of dialog 100 \"Demo Options\" "
       "takes at most 16 characters, and the text has 17"},
      {"pick 1002\n",
       "answers.txt:1: pick 1002, but control 1002 of dialog 100 \"Demo Options\" is a check box, "
       "not a radio button"},
      {"type 1001 \"\"\npress 1\npress Yes\n",
       "answers.txt:3: press Yes, but message box \"A name is needed.\" has only OK"},
      {"press 1\npress 1\nexpect dialog 102\nexpect message \"Keep these settings?\"\n",
       "answers.txt:4: the script ends, but message box \"Keep these settings?\" waits for an answer"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    ToolResult result = Run(c.script);
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_TRUE(Shown(std::string("stop ") + c.reason)) << transcript_;
    EXPECT_TRUE(Shown("exit 3")) << transcript_;
    EXPECT_EQ(transcript_.find("edit 1001 \"averyveryverylon"), std::string::npos) << transcript_;
  }
}

// The transcript is the record of an unattended run: a run that could not keep it fails.
TEST_F(UiDemoTest, ATranscriptThatCannotBeWrittenFailsTheRunWithTheReason) {
  ToolResult result = Run(kWholeWalk, "Z:\\dev\\full");
  EXPECT_EQ(result.status, static_cast<int>(ntui::kTranscriptFailedStatus)) << result.err;
  EXPECT_NE(result.err.find("uidemo: cannot write the transcript Z:\\dev\\full: No space left on device"),
            std::string::npos)
      << result.err;
}

TEST_F(UiDemoTest, AskingForTheUsageIsASuccess) {
  ToolResult result = RunTool(UIDEMO_PATH, {"/?"}, folder_, {}, {"NTCOMPAT_ROOT=" + root_});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("frame arguments: ")) << result.out;
}

}  // namespace
