// libFuzzer target over the reply path of the whole tool on the fake platform: arbitrary bytes
// from the meter interleaved with what resets the reply state (Read Data, TTL Mode, the begin
// of an edit, polling and follow-up reads as time passes) and with the rest of the user's
// gestures on the list. Read Data and polling ticks wait while the reply to the last read-all
// request is still arriving. A shadow model, written independently of the core, predicts the reply
// state after every step and the list after every byte; any difference aborts.
//
// Input: a sequence of actions, each one selector byte followed by its arguments (missing
// argument bytes read as 0):
//   0 n b1..bn     n bytes from the meter, delivered one by one
//   1 a r1..r84 d  a read-all reply from address a with the registers r, CRC appended; if d has
//                  its top bit set, byte d % 89 is damaged afterwards
//   2              click "Read Data"       3  click "TTL Mode"
//   4 r            begin to edit row r % rows (no edit open, rows shown)
//   5 n t1..tn h   confirm the open edit with text t (n % 8 characters), ended by h
//   6 h            cancel the open edit, ended by h
//                  (h % 4: Enter, a click on row h / 4 % rows, focus elsewhere, Tab)
//   7 t            let t * 8 ms pass
//   8 g r          list: focus (g % 3 == 0), click row r % rows (1), focus lost (2)
//   9              click the polling check box
//   10 n c1..cn    type the interval text: n % 4 characters out of "0123456789.e-"
//   11             click Connect / DisConnect
// A click on a control other than the list while an edit is open ends the edit first, as the
// focus moving to that control does, with the text the row has.
//

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Shadow.h"
#include "app/MainWindowLayout.h"
#include "meter/RegisterMap.h"
#include "protocol/ReadAllReply.h"
#include "session/EditState.h"
#include "support/AppHarness.h"

namespace {

using orven::fake::EditEnd;
using orven::meter::kRegisterCount;
constexpr int kReplyLength = static_cast<int>(orven::fuzz::kReplyLength);
using orven::fuzz::crc16;
using orven::fuzz::hexByte;
using orven::fuzz::Reader;
using orven::fuzz::validReply;
using orven::fuzz::violated;

using Cells = std::vector<std::vector<std::string>>;

constexpr int kColumns = 5;
constexpr orven::platform::Colour kGreen =
    orven::app::layout::kIndicatorGreen;  // the link indicator after a received byte
constexpr orven::platform::Colour kRed =
    orven::app::layout::kIndicatorRed;  // after a request has been handled
// A reply still arrives while its bytes come less than this apart, within the reply time-out.
constexpr std::chrono::milliseconds kReplyGap{100};
constexpr std::chrono::milliseconds kReplyTimeout{1000};

class Run {
 public:
  Run() : m_list(m_app.list()), m_serial(m_app.serial()), m_indicator(m_app.indicator()) {
    m_serial.onWrite([this](std::span<const std::uint8_t> bytes) { sent(bytes); });
    m_app.connect();
    if (!m_serial.isOpen()) {
      violated("the fake port did not open");
    }
    check("start");
  }

  void play(Reader& in) {
    while (!in.done()) {
      const std::uint8_t action = in.next() % 12;
      switch (action) {
        case 0: {
          const int n = in.next();
          for (int i = 0; i < n && !in.done(); ++i) {
            receive(in.next());
          }
          break;
        }
        case 1:
          receiveReply(in);
          break;
        case 2: {
          const bool held = replyArriving();
          const orven::platform::Colour colour = m_indicator.fillColour();
          clickOther([this] { m_app.readData(); });
          if (held) {
            expectIndicator(colour, "after Read Data held");
          } else {
            readProcedureRan();
            expectIndicator(kRed, "after Read Data");
          }
          break;
        }
        case 3:
          clickOther([this] { m_app.button("串口模式切换").click(); });
          m_counter = 0;
          expectIndicator(kRed, "after TTL Mode");
          break;
        case 4:
          beginEdit(in.next());
          break;
        case 5:
          confirmEdit(in);
          break;
        case 6:
          cancelEdit(in.next());
          break;
        case 7:
          passTime(in.next());
          break;
        case 8: {
          const std::uint8_t gesture = in.next();  // read in order: arguments are unsequenced
          listGesture(gesture, in.next());
          break;
        }
        case 9:
          clickOther([this] { m_app.check("自动读取选择框").click(); });
          break;
        case 10:
          typeInterval(in);
          break;
        case 11:
          clickOther([this] { m_app.connect(); });
          break;
        default:
          break;
      }
      check("after an action");
    }
  }

 private:
  orven::fake::FakeReportList& list() const { return m_list; }
  int rows() const { return list().rowCount(); }
  bool editOpen() const { return list().editingRow() >= 0; }

