// docs/cfg_keywords.md against the keyword tables of both .cfg dialects:
// every keyword of each table has exactly one row for its dialect (a row
// marked "both" counts for the two), no row names a keyword its dialect
// does not know, and a row says "accepted without effect" exactly when the
// table accepts the keyword without effect. So a keyword added to a table,
// or dropped from one, fails here until the reference says so.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config/cfg_keywords.h"
#include "legacy/config/cfg_keywords.h"

namespace {

constexpr const char* kNoEffect = "accepted without effect";

// The keyword rows of the reference: keyword -> the "what it does" texts
// of its rows, per dialect.
struct Reference {
  std::map<std::string, std::vector<std::string>> current;
  std::map<std::string, std::vector<std::string>> legacy;
  std::vector<std::string> problems;  // rows that could not be read
};

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

// The `NAME`s of a cell.
std::vector<std::string> Keywords(const std::string& cell) {
  std::vector<std::string> names;
  for (std::size_t at = cell.find('`'); at != std::string::npos;) {
    const std::size_t end = cell.find('`', at + 1);
    if (end == std::string::npos) break;
    names.push_back(cell.substr(at + 1, end - at - 1));
    at = cell.find('`', end + 1);
  }
  return names;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

Reference ReadReference(const std::string& path) {
  Reference r;
  std::ifstream file(path);
  if (!file) {
    r.problems.push_back("cannot open " + path);
    return r;
  }
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> cells = Cells(line);
    if (cells.size() != 5) {
      r.problems.push_back("not 5 columns: " + line);
      continue;
    }
    const std::string in = Trim(cells[1]);
    if (in != "both" && in != "current" && in != "legacy") {
      r.problems.push_back("dialect '" + in + "': " + line);
      continue;
    }
    for (const std::string& keyword : Keywords(cells[0])) {
      if (in != "legacy") r.current[keyword].push_back(cells[4]);
      if (in != "current") r.legacy[keyword].push_back(cells[4]);
    }
  }
  return r;
}

// Compares one dialect's rows with its table (keyword -> accepted without
// effect); returns the differences, one a line.
std::string Differences(const char* dialect,
                        const std::map<std::string, std::vector<std::string>>& rows,
                        const std::map<std::string, bool>& table) {
  std::ostringstream out;
  for (const auto& [keyword, inert] : table) {
    const auto row = rows.find(keyword);
    if (row == rows.end()) {
      out << dialect << " keyword " << keyword << " has no row\n";
    } else if (row->second.size() != 1) {
      out << dialect << " keyword " << keyword << " has " << row->second.size() << " rows\n";
    } else if ((row->second[0].find(kNoEffect) != std::string::npos) != inert) {
      out << dialect << " keyword " << keyword << (inert ? " has no effect" : " has an effect")
          << ", its row says otherwise\n";
    }
  }
  for (const auto& [keyword, texts] : rows)
    if (table.count(keyword) == 0) out << dialect << " does not know the row's " << keyword << "\n";
  return out.str();
}

TEST(CfgKeywordReference, CoversEveryKeywordOfBothDialects) {
  const Reference r = ReadReference(std::string(TALVO_SOURCE_DIR) + "/docs/cfg_keywords.md");
  for (const std::string& problem : r.problems) ADD_FAILURE() << problem;

  std::map<std::string, bool> current;
  for (const CfgKeyword& k : kCfgKeywords) current[k.keyword] = IsCfgNoEffect(k);
  std::map<std::string, bool> legacy;
  for (const cfg_keyword& k : kLegacyKeywords) legacy[k.keyword] = IsCfgNoEffect(k);
  ASSERT_EQ(current.size(), static_cast<std::size_t>(kCfgKeywordCount));
  ASSERT_EQ(legacy.size(), static_cast<std::size_t>(kLegacyKeywordCount));

  EXPECT_EQ(Differences("current", r.current, current), "");
  EXPECT_EQ(Differences("legacy", r.legacy, legacy), "");
}

}  // namespace
