// Accelerator tables as data: rows searched top to bottom, the first match wins.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Types.h"

namespace platform {

struct AcceleratorRow {
  enum class Match { VirtualKey, Character };
  Match match = Match::VirtualKey;
  uint32_t key = 0;  // virtual key, or the character code for Character rows
  bool shift = false, ctrl = false, alt = false;
  uint32_t command = 0;
};

class AcceleratorTable {
 public:
  AcceleratorTable() = default;
  explicit AcceleratorTable(std::vector<AcceleratorRow> rows) : m_rows(std::move(rows)) {}

  // The command of the first row that matches a key-down message, given the live state of
  // the modifiers. Virtual-key rows match only with exactly their modifiers; character rows
  // match the typed character.
  std::optional<uint32_t> Translate(const Message& msg,
                                    const std::function<bool(uint32_t)>& isKeyDown) const {
    for (const AcceleratorRow& row : m_rows) {
      if (row.match == AcceleratorRow::Match::Character) {
        if (msg.message == WM_CHAR && msg.wParam == row.key) return row.command;
        continue;
      }
      if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) continue;
      if (msg.wParam != row.key) continue;
      if (isKeyDown(VK_SHIFT) != row.shift || isKeyDown(VK_CONTROL) != row.ctrl ||
          isKeyDown(VK_MENU) != row.alt)
        continue;
      return row.command;
    }
    return std::nullopt;
  }
  const std::vector<AcceleratorRow>& Rows() const { return m_rows; }

 private:
  std::vector<AcceleratorRow> m_rows;
};

}  // namespace platform
