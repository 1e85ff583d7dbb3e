/*
 * Each decoded row goes to the list line given by its own address, not by its place in `rows`,
 * cells in column order.
 */
#include "app/RegisterListView.h"

#include <array>
#include <string_view>

namespace orven::app {

void showRows(platform::ReportList& list, const meter::RegisterRows& rows) {
  for (const meter::RegisterRow& row : rows) {
    const std::array<std::string_view, 5> cells{row.data, row.info, row.hex, row.addressText,
                                                row.description};
    list.setRow(row.address, cells);
  }
}

}  // namespace orven::app
