// How session settings become DOSBox's configuration, the run's steps,
// DOS names, and finding DOS programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/child.h"
#include "vdm/dosbox/config.h"
#include "vdm/dosbox/environment.h"
#include "vdm/dosbox/plan.h"
#include "vdm/run/lookup.h"
#include "vdm/state/drives.h"
#include "vdm/state/settings.h"

TEST(DosSettingsTest, MapOntoDosboxOptions) {
  struct Case {
    std::string lines;
    std::map<std::string, std::map<std::string, std::string>> expected;
    double limit;
  } cases[] = {
      {"", {{"dosbox", {{"memsize", "16"}}}}, 0},
      {"EMS_MEMORY_LIMIT=0\nXMS_MEMORY_LIMIT=0\nDOS_UMB=OFF\n",
       {{"dos", {{"ems", "false"}, {"xms", "false"}, {"umb", "false"}}},
        {"dosbox", {{"memsize", "16"}}}},
       0},
      {"ems_memory_limit = 2048\nXMS_MEMORY_LIMIT=32768\nDOS_UMB=ON\n",
       {{"dos", {{"ems", "true"}, {"xms", "true"}, {"umb", "true"}}},
        {"dosbox", {{"memsize", "33"}}}},
       0},
      {"DPMI_MEMORY_LIMIT=200\n", {{"dosbox", {{"memsize", "63"}}}}, 0},
      {"DOSBOX_CPU_CYCLES=max\nDOSBOX_DOSBOX_MACHINE=vgaonly\nDOSBOX_=x\nDOSBOX_CPU=y\n",
       {{"cpu", {{"cycles", "max"}}}, {"dosbox", {{"memsize", "16"}, {"machine", "vgaonly"}}}},
       0},
      {"DOS_TIME_LIMIT=2.5\r\nDOS_SHELL=x\nDOS_BACKGROUND_EXECUTION=ON\nno equals sign\n",
       {{"dosbox", {{"memsize", "16"}}}},
       2.5},
  };
  for (const Case& c : cases) {
    DosSettings s = parse_dos_settings(c.lines);
    EXPECT_EQ(s.config, c.expected) << c.lines;
    EXPECT_EQ(s.time_limit_s, c.limit) << c.lines;
  }
}

// The session's own settings, read once as it starts: of one named twice
// the last holds, and one that cannot be used leaves what it would change.
TEST(DosSettingsTest, TheSessionsOwnSettingsAreReadOnceTheLastHolding) {
  DosSettings s = parse_dos_settings(
      "DOS_PATH=C:\\OLD\nDOS_DRIVE_d = /srv/d \nDOS_DRIVE_E=/srv/e\nDOS_DRIVE_Y=/etc\n"
      "DOS_AUTOEXEC=START.BAT\ndos_path = C:\\BIN;C:\\TC \nDOS_DRIVE_E=/srv/e2\n"
      "DOS_TIME_LIMIT=5\nDOS_TIME_LIMIT=x\nDOS_HOST_VARIABLES=INCLUDE\n"
      "DOS_HOST_VARIABLES=a|b\n");
  EXPECT_EQ(s.dos_path, "C:\\BIN;C:\\TC");
  EXPECT_EQ(s.autoexec, "START.BAT");
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'D', "/srv/d"}, {'E', "/srv/e2"}}));
  EXPECT_EQ(s.time_limit_s, 5);
  EXPECT_EQ(s.host_variables, std::vector<std::string>{"INCLUDE"});
}

TEST(DosSettingsTest, OneBootConfigurationForColdAndWarm) {
  DosSettings s = parse_dos_settings("DOSBOX_MIXER_NOSOUND=false\nEMS_MEMORY_LIMIT=0\n");
  std::string conf = boot_config(s);
  EXPECT_NE(conf.find("[mixer]\nnosound=false\n"), std::string::npos);
  EXPECT_NE(conf.find("[dos]\nems=false\n"), std::string::npos);
  EXPECT_NE(conf.find("[sblaster]\nsbtype=none\n"), std::string::npos);
  // A program computes at the host's speed unless a setting says otherwise;
  // max has a limit no host reaches, by which a cold run's speed is found,
  // when the user asks for max as well.
  const std::string max = "[cpu]\ncore=dynamic\ncycles=max limit 2000000011\n";
  EXPECT_NE(conf.find(max), std::string::npos);
  EXPECT_NE(boot_config(parse_dos_settings("DOSBOX_CPU_CYCLES=max\n")).find(max),
            std::string::npos);
  std::string slow = boot_config(parse_dos_settings("DOSBOX_CPU_CYCLES=auto\n"));
  EXPECT_NE(slow.find("[cpu]\ncore=dynamic\ncycles=auto\n"), std::string::npos);
  // Y: is mounted relative to DOSBox's directory, which a run changes:
  // no host name is in it. DOS sees its bound as its free space.
  EXPECT_EQ(conf.substr(conf.find("[autoexec]")),
            "[autoexec]\n@echo off\nmount y Y -freesize 64\ny:\nLH KEYWAIT.EXE\nLH AGENT.EXE\n"
            "exit\n");
  std::string small = boot_config(parse_dos_settings("DOS_TEMP_SIZE=5\n"));
  EXPECT_NE(small.find("\nmount y Y -freesize 5\n"), std::string::npos);
}

