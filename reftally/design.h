// The sheets of a run. A plain run (RefTally SRC DST) is a design of one
// sheet with the rules of a plain run: no SHEET lines, no sheet column in
// the list, and the 16-bit arithmetic of numbers unless --keep is given.
#pragma once

#include <cstdint>

// The largest number a reference can carry and be read back.
constexpr long largest_number = 32767;

// The sheets one after the other in the lists: sheet k (from 0) holds the
// parts from first_part[k] to first_part[k + 1] and the power symbols from
// first_power[k] to first_power[k + 1] (a design of one sheet needs neither
// array). step is the range of each sheet (sheet k numbers from (k + 1) x
// step + 1), 0 for one range.
struct DesignSheets {
  int count;
  const char* const* names;  // as completed; read only where named
  const int32_t* first_part;
  const int32_t* first_power;
  uint16_t step;
  bool named;    // --sheets: a SHEET line before a sheet's lines, a sheet column in the list
  bool bounded;  // a number above the largest a reference can carry stops the run (--sheets, --keep)
};

// A plain run's design: one sheet, its entries all the lists hold.
inline DesignSheets plain_design(bool bounded) { return DesignSheets{1, nullptr, nullptr, nullptr, 0, false, bounded}; }

// Where a walk through one list stands among the sheets: the one place that
// says which sheet an entry belongs to.
struct SheetCursor {
  const DesignSheets* design;
  const int32_t* first;  // where each sheet's entries begin in the list
  int sheet;
};

inline SheetCursor sheet_cursor(const DesignSheets* design, bool parts) {
  return SheetCursor{design, parts ? design->first_part : design->first_power, 0};
}

// The sheet (from 0) of entry i; entries are asked for in list order.
inline int sheet_of(SheetCursor* cursor, int32_t i) {
  while (cursor->sheet + 1 < cursor->design->count && i >= cursor->first[cursor->sheet + 1]) cursor->sheet++;
  return cursor->sheet;
}
