// What zarvel-vdm says of DOS settings it cannot use, and that its manual
// lists every setting it knows.
#include "vdm/state/settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives what check_settings says of a text, one line per message; "s.txt" is just the name the
// messages begin with. Warnings come first and errors after them, whatever their lines, so an
// empty result means that nothing was said.
std::string warnings_of(const std::string& text) {
  std::string out;
  SettingsCheck check = check_settings("s.txt", text);
  for (const std::string& w : check.warnings) out += w + "\n";
  // The prefix tells an error, which stops the session, from a warning, which leaves out one
  // setting.
  for (const std::string& e : check.errors) out += "stops: " + e + "\n";
  return out;
}

}  // namespace

TEST(SettingsTest, EachUnusableSettingIsNamedByItsLine) {
  // The two long-line cases turn on "DOS_PATH=" being 9 characters. With 75 more the line is 84,
  // so the first piece takes 79 and "CCCCC" is left as a setting of its own. With 70 more it is
  // exactly 79, and what is left of the line is empty, which ends the settings there.
  struct Case {
    std::string text, warnings;
  } cases[] = {
      {"DOS_TIME_LIMIT=2.5\r\nDOS_ENGINE=cold\r\nDOS_VERSION=4.00\r\nDOS_DRIVE_D=/tmp\r\n"
       "DOSBOX_CPU_CYCLES=fixed 20000\r\nDOSBOX_CPU_CORE=normal\r\nXMS_MEMORY_LIMIT=0\r\n"
       "DOS_SHELL=/bin/x /fast\r\nDOS_UMB=off\r\n   \r\n",
       ""},
      {"DOS_TIME_LIMIT=abc\n", "s.txt:1: DOS_TIME_LIMIT=abc: not a number of seconds; left out\n"},
      {"DOS_ENGINE_IDLE=-1\n", "s.txt:1: DOS_ENGINE_IDLE=-1: not a number of seconds; left out\n"},
      // strtod's other numbers are none of the manual's.
      {"DOS_TIME_LIMIT=inf\nDOS_TIME_LIMIT=nan\nDOS_ENGINE_IDLE=0x10\nDOS_TIME_LIMIT=1e10\n"
       "DOS_TIME_LIMIT=.\nDOS_TIME_LIMIT=10000000000\nDOS_ENGINE_IDLE=0.5\n",
       "s.txt:1: DOS_TIME_LIMIT=inf: not a number of seconds; left out\n"
       "s.txt:2: DOS_TIME_LIMIT=nan: not a number of seconds; left out\n"
       "s.txt:3: DOS_ENGINE_IDLE=0x10: not a number of seconds; left out\n"
       "s.txt:4: DOS_TIME_LIMIT=1e10: not a number of seconds; left out\n"
       "s.txt:5: DOS_TIME_LIMIT=.: not a number of seconds; left out\n"},
      {"DOS_ENGINES=2.5\n", "s.txt:1: DOS_ENGINES=2.5: not a whole number; left out\n"},
      {"DOS_TEMP_SIZE=2047\nDOS_TEMP_SIZE=0\nDOS_TEMP_SIZE=2048\nDOS_TEMP_SIZE=99999999999\n",
       "s.txt:2: DOS_TEMP_SIZE=0: not a number of megabytes from 1 to 2047; left out\n"
       "s.txt:3: DOS_TEMP_SIZE=2048: not a number of megabytes from 1 to 2047; left out\n"
       "s.txt:4: DOS_TEMP_SIZE=99999999999: not a number of megabytes from 1 to 2047; left "
       "out\n"},
      {"DOS_ENGINE=HOT\n", "s.txt:1: DOS_ENGINE=HOT: neither WARM nor COLD; left out\n"},
      {"DOS_NAME_CASE=mixed\n",
       "s.txt:1: DOS_NAME_CASE=mixed: neither LOWER nor UPPER; left out\n"},
      {"DOS_UMB=maybe\n", "s.txt:1: DOS_UMB=maybe: neither ON nor OFF; left out\n"},
      {"DOS_VERSION=8.00\n",
       "s.txt:1: DOS_VERSION=8.00: not a DOS version from 2.00 to 7.10; left out\n"},
      {"DOS_DRIVE_Y=/tmp\nDOS_DRIVE_X=/tmp\nDOS_DRIVE_1=/tmp\n",
       "s.txt:1: DOS_DRIVE_Y=/tmp: Y: is a DOS program's own drive; left out\n"
       "s.txt:2: DOS_DRIVE_X=/tmp: X: is the drive of a DOS program's directory; left out\n"
       "s.txt:3: DOS_DRIVE_1=/tmp: not DOS_DRIVE_ and a drive letter; left out\n"},
      {"DOSBOX_CPU_CYCLES=banana\nDOSBOX_CPU=y\nDOSBOX_NOSUCH_KEY=1\nDOSBOX_AUTOEXEC_X=del\n"
       "DOSBOX_DOSBOX_MEMSIZE=64\n",
       "s.txt:1: DOSBOX_CPU_CYCLES=banana: not DOSBox's cycles (auto, max, fixed N or N); left "
       "out\n"
       "s.txt:2: DOSBOX_CPU=y: not DOSBOX_SECTION_KEY; left out\n"
       "s.txt:3: DOSBOX_NOSUCH_KEY=1: DOSBox has no section [NOSUCH]; left out\n"
       "s.txt:4: DOSBOX_AUTOEXEC_X=del: DOSBox's [autoexec] is zarvel-vdm's own; left out\n"
       "s.txt:5: DOSBOX_DOSBOX_MEMSIZE=64: not a memory size from 1 to 63 megabytes; left out\n"},
      // A drive that names nothing stops the session: a tree's build
      // would go on in another directory.
      {"DOS_DRIVE_D=/nonexistent/zarvel\nDOS_DRIVE_E=/tmp\n",
       "stops: s.txt:1: DOS_DRIVE_D=/nonexistent/zarvel: no such directory\n"},
      {"DOS_TIMELIMIT=1\nno equals\n",
       "s.txt:1: DOS_TIMELIMIT=1: no such setting here; left out\n"
       "s.txt:2: no equals: not NAME=value; left out\n"},
      // An empty line ends the settings: one warning for what follows.
      {"DOS_ENGINE=COLD\r\n\r\n\r\nDOS_TIME_LIMIT=1\r\nDOS_FOO=2\r\n",
       "s.txt:4: DOS_TIME_LIMIT=1: not read, nor what follows: the settings end at line 2\n"},
      {"DOS_ENGINE=COLD\n\n  \n", ""},
      // zarvel reads 79 characters at a time: a longer line is two
      // settings, and one of exactly 79 ends the settings.
      {"DOS_PATH=" + std::string(75, 'C') + "\n",
       "s.txt:1: 79 characters or more: read in pieces of 79, each a setting\n"
       "s.txt:1: CCCCC: not NAME=value; left out\n"},
      {"DOS_PATH=" + std::string(70, 'C') + "\nDOS_ENGINE=COLD\n",
       "s.txt:1: 79 characters or more: read in pieces of 79, each a setting\n"
       "s.txt:2: DOS_ENGINE=COLD: not read, nor what follows: the settings end at line 1\n"},
  };
  // The text is printed on a failure, since the loop's line alone would not tell which case it
  // was.
  for (const Case& c : cases) EXPECT_EQ(warnings_of(c.text), c.warnings) << c.text;
}

