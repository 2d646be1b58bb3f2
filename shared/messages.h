// Every fixed text both programs write that is not report or digest data:
// banners, usage lines, help and version texts, and every message of every
// module. Each is worded here once and written as it stands, so a change of
// wording is a change of this file alone; the texts are byte for byte what
// the programs have always written, odd spacing and punctuation included,
// and each oddity is told beside its text.
//
// "%s" is replaced by a text (sink_message, sink_message_texts) or by a
// number in decimal (sink_message_numbers). A text without "\n" is
// continued or left without a line end by its writer, as its comment says.
#pragma once

// The programs' version, in their banners and in --version.
#define ZT_VERSION "2.2"

// The programs, for their banners, "Try" and --version.
inline constexpr char msg_reftally_name[] = "RefTally";
inline constexpr char msg_reftally_name_and_version[] = "RefTally " ZT_VERSION;
inline constexpr char msg_partdigest_name[] = "PartDigest";
inline constexpr char msg_partdigest_name_and_version[] = "PartDigest " ZT_VERSION;
// Two blanks before the description.
inline constexpr char msg_reftally_banner[] =
    "RefTally Version " ZT_VERSION "  renumbers the part references of ZT schematics\n";
inline constexpr char msg_partdigest_banner[] =
    "PartDigest Version " ZT_VERSION "  prints the library material a ZT schematic uses\n";
// No blank after the colon.
inline constexpr char msg_reftally_usage[] = "USAGE:RefTally srcfile destfile\n";
inline constexpr char msg_partdigest_usage[] = "USAGE:PartDigest datafile\n";

// --help: the text above and below the option lines.
inline constexpr char msg_reftally_help_head[] =
    "RefTally renumbers the part references of a ZT schematic by position and\n"
    "writes the result to DST, reporting every assignment on standard output.\n"
    "It reads ZT.CFG and the libraries it lists.\n"
    "\n"
    "Usage: RefTally [OPTION]... SRC DST\n"
    "       RefTally -n|--check [OPTION]... SRC [DST]\n"
    "       RefTally --sheets [OPTION]... SHEET...\n"
    "\n";
inline constexpr char msg_reftally_help_tail[] =
    "\n"
    "A problem line is a Not find, Reference cut to, Duplicate reference,\n"
    "Package or Device line.\n"
    "With --sheets the sheets of one design are numbered as one and each is\n"
    "rewritten in place.\n"
    "SRC and DST without an extension get .ZT2. Exit status: 0 done, 1 --check\n"
    "found that renumbering would change SRC, 2 --strict found a problem line,\n"
    "255 error.\n";
inline constexpr char msg_partdigest_help_head[] =
    "PartDigest prints the library definitions and bitmap patterns that ZT\n"
    "schematics use, from the libraries that ZT.CFG lists. Several schematics\n"
    "give one digest of everything they use together.\n"
    "\n"
    "Usage: PartDigest [OPTION]... FILE...\n"
    "  or:  PartDigest [OPTION]... --all\n"
    "\n";
inline constexpr char msg_partdigest_help_tail[] =
    "\n"
    "A FILE without an extension gets .ZT2. Exit status: 0 done, 1 a table\n"
    "full (more than 256 patterns or 1100 part names; --all has no such\n"
    "limits), 255 error.\n";

// --version: the name and version on a line, then where the licence text is,
// for each way the programs come.
inline constexpr char msg_version_line[] = "%s\n";
inline constexpr char msg_licence[] =
    "Licence: MIT. Its text: /usr/share/doc/zt-tools/copyright where the .deb\n"
    "installed the programs, LICENSE.txt beside the Windows programs, LICENSE in\n"
    "the sources.\n";

// The option reader.
inline constexpr char msg_unknown_option[] = "Unknown option \"%s\".\n";
inline constexpr char msg_missing_value[] = "Option \"%s\" needs a value.\n";
inline constexpr char msg_unwanted_value[] = "Option \"%s\" takes no value.\n";
inline constexpr char msg_try_help[] = "Try \"%s --help\".\n";
inline constexpr char msg_did_you_mean[] = "Did you mean \"--%s\"?\n";
inline constexpr char msg_too_many_folders[] = "Too many folders to change to.\n";
inline constexpr char msg_folder_failed[] = "Can not change to folder \"%s\".\n";
// A file-name argument that names no file.
inline constexpr char msg_no_file_name[] = "No file name in \"%s\".\n";

// A working block or any other memory not obtained: the drivers' message,
// without a line end.
inline constexpr char msg_memory_allocation[] = "Memory allocation error.";
// The library loader's, without the period; RefTally's loader writes no
// line end after it, PartDigest's one.
inline constexpr char msg_library_memory[] = "Memory allocation error";
inline constexpr char msg_library_memory_line[] = "Memory allocation error\n";

// The schematic data file and ZT.CFG. "Can not open" has no period here,
// where the library loader's has one.
inline constexpr char msg_cannot_open[] = "Can not open \"%s\"\n";
inline constexpr char msg_read_error[] = "Read error \"%s\".\n";
inline constexpr char msg_file_too_large[] = "File too large \"%s\".\n";
inline constexpr char msg_header_id_error[] = "File header ID error.\n";
// The record walk's: a bell first, and no file named.
inline constexpr char msg_data_error[] = "\aData error.\n";
// Hints after the two that name no file: which file, and that it is empty.
inline constexpr char msg_in_file[] = "In \"%s\".\n";
inline constexpr char msg_file_empty[] = "The file is empty.\n";
// A hint after msg_cannot_open for ZT.CFG, with the current folder's full name.
inline constexpr char msg_config_folder[] =
    "ZT.CFG is read from the folder the run works in (\"%s\"); run there, or name the folder with -C.\n";

