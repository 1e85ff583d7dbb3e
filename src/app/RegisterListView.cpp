#include "app/RegisterListView.h"

namespace orven::app {

namespace {

constexpr int kColumnInfo = 1;
constexpr int kColumnHex = 2;
constexpr int kColumnAddress = 3;
constexpr int kColumnNotes = 4;

}  // namespace

void showRows(platform::ReportList& list, const meter::RegisterRows& rows) {
  for (const meter::RegisterRow& row : rows) {
    list.deleteRow(row.address);
    list.insertRow(row.address, row.data);
    if (!row.info.empty()) {
      list.setCellText(row.address, kColumnInfo, row.info);
    }
    list.setCellText(row.address, kColumnHex, row.hex);
    list.setCellText(row.address, kColumnAddress, row.addressText);
    list.setCellText(row.address, kColumnNotes, row.description);
  }
}

}  // namespace orven::app
