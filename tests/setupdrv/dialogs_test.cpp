// The setup driver's dialogs through the real program and the script front end: every
// template's caption and controls as the transcript shows them, where each dialog lands on
// the frame, the checklist's messages, the directory step's refusals and what it creates, the
// names kept whole, and the menu's remembered option.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "setup_fixture.h"

namespace {

using namespace setupdrv_test;

// A dialog of INSTMAIN's as the transcript showed it.
struct ShownDialog {
  int number = 0;
  std::string caption;
  // These are the four numbers after "rect", in the order the transcript prints them. Right and
  // bottom are left and top plus the inclusive width and height, so the differences give back the
  // size the dialog was placed with.
  int left = 0, top = 0, right = 0, bottom = 0;
  std::vector<std::string> controls;  // one line each, in template order, as the transcript reads
};

// Reads the transcript as a small state machine. A "show dialog" line of INSTMAIN.EXE starts a
// record, the lines indented by two spaces right below it become its controls, and the first line
// that is neither leaves the record closed. A record therefore holds the controls as they stood
// when the dialog was shown; what the script changes later is not in it.
std::vector<ShownDialog> InstmainDialogs(const std::string &transcript) {
  std::vector<ShownDialog> dialogs;
  std::istringstream lines(transcript);
  std::string line;
  // Points into the vector, which may move its elements when it grows. It is set anew after each
  // push_back, so the old address is not used again.
  ShownDialog *open = nullptr;
  while (std::getline(lines, line)) {
    if (open != nullptr && line.rfind("  ", 0) == 0) {
      open->controls.push_back(line.substr(2));
      continue;
    }
    // An unindented line ends the current dialog before it is known what the line is. Without
    // this, indented lines below another program's dialog or some other event would be added to
    // the previous INSTMAIN dialog.
    open = nullptr;
    const std::string mark = "show dialog ";
    size_t module = line.find(" INSTMAIN.EXE \"");
    // Both marks are required: the line must begin with "show dialog " and name INSTMAIN.EXE.
    // Dialogs of other modules are skipped, and their indented lines with them, since no record is
    // open.
    if (line.rfind(mark, 0) != 0 || module == std::string::npos) continue;
    ShownDialog dialog;
    // The conversion stops at the first character that is no digit, so "show dialog 112
    // INSTMAIN.EXE ..." gives 112.
    dialog.number = std::atoi(line.c_str() + mark.size());
    size_t captionAt = module + std::string(" INSTMAIN.EXE \"").size();
    // The caption ends at the quote followed by " rect ", not at the next quote, so a quote inside
    // a caption would not cut it short.
    size_t captionEnd = line.find("\" rect ", captionAt);
    dialog.caption = line.substr(captionAt, captionEnd - captionAt);
    // Only the four numbers are taken; whatever follows them on the line, such as the owner, stays
    // unread.
    std::istringstream rect(line.substr(captionEnd + std::string("\" rect ").size()));
    rect >> dialog.left >> dialog.top >> dialog.right >> dialog.bottom;
    dialogs.push_back(dialog);
    open = &dialogs.back();
  }
  return dialogs;
}

// A control line without what the run put into it: a box's state, an edit's text, and the
// texts of the summary's three fields; the picture of an icon is the template's own choice.
std::string WithoutState(const std::string &control) {
  for (const char *state : {" on", " off"}) {
    size_t length = std::string(state).size();
    // Only boxes and radio buttons lose the suffix. A static text or a button that happened to end
    // in " on" is compared as it is.
    if ((control.rfind("check ", 0) == 0 || control.rfind("radio ", 0) == 0) &&
        control.size() > length && control.compare(control.size() - length, length, state) == 0) {
      return control.substr(0, control.size() - length);
    }
  }
  // The text between the control's number and its limit is cut out: an edit 1021 showing any
  // directory becomes "edit 1021 limit 64". The search starts at 5, just past "edit ", to find the
  // blank after the number, and the limit is looked for from the end so that an entry containing "
  // limit " cannot be taken for it.
  if (control.rfind("edit ", 0) == 0) {
    return control.substr(0, control.find(' ', 5)) + control.substr(control.rfind(" limit "));
  }
  // Each prefix is 12 characters with its closing blank, and keeping 11 gives "static 1036" as the
  // table has it. The blank in the prefix keeps longer numbers from matching. Static 1039 is not
  // listed here because its text belongs to the template and has to be compared.
  for (const char *field : {"static 1036 ", "static 1037 ", "static 1038 "}) {
    if (control.rfind(field, 0) == 0) return std::string(field, 11);
  }
  if (control.rfind("icon ", 0) == 0) return "icon";
  return control;
}

// What one template must show. The controls are compared position by position, so their order here
// is the template's order, and they are written in the form WithoutState returns, without box
// states, edit texts or icon pictures.
struct Template {
  int number;
  const char *caption;
  std::vector<std::string> controls;  // a line ending in '*' is a prefix
};

// The templates as the administrator must see them, their own spelling kept.
const Template kTemplates[] = {
    {112, "Exit Setup",
     {"icon", R"(static "Are you sure you want to exit setup?")", R"(default 1 "&Exit")",
      R"(button 2 "&Cancel")"}},
    {113, "SCSI Devices Configuration",
     {R"(default 1 "OK")", "icon",
      R"(static "Proper configuration and connection of SCSI devices is essential for trouble-free operation of your server.  Host adapters and SCSI devices must be detected by")",
      R"(static "Windows NT before server software drivers will be operational.  If you have not already done so, consult your administrator's manual for step-by-step instructions on verifying your SCSI hardware connections.")"}},
    {114, "Server Installation Complete",
     {R"(default 1 "&OK")",
      R"(static "Setup has completed installation of server program files, groups, and registry entries.  Your machine must be restarted before any software drivers will be loaded.  Please consult your administrator's manual for further configuration instructions.")"}},
    {115, "Server Upgrade Complete",
     {R"(default 1 "&OK")",
      R"(static "Setup has completed an upgrade of your current server version.  Your system must be restarted before new software drivers (loaded during the upgrade) will replace older files.")"}},
    {116, "Unable To Perform Upgrade",
     {R"(default 1 "OK")", "icon",
      R"(static "Setup has detected a previously installed version of the server running on your system.  Server upgrades through setup can only be ")",
      R"(static "performed when the server is not running (shut down). Please shut down the server and re-run setup.")"}},
    {117, "Unable To Perform Upgrade",
     {R"(default 1 "OK")", "icon",
      R"(static "Setup has detected a previously installed version of the server on your system that cannot be upgraded by this version of setup.")",
      R"(static "Please call technical support to obtain a version of the server that can be used to upgrade your server.")"}},
    {118, "Enter Installation Directory",
     {"icon", R"(static "Setup will install server program files in the directory you specify.")",
      R"(static "Installation &Directory:")", "edit 1021 limit 64",
      R"(static "Enter the directory name where server program files will be installed.  Select Continue to proceed with installation or Go Back to return to the setup menu.")",
      R"(default 1 "&Continue")", R"(button 2 "Go &Back")"}},
    {119, "System Resource Considerations",
     {R"(default 1 "OK")", "icon",
      R"(static "This server's performance relies heavily on proper amounts of memory and cache being available for NT data caching.  In general, there should be no less ")",
      R"(static "than 32MB of memory and 1GB of magnetic disk storage on a server machine (the more memory the better!).  This will ensure that NT has enough memory and disk space for performance in a busy environment.")",
      R"(static "Server hard disk space must be considered on a case by case basis, depending on the total number of files, average file size, and request volumes.  Refer to the system's administrator guide for cache size considerations.")"}},
    {120, "Server Database Requirements",
     {R"(default 1 "OK")", "icon",
      R"(static "This server uses a database internally for quick access to media, directory, and file information.  This provides faster file access times and larger total file volumes.  Currently, Microsoft SQL Server for Windows NT ")",
      R"(static "Currently, Microsoft SQL Server is required for server operation.  SQL Server was the only 32-bit database available for NT at the time this product was released.  Future versions will support multiple databases providing cost vs. performance options.")",
      R"(static "A Workstation or Server version of SQL Server must be installed on this machine (locally) before the server will be operational.  Remote database services are not supported.")",
      R"(static "A Workstation (single user) SQL license is recommended for best performance.  A Server (multi-user) SQL license can be used if the server is installed on this machine and with corresponding performance penalties.")"}},
    {121, "Product Registration Information",
     {R"(static "Enter your customer name and organization name below. Select Continue when complete.")",
      R"(static "Customer &Name:")", "edit 1000 limit 64", R"(static "&Organization:")",
      "edit 1001 limit 64", R"(default 1 "&Continue")", R"(button 2 "Go &Back")"}},
    {123, "Unable To Read Registration",
     {R"(default 1 "OK")", "icon",
      R"(static "Setup was unable to read your registration information from the sytem registry due to an unexpected error.  This may be the result of")",
      R"(static "missing entries that were manually deleted from the registry editor.  Please contact technical support.")"}},
    {126, "Product Registration Information",
     {R"(static "Edit your customer name and organization name below. Select Ok when all changes are complete.")",
      R"(static "Customer &Name:")", "edit 1000 limit 64", R"(static "Or&ganization:")",
      "edit 1001 limit 64", R"(default 1 "&OK")", R"(button 2 "&Cancel")"}},
    {130, "Upgrade Server Files",
     {R"(default 1 "OK")", R"(button 2 "Cancel")", "icon",
      R"(static "Are you sure you want to upgrade all server program files? Select OK to upgrade (and overwrite) all existing files.  Select Cancel to quit.")"}},
    {131, "Verify Installation Information",
     {R"(default 1 "&Continue")", R"(button 2 "Go &Back")", R"(static "Customer Name:")",
      R"(static "Organization:")", "static 1036", "static 1037",
      R"(static "If the above information is correct, Select Continue to install program files and configuration information.  Select Go Back to correct any information or quit setup altogether.")",
      R"(group "Installation Directory")", R"(static "=>")", "static 1038"}},
    {132, "Upgrading Configuration",
     {R"(static 1039 "Setup is upgrading registry confiuration values, the program manager group and program icons.")",
      R"(static "Please wait...")"}},
    {133, "Installing Configuration",
     {R"(static 1039 "Setup in installing registry configuration values, a program manager group, and program icons.")",
      R"(static "Please wait...")"}},
    {134, "Welcome To Rovanta Setup",
     {R"(static "Setup has detected that Rovanta has never been installed on this machine.  Please review the following check list to make sure your system is prepared to run Rovanta:")",
      R"(check 1018 "Are &SCSI devices properly installed?")", R"(button 1019 "More Info...")",
      R"(check 1014 "Is SQL &database software installed?")", R"(button 1012 "More Info...")",
      R"(check 1015 "Are your system's resources sufficient?")", R"(button 1013 "More Info...")",
      R"(static "Check all list items and select Continue to install Rovanta files onto your system.  Select Exit to exit setup now, and install Rovanta at a later time.")",
      R"(default 1 "&Continue")", R"(button 2 "&Exit")"}},
    {135, "Welcome To Rovanta Setup",
     {R"(static "Setup has detected a version of Rovanta already installed on this machine.*)",
      R"(static "Check the setup option desired and select OK to upgrade, or select Exit to leave Rovanta setup.")",
      R"(default 1 "&OK")", R"(button 2 "&Exit")",
      R"(radio 1032 "Upgrade (refresh) server program files")",
      R"(radio 1033 "Edit product registration information")"}},
};

// Compares exactly unless the expected line ends in '*', when only the part before it has to
// match. The first text of template 135 uses this: it has no closing quote before the '*', so any
// continuation of the sentence is accepted here and the rest is checked separately.
bool Matches(const std::string &expected, const std::string &actual) {
  if (!expected.empty() && expected.back() == '*') {
    return actual.rfind(expected.substr(0, expected.size() - 1), 0) == 0;
  }
  return expected == actual;
}

// The frame is the whole 640 x 480 screen, 641 x 481 counted inclusively as the placement
// counts, and every template is smaller: centred, then 10 pixels lower, and on the screen.
void ExpectPlacedOnTheFrame(const std::vector<ShownDialog> &dialogs) {
  for (const ShownDialog &d : dialogs) {
    SCOPED_TRACE("dialog " + std::to_string(d.number));
    int width = d.right - d.left, height = d.bottom - d.top;  // the inclusive counts it was moved with
    // The shift rounds down when the space left over is odd. A width of 300 leaves 341 and gives
    // left 170, as a width of 301 does, which leaves 340.
    EXPECT_EQ(d.left, (641 - width) >> 1);
    // A height of 201 leaves 280, half of it is 140, and the 10 pixels make the top 150.
    EXPECT_EQ(d.top, ((481 - height) >> 1) + 10);
    EXPECT_LE(d.right, 640);
    // Because of the 10 pixels this is the tighter limit: a height of 460 gives top 20 and bottom
    // 480, while 461 would end at 481.
    EXPECT_LE(d.bottom, 480);
  }
}

// Finds the first showing of a dialog at or after an index, or null when there is none. The result
// points into the caller's vector, so it holds only while that vector is unchanged, and callers
// subtract dialogs.data() from it to get the index from which to look for a later showing.
const ShownDialog *FirstShowing(const std::vector<ShownDialog> &dialogs, int number, size_t from = 0) {
  for (size_t i = from; i < dialogs.size(); ++i) {
    if (dialogs[i].number == number) return &dialogs[i];
  }
  return nullptr;
}

// A null dialog counts as not having the control, so the result of FirstShowing can be passed
// straight in and a missing dialog fails the expectation instead of crashing the test. The line
// must match whole, including the state or text that WithoutState would remove.
bool HasControl(const ShownDialog *dialog, const std::string &control) {
  return dialog != nullptr &&
         std::find(dialog->controls.begin(), dialog->controls.end(), control) != dialog->controls.end();
}

// A message box of the dialogs: its text, caption, icon and owner as the transcript writes them.
std::string Message(const std::string &text, const std::string &icon, const std::string &owner) {
  // The caption and the single OK button are the same for the checklist's messages and the
  // directory step's; only the icon differs, "information" for the first and "error" for the
  // second. The text goes in as given, with nothing escaped.
  return "message \"" + text + "\" caption \"Error\" icon " + icon + " buttons OK owner " + owner;
}

size_t Count(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class DialogsTest : public SetupTest {
 protected:
  // Setup records of an installed 1.00.18 in C:\RVN, without installing it.
  void RecordInstallation(const std::string &version = "1.00.18") {
    // Backslashes in a value are doubled in a .REG file and once more in the C++ literal, so the
    // four here import as the single one of C:\RVN. Those in the key names are doubled for C++
    // alone.
    WriteFile("C:\\RECORDS.REG",
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup]\n"
              "\"InstallPath\"=\"C:\\\\RVN\"\n\"Version\"=\"" + version + "\"\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Registration]\n"
              "\"CustomerName\"=\"Ada\"\n\"Organization\"=\"Engines\"\n");
    // A failure here returns from this helper only; the test that called it carries on with its
    // next line, already marked as failed.
    ASSERT_EQ(Tool({"reg", "import", Host("C:\\RECORDS.REG")}).status, 0);
  }

  // Runs setup and keeps INSTMAIN's dialogs of the run; the run must end by setup's own flow,
  // not by a script that disagrees with the screens or the fatal exit.
  std::vector<ShownDialog> Run(const std::string &script) {
    SetupResult result = RunSetup(script);
    // This has to be an EXPECT, as an ASSERT returns without a value and cannot be used in a
    // function that returns one. The status must be a known one, not the stopped one, and below
    // the first of the toolkit's failures; otherwise the transcript and error output are printed.
    EXPECT_TRUE(SETUP_EXIT_IS_KNOWN(result.status) && result.status != SETUP_EXIT_STOPPED &&
                result.status < SETUP_EXIT_TOOLKIT_FAILED)
        << result.status << result.transcript << result.err;
    // Kept because the message boxes and focus changes are not part of the parsed dialogs, and the
    // tests search for them in the raw text.
    transcript_ = result.transcript;
    std::vector<ShownDialog> dialogs = InstmainDialogs(result.transcript);
    // Placement is checked here, so each test that goes through Run covers it for every dialog it
    // happens to show.
    ExpectPlacedOnTheFrame(dialogs);
    return dialogs;
  }

  // The transcript of the latest Run only; another Run in the same test replaces it.
  std::string transcript_;
};

// Every template setup shows, reached by the runs an administrator meets: a fresh install that
// opens every note of the checklist, the maintenance menu with an upgrade and an edit, the
// server running, a version setup cannot upgrade and a registration it cannot read.
TEST_F(DialogsTest, EveryTemplateShowsItsCaptionAndTextsCentredOnTheFrame) {
  // Collects the dialogs of all five runs, as no single run can reach every template. Pointers
  // into it are taken only after the last run, once it has stopped growing.
  std::vector<ShownDialog> seen;
  auto keep = [&seen](const std::vector<ShownDialog> &dialogs) {
    seen.insert(seen.end(), dialogs.begin(), dialogs.end());
  };
  {
    SCOPED_TRACE("fresh install");
    // This run comes first because the checklist is the welcome for a machine with nothing
    // installed, and the blocks below record an installation. Each More Info note returns to the
    // checklist, and cancelling the exit leaves it open for FreshInstallScript to go on from. The
    // other scripts do not expect 118, 121 or 131, so those templates have to come from that
    // script.
    keep(Run("expect dialog 134\npress 1019\nexpect dialog 113\npress 1\n"
             "press 1012\nexpect dialog 120\npress 1\npress 1013\nexpect dialog 119\npress 1\n"
             "press 2\nexpect dialog 112\npress 2\n" + FreshInstallScript("Ada", "Engines", "C:\\RVN")));
  }
  {
    SCOPED_TRACE("maintenance");
    RecordInstallation();
    // Dialogs 132 and 115 are not named in the script. They are picked up from the transcript
    // while the upgrade runs and when its notice appears.
    keep(Run("expect dialog 135\npick 1032\npress 1\nexpect dialog 130\npress 1\n"
             "press 1\n"  // the upgrade's notice, once the copy and the pop-up are done
             "expect dialog 135\npick 1033\npress 1\nexpect dialog 126\npress 2\n"
             "expect dialog 135\npress 2\nexpect dialog 112\npress 1\n"));
  }
  {
    SCOPED_TRACE("the server runs");
    // The named semaphore is what setup takes as the sign of a running server. It exists only
    // while a handle to it is open, so this one must be held through the whole run.
    HANDLE running = CreateSemaphoreA(nullptr, 1, 1, "TsSystemSemaphore");
    ASSERT_NE(running, nullptr);
    keep(Run("expect dialog 116\npress 1\n"));
    // Closed before the next block, since the runs after it must not find the server running.
    CloseHandle(running);
  }
  {
    SCOPED_TRACE("a version setup cannot upgrade");
    RecordInstallation("1.1");
    keep(Run("expect dialog 117\npress 1\n"));
  }
  {
    SCOPED_TRACE("an unreadable registration");
    // The organization is stored as a number where RecordInstallation writes a string, which is
    // what makes the registration unreadable. An import replaces only the values it lists, so the
    // other records stay.
    WriteFile("C:\\R.REG",
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Registration]\n"
              "\"Organization\"=dword:00000001\n");
    ASSERT_EQ(Tool({"reg", "import", Host("C:\\R.REG")}).status, 0);
    keep(Run("expect dialog 123\npress 1\n"));
  }

  for (const Template &t : kTemplates) {
    SCOPED_TRACE("template " + std::to_string(t.number));
    // Only the first showing in any run is compared, so dialogs shown repeatedly, such as 112, 134
    // and 135, are checked once each.
    const ShownDialog *shown = FirstShowing(seen, t.number);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->caption, t.caption);
    std::vector<std::string> controls;
    // The run's own names, directory and box states have to go before the comparison, because the
    // table lists only what the template fixes.
    for (const std::string &c : shown->controls) controls.push_back(WithoutState(c));
    // Ends the test on a different count, as the loop below indexes both lists with the same
    // number. The shown controls are printed to tell which one is extra or absent.
    ASSERT_EQ(controls.size(), t.controls.size()) << ::testing::PrintToString(controls);
    for (size_t i = 0; i < controls.size(); ++i) {
      EXPECT_TRUE(Matches(t.controls[i], controls[i])) << t.controls[i] << "\n" << controls[i];
    }
  }
  // The menu's own first text names both of its options.
  const ShownDialog *menu = FirstShowing(seen, 135);
  ASSERT_NE(menu, nullptr);
  ASSERT_FALSE(menu->controls.empty());
  // The table ends this text in '*', so these two searches are what checks the part behind the
  // prefix.
  EXPECT_NE(menu->controls[0].find("upgrade (refresh) the server program files"), std::string::npos);
  EXPECT_NE(menu->controls[0].find("edit the product registration information"), std::string::npos);
}

// The first unchecked box is named, one at a time; Exit and Cancel leave the boxes as they
// were; the checklist shown again after Go Back has every box checked.
TEST_F(DialogsTest, TheChecklistNamesTheFirstUncheckedBoxAndIsCheckedWhenShownAgain) {
  std::vector<ShownDialog> dialogs = Run(
      "expect dialog 134\npress 1\n"
      "expect message \"Please check the 'SCSI Devices' option\"\npress OK\n"
      "check 1018\npress 1\n"
      "expect message \"Please check the 'Database Installed' option\"\npress OK\n"
      "check 1014\npress 1\n"
      "expect message \"Please check the 'System Resources' option\"\npress OK\n"
      "press 2\nexpect dialog 112\npress 2\n"  // Cancel: the checklist stays, two boxes checked
      "check 1015\npress 1\n"
      "expect dialog 121\npress 2\n"
      "expect dialog 134\npress 2\nexpect dialog 112\npress 1\n");
  std::vector<int> numbers;
  for (const ShownDialog &d : dialogs) numbers.push_back(d.number);
  // The checklist appears twice, not more: neither the three messages nor the cancelled exit shows
  // it anew, only going back from 121 does. This is an ASSERT because entries 0 and 3 are used
  // below.
  ASSERT_EQ(numbers, (std::vector<int>{134, 112, 121, 134, 112}));
  for (const char *text : {"Please check the 'SCSI Devices' option",
                           "Please check the 'Database Installed' option",
                           "Please check the 'System Resources' option"}) {
    // Continue is pressed with no box, one box and two boxes checked. Exactly one message each
    // means that a press names a single box and that a box already checked is not named again.
    EXPECT_EQ(Count(transcript_, Message(text, "information", "dialog 134")), 1u) << text;
  }
  EXPECT_LT(transcript_.find("'SCSI Devices'"), transcript_.find("'Database Installed'"));
  EXPECT_LT(transcript_.find("'Database Installed'"), transcript_.find("'System Resources'"));
  EXPECT_NE(transcript_.find("show dialog 112 INSTMAIN.EXE \"Exit Setup\""), std::string::npos);
  // Of the dialogs in this run only 112 has an icon as its first control, so this match shows that
  // the exit question is owned by the checklist.
  EXPECT_NE(transcript_.find("owner dialog 134\n  icon"), std::string::npos) << transcript_;
  const ShownDialog *first = &dialogs[0], *again = &dialogs[3];
  for (const char *box : {R"(check 1018 "Are &SCSI devices properly installed?")",
                          R"(check 1014 "Is SQL &database software installed?")",
                          R"(check 1015 "Are your system's resources sufficient?")"}) {
    // The first showing has its boxes off although the script checks them later, since the control
    // lines are written when the dialog opens.
    EXPECT_TRUE(HasControl(first, std::string(box) + " off")) << box;
    EXPECT_TRUE(HasControl(again, std::string(box) + " on")) << box;
  }
}

// Entries the step cannot use are refused with the focus back in the edit; C:\SRV\ is taken as
// C:\SRV and made; an entry of 64 characters is kept whole; what was accepted comes back
// upper-cased.
TEST_F(DialogsTest, TheDirectoryStepRefusesWhatItCannotUseAndMakesWhatItAccepts) {
  // Three characters for the drive and root plus 61 make 64, the limit of edit 1021.
  const std::string longest = "c:\\" + std::string(61, 'd');
  std::string upper = longest;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  struct Refused {
    const char *what;
    const char *typed;  // as the script quotes it
    // Null where there is no path worth looking for, as with a drive root, which is there anyway.
    // For a climb or a link it is the directory a careless creation would leave behind:
    // C:\RVN\..\WINNT must not leave C:\RVN, and C:\LINK\RVN must not make C:\WINNT\RVN.
    const char *win32;  // what must not have been made, or null
  };
  const Refused refused[] = {
      {"empty", "\"\"", nullptr},
      {"a blank", "\"C:\\\\PROG FILES\"", "C:\\PROG FILES"},
      {"a comma", "\"C:\\\\A,B\"", "C:\\A,B"},
      {"an opening angle bracket", "\"C:\\\\A<B\"", nullptr},
      {"a closing angle bracket", "\"C:\\\\A>B\"", nullptr},
      {"a tab", "\"C:\\\\A\\tB\"", nullptr},
      {"a drive that does not exist", "\"Q:\\\\RVN\"", nullptr},
      {"the read-only CD-ROM drive", "\"D:\\\\RVN\"", "D:\\RVN"},
      // Where the removal would refuse to remove what setup put there.
      {"a drive root", "\"C:\\\\\"", nullptr},
      {"the Windows directory", "\"C:\\\\WINNT\"", nullptr},
      {"the system directory", "\"c:\\\\winnt\\\\system32\"", nullptr},
      {"a folder inside the Windows directory", "\"C:\\\\WINNT\\\\RVN\"", "C:\\WINNT\\RVN"},
      {"a climb to the root", "\"C:\\\\A\\\\..\\\\..\\\\\"", "C:\\A"},
      {"a climb into the Windows directory", "\"C:\\\\RVN\\\\..\\\\WINNT\"", "C:\\RVN"},
      {"a climb to another folder", "\"C:\\\\A\\\\..\\\\RVN\"", "C:\\RVN"},
      {"dots that NT reads as the root", "\"C:\\\\...\"", nullptr},
      {"no drive", "\"\\\\RVN\"", "C:\\RVN"},
      {"a relative name, in setup's temporary folder", "RVN", "C:\\RVNTEMP\\RVN"},
      {"a drive-relative name", "C:RVN", "C:\\RVNTEMP\\RVN"},
      {"a folder reached through a link", "\"C:\\\\LINK\\\\RVN\"", "C:\\WINNT\\RVN"},
  };
  // The link has to exist before the run. Its target is relative to the root of drive C, so
  // C:\LINK leads to C:\WINNT.
  fs::create_directory_symlink("WINNT", fs::path(Host("C:\\")) / "LINK");
  // The first press leaves the completed checklist and the second accepts the registration step,
  // which brings up the directory step.
  std::string script = "check 1018\ncheck 1014\ncheck 1015\npress 1\npress 1\nexpect dialog 118\n";
  // A refusal keeps dialog 118 open, so each entry is typed into the same showing and no new
  // "expect dialog" is needed between them.
  for (const Refused &r : refused) {
    script += std::string("type 1021 ") + r.typed + "\npress 1\nexpect message \"Invalid path entered.\"\npress OK\n";
  }
  // Words without quotes keep their backslashes as they are, while the quoted entries above double
  // them. After the two accepted directories the script goes back through every step and exits, so
  // nothing is installed and the directories found afterwards were made by the directory step
  // itself.
  script += "type 1021 c:\\srv\\\npress 1\nexpect dialog 131\npress 2\n"
            "expect dialog 118\ntype 1021 " + longest + "\npress 1\nexpect dialog 131\npress 2\n"
            "expect dialog 118\npress 2\nexpect dialog 121\npress 2\n"
            "expect dialog 134\npress 2\nexpect dialog 112\npress 1\n";
  std::vector<ShownDialog> dialogs = Run(script);

  std::string message = Message("Invalid path entered.", "error", "dialog 118");
  // Equality also shows that the two accepted entries brought up no message.
  EXPECT_EQ(Count(transcript_, message), std::size(refused));
  // After each refusal the edit has the focus again.
  EXPECT_EQ(Count(transcript_, "answer OK\nchange dialog 118: focus 1021\n"), std::size(refused))
      << transcript_;
  for (const Refused &r : refused) {
    if (r.win32 != nullptr) {
      EXPECT_FALSE(Exists(r.win32)) << r.what;
    }
  }
  EXPECT_TRUE(fs::is_directory(Host("C:\\SRV")));
  EXPECT_TRUE(fs::is_directory(Host(longest)));

  const ShownDialog *firstSummary = FirstShowing(dialogs, 131);
  ASSERT_NE(firstSummary, nullptr);
  EXPECT_TRUE(HasControl(firstSummary, "static 1038 \"C:\\\\SRV\""));
  // The run shows 134, 121, 118, 131, 118, 131, 118 and then the way out. The first summary is
  // entry 3, so this is 4, the directory step it goes back to; the second summary is entry 5, and
  // a search from 5 finds the last directory step at 6.
  size_t after = static_cast<size_t>(firstSummary - dialogs.data()) + 1;
  const ShownDialog *back = FirstShowing(dialogs, 118, after);
  EXPECT_TRUE(HasControl(back, "edit 1021 \"C:\\\\SRV\" limit 64"));
  // The transcript doubles backslashes inside quotes. The first two characters are "C:", the
  // single backslash at index 2 is replaced by two, and the 61 letters follow from index 3.
  std::string quotedUpper = upper.substr(0, 2) + "\\\\" + upper.substr(3);
  const ShownDialog *secondSummary = FirstShowing(dialogs, 131, after);
  EXPECT_TRUE(HasControl(secondSummary, "static 1038 \"" + quotedUpper + "\""));
  EXPECT_TRUE(HasControl(FirstShowing(dialogs, 118, after + 1), "edit 1021 \"" + quotedUpper + "\" limit 64"));
}

// A directory named another way is taken as the one full path it names, which is what the
// setup record keeps and the removal compares the configuration with.
TEST_F(DialogsTest, TheDirectoryStepTakesAnEntryAsTheFullPathItNames) {
  // A trailing dot, a doubled separator, a "." component, a forward slash, and lower case with a
  // trailing backslash, each meaning C:\RVN. The first entry creates the directory, so the later
  // ones also show that an existing one is accepted.
  const char *const entries[] = {"C:\\RVN.", "\"C:\\\\\\\\RVN\"", "C:\\.\\RVN", "C:/RVN", "c:\\rvn\\"};
  std::string script = "check 1018\ncheck 1014\ncheck 1015\npress 1\npress 1\n";
  for (const char *entry : entries) {
    script += std::string("expect dialog 118\ntype 1021 ") + entry + "\npress 1\nexpect dialog 131\npress 2\n";
  }
  script += "expect dialog 118\npress 2\nexpect dialog 121\npress 2\nexpect dialog 134\npress 2\nexpect dialog 112\npress 1\n";
  std::vector<ShownDialog> dialogs = Run(script);
  size_t shown = 0;
  for (const ShownDialog &dialog : dialogs) {
    if (dialog.number != 131) continue;
    // Each accepted entry leads to one summary, so the summaries come in the order of the entries
    // and this names the entry a failure belongs to.
    SCOPED_TRACE(entries[shown]);
    EXPECT_TRUE(HasControl(&dialog, "static 1038 \"C:\\\\RVN\""));
    ++shown;
  }
  // Makes sure the loop really saw a summary for each entry; with none shown, the checks inside it
  // would pass unnoticed.
  EXPECT_EQ(shown, std::size(entries)) << transcript_;
  EXPECT_TRUE(fs::is_directory(Host("C:\\RVN")));
}

// Names of 64 characters reach the summary and come back whole; an empty name is accepted.
TEST_F(DialogsTest, NamesOf64CharactersAreKeptWholeAndEmptyOnesAccepted) {
  // The organization ends in a different character, so the loss of its last character would show
  // clearly. Both are exactly as long as the edits' limit.
  const std::string customer(64, 'c'), organization = std::string(63, 'o') + "!";
  std::vector<ShownDialog> dialogs = Run(
      "check 1018\ncheck 1014\ncheck 1015\npress 1\n"
      "expect dialog 121\ntype 1000 " + customer + "\ntype 1001 " + organization + "\npress 1\n"
      "expect dialog 118\npress 1\n"
      "expect dialog 131\npress 2\nexpect dialog 118\npress 2\n"
      "expect dialog 121\ntype 1000 \"\"\npress 1\n"
      "expect dialog 118\npress 2\n"
      "expect dialog 121\npress 2\nexpect dialog 134\npress 2\nexpect dialog 112\npress 1\n");
  const ShownDialog *summary = FirstShowing(dialogs, 131);
  EXPECT_TRUE(HasControl(summary, "static 1036 \"" + customer + "\""));
  EXPECT_TRUE(HasControl(summary, "static 1037 \"" + organization + "\""));
  // Entry 1 is the first showing of 121, with nothing typed yet. Searching from 2 finds the one at
  // 5, reached by going back from the summary.
  const ShownDialog *again = FirstShowing(dialogs, 121, 2);
  EXPECT_TRUE(HasControl(again, "edit 1000 \"" + customer + "\" limit 64"));
  EXPECT_TRUE(HasControl(again, "edit 1001 \"" + organization + "\" limit 64"));
  const ShownDialog *afterEmpty = FirstShowing(dialogs, 121, static_cast<size_t>(again - dialogs.data()) + 1);
  // Clearing the customer name and continuing must not bring the old name back, and the
  // organization, untouched this time, must still be there.
  EXPECT_TRUE(HasControl(afterEmpty, "edit 1000 \"\" limit 64"));
  EXPECT_TRUE(HasControl(afterEmpty, "edit 1001 \"" + organization + "\" limit 64"));
}

// The menu opens on the upgrade the first time and on the option last chosen afterwards; Exit
// is only taken once confirmed.
TEST_F(DialogsTest, TheMenuRemembersTheOptionLastChosen) {
  // Without these records setup would open with the checklist for a first installation and not
  // with the menu.
  RecordInstallation();
  std::vector<ShownDialog> dialogs = Run(
      "expect dialog 135\npick 1033\npress 1\nexpect dialog 126\npress 2\n"
      "expect dialog 135\npress 2\nexpect dialog 112\npress 2\n"  // not confirmed: the menu stays
      "pick 1032\npress 2\nexpect dialog 112\npress 1\n");
  std::vector<int> numbers;
  for (const ShownDialog &d : dialogs) numbers.push_back(d.number);
  // The menu is shown a second time after the edit dialog, but not after the exit that was not
  // confirmed, where the second 112 follows the first directly. Entries 0 and 2 are therefore its
  // two showings.
  ASSERT_EQ(numbers, (std::vector<int>{135, 126, 135, 112, 112}));
  const char *upgrade = R"(radio 1032 "Upgrade (refresh) server program files")";
  const char *edit = R"(radio 1033 "Edit product registration information")";
  EXPECT_TRUE(HasControl(&dialogs[0], std::string(upgrade) + " on"));
  EXPECT_TRUE(HasControl(&dialogs[0], std::string(edit) + " off"));
  // The edit option stays chosen although its dialog was cancelled. The later pick of 1032 does
  // not show here, because it came after this showing was written.
  EXPECT_TRUE(HasControl(&dialogs[2], std::string(upgrade) + " off"));
  EXPECT_TRUE(HasControl(&dialogs[2], std::string(edit) + " on"));
}

}  // namespace