// The files a run writes: the destination, a sheet, the list of changes, and
// standard output itself (as "standard output").
inline constexpr char msg_cannot_create[] = "Can not create \"%s\".\n";
inline constexpr char msg_write_error[] = "Write error \"%s\".\n";
// A destination whose folder another run is writing into.
inline constexpr char msg_busy[] = "Busy \"%s\": another run is writing into its folder.\n";
inline constexpr char msg_standard_output[] = "standard output";
inline constexpr char msg_will_not_write[] = "Will not write \"%s\": this run reads or writes it already.\n";
// A destination that is no longer the file the run's check saw.
inline constexpr char msg_changed[] = "\"%s\" changed while this run was working; nothing written.\n";
// A commit a killed run left: finished first (the destinations follow,
// quoted, between ", ", then ".\n"), or one that cannot be finished (the
// journal, then what is missing; or the journal alone, when it cannot be
// read or is not a journal of a commit, or a folder cannot be locked).
inline constexpr char msg_finished_commit[] = "Finished the commit of an earlier run: ";
inline constexpr char msg_unfinished_commit[] =
    "Can not finish the commit of an earlier run in \"%s\": \"%s\" is missing.\n";
inline constexpr char msg_unfinished_journal[] = "Can not finish the commit of an earlier run in \"%s\".\n";
// PartDigest, on a schematic whose folder holds such a commit's journal.
inline constexpr char msg_part_of_commit[] =
    "\"%s\" is part of an unfinished commit; the next RefTally run in its folder finishes it.\n";

// The library loader. Its file names go unquoted, after the period where a
// message has one; "Reading" has two blanks either side of the name.
inline constexpr char msg_library_cannot_open[] = "Can not open \"%s\".\n";
inline constexpr char msg_library_read_error[] = "Read error %s.\n";
inline constexpr char msg_library_too_large[] = "Library file too large. %s\n";
inline constexpr char msg_library_data_error[] = "Library data error. %s\n";
inline constexpr char msg_library_id_error[] = "Library ID error. %s\n";
inline constexpr char msg_library_format_error[] = "Library format error. %s\n";
inline constexpr char msg_library_reading[] = "Reading  %s  ...\n";
inline constexpr char msg_too_many_libraries[] = "Library files too many.\n";

// RefTally's options and files.
inline constexpr char msg_step_needs_sheets[] = "Option \"--sheet-step\" needs \"--sheets\".\n";
inline constexpr char msg_bad_sheet_step[] = "Bad sheet step \"%s\".\n";
// A hint after it: the largest step and the number of sheets.
inline constexpr char msg_sheet_step_range[] = "The step is a whole number from 1 to %s for %s sheets.\n";
inline constexpr char msg_sheet_named_twice[] = "Sheet \"%s\" named twice.\n";
// A hint after it, with the earlier name.
inline constexpr char msg_same_file_as[] = "It is the same file as \"%s\".\n";
// The verdict of --check, after the report.
inline constexpr char msg_check_would_change[] = "Check: renumbering would change \"%s\".\n";
inline constexpr char msg_check_sheets_would_change[] = "Check: renumbering would change %s of the %s sheets.\n";
inline constexpr char msg_check_unchanged[] = "Check: \"%s\" is numbered; renumbering would change nothing.\n";
inline constexpr char msg_check_sheets_unchanged[] =
    "Check: the %s sheets are numbered; renumbering would change nothing.\n";
// The last line of a run that --strict ended, with the number of problem lines.
inline constexpr char msg_strict_verdict[] = "Strict: %s problem lines; nothing written.\n";

// RefTally's collection and numbering. "Not find" is a report line: no
// quotes, no period.
inline constexpr char msg_too_many_power_symbols[] = "Too many POWER_SYMBOL.\n";
inline constexpr char msg_not_find[] = "Not find %s\n";
inline constexpr char msg_reference_cut[] = "Reference cut to \"%s\".\n";
inline constexpr char msg_too_many_numbers[] = "Too many numbers for \"%s\".\n";
// The sheet, the sheet step and the prefix.
inline constexpr char msg_sheet_range[] = "Sheet \"%s\" needs more than %s numbers for \"%s\".\n";
inline constexpr char msg_duplicate_reference[] = "Duplicate reference \"%s\".\n";
// The checks of packages, after the duplicate lines: the reference and the
// two lib_part_names (or part_names) that differ; the device, the reference
// and the devices per package of the package's part.
inline constexpr char msg_package_different_parts[] = "Package \"%s\" holds different parts: \"%s\" and \"%s\".\n";
inline constexpr char msg_device_beyond_part[] = "Device %s of \"%s\" is beyond its part's %s.\n";

// PartDigest. "Unknown format" ends with the list of the formats, each but
// the last followed by ", ".
inline constexpr char msg_unknown_format[] = "Unknown format \"%s\". The formats are %s.\n";
inline constexpr char msg_format_separator[] = ", ";
inline constexpr char msg_not_found[] = "Not found \"%s\".\n";
inline constexpr char msg_too_many_names[] = "Too many part names.\n";
inline constexpr char msg_all_with_files[] = "Option \"--all\" takes no FILE: it digests every library of ZT.CFG.\n";
inline constexpr char msg_too_many_patterns[] = "Too many PTNs.\n";
