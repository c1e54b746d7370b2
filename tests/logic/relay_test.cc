// The output relay, the return-code thread and the parse of its text.
#include "zarvel/run/relay.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/logic/logic_support.h"
#include "zarvel/run/runstate.h"

namespace {

const char kOut[] = "\\PIPE\\n1234";
const char kRc[] = "\\PIPE\\en1234";

// Creates the two pipes in the fake so that their handles have names.
void create_pipes() {
  DosCreateNPipe(kOut, &Piphand, 2, 1, 1, 79, 10000);
  DosCreateNPipe(kRc, &Rcdpipe, 2, 1, 1, 79, 10000);
}

ChildRun relay(const std::vector<fake::Read>& reads) {
  fake::Script script;
  script.reads[kOut] = reads;
  return run_with_fake(script, [] {
    Exename = "zarvel";
    create_pipes();
    // The relay is handed a connected pipe.
    DosConnectNPipe(Piphand);
    transfer_data(&Piphand);
  });
}

// What read_errpipe leaves in RCstring, delivered in these reads.
std::string collect_rc(const std::vector<fake::Read>& reads,
                       std::vector<std::string>* journal = nullptr) {
  fake::Script script;
  script.reads[kRc] = reads;
  fake::reset(script);
  reset_run_state();
  create_pipes();
  std::strcpy(RCstring, "stale");
  TID tid;
  EXPECT_EQ(DosCreateThread(&tid, read_errpipe, 0, 0, 4096), NO_ERROR);
  DosWaitThread(&tid, DCWW_WAIT);
  if (journal) *journal = fake::journal();
  return RCstring;
}

}  // namespace

TEST(TransferDataTest, RelaysEveryByteInOrder) {
  std::string big;
  for (int i = 0; i < 1000; ++i) big += static_cast<char>(i * 7);
  ChildRun run = relay({{"dir\r\n"}, {std::string("a\0b\0", 4)}, {big}, {"\n\r\r\n"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "dir\r\n" + std::string("a\0b\0", 4) + big + "\n\r\r\n");
  EXPECT_EQ(run.err, "");
  // Each read asks for 79 bytes, and the relay stops at the first empty one.
  std::vector<std::string> reads = calls(run, "DosRead");
  ASSERT_FALSE(reads.empty());
  for (const std::string& r : reads) EXPECT_EQ(r, "DosRead \\PIPE\\n1234 79");
  EXPECT_EQ(reads.size(), 1u + 1u + (1000 + 78) / 79 + 1u + 1u);
}

TEST(TransferDataTest, NothingWrittenForAnEmptyPipe) {
  ChildRun run = relay({});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(calls(run, "DosRead").size(), 1u);
}

TEST(TransferDataTest, AReadFailureIsReportedOnceAndItsBytesStillGoOut) {
  ChildRun run = relay({{"first"}, {"last", ERROR_BROKEN_PIPE}, {"never"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "firstlast");
  EXPECT_EQ(run.err, "zarvel: DosRead failed (109)\n");
}

TEST(ReadErrpipeTest, CollectsTheWholeText) {
  EXPECT_EQ(collect_rc({{"0\r\n"}}), "0\r\n");
  EXPECT_EQ(collect_rc({{"1"}, {"23\r\n"}}), "123\r\n");
  EXPECT_EQ(collect_rc({}), "");
  EXPECT_EQ(collect_rc({{"4"}, {"2", ERROR_BROKEN_PIPE}, {"9"}}), "42");
}

TEST(ReadErrpipeTest, KeepsAtMost79BytesAndDrainsTheRest) {
  std::vector<std::string> journal;
  std::string text = collect_rc({{std::string(70, '7')}, {std::string(300, '8')}}, &journal);
  EXPECT_EQ(text, std::string(70, '7') + std::string(9, '8'));
  // Later reads never ask for more than the room left, then drain.
  std::vector<std::string> reads;
  for (const std::string& line : journal)
    if (line.rfind("DosRead", 0) == 0) reads.push_back(line);
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[0], "DosRead \\PIPE\\en1234 79");
  EXPECT_EQ(reads[1], "DosRead \\PIPE\\en1234 9");
  EXPECT_EQ(reads[2], "DosRead \\PIPE\\en1234 79");
  EXPECT_EQ(journal.front(), "DosCreateNPipe \\PIPE\\n1234 2 1 1 79 10000");
  // The thread's own last call ends it; the main thread's wait for it may
  // be journaled before or after.
  std::vector<std::string> thread_calls;
  for (const std::string& line : journal)
    if (line.rfind("DosWaitThread", 0) != 0) thread_calls.push_back(line);
  EXPECT_EQ(thread_calls.back(), "DosExit 0 0");
}

TEST(ParseExitCodeTest, OnlyZeroTo255Pass) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"0\r\n", 0}, {"3\r\n", 3},  {"255\r\n", 255},    {"  42", 42},
      {"+7", 7},    {"-0", 0},     {"007", 7},          {"12abc", 12},
      {"", -1},     {"word", -1},  {"-1", -1},          {"256", -1},
      {"300", -1},  {"65536", -1}, {"99999999999", -1}, {"-99999999999", -1},
      {"\r\n", -1}, {"- 1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_exit_code(c.text), c.code) << c.text;
}