TEST(DosSettingsTest, ADosVersionFrom200To710) {
  struct Case {
    const char* value;
    int major, minor;
  } cases[] = {{"4.00", 4, 0}, {"3.30", 3, 30}, {"7.10", 7, 10}, {"6.22", 6, 22}, {"3.20", 3, 20},
               {"2.00", 2, 0},  {"1.99", 0, 0}, {"7.11", 0, 0}, {"4", 0, 0},     {"4.0", 0, 0},   {"x.00", 0, 0}};
  for (const Case& c : cases) {
    DosSettings s = parse_dos_settings(std::string("DOS_VERSION=") + c.value + "\n");
    EXPECT_EQ(s.version_major, c.major) << c.value;
    EXPECT_EQ(s.version_minor, c.minor) << c.value;
    // It is part of what DOSBox boots, so of what an engine is chosen by.
    bool loads = boot_config(s).find("LH VERSION.EXE") != std::string::npos;
    EXPECT_EQ(loads, c.major > 0) << c.value;
  }
}

TEST(DosSettingsTest, EngineSettings) {
  struct Case {
    const char* lines;
    bool warm;
    double idle;
    int engines;
    bool lower;
  } cases[] = {
      {"", true, 300, 0, true},
      {"DOS_ENGINE=cold\nDOS_ENGINE_IDLE=2.5\nDOS_ENGINES=3\nDOS_NAME_CASE=upper\n", false, 2.5, 3,
       false},
      // Values that cannot be used are left out: the defaults hold.
      {"DOS_ENGINE=WARM\nDOS_ENGINE_IDLE=-1\nDOS_ENGINES=-4\nDOS_NAME_CASE=LOWER\n", true, 300, 0,
       true},
      {"DOS_ENGINE=hot\nDOS_ENGINE_IDLE=x\nDOS_NAME_CASE=mixed\n", true, 300, 0, true},
  };
  for (const Case& c : cases) {
    DosSettings s = parse_dos_settings(c.lines);
    EXPECT_EQ(s.warm, c.warm) << c.lines;
    EXPECT_EQ(s.engine_idle_s, c.idle) << c.lines;
    EXPECT_EQ(s.max_engines, c.engines) << c.lines;
    EXPECT_EQ(s.lower_case, c.lower) << c.lines;
    // None of them is DOSBox's: engines of every such setting share a
    // configuration.
    EXPECT_EQ(boot_config(s), boot_config(parse_dos_settings(""))) << c.lines;
  }
}

TEST(DosSettingsTest, TheRunsStepsMountDrivesByTheirLinksThenSealTheRun) {
  DosDrives drives;
  // Host names never reach DOSBox, however hostile.
  drives.mounts = {{'C', "/w/100%\r\nmount q /"}, {'X', "/prog"}, {'Y', "/pipes/run"}};
  drives.start_drive = 'C';
  drives.start_dir = "\\SUB";
  using namespace std::string_literals;
  EXPECT_EQ(run_steps(drives),
            "Z:\\RESCAN.COM\0\0Z:\\MOUNT.COM\0c C\0Z:\\MOUNT.COM\0x X\0"
            "Z:\\CONFIG.COM\0-securemode\0\0C:\\SUB\0"s);
}

TEST(DosSettingsTest, DosNames) {
  for (const char* ok : {"HELLO.COM", "a.exe", "TCC.EXE", "X", "LONGNAME.C", "A_B-C$.EXE"})
    EXPECT_TRUE(is_dos_name(ok)) << ok;
  for (const char* bad :
       {"longername.com", "a.comx", ".exe", "a.b.c", "two words.com", "", "a+b.com"})
    EXPECT_FALSE(is_dos_name(bad)) << bad;
}

