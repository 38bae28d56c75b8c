// The messages a legacy run context hands to its MessageFunc, kept for a
// test (one capture at a time).
#pragma once

#include <string>
#include <vector>

#include "legacy/context/legacy_context.h"

namespace legacy_test {

class MessageCapture {
 public:
  explicit MessageCapture(LegacyContext& c) {
    Sink() = &messages_;
    c.engine_config.MessageFunc = Record;
  }
  ~MessageCapture() { Sink() = nullptr; }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  const std::vector<std::string>& All() const { return messages_; }
  void Clear() { messages_.clear(); }
  // How often `text` came, whole.
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& m : messages_) n += m == text ? 1 : 0;
    return n;
  }
  // How often a message began with `head`.
  int CountStarting(const std::string& head) const {
    int n = 0;
    for (const std::string& m : messages_) n += m.rfind(head, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  static std::vector<std::string>*& Sink() {
    static std::vector<std::string>* sink = nullptr;
    return sink;
  }
  static void TALVO_CALL Record(double, const char* text) {
    if (Sink() != nullptr) Sink()->push_back(text);
  }
  std::vector<std::string> messages_;
};

}  // namespace legacy_test
