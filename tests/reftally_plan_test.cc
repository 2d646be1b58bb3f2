// The plan of a RefTally run, as its options make it: what it writes, what
// it reviews, what its status compares, and which file names it takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reftally/tally_options.h"
#include "shared/output.h"

namespace {

struct PlanCase {
  std::vector<std::string> options;
  bool destination, list, bom, outcomes, source;
  bool one_file;  // SRC alone will do (SRC and DST always do)
};

TEST(RefTallyPlan, FromTheOptions) {
  const PlanCase cases[] = {
      {{}, true, false, false, false, false, false},
      {{"-C", "dir"}, true, false, false, false, false, false},
      {{"-n"}, false, false, false, true, false, true},
      {{"--dry-run"}, false, false, false, true, false, true},
      {{"--check"}, false, false, false, true, true, true},
      {{"-n", "--check"}, false, false, false, true, true, true},
      {{"--strict"}, true, false, false, true, false, false},
      {{"--changes=l.csv"}, true, true, false, true, false, false},
      {{"--changes", "l.csv", "-n"}, false, true, false, true, false, true},
      {{"--check", "--strict", "--changes=l.csv"}, false, true, false, true, true, true},
      {{"--bom=b.csv"}, true, false, true, true, false, false},
      {{"--bom", "b.csv", "--changes=l.csv", "-n"}, false, true, true, true, false, true},
  };
  for (const PlanCase& c : cases) {
    std::string trace;
    std::vector<std::string> words = {"RefTally"};
    for (const std::string& o : c.options) {
      words.push_back(o);
      trace += " " + o;
    }
    SCOPED_TRACE(trace);
    words.push_back("a");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::string out;
    Sink out_sink = string_sink(&out);
    TallyOptions options;
    ASSERT_EQ(parse_run, tally_parse_options(int(words.size()), argv.data(), &options, &out_sink));
    TallyPlan plan = tally_plan(&options);
    EXPECT_EQ(c.destination, plan.writes_destination);
    EXPECT_EQ(c.list, plan.writes_list);
    EXPECT_EQ(c.bom, plan.writes_bom);
    EXPECT_EQ(c.outcomes, plan.collects_outcomes);
    EXPECT_EQ(c.source, plan.compares_source);
    EXPECT_FALSE(tally_file_count_fits(&plan, 0));
    EXPECT_EQ(c.one_file, tally_file_count_fits(&plan, 1));
    EXPECT_TRUE(tally_file_count_fits(&plan, 2));
    EXPECT_FALSE(tally_file_count_fits(&plan, 3));
  }
}

}  // namespace