TEST(DosLookupTest, ComExeBatInTheDosOrderAnyCase) {
  TempDir dir;
  write_file(dir.file("tool.exe"), "MZ");
  write_file(dir.file("TOOL.BAT"), "");
  write_file(dir.file("Hello.Com"), "");
  write_file(dir.file("hello.exe"), "MZ");
  write_file(dir.file("only.BAT"), "");
  std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  init_drives(DosSettings());  // C: is the directory
  struct Case {
    std::string name;
    CommandKind kind;
    std::string path;
  } cases[] = {
      {"tool", CommandKind::kDos, "./tool.exe"},
      {"TOOL", CommandKind::kDos, "./tool.exe"},
      {"hello", CommandKind::kDos, "./Hello.Com"},
      {"HELLO.EXE", CommandKind::kDos, "./hello.exe"},
      {"only", CommandKind::kBatch, "./only.BAT"},
      {"tool.bat", CommandKind::kBatch, "./TOOL.BAT"},
      {"C:\\HELLO.COM", CommandKind::kDos, dir.path() + "/Hello.Com"},
      {"..\\HELLO.COM", CommandKind::kNotFound, ""},  // above C:'s root
      {"Q:\\HELLO.COM", CommandKind::kNotFound, ""},  // no drive
      {"hello.txt", CommandKind::kNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(find_command(c.name, "", "/usr/bin:/bin", &path), c.kind) << c.name;
    if (c.kind != CommandKind::kNotFound) {
      EXPECT_EQ(path, c.path) << c.name;
    }
  }
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  init_drives(DosSettings());
}

TEST(DosEnvironmentTest, OnlyTheHostsVariablesTheSettingsPassComeAfterTheSessions) {
  Environment host = {
      "INCLUDE=C:\\TC\\INCLUDE",
      "lib=C:\\TC\\LIB",
      "CL=/Ox /W3",
      "PATH=/usr/bin:/bin",
      "HOME=/root",
      "LC_ALL=C",
      "ZARVEL_X=1",
      "BAD NAME=x",
      "PIPE=a|b",
      "LONG=" + std::string(130, 'x'),
      "HOSTDIR=/srv/x",
      "TEMP=/tmp",
      "ZVSET=set in the session",
  };
  // Passed: INCLUDE, lib, PIPE (which DOS cannot hold), HOME (the host's
  // own), LONG (too long) and ZVSET (the session's own, first); not CL nor
  // HOSTDIR, whatever they hold.
  std::vector<std::string> passed =
      parse_dos_settings("DOS_HOST_VARIABLES=include; LIB;PIPE;HOME;LONG;ZVSET;;BAD NAME\n").host_variables;
  EXPECT_EQ(passed, (std::vector<std::string>{"INCLUDE", "LIB", "PIPE", "HOME", "LONG", "ZVSET",
                                              "BAD", "NAME"}));
  Variables vars = dos_environment({"ZVSET"}, host, passed);
  Variables expected = {
      {"ZVSET", "set in the session"}, {"TEMP", "Y:\\"},       {"TMP", "Y:\\"},
      {"INCLUDE", "C:\\TC\\INCLUDE"},  {"LIB", "C:\\TC\\LIB"},
  };
  EXPECT_EQ(vars, expected);
  // Without the setting, none of the host's: a build does not depend on
  // what else the host holds.
  EXPECT_EQ(dos_environment({}, host, {}),
            (Variables{{"TEMP", "Y:\\"}, {"TMP", "Y:\\"}}));
  // The session's own TEMP wins; and the room runs out before a flood.
  Environment flood = {"TMP=C:\\MINE"};
  for (int i = 0; i < 100; ++i)
    flood.push_back("V" + std::to_string(i) + "=" + std::string(40, 'v'));
  std::vector<std::string> all;
  for (int i = 0; i < 100; ++i) all.push_back("V" + std::to_string(i));
  vars = dos_environment({"TMP"}, flood, all);
  EXPECT_EQ(vars[0], (std::pair<std::string, std::string>{"TMP", "C:\\MINE"}));
  EXPECT_EQ(vars[1], (std::pair<std::string, std::string>{"TEMP", "Y:\\"}));
  size_t room = 0;
  for (size_t i = 2; i < vars.size(); ++i) room += vars[i].first.size() + vars[i].second.size() + 2;
  EXPECT_LE(room, 900u);
  EXPECT_GT(vars.size(), 10u);
}

TEST(DosPlanTest, APlanThatCannotBeMadeSaysWhatAndWhy) {
  TempDir dir;
  write_file(dir.file("HELLO.COM"), "\xCD\x20");
  write_file(dir.file("full"), "");
  DosRequest request;
  request.program = dir.file("HELLO.COM");
  request.word = "hello";
  request.run_base = dir.file("full");  // no directory can be made in it
  DosPlan plan;
  std::string error;
  int code = 0;
  EXPECT_FALSE(plan_run(request, ScreenPlan::kNone, ScreenView::kNone, &plan, &error, &code));
  EXPECT_EQ(code, 255);
  EXPECT_EQ(error, "cannot prepare a DOS session: " + dir.file("full") + ": Not a directory");
  ::unlink(dir.file("full").c_str());
  ::unlink(dir.file("HELLO.COM").c_str());
}
