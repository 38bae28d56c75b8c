#include "gnss/text/line_read.h"

#include <cstring>

#include "platform/text_line.h"

int ReadFileLine(std::FILE* file, char* buffer, std::size_t size) {
  if (!platform::ReadTextLine(file, buffer, size)) return -1;
  return static_cast<int>(std::strlen(buffer));
}

int ReadBufferLine(const char** cursor, char* buffer, int size) {
  if (size <= 0) return -1;
  buffer[0] = '\0';
  const char* p = *cursor;
  if (p == nullptr || *p == '\0') return -1;
  int n = 0;
  while (n < size - 1 && p[n] != '\0') {
    buffer[n] = p[n];
    ++n;
    if (buffer[n - 1] == '\n') break;
  }
  buffer[n] = '\0';
  *cursor = p + n;
  // Drop the CR of a CR LF line end (also when the LF comes in the next
  // piece) and a CR that ends the text.
  if (n >= 2 && buffer[n - 1] == '\n' && buffer[n - 2] == '\r') {
    buffer[n - 2] = '\n';
    buffer[n - 1] = '\0';
  } else if (n >= 1 && buffer[n - 1] == '\r' && (p[n] == '\n' || p[n] == '\0')) {
    buffer[n - 1] = '\0';
  }
  return 0;
}