// Asks setting_problem about one name and value at a time, without a settings text around them. An
// empty answer means the setting can be used; the wording is left to the test above.
TEST(SettingsTest, UnusableSettingsChangeNothing) {
  for (const char* bad : {"DOS_TIME_LIMIT=abc", "DOSBOX_CPU_CYCLES=banana", "DOS_ENGINE=HOT"}) {
    std::string line = bad;
    // Each entry needs its '=': without one, find gives npos and both substr calls would return
    // the whole line.
    size_t eq = line.find('=');
    EXPECT_NE(setting_problem(line.substr(0, eq), line.substr(eq + 1)), "") << bad;
  }
}

// Goes from the table to the page: a setting added to kSettings, or given another default, fails
// until the manual has the same row. A row in the page that the table lacks is not noticed.
TEST(SettingsTest, TheManualListsEverySetting) {
  std::ifstream in(MANUAL_PAGE);
  std::stringstream page;
  page << in.rdbuf();
  std::string text = page.str();
  // A page that cannot be opened leaves the text empty; stopping here gives one failure instead of
  // one per setting.
  ASSERT_FALSE(text.empty());
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  // The table's rows: the name, a tab, then values and default.
  for (size_t i = 0; i < kSettingCount; ++i) {
    std::string name = kSettings[i].name;
    // The page writes DOS_DRIVE_x and DOSBOX_SECTION_KEY in its own fonts.
    if (name == "DOS_DRIVE_x") name = "DOS_DRIVE_\\fIx\\fP";
    if (name == "DOSBOX_SECTION_KEY") name = "DOSBOX_\\fISECTION\\fP_\\fIKEY\\fP";
    // Page and row are both lowered, so case does not count, even in font marks such as \fI.
    // Blanks and line breaks do: a row whose values are wrapped in the page is not found.
    std::string row =
        lower(name + "\tT{\n" + kSettings[i].values + " (default: " + kSettings[i].fallback + ").");
    EXPECT_NE(lower(text).find(row), std::string::npos) << row;
  }
}
