#include "gnss/text/block_record.h"

#include <cstdarg>
#include <cstring>

#include "gnss/core/last_error.h"
#include "gnss/text/name_text.h"
#include "gnss/text/scan_fields.h"

namespace {

constexpr int kHeaderBraceLimit = 16;  // the '{' of a header stands before this column
constexpr int kMaxLineTokens = kBlockMaxValues + 1;
// Joined values of one entry: every value, each followed by a blank.
constexpr std::size_t kJoinSize = kBlockMaxValues * kBlockValueSize + 1;

enum class LineEnd { kNewline, kEndOfFile, kNothing };

// Reads one line of at most kBlockLineChars characters; the rest of a longer
// line is discarded and a CR before the line end dropped. Says whether the
// line ended in a line feed or at the end of the file.
LineEnd ReadBlockLine(std::FILE* file, char* line) {
  int n = 0;
  int c;
  bool any = false;
  LineEnd end = LineEnd::kEndOfFile;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') {
      end = LineEnd::kNewline;
      break;
    }
    if (n < kBlockLineChars) line[n++] = static_cast<char>(c);
  }
  if (n > 0 && line[n - 1] == '\r') --n;
  line[n] = '\0';
  return any ? end : LineEnd::kNothing;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The offset of the header's '{', or -1 when the line is no header.
int HeaderBrace(const char* line) {
  const char* brace = std::strchr(line, '{');
  if (brace == nullptr) return -1;
  const long pos = brace - line;
  if (pos >= kHeaderBraceLimit) return -1;
  bool blank = false;
  bool other = false;
  for (const char* p = line; p < brace; ++p) {
    if (IsBlank(*p))
      blank = true;
    else
      other = true;
  }
  return (blank && other) ? static_cast<int>(pos) : -1;
}

// Marks the line's text: quoted blanks become backquotes, a ';' cuts it.
// Returns false when the line holds a '}' (the block ends).
bool PrepareEntryLine(char* text) {
  bool quoted = false;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == '}') return false;
    if (*p == ';') {
      *p = '\0';
      break;
    }
    if (*p == '"')
      quoted = !quoted;
    else if (quoted && *p == ' ')
      *p = '`';
  }
  return true;
}

// Stores the tokens of a prepared line as the next entry; a line without a
// token stores nothing.
void StoreEntry(char* text, BlockRecord* record) {
  char* tokens[kMaxLineTokens];
  int count = 0;
  char* p = text;
  while (count < kMaxLineTokens) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    tokens[count++] = p;
    while (*p != '\0' && !IsBlank(*p)) ++p;
    if (*p != '\0') *p++ = '\0';
  }
  if (count == 0) return;
  if (std::strlen(tokens[0]) >= static_cast<std::size_t>(kBlockKeywordSize)) {
    ReportMessage(-1.0, "Keyword %s in block %s is longer than %d characters, line skipped",
                  tokens[0], record->name, kBlockKeywordSize - 1);
    return;
  }
  BlockEntry& entry = record->entries[record->entry_count++];
  CopyBounded(entry.keyword, tokens[0], kBlockKeywordSize - 1);
  entry.value_count = static_cast<std::int16_t>(count - 1);
  entry.used = 0;
  for (int i = 1; i < count; ++i) CopyBounded(entry.values[i - 1], tokens[i], kBlockValueSize - 1);
}

}  // namespace

int ReadBlockRecord(std::FILE* file, BlockRecord* record) {
  char line[kBlockLineChars + 1];
  record->name[0] = '\0';
  record->entry_count = 0;

  LineEnd end;
  int brace = -1;
  do {
    end = ReadBlockLine(file, line);
    if (end == LineEnd::kNothing) return -1;
    brace = HeaderBrace(line);
  } while (brace < 0);

  // The block name: the first blank-separated token of the header line.
  const char* name = line;
  while (IsBlank(*name)) ++name;
  std::size_t name_length = 0;
  while (name[name_length] != '\0' && !IsBlank(name[name_length])) ++name_length;
  if (name_length == 0) {
    SetLastError("Block header without a name: %s", line);
    return 1;
  }
  if (name_length >= static_cast<std::size_t>(kBlockNameSize)) {
    SetLastError("Block name %.*s is longer than %d characters", static_cast<int>(name_length),
                 name, kBlockNameSize - 1);
    return 1;
  }
  std::memcpy(record->name, name, name_length);
  record->name[name_length] = '\0';

  // The rest of the header line is the first entry line.
  char* text = line + brace + 1;
  for (;;) {
    if (!PrepareEntryLine(text)) return 0;
    if (end == LineEnd::kEndOfFile) return 0;  // a line without its line end is not stored
    StoreEntry(text, record);
    if (record->entry_count == kBlockMaxEntries) return 0;
    end = ReadBlockLine(file, line);
    if (end == LineEnd::kNothing) return 0;
    text = line;
  }
}

int GetBlockValue(const char* keyword, BlockRecord* record, const char* format, ...) {
  BlockEntry* entry = nullptr;
  for (int i = 0; i < record->entry_count; ++i) {
    BlockEntry& e = record->entries[i];
    if (e.used == 0 && EqualNoCase(e.keyword, keyword) != 0) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) return -1;

  // Values joined without their quotes, each followed by one blank.
  char joined[kJoinSize];
  std::size_t n = 0;
  const int values = entry->value_count < kBlockMaxValues ? entry->value_count : kBlockMaxValues;
  for (int v = 0; v < values && n + 1 < kJoinSize; ++v) {
    for (const char* p = entry->values[v]; *p != '\0' && n + 2 < kJoinSize; ++p)
      if (*p != '"') joined[n++] = *p;
    joined[n++] = ' ';
  }
  joined[n] = '\0';
  entry->used = 1;

  std::va_list args;
  va_start(args, format);
  const int count = VScanBlockFields(joined, format, args);
  va_end(args);
  return count < 0 ? 0 : count;
}