  Cells snapshot() const {
    Cells cells(static_cast<std::size_t>(rows()));
    for (int r = 0; r < rows(); ++r) {
      for (int c = 0; c < kColumns; ++c) {
        cells[static_cast<std::size_t>(r)].push_back(list().cellText(r, c));
      }
    }
    return cells;
  }

  // A read procedure ran: buffer emptied, counter and editing flag cleared.
  void readProcedureRan() {
    m_values.clear();
    m_buffer.clear();
    m_counter = 0;
    m_editing = 0;
  }

  std::chrono::milliseconds now() const { return m_app.fake.loop.now(); }

  // A request went out: the reply it awaits, if it is a read-all request, is counted afresh.
  void sent(std::span<const std::uint8_t> bytes) {
    m_anySent = true;
    m_sentAt = now();
    m_awaitingReadAll = bytes.size() == 8 && bytes[1] == 0x03;
    m_collectedSince = 0;
  }

  // 1 to 88 bytes of the awaited read-all reply collected, the last less than the gap ago.
  bool replyArriving() const {
    return m_anySent && m_awaitingReadAll && m_collectedSince >= 1 &&
           m_collectedSince < kReplyLength && now() - m_lastCollectedAt < kReplyGap &&
           now() - m_sentAt < kReplyTimeout;
  }

  void expectIndicator(orven::platform::Colour colour, const char* when) const {
    if (m_indicator.fillColour() != colour) {
      violated("link indicator", when);
    }
  }

  // One byte from the meter, and what the shadow expects of it.
  void receive(std::uint8_t byte) {
    const bool open = m_serial.isOpen();
    std::vector<int> frame;
    if (open && m_editing == 0) {
      ++m_collectedSince;
      m_lastCollectedAt = now();
      m_values.push_back(byte);
      m_buffer += std::to_string(byte) + ',';
      ++m_counter;
      if (m_counter == kReplyLength) {
        // The frame is the first 89 values of the buffer: "TTL Mode" may have left values of
        // an unfinished reply in front of the new ones.
        frame.assign(m_values.begin(), m_values.begin() + kReplyLength);
        m_values.clear();
        m_buffer.clear();
        m_counter = 0;
      }
    }
    m_serial.inject({byte});
    if (open) {
      expectIndicator(kGreen, "after a byte");
    }
    if (!frame.empty() && validReply(frame)) {
      checkRebuilt(frame);
    } else if (!frame.empty() ? snapshot() != m_expected : !shortCellsUnchanged()) {
      // A frame that completed may have touched any cell; between frames the short cells
      // are compared byte by byte and the whole list at the end of each action.
      violated("the list changed without a valid frame");
    }
    checkReplyState("after a byte");
  }

  void receiveReply(Reader& in) {
    std::vector<std::uint8_t> reply{in.next(), 0x03, 2 * kRegisterCount};
    for (int i = 0; i < 2 * kRegisterCount; ++i) {
      reply.push_back(in.next());
    }
    std::vector<int> values(reply.begin(), reply.end());
    const std::uint32_t crc = crc16(values, values.size());
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    const std::uint8_t damage = in.next();
    if ((damage & 0x80) != 0) {
      reply[damage % kReplyLength] ^= 0x01;
    }
    for (const std::uint8_t b : reply) {
      receive(b);
    }
  }

  // The shadow's view of a rebuilt list: 42 rows from the frame's register bytes.
  void checkRebuilt(const std::vector<int>& frame) {
    if (rows() != kRegisterCount) {
      violated("a valid frame did not leave 42 rows", std::to_string(rows()));
    }
    for (int reg = 0; reg < kRegisterCount; ++reg) {
      const int high = frame[static_cast<std::size_t>(3 + 2 * reg)];
      const int low = frame[static_cast<std::size_t>(4 + 2 * reg)];
      std::string data = std::to_string(high * 256 + low);
      data.insert(0, 5 - data.size(), '0');
      const std::string address = "0x00" + hexByte(reg).substr(2);
      if (list().cellText(reg, 0) != data ||
          list().cellText(reg, 2) != hexByte(high) + " " + hexByte(low) ||
          list().cellText(reg, 3) != address ||
          list().cellText(reg, 4) !=
              orven::meter::kRegisters[static_cast<std::size_t>(reg)].description) {
        violated("a rebuilt row does not show its frame", std::to_string(reg));
      }
    }
    // Column 1 (scaled values) is the decoder's own business; it is taken as shown.
    m_expected = snapshot();
  }

  // Controls other than the list take the focus: an open edit ends with the row's text.
  template <typename Click>
  void clickOther(Click click) {
    if (editOpen()) {
      const int row = list().editingRow();
      list().endEditConfirm(list().cellText(row, 0), EditEnd::FocusOtherControl);
    }
    click();
  }

  void beginEdit(std::uint8_t row) {
    if (rows() == 0 || editOpen()) {
      return;
    }
    list().beginEdit(row % rows());
    m_counter = 0;
    m_editing = 1;
  }

