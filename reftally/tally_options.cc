#include "reftally/tally_options.h"

#include "reftally/design.h"
#include "shared/messages.h"
#include "shared/output.h"

enum TallyOption {
  tally_help = common_help,
  tally_version = common_version,
  tally_directory = common_directory,
  tally_dry_run,
  tally_check,
  tally_changes,
  tally_bom,
  tally_strict,
  tally_sheets,
  tally_sheet_step,
  tally_keep,
  tally_quiet,
  tally_option_count
};

static const OptionEntry tally_options[tally_option_count] = {
    {'h', "help", nullptr, "show this help and end"},
    {'V', "version", nullptr, "show the version and the licence and end"},
    {'C', "directory", "DIR", "work in the folder DIR, as if started there"},
    {'n', "dry-run", nullptr, "write only --changes and --bom; DST may be left out"},
    {0, "check", nullptr, "as -n; status 1 when renumbering would change SRC"},
    {0, "changes", "FILE", "write the old and new references to FILE as CSV"},
    {0, "bom", "FILE", "write the numbered parts list to FILE as CSV"},
    {0, "strict", nullptr, "end with 2, writing nothing, after a problem line"},
    {0, "sheets", nullptr, "number the SHEETs of one design as one, each in place"},
    {0, "sheet-step", "N", "with --sheets: sheet k numbers from k x N + 1"},
    {0, "keep", nullptr, "keep references that carry a number; number the rest"},
    {'q', "quiet", nullptr, "do not list the libraries' part names"},
};

const ProgramText tally_text = {msg_reftally_name,      msg_reftally_name_and_version, msg_reftally_banner,
                                msg_reftally_help_head, msg_reftally_help_tail,       tally_options,
                                tally_option_count};

int tally_parse_options(int argc, char** argv, TallyOptions* options, Sink* out) {
  *options = TallyOptions();
  OptionScan scan;
  option_scan_start(&scan, argc, argv);
  int found;
  while ((found = option_next(&scan, tally_options, tally_option_count)) != option_end) {
    options->option_count++;
    int common = option_common(&tally_text, &scan, found, &options->folders, &options->fault, out);
    if (common == common_taken) continue;
    if (common != common_not_mine) return common;
    switch (found) {
      case tally_dry_run:
        options->dry_run = true;
        break;
      case tally_check:
        options->check = true;
        break;
      case tally_changes:
        options->changes = scan.value;
        break;
      case tally_bom:
        options->bom = scan.value;
        break;
      case tally_strict:
        options->strict = true;
        break;
      case tally_sheets:
        options->sheets = true;
        break;
      case tally_sheet_step:
        options->sheet_step = scan.value;
        break;
      case tally_keep:
        options->keep = true;
        break;
      default:  // tally_quiet
        options->quiet = true;
        break;
    }
  }
  options->first_file = scan.index;
  options->file_count = argc - scan.index;
  if (options->sheet_step && !options->sheets) {
    options->fault.kind = fault_program;
    return parse_failed;
  }
  return parse_run;
}

void tally_option_fault(const TallyOptions* options, Sink* err) {
  if (options->fault.kind != fault_program) {
    option_fault_write(&options->fault, &tally_text, err);
    return;
  }
  sink_message(err, msg_step_needs_sheets, nullptr);
  option_try_help(tally_text.name, err);
}

TallyPlan tally_plan(const TallyOptions* options) {
  bool dry = options->dry_run || options->check;
  TallyPlan plan;
  plan.writes_destination = !dry;
  plan.writes_list = options->changes != nullptr;
  plan.writes_bom = options->bom != nullptr;
  plan.collects_outcomes = dry || options->changes || options->strict || options->bom;
  plan.compares_source = options->check;
  plan.sheets = options->sheets;
  return plan;
}

// Without --sheets, a dry run takes one name or two; a writing run needs exactly two.
bool tally_file_count_fits(const TallyPlan* plan, int file_count) {
  if (plan->sheets) return file_count >= 1;
  return file_count == 2 || (!plan->writes_destination && file_count == 1);
}

bool tally_file_names(const TallyOptions* options, const TallyPlan* plan, char** files,
                      std::vector<std::string>* sources, std::string* destination, Sink* err) {
  if (plan->sheets) {
    for (int k = 0; k < options->file_count; k++) {
      std::string name;
      if (!option_file_name(files[k], &name, err)) return false;
      sources->push_back(name);
    }
  } else {
    std::string source;
    if (!option_file_name(files[0], &source, err)) return false;
    sources->push_back(source);
    if (options->file_count == 2 && !option_file_name(files[1], destination, err)) return false;
  }
  std::string list_completed;  // a list's name is taken as given; this only checks it names a file
  if (options->changes && !option_file_name(options->changes, &list_completed, err)) return false;
  return !options->bom || option_file_name(options->bom, &list_completed, err);
}

// --sheet-step's N: decimal digits alone, at least 1, and every sheet's
// range (and the one after the last) within the largest number.
static bool read_sheet_step(const char* text, int sheet_count, uint16_t* step) {
  long value = 0;
  if (*text == '\0') return false;
  for (const char* c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > largest_number) return false;
  }
  if (value < 1 || (long(sheet_count) + 1) * value > largest_number) return false;
  *step = uint16_t(value);
  return true;
}

bool tally_read_sheet_step(const TallyOptions* options, int sheet_count, uint16_t* step, Sink* err) {
  *step = 0;
  if (!options->sheet_step || read_sheet_step(options->sheet_step, sheet_count, step)) return true;
  sink_message(err, msg_bad_sheet_step, options->sheet_step);
  const long numbers[] = {largest_number / (long(sheet_count) + 1), sheet_count};
  sink_message_numbers(err, msg_sheet_step_range, numbers, 2);
  return false;
}
