#include "shared/config_file.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/folder.h"
#include "platform/text_lines.h"
#include "shared/library_file.h"
#include "shared/messages.h"
#include "shared/output.h"

static const char* const keywords[] = {"LIB", "LIB_PRINT_INH"};
// The order must match keywords, because keyword_index returns a position in that table.
enum { keyword_lib, keyword_print_inhibit, keyword_count };

void normalize_line(char* line) {
  for (char* c = line; *c; c++) {
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
    if (*c == '\t') *c = ' ';
    if (*c == '\n' || *c == ';') {
      *c = '\0';
      return;
    }
  }
}

const char* next_token(const char* position, char* word) {
  while (*position == ' ') position++;
  if (*position == '\0') {
    word[0] = '\0';
    return nullptr;
  }
  size_t length = 0;
  while (position[length] && position[length] != ' ') {
    word[length] = position[length];
    length++;
  }
  word[length] = '\0';
  return position + length;
}

int keyword_index(const char* word, const char* const* table, int count) {
  for (int i = 0; i < count; i++)
    if (std::strcmp(word, table[i]) == 0) return i;
  return -1;
}

int read_config_lines(TextReader* reader, LibrarySet* set, const LoaderStreams* streams) {
  char line[config_line_capacity];
  // As large as line, so even a line that is one unbroken word fits with its NUL.
  char word[config_line_capacity];
  while (text_read_line(reader, line, sizeof line) > 0) {
    normalize_line(line);
    const char* position = next_token(line, word);
    // Blank lines and lines holding only a comment end up here.
    if (!position) continue;
    switch (keyword_index(word, keywords, keyword_count)) {
      case keyword_lib:
        // LIB without a name is passed over, not treated as a failure.
        if (!next_token(position, word)) break;
        if (!load_library(set, word, streams)) return 0;
        break;
      case keyword_print_inhibit:
        // Libraries are listed while they load, so those named on earlier lines are not affected.
        set->list_library_parts = false;
        break;
      default:
        break;
    }
  }
  return 1;
}

int read_config(LibrarySet* set, const LoaderStreams* streams, Sink* err) {
  PlatformFile* file = platform_open_read(config_file_name);
  if (!file) {
    sink_message(err, msg_cannot_open, config_file_name);
    std::string folder;
    if (platform_current_folder(&folder)) sink_message(err, msg_config_folder, folder.c_str());
    return 0;
  }
  if (platform_file_length(file) > config_max_length) {
    platform_close(file);
    sink_message(err, msg_file_too_large, config_file_name);
    return 0;
  }
  TextReader* reader = new TextReader;
  text_reader_from_file(reader, file);
  int result = read_config_lines(reader, set, streams);
  if (result && reader->failed) {
    // The lines after a failed read are unknown: no run goes on without them.
    sink_message(err, msg_read_error, config_file_name);
    result = 0;
  }
  delete reader;
  platform_close(file);
  return result;
}