  EditEnd editEnd(std::uint8_t how) const {
    switch (how % 4) {
      case 0:
        return EditEnd::Enter;
      case 1:
        return rows() > 0 ? EditEnd::clickRow((how / 4) % rows()) : EditEnd::Enter;
      case 2:
        return EditEnd::FocusOtherControl;
      default:
        return EditEnd::Tab;
    }
  }

  void confirmEdit(Reader& in) {
    std::string text;
    const int n = in.next() % 8;
    for (int i = 0; i < n; ++i) {
      text.push_back(static_cast<char>(in.next()));
    }
    const std::uint8_t how = in.next();
    if (!editOpen()) {
      return;
    }
    const int row = list().editingRow();
    list().endEditConfirm(text, editEnd(how));
    // The user's text is the only change of the list that is not a decoded frame.
    m_expected[static_cast<std::size_t>(row)][0] = text;
  }

  void cancelEdit(std::uint8_t how) {
    if (editOpen()) {
      list().endEditCancel(editEnd(how));
    }
  }

  void passTime(std::uint8_t steps) {
    // Nothing arrives meanwhile, since no meter answers. While a reply is still arriving,
    // time passes a millisecond at a time: a polling tick then is held, a follow-up read is
    // not. Afterwards, each polling tick and each follow-up read runs the read procedure.
    const std::chrono::milliseconds end = now() + std::chrono::milliseconds(8 * steps);
    while (now() < end && replyArriving()) {
      const int polls = m_app.pollingTimer().tickCount();
      const int followUps = m_app.followUpTimer().tickCount();
      m_app.advance(std::chrono::milliseconds(1));
      const bool polled = m_app.pollingTimer().tickCount() != polls;
      if (m_app.followUpTimer().tickCount() != followUps || (polled && !replyArriving())) {
        readProcedureRan();
      }
    }
    if (now() < end) {
      const int ticks = m_app.pollingTimer().tickCount() + m_app.followUpTimer().tickCount();
      m_app.advance(end - now());
      if (m_app.pollingTimer().tickCount() + m_app.followUpTimer().tickCount() != ticks) {
        readProcedureRan();
      }
    }
  }

  void listGesture(std::uint8_t gesture, std::uint8_t row) {
    switch (gesture % 3) {
      case 0:
        if (!editOpen()) {
          list().focus();
        }
        break;
      case 1:
        if (!editOpen() && rows() > 0) {
          list().clickRow(row % rows());
        }
        break;
      default:
        if (!editOpen()) {
          list().setHasFocus(false);
        }
        break;
    }
  }

  void typeInterval(Reader& in) {
    static constexpr char kChars[] = "0123456789.e-";
    std::string text;
    const int n = in.next() % 4;
    for (int i = 0; i < n; ++i) {
      text.push_back(kChars[in.next() % (sizeof kChars - 1)]);
    }
    clickOther([&] { m_app.edit("隔几秒").type(text); });
  }

  // Row count and the raw-value and hex columns, which every rebuild rewrites.
  bool shortCellsUnchanged() const {
    if (static_cast<std::size_t>(rows()) != m_expected.size()) {
      return false;
    }
    for (int r = 0; r < rows(); ++r) {
      const auto& row = m_expected[static_cast<std::size_t>(r)];
      if (list().cellText(r, 0) != row[0] || list().cellText(r, 2) != row[2]) {
        return false;
      }
    }
    return true;
  }

  // The reply state and the whole list between events, against the shadow.
  void check(const char* when) {
    checkReplyState(when);
    if (rows() != 0 && rows() != kRegisterCount) {
      violated("row count", std::to_string(rows()));
    }
    if (snapshot() != m_expected) {
      violated("list differs from the shadow", when);
    }
  }

  // What the session shows of the reply state: whether received bytes are collected.
  void checkReplyState(const char* when) {
    if (orven::session::dropsReceivedBytes(m_app.editState()) != (m_editing == 1)) {
      violated("received bytes collected or dropped against the shadow", when);
    }
  }

  orven::test::App m_app;
  orven::fake::FakeReportList& m_list;
  orven::fake::FakeSerialDevice& m_serial;
  orven::fake::FakeShape& m_indicator;
  // The shadow: the values the receive buffer should hold, the counter, the editing flag and
  // the list.
  std::vector<int> m_values;
  std::string m_buffer;  // m_values as the receive buffer's text
  int m_counter = 0;
  int m_editing = 0;
  Cells m_expected;
  // What the shadow knows of the last request that went out and of the reply since.
  bool m_anySent = false;
  bool m_awaitingReadAll = false;
  std::chrono::milliseconds m_sentAt{0};
  int m_collectedSince = 0;
  std::chrono::milliseconds m_lastCollectedAt{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Run run;
  run.play(in);
  return 0;
}
